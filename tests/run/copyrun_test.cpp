// SPDX-License-Identifier: GPL-3.0-or-later
// One run as both faces set it up: every refusal is the same whichever face asks, said in each
// face's words, and leaves nothing held or made; the maps folder is kept out of the copy's way.

#include "run/copyrun.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/copytick.h"
#include "engine/destinationclaim.h"
#include "engine/planning.h"
#include "platform/posix/posixplatform.h"
#include "support/lineview.h"
#include "support/tempdir.h"
#include "texts.h"
#include "version.h"

namespace {

namespace fs = std::filesystem;

// The machine's folders, but for the state folder, which is the test's.
class test_config : public platform::config_files {
 public:
  explicit test_config(std::string state) : state_(std::move(state)) {}
  std::string config_directory() override { return real_.config_directory(); }
  std::string data_directory() override { return real_.data_directory(); }
  std::string state_directory() override { return state_; }
  bool make_directories(const std::string& path, unsigned mode) override { return real_.make_directories(path, mode); }
  bool write_file_atomically(const std::string& path, std::string_view bytes, unsigned mode) override {
    return real_.write_file_atomically(path, bytes, mode);
  }
  bool regular_file_opens(const std::string& path) override { return real_.regular_file_opens(path); }
  std::optional<std::string> read_whole_file(const std::string& path) override { return real_.read_whole_file(path); }
  bool isdirectory(const std::string& path) override { return real_.isdirectory(path); }
  platform::folder_access access_of(const std::string& path) override { return real_.access_of(path); }
  std::optional<std::vector<std::string>> directory_names(const std::string& path) override {
    return real_.directory_names(path);
  }
  bool remove_file(const std::string& path) override { return real_.remove_file(path); }
  bool remove_directory(const std::string& path) override { return real_.remove_directory(path); }

 private:
  std::string state_;
  platform::config_files& real_ = platform::posix_config_files();
};

// A run of the directory item home (holding a.txt) into out.
struct run_setup {
  temp_dir dir;
  std::string home = dir.sub("home");
  std::string destination = dir.sub("out") + "/";
  std::string state = dir.path() + "/state";
  copysettings settings;
  sourcelist sources;
  run_options options;
  copystate other;  // another run, when one holds the destination

  run_setup() {
    dir.file("home/a.txt", "all of a");
    sources.append(home, std::string(res::directorytype), "home");
    settings.safemode = 0;
    settings.tickperiod = 1;
  }
  // Sets a run up through the face, with the state folder as it stands then.
  run_refusal begin(copy_run& run, run_face face) {
    options.face = face;
    return run.begin(options);
  }
};

struct refusal_case {
  const char* name;
  // Makes the fault; false when this machine cannot (the test is skipped).
  std::function<bool(run_setup&)> fault;
  run_refusal::kind what;
  // The messages of the command line and of the window, with D for the path the refusal names.
  std::string command_line, window;
  std::function<std::string(const run_setup&)> path;
};

void PrintTo(const refusal_case& c, std::ostream* out) { *out << c.name; }

}  // namespace

void PrintTo(run_refusal::kind what, std::ostream* out) {
  constexpr const char* names[] = {"none", "destination_in_use", "map_not_used", "maps_folder"};
  *out << names[static_cast<int>(what)];
}
void PrintTo(destination_claim claim, std::ostream* out) {
  constexpr const char* names[] = {"held", "in_use", "unavailable"};
  *out << names[static_cast<int>(claim)];
}

