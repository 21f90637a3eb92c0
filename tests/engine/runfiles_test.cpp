// SPDX-License-Identifier: GPL-3.0-or-later
// The files of a run between ticks: a destination or source that changes while its job is copied,
// and a second run into a destination in use. Each change is made between two ticks, exactly where
// another program could make it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "enginetesting.h"
#include "platform/posix/posixplatform.h"
#include "support/faultyfiles.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {

// Every entry below root with what it holds: a file's bytes, a link's target, or "/" for a directory.
std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> entries;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    const std::string name = fs::relative(it->path(), root).string();
    if (it->is_symlink()) {
      entries[name] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      entries[name] = "/";
    } else {
      entries[name] = file_bytes(it->path().string());
    }
  }
  return entries;
}

struct copy_mode {
  const char* name;
  bool safe;
  std::int32_t slice;
};

void PrintTo(const copy_mode& m, std::ostream* out) { *out << m.name; }

const copy_mode modes[] = {{"normal", false, 4096}, {"safe", true, safemode_buffersize}};

// A directory item t holding f, three slices and a bit long, then a file item b; the destination
// out, and a directory elsewhere with a file that the run must never touch.
struct run_fixture {
  temp_dir dir;
  faulty_files files{platform::posix_filesystem()};
  engine_harness h{files};
  std::string out = dir.sub("out");
  std::string elsewhere = dir.sub("elsewhere");
  std::string victim = dir.file("elsewhere/f", "victim");
  std::string source;
  std::string content;
  std::string small = pattern(500, 3);

  explicit run_fixture(const copy_mode& mode) {
    h.settings.safemode = mode.safe ? 1 : 0;
    h.settings.buffersize = mode.slice;
    content = pattern(3 * mode.slice + 100, 1);
    source = dir.file("src/t/f", content);
    h.add_directory(dir.path() + "/src/t", "t");
    h.add_file(dir.file("src/b", small), "b");
    h.destination = out + "/";
  }
  // Plans, measures the first job and copies its first slice.
  void start_first_job() {
    h.plan();
    h.tick();
    h.tick();
    ASSERT_EQ(h.state.job.currentjob, 1);
    ASSERT_EQ(h.state.job.nextfile, 0);
  }
  std::vector<std::string> lines_with(const std::string& problem) const {
    return {std::string(res::processing_list_line), std::string(res::copying_line), problem,
            std::string(res::copying_finished_line)};
  }
};

struct destination_change {
  const char* name;
  std::function<void(const run_fixture&)> change;
};

void PrintTo(const destination_change& c, std::ostream* out) { *out << c.name; }

class destinationChanged : public testing::TestWithParam<std::tuple<copy_mode, destination_change>> {};

TEST_P(destinationChanged, endsTheJobWithItsLineAndWritesNothingAnywhereAfterTheChange) {
  const auto& [mode, c] = GetParam();
  run_fixture f(mode);
  f.start_first_job();
  c.change(f);
  std::map<std::string, std::string> before = snapshot(f.dir.path());
  f.h.finish();
  std::map<std::string, std::string> after = snapshot(f.dir.path());
  // The next job goes on as usual; apart from it, the tree is as the change left it.
  EXPECT_TRUE(after["out/b"] == f.small);
  before.erase("out/b");
  after.erase("out/b");
  EXPECT_TRUE(after == before);
  EXPECT_EQ(file_bytes(f.victim), "victim");
  EXPECT_EQ(f.h.view.lines, f.lines_with(file_line(f.out + "/t/f", res::not_written_completely)));
  EXPECT_EQ(f.h.state.outcome.count(problem::not_written), 1);
  EXPECT_TRUE(f.h.state.outcome.any_failure());
}

const destination_change destination_changes[] = {
    {"deleted", [](const run_fixture& f) { fs::remove(f.out + "/t/f"); }},
    {"renamed", [](const run_fixture& f) { fs::rename(f.out + "/t/f", f.out + "/t/f.moved"); }},
    {"replacedbyanotherfile",
     [](const run_fixture& f) {
       fs::rename(f.out + "/t/f", f.out + "/t/old");
       f.dir.file("out/t/f", "another program's file");
     }},
    {"replacedbyalinkelsewhere",
     [](const run_fixture& f) {
       fs::remove(f.out + "/t/f");
       fs::create_symlink(f.victim, f.out + "/t/f");
     }},
    {"cutbyanotherprogram", [](const run_fixture& f) { fs::resize_file(f.out + "/t/f", 0); }},
    {"addedtobyanotherprogram",
     [](const run_fixture& f) { std::ofstream(f.out + "/t/f", std::ios::binary | std::ios::app) << "zz"; }},
    {"itsdirectoryswappedforalinkelsewhere",
     [](const run_fixture& f) {
       fs::rename(f.out + "/t", f.out + "/t.old");
       fs::create_directory_symlink(f.elsewhere, f.out + "/t");
     }},
    {"itsdirectoryreplaced",
     [](const run_fixture& f) {
       fs::rename(f.out + "/t", f.out + "/t.old");
       f.dir.file("out/t/f", "another program's file");
     }},
};

