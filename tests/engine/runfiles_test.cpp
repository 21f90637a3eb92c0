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

struct copymode {
  const char* name;
  bool safe;
  std::int32_t slice;
};

void PrintTo(const copymode& m, std::ostream* out) { *out << m.name; }

const copymode modes[] = {{"normal", false, 4096}, {"safe", true, safemodebuffersize}};

// A directory item t holding f, three slices and a bit long, then a file item b; the destination
// out, and a directory elsewhere with a file that the run must never touch.
struct runfixture {
  temp_dir dir;
  faulty_files files{platform::posix_filesystem()};
  engineharness h{files};
  std::string out = dir.sub("out");
  std::string elsewhere = dir.sub("elsewhere");
  std::string victim = dir.file("elsewhere/f", "victim");
  std::string source;
  std::string content;
  std::string small = pattern(500, 3);

  explicit runfixture(const copymode& mode) {
    h.settings.safemode = mode.safe ? 1 : 0;
    h.settings.buffersize = mode.slice;
    content = pattern(3 * mode.slice + 100, 1);
    source = dir.file("src/t/f", content);
    h.adddirectory(dir.path() + "/src/t", "t");
    h.addfile(dir.file("src/b", small), "b");
    h.destination = out + "/";
  }
  // Plans, measures the first job and copies its first slice.
  void startfirstjob() {
    h.plan();
    h.tick();
    h.tick();
    ASSERT_EQ(h.state.job.currentjob, 1);
    ASSERT_EQ(h.state.job.nextfile, 0);
  }
  std::vector<std::string> lineswith(const std::string& problem) const {
    return {std::string(res::processinglistline), std::string(res::copyingline), problem,
            std::string(res::copyingfinishedline)};
  }
};

struct destinationchange {
  const char* name;
  std::function<void(const runfixture&)> change;
};

void PrintTo(const destinationchange& c, std::ostream* out) { *out << c.name; }

class destinationChanged : public testing::TestWithParam<std::tuple<copymode, destinationchange>> {};

TEST_P(destinationChanged, endsTheJobWithItsLineAndWritesNothingAnywhereAfterTheChange) {
  const auto& [mode, c] = GetParam();
  runfixture f(mode);
  f.startfirstjob();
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
  EXPECT_EQ(f.h.view.lines, f.lineswith(fileline(f.out + "/t/f", res::notwrittencompletely)));
  EXPECT_EQ(f.h.state.outcome.count(problem::notwritten), 1);
  EXPECT_TRUE(f.h.state.outcome.anyfailure());
}

const destinationchange destinationchanges[] = {
    {"deleted", [](const runfixture& f) { fs::remove(f.out + "/t/f"); }},
    {"renamed", [](const runfixture& f) { fs::rename(f.out + "/t/f", f.out + "/t/f.moved"); }},
    {"replacedbyanotherfile",
     [](const runfixture& f) {
       fs::rename(f.out + "/t/f", f.out + "/t/old");
       f.dir.file("out/t/f", "another program's file");
     }},
    {"replacedbyalinkelsewhere",
     [](const runfixture& f) {
       fs::remove(f.out + "/t/f");
       fs::create_symlink(f.victim, f.out + "/t/f");
     }},
    {"cutbyanotherprogram", [](const runfixture& f) { fs::resize_file(f.out + "/t/f", 0); }},
    {"addedtobyanotherprogram",
     [](const runfixture& f) { std::ofstream(f.out + "/t/f", std::ios::binary | std::ios::app) << "zz"; }},
    {"itsdirectoryswappedforalinkelsewhere",
     [](const runfixture& f) {
       fs::rename(f.out + "/t", f.out + "/t.old");
       fs::create_directory_symlink(f.elsewhere, f.out + "/t");
     }},
    {"itsdirectoryreplaced",
     [](const runfixture& f) {
       fs::rename(f.out + "/t", f.out + "/t.old");
       f.dir.file("out/t/f", "another program's file");
     }},
};

