// SPDX-License-Identifier: GPL-3.0-or-later
// Every line a run can report is one a user can look up: both manuals list each kind of problem
// line by its text.

#include "engine/problems.h"

#include <gtest/gtest.h>

#include "enginetesting.h"

#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string manual(const std::string& name) {
  std::string path = NORVESSA_SOURCE_DIR;
  path.append("/packaging/man/").append(name);
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text as roff writes it: a hyphen is "\-".
std::string asroff(std::string_view text) {
  std::string out;
  for (char c : text) out += c == '-' ? std::string("\\-") : std::string(1, c);
  return out;
}

TEST(problemKinds, everyLineOfARunIsInBothManuals) {
  for (const char* page : {"norvessa-cli.1", "norvessa.1"}) {
    const std::string text = manual(page);
    ASSERT_FALSE(text.empty()) << page;
    for (const problem_kind& row : problem_kinds) {
      EXPECT_NE(text.find(asroff(row.tail)), std::string::npos)
          << page << " lacks \"" << row.head << "..." << row.tail << '"';
    }
    EXPECT_NE(text.find(asroff(res::bytes_could_not_be_read)), std::string::npos) << page;
  }
}

// The one damage line, as the job's end and the keeper's passes both say it, with its counts.
TEST(damageLine, namesTheFileAndItsFilledBytesAndCountsBoth) {
  recording_view view;
  copy_outcome outcome;
  report_damage(view, outcome, "/media/disc/a b.iso", 16384);
  report_damage(view, outcome, "/media/disc/c", 1);
  EXPECT_EQ(view.lines, (std::vector<std::string>{"the file /media/disc/a b.iso: 16384 bytes could not be read.",
                                                  "the file /media/disc/c: 1 bytes could not be read."}));
  EXPECT_EQ(outcome.damaged_files, 2);
  EXPECT_EQ(outcome.filled_bytes, 16385);
  EXPECT_FALSE(outcome.any_failure());
}

}  // namespace