namespace {

std::string replaced(std::string text, const std::string& path) {
  const std::size_t at = text.find("D");
  return at == std::string::npos ? text : text.replace(at, 1, path);
}

const std::string maps_way_on_window =
    ". Copy keeps the map of every destination there, so that copying again never makes a copy worse: make it a "
    "folder of your own that only you can write to.";
const std::string maps_way_on_command_line = "; --map FILE keeps the map elsewhere, --no-map copies without one";

std::string maps_folder(const run_setup& s) { return s.state + "/norvessa/maps"; }

class runRefusal : public testing::TestWithParam<refusal_case> {};

TEST_P(runRefusal, isTheSameInBothFacesInTheirWordsAndLeavesNothingHeldOrMade) {
  const refusal_case& c = GetParam();
  for (const run_face face : {run_face::command_line, run_face::window}) {
    run_setup s;
    if (!c.fault(s)) GTEST_SKIP() << "this machine cannot make the fault";
    test_config config(s.state);
    copy_run run(platform::posix_filesystem(), config, s.settings, s.sources, s.destination);
    const run_refusal refused = s.begin(run, face);
    EXPECT_EQ(refused.what, c.what);
    const std::string path = c.path(s);
    EXPECT_EQ(refusal_message(refused, run_face::command_line), replaced(c.command_line, "'" + path + "'"));
    EXPECT_EQ(refusal_message(refused, run_face::window), replaced(c.window, path));
    EXPECT_EQ(run.keeper(), nullptr);
    // Nothing is held: the next run may claim the destination; nothing was made in it.
    release_destination(s.other);
    copystate next;
    EXPECT_EQ(claim_destination(next, platform::posix_filesystem(), s.destination), destination_claim::held);
    EXPECT_FALSE(fs::exists(s.destination + "home"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    , runRefusal,
    testing::Values(
        refusal_case{
            "destinationInUse",
            [](run_setup& s) {
              return claim_destination(s.other, platform::posix_filesystem(), s.destination) == destination_claim::held;
            },
            run_refusal::kind::destination_in_use, "The destination directory D is in use by another copy.",
            "The destination directory D is in use by another copy.", [](const run_setup& s) { return s.destination; }},
        refusal_case{"mapsFolderNotMade",
                     [](run_setup& s) {
                       s.dir.file("state", "a file where the folder would go");
                       return true;
                     },
                     run_refusal::kind::maps_folder,
                     "the folder of the rescue maps D cannot be made" + maps_way_on_command_line,
                     "The folder of the rescue maps D cannot be made" + maps_way_on_window, maps_folder},
        refusal_case{"mapsFolderOthersMayWrite",
                     [](run_setup& s) {
                       return !s.dir.sub("state/norvessa/maps").empty() && ::chmod(maps_folder(s).c_str(), 0777) == 0;
                     },
                     run_refusal::kind::maps_folder,
                     "the folder of the rescue maps D can be written by other users" + maps_way_on_command_line,
                     "The folder of the rescue maps D can be written by other users" + maps_way_on_window, maps_folder},
        refusal_case{"mapsFolderOfAnotherUser",
                     [](run_setup& s) {
                       s.dir.sub("state/norvessa/maps");
                       // Only root may give a folder away.
                       return ::geteuid() == 0 && ::chown(maps_folder(s).c_str(), 65534, 65534) == 0;
                     },
                     run_refusal::kind::maps_folder,
                     "the folder of the rescue maps D belongs to another user" + maps_way_on_command_line,
                     "The folder of the rescue maps D belongs to another user" + maps_way_on_window, maps_folder},
        refusal_case{"mapsFolderWhereACopyGoes",
                     [](run_setup& s) {
                       s.state = s.destination + "home/state";
                       return true;
                     },
                     run_refusal::kind::maps_folder,
                     "the folder of the rescue maps D lies where a copy of the run goes" + maps_way_on_command_line,
                     "The folder of the rescue maps D lies where a copy of the run goes" + maps_way_on_window,
                     maps_folder},
        refusal_case{"namedMapInsideASource",
                     [](run_setup& s) {
                       s.options.map_file = s.home + "/run.map";
                       return true;
                     },
                     run_refusal::kind::map_not_used,
                     "the map D cannot be kept there: it lies inside a directory of the run's sources",
                     "The rescue map D cannot be kept there: it lies inside a directory of the run's sources.",
                     [](const run_setup& s) { return s.home + "/run.map"; }}),
    [](const testing::TestParamInfo<refusal_case>& info) { return std::string(info.param.name); });

// Plans the run and ticks it to its end.
void copy_all(copy_run& run, line_view& view) {
  reset_run(run.context());
  plan_copy(run.context(), view);
  for (int ticks = 0; view.timer && !run.finished() && ticks < 10000; ++ticks) copytick(run.context(), view);
}

// The folder changes while the run reads the tree: the tree is copied without it, with its line,
// and the line of a folder on a medium being copied comes first.
TEST(copyRun, aTreeThatHoldsTheMapsFolderIsCopiedWithoutIt) {
  run_setup s;
  s.state = s.home + "/.state";
  test_config config(s.state);
  copy_run run(platform::posix_filesystem(), config, s.settings, s.sources, s.destination);
  ASSERT_EQ(s.begin(run, run_face::command_line).what, run_refusal::kind::none);
  line_view view;
  copy_all(run, view);
  EXPECT_TRUE(run.end(view));
  const std::string folder = s.home + "/.state/norvessa/maps";
  EXPECT_EQ(view.lines, (std::vector<std::string>{
                            "processing list...",
                            "keeping the rescue maps on a medium being copied, in " + folder + ".",
                            "the directory " + folder + " holds the rescue maps; left out of the copy.",
                            "copying...",
                            "copying finished.",
                        }));
  EXPECT_EQ(file_bytes(s.destination + "home/a.txt"), "all of a");
  EXPECT_TRUE(fs::is_directory(s.destination + "home/.state/norvessa"));
  EXPECT_FALSE(fs::exists(s.destination + "home/.state/norvessa/maps"));
  EXPECT_EQ(run.progress().outcome.count(problem::maps_left_out), 1);
  EXPECT_FALSE(run.progress().outcome.any_failure());
}

// A run that cannot keep its map stops before anything is created, in both faces: going on could
// make the copies worse. With --no-map the command line copies without one.
TEST(copyRun, withoutAMapTheRunGoesOnOnlyWhenToldTo) {
  run_setup s;
  s.dir.file("state", "a file where the folder would go");
  test_config config(s.state);
  copy_run run(platform::posix_filesystem(), config, s.settings, s.sources, s.destination);
  s.options.keep_map = false;
  ASSERT_EQ(s.begin(run, run_face::command_line).what, run_refusal::kind::none);
  EXPECT_EQ(run.keeper(), nullptr);
  line_view view;
  copy_all(run, view);
  EXPECT_TRUE(run.end(view));
  EXPECT_EQ(view.lines, (std::vector<std::string>{"processing list...", "copying...", "copying finished."}));
  EXPECT_EQ(file_bytes(s.destination + "home/a.txt"), "all of a");
}

// The map of a run set up by the window names the window's way on first: Copy again.
TEST(copyRun, theWindowsMapNamesCopyAgainAndThenTheCommand) {
  for (const run_face face : {run_face::window, run_face::command_line}) {
    run_setup s;
    test_config config(s.state);
    copy_run run(platform::posix_filesystem(), config, s.settings, s.sources, s.destination);
    ASSERT_EQ(s.begin(run, face).what, run_refusal::kind::none);
    line_view view;
    EXPECT_TRUE(run.end(view));
    const std::string map = file_bytes(run.keeper()->path());
    const std::string first = map.substr(0, map.find('\n'));
    const std::string command = "norvessa-cli " + s.home + " " + s.destination;
    EXPECT_EQ(first, face == run_face::window
                         ? "# Rescue map of norvessa " NORVESSA_VERSION
                           "; the run goes on with Copy, of the same items into the same "
                           "destination; or with: " +
                               command
                         : "# Rescue map of norvessa-cli " NORVESSA_VERSION "; the run goes on with: " + command);
  }
}

}  // namespace