INSTANTIATE_TEST_SUITE_P(, destinationChanged,
                         testing::Combine(testing::ValuesIn(modes), testing::ValuesIn(destination_changes)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

struct source_change {
  const char* name;
  std::function<void(const run_fixture&)> change;
};

void PrintTo(const source_change& c, std::ostream* out) { *out << c.name; }

class sourceChanged : public testing::TestWithParam<std::tuple<copy_mode, source_change>> {};

TEST_P(sourceChanged, endsTheJobWithItsLineAndTheCopyHoldsOnlyTheBytesReadBefore) {
  const auto& [mode, c] = GetParam();
  run_fixture f(mode);
  const auto then = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  fs::last_write_time(f.source, then);
  f.start_first_job();
  c.change(f);
  f.h.finish();
  EXPECT_EQ(f.h.view.lines, f.lines_with(file_line(f.source, res::changed_during_copy)));
  EXPECT_TRUE(file_bytes(f.out + "/t/f") == f.content.substr(0, static_cast<std::size_t>(mode.slice)));
  // Not whole, so not dated as the original.
  EXPECT_NE(fs::last_write_time(f.out + "/t/f"), then);
  EXPECT_TRUE(file_bytes(f.out + "/b") == f.small);
  EXPECT_EQ(f.h.state.outcome.count(problem::source_changed), 1);
  EXPECT_TRUE(f.h.state.outcome.any_failure());
  EXPECT_EQ(f.h.state.outcome.filled_bytes, 0);
}

const source_change source_changes[] = {
    {"renamedover",
     [](const run_fixture& f) {
       const std::string other = f.dir.file("src/t/f.new", pattern(f.content.size(), 9));
       fs::rename(other, f.source);
     }},
    // Another file with the very time of the first (as cp -p or rsync make them): its inode tells.
    {"renamedoverbyonewiththesametime",
     [](const run_fixture& f) {
       const std::string other = f.dir.file("src/t/f.new", pattern(f.content.size(), 9));
       fs::last_write_time(other, fs::last_write_time(f.source));
       fs::rename(other, f.source);
     }},
    // A new file often takes the inode the deleted one freed; its time tells it apart.
    {"deletedandmadeanew",
     [](const run_fixture& f) {
       fs::remove(f.source);
       f.dir.file("src/t/f", pattern(f.content.size(), 9));
     }},
    {"itsdirectoryreplaced",
     [](const run_fixture& f) {
       fs::rename(f.dir.path() + "/src/t", f.dir.path() + "/src/t.old");
       f.dir.file("src/t/f", pattern(f.content.size(), 9));
     }},
    // The same file, written to where the copy has not read yet.
    {"writteninplace",
     [](const run_fixture& f) {
       std::fstream file(f.source, std::ios::binary | std::ios::in | std::ios::out);
       file.seekp(static_cast<std::streamoff>(f.content.size() - 10));
       file << "0123456789";
     }},
};

INSTANTIATE_TEST_SUITE_P(, sourceChanged, testing::Combine(testing::ValuesIn(modes), testing::ValuesIn(source_changes)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

TEST(runFiles, aDestinationRenamedAwayWholeKeepsTakingItsCopiesAndNothingGoesWhereItsNameNowLeads) {
  run_fixture f(modes[0]);
  f.start_first_job();
  fs::rename(f.out, f.dir.path() + "/moved");
  fs::create_directory_symlink(f.elsewhere, f.out);
  f.h.finish();
  EXPECT_EQ(f.h.view.lines,
            (std::vector<std::string>{std::string(res::processing_list_line), std::string(res::copying_line),
                                      std::string(res::copying_finished_line)}));
  EXPECT_TRUE(file_bytes(f.dir.path() + "/moved/t/f") == f.content);
  EXPECT_TRUE(file_bytes(f.dir.path() + "/moved/b") == f.small);
  EXPECT_EQ(snapshot(f.elsewhere), (std::map<std::string, std::string>{{"f", "victim"}}));
}

TEST(runFiles, aSecondRunIntoADestinationInUsePlansNothingAndTheFirstEndsExact) {
  run_fixture f(modes[0]);
  f.start_first_job();
  engine_harness second(f.files);
  second.destination = f.out;
  second.add_file(f.dir.file("other/c", "c"), "c");
  second.add_directory(f.dir.path() + "/other", "other");
  second.copy_all();
  EXPECT_EQ(second.view.lines,
            (std::vector<std::string>{std::string(res::processing_list_line),
                                      directory_line(f.out + "/", res::in_use_by_another_copy),
                                      std::string(res::copying_line), std::string(res::copying_finished_line)}));
  EXPECT_EQ(second.state.outcome.count(problem::destination_in_use), 1);
  EXPECT_TRUE(second.state.outcome.any_failure());
  EXPECT_FALSE(fs::exists(f.out + "/c"));
  EXPECT_FALSE(fs::exists(f.out + "/other"));

  f.h.finish();
  EXPECT_TRUE(file_bytes(f.out + "/t/f") == f.content);
  EXPECT_EQ(f.h.view.lines,
            (std::vector<std::string>{std::string(res::processing_list_line), std::string(res::copying_line),
                                      std::string(res::copying_finished_line)}));
  // The first run's end lets the destination go.
  second.copy_all();
  EXPECT_EQ(file_bytes(f.out + "/c"), "c");
  EXPECT_FALSE(second.state.outcome.any_failure());
}

TEST(runFiles, planningKeepsTheClaimAFrontEndTookAndTheRunsEndLetsItGo) {
  run_fixture f(modes[0]);
  ASSERT_EQ(claim_destination(f.h.state, f.files, f.out), destination_claim::held);
  f.h.plan();
  EXPECT_EQ(f.h.state.outcome.count(problem::destination_in_use), 0);
  copystate other;
  EXPECT_EQ(claim_destination(other, f.files, f.out + "/t"), destination_claim::in_use);
  f.h.finish();
  EXPECT_TRUE(file_bytes(f.out + "/t/f") == f.content);
  EXPECT_EQ(claim_destination(other, f.files, f.out + "/t"), destination_claim::held);
}

// Holds another directory than the one named, as a destination swapped between the claim and the
// opening by its path would leave it.
class swapped_hold : public forwarding_files {
 public:
  swapped_hold(platform::filesystem& inner, std::string instead)
      : forwarding_files(inner), instead_(std::move(instead)) {}
  platform::result<std::unique_ptr<platform::run_directory>> hold_directory(const std::string&) override {
    return inner_.hold_directory(instead_);
  }

 private:
  std::string instead_;
};

TEST(runFiles, planningMakesNothingInADestinationThatIsNotTheDirectoryHeld) {
  temp_dir dir;
  swapped_hold files(platform::posix_filesystem(), dir.sub("held"));
  engine_harness h(files);
  const std::string out = dir.sub("out");
  h.destination = out;
  h.add_file(dir.file("src/a", "a"), "a");
  h.add_directory(dir.path() + "/src/t", "t");
  dir.file("src/t/f", "f");
  h.copy_all();
  EXPECT_EQ(h.state.outcome.count(problem::not_created), 2);
  EXPECT_EQ(h.jobs.jobcount(), 0);
  EXPECT_TRUE(snapshot(out).empty());
  EXPECT_TRUE(snapshot(dir.path() + "/held").empty());
}

// Planning numbers its jobs only once the refused candidates are taken out: every job still writes
// into the very file made for it.
TEST(runFiles, everyJobKeepsItsOwnCopysIdentityWhenRefusedCandidatesBeforeItAreTakenOut) {
  temp_dir dir;
  engine_harness h(platform::posix_filesystem());
  const std::string out = dir.sub("out");
  h.destination = out;
  dir.sub("out/x");  // a directory where the first item's copy would go: refused
  h.add_file(dir.file("src/x", "refused"), "x");
  h.add_file(dir.file("src/b", pattern(70000, 2)), "b");
  h.add_file(dir.file("src/c", pattern(30000, 5)), "c");
  h.plan();
  ASSERT_EQ(h.jobs.jobcount(), 2);
  for (std::int64_t n = 1; n <= 2; ++n) {
    struct stat st {};
    const std::string copy(h.jobs.jobdestination(n));
    ASSERT_EQ(lstat(copy.c_str(), &st), 0) << copy;
    EXPECT_EQ(h.jobs.jobdestination_id(n),
              (platform::file_identity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}))
        << copy;
  }
  h.finish();
  EXPECT_EQ(h.state.outcome.count(problem::not_written), 0);
  EXPECT_TRUE(file_bytes(out + "/b") == pattern(70000, 2));
  EXPECT_TRUE(file_bytes(out + "/c") == pattern(30000, 5));
}

}  // namespace
