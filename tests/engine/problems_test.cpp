// SPDX-License-Identifier: GPL-3.0-or-later
// Every line a run can report is one a user can look up: both manuals list each kind of problem
// line by its text.

#include "engine/problems.h"

#include <gtest/gtest.h>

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

}  // namespace