INSTANTIATE_TEST_SUITE_P(, destinationChanged,
                         testing::Combine(testing::ValuesIn(modes), testing::ValuesIn(destinationchanges)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

struct sourcechange {
  const char* name;
  std::function<void(const runfixture&)> change;
};

void PrintTo(const sourcechange& c, std::ostream* out) { *out << c.name; }

class sourceChanged : public testing::TestWithParam<std::tuple<copymode, sourcechange>> {};

TEST_P(sourceChanged, endsTheJobWithItsLineAndTheCopyHoldsOnlyTheBytesReadBefore) {
  const auto& [mode, c] = GetParam();
  runfixture f(mode);
  const auto then = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  fs::last_write_time(f.source, then);
  f.startfirstjob();
  c.change(f);
  f.h.finish();
  EXPECT_EQ(f.h.view.lines, f.lineswith(fileline(f.source, res::changedduringcopy)));
  EXPECT_TRUE(file_bytes(f.out + "/t/f") == f.content.substr(0, static_cast<std::size_t>(mode.slice)));
  // Not whole, so not dated as the original.
  EXPECT_NE(fs::last_write_time(f.out + "/t/f"), then);
  EXPECT_TRUE(file_bytes(f.out + "/b") == f.small);
  EXPECT_EQ(f.h.state.outcome.count(problem::sourcechanged), 1);
  EXPECT_TRUE(f.h.state.outcome.anyfailure());
  EXPECT_EQ(f.h.state.outcome.filledbytes, 0);
}

const sourcechange sourcechanges[] = {
    {"renamedover",
     [](const runfixture& f) {
       const std::string other = f.dir.file("src/t/f.new", pattern(f.content.size(), 9));
       fs::rename(other, f.source);
     }},
    // Another file with the very time of the first (as cp -p or rsync make them): its inode tells.
    {"renamedoverbyonewiththesametime",
     [](const runfixture& f) {
       const std::string other = f.dir.file("src/t/f.new", pattern(f.content.size(), 9));
       fs::last_write_time(other, fs::last_write_time(f.source));
       fs::rename(other, f.source);
     }},
    // A new file often takes the inode the deleted one freed; its time tells it apart.
    {"deletedandmadeanew",
     [](const runfixture& f) {
       fs::remove(f.source);
       f.dir.file("src/t/f", pattern(f.content.size(), 9));
     }},
    {"itsdirectoryreplaced",
     [](const runfixture& f) {
       fs::rename(f.dir.path() + "/src/t", f.dir.path() + "/src/t.old");
       f.dir.file("src/t/f", pattern(f.content.size(), 9));
     }},
    // The same file, written to where the copy has not read yet.
    {"writteninplace",
     [](const runfixture& f) {
       std::fstream file(f.source, std::ios::binary | std::ios::in | std::ios::out);
       file.seekp(static_cast<std::streamoff>(f.content.size() - 10));
       file << "0123456789";
     }},
};

INSTANTIATE_TEST_SUITE_P(, sourceChanged, testing::Combine(testing::ValuesIn(modes), testing::ValuesIn(sourcechanges)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

TEST(runFiles, aDestinationRenamedAwayWholeKeepsTakingItsCopiesAndNothingGoesWhereItsNameNowLeads) {
  runfixture f(modes[0]);
  f.startfirstjob();
  fs::rename(f.out, f.dir.path() + "/moved");
  fs::create_directory_symlink(f.elsewhere, f.out);
  f.h.finish();
  EXPECT_EQ(f.h.view.lines,
            (std::vector<std::string>{std::string(res::processinglistline), std::string(res::copyingline),
                                      std::string(res::copyingfinishedline)}));
  EXPECT_TRUE(file_bytes(f.dir.path() + "/moved/t/f") == f.content);
  EXPECT_TRUE(file_bytes(f.dir.path() + "/moved/b") == f.small);
  EXPECT_EQ(snapshot(f.elsewhere), (std::map<std::string, std::string>{{"f", "victim"}}));
}

TEST(runFiles, aSecondRunIntoADestinationInUsePlansNothingAndTheFirstEndsExact) {
  runfixture f(modes[0]);
  f.startfirstjob();
  engineharness second(f.files);
  second.destination = f.out;
  second.addfile(f.dir.file("other/c", "c"), "c");
  second.adddirectory(f.dir.path() + "/other", "other");
  second.copyall();
  EXPECT_EQ(second.view.lines,
            (std::vector<std::string>{std::string(res::processinglistline),
                                      directoryline(f.out + "/", res::inusebyanothercopy),
                                      std::string(res::copyingline), std::string(res::copyingfinishedline)}));
  EXPECT_EQ(second.state.outcome.count(problem::destinationinuse), 1);
  EXPECT_TRUE(second.state.outcome.anyfailure());
  EXPECT_FALSE(fs::exists(f.out + "/c"));
  EXPECT_FALSE(fs::exists(f.out + "/other"));

  f.h.finish();
  EXPECT_TRUE(file_bytes(f.out + "/t/f") == f.content);
  EXPECT_EQ(f.h.view.lines,
            (std::vector<std::string>{std::string(res::processinglistline), std::string(res::copyingline),
                                      std::string(res::copyingfinishedline)}));
  // The first run's end lets the destination go.
  second.copyall();
  EXPECT_EQ(file_bytes(f.out + "/c"), "c");
  EXPECT_FALSE(second.state.outcome.anyfailure());
}

TEST(runFiles, planningKeepsTheClaimAFrontEndTookAndTheRunsEndLetsItGo) {
  runfixture f(modes[0]);
  ASSERT_EQ(claimdestination(f.h.state, f.files, f.out), destinationclaim::held);
  f.h.plan();
  EXPECT_EQ(f.h.state.outcome.count(problem::destinationinuse), 0);
  copystate other;
  EXPECT_EQ(claimdestination(other, f.files, f.out + "/t"), destinationclaim::in_use);
  f.h.finish();
  EXPECT_TRUE(file_bytes(f.out + "/t/f") == f.content);
  EXPECT_EQ(claimdestination(other, f.files, f.out + "/t"), destinationclaim::held);
}

// Holds another directory than the one named, as a destination swapped between the claim and the
// opening by its path would leave it.
class swappedhold : public forwardingfiles {
 public:
  swappedhold(platform::filesystem& inner, std::string instead)
      : forwardingfiles(inner), instead_(std::move(instead)) {}
  platform::result<std::unique_ptr<platform::run_directory>> hold_directory(const std::string&, bool& in_use) override {
    return inner_.hold_directory(instead_, in_use);
  }

 private:
  std::string instead_;
};

TEST(runFiles, planningMakesNothingInADestinationThatIsNotTheDirectoryHeld) {
  temp_dir dir;
  swappedhold files(platform::posix_filesystem(), dir.sub("held"));
  engineharness h(files);
  const std::string out = dir.sub("out");
  h.destination = out;
  h.addfile(dir.file("src/a", "a"), "a");
  h.adddirectory(dir.path() + "/src/t", "t");
  dir.file("src/t/f", "f");
  h.copyall();
  EXPECT_EQ(h.state.outcome.count(problem::notcreated), 2);
  EXPECT_EQ(h.jobs.jobcount(), 0);
  EXPECT_TRUE(snapshot(out).empty());
  EXPECT_TRUE(snapshot(dir.path() + "/held").empty());
}

// Planning numbers its jobs only once the refused candidates are taken out: every job still writes
// into the very file made for it.
TEST(runFiles, everyJobKeepsItsOwnCopysIdentityWhenRefusedCandidatesBeforeItAreTakenOut) {
  temp_dir dir;
  engineharness h(platform::posix_filesystem());
  const std::string out = dir.sub("out");
  h.destination = out;
  dir.sub("out/x");  // a directory where the first item's copy would go: refused
  h.addfile(dir.file("src/x", "refused"), "x");
  h.addfile(dir.file("src/b", pattern(70000, 2)), "b");
  h.addfile(dir.file("src/c", pattern(30000, 5)), "c");
  h.plan();
  ASSERT_EQ(h.jobs.jobcount(), 2);
  for (std::int64_t n = 1; n <= 2; ++n) {
    struct stat st {};
    const std::string copy(h.jobs.jobdestination(n));
    ASSERT_EQ(lstat(copy.c_str(), &st), 0) << copy;
    EXPECT_EQ(h.jobs.jobdestinationid(n),
              (platform::file_identity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}))
        << copy;
  }
  h.finish();
  EXPECT_EQ(h.state.outcome.count(problem::notwritten), 0);
  EXPECT_TRUE(file_bytes(out + "/b") == pattern(70000, 2));
  EXPECT_TRUE(file_bytes(out + "/c") == pattern(30000, 5));
}

}  // namespace
