// SPDX-License-Identifier: GPL-3.0-or-later
// The whole window's side over the scripted toolkit: the application object with its own
// configuration and state folders, the main dialog, the copy dialog and the destination's map.
#include "app/cmainapp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "engine/enginetesting.h"
#include "platform/posix/posixplatform.h"
#include "resourceids.h"
#include "support/faultyfiles.h"
#include "support/readgate.h"
#include "support/scriptedtoolkit.h"
#include "support/tempdir.h"
#include "texts.h"

namespace {

// The user's folders of configuration, data and state, in the test's directory while it runs.
class user_folders {
 public:
  explicit user_folders(temp_dir& dir) {
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
      const char* value = std::getenv(name);
      saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
      setenv(name, dir.sub(std::string("home/") + name).c_str(), 1);
    }
  }
  ~user_folders() {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name, value->c_str(), 1);
      else
        unsetenv(name);
    }
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

struct app_fixture {
  temp_dir dir;
  user_folders folders{dir};
  faulty_files files{platform::posix_filesystem()};
  platform::fixed_drives drives{{"/"}};
  scripted_toolkit kit;
  platform::use_toolkit use{kit};

  void run() {
    std::string program = dir.path() + "/norvessa";
    char* argv[] = {program.data(), nullptr};
    cmainapp app(files, drives, {platform::posix_config_files()});
    app.set_command_line(1, argv);
    app.init_instance();
  }
};

// A user closes a copy while a read of the medium takes long, and presses Copy at once: the new
// copy dialog opens while that read is still held, says that it waits for it, and copies once it
// has returned, going on from the map the closed copy left. The held read gives up by itself, and
// the test fails, when anything on the window's thread waits for it.
TEST(mainApp, copyPressedWhileTheClosedCopysReadIsHeldOpensAtOnceAndCopiesOnceItReturns) {
  app_fixture f;
  const std::string source = f.dir.file("src/a", pattern(3 * kib16 + 5));
  const std::string destination = f.dir.sub("out");
  read_gate gate;
  bool held = false;
  f.files.on_read(source, [&](platform::offset at) {
    if (at == kib16 && !held) {
      held = true;
      gate.hold();
    }
  });
  f.kit.wait_for_work = false;
  f.kit.when_opened(res::copy_dialog, [&](scripted_dialog& d) {
    f.kit.settle();                         // planning
    for (int tick = 0; tick < 2; ++tick) {  // measuring, the slice at 0
      d.run_timers(1);
      f.kit.settle();
    }
    d.run_timers(1);  // the slice at 16,384, held at its read
    ASSERT_TRUE(gate.wait_reached());
    d.escape();
  });
  std::vector<std::string> waiting, after;
  f.kit.when_opened(res::copy_dialog, [&](scripted_dialog& d) {
    waiting = d.rows(res::action_listbox);
    gate.open();
    f.kit.wait_for_work = true;
    f.kit.settle();
    d.run_timers();
    after = d.rows(res::action_listbox);
    d.press(res::copy_ok_button);
  });
  f.kit.when_opened(res::main_dialog, [&](scripted_dialog& d) {
    f.kit.next_open_file(source);
    d.press(res::add_file_button);
    d.type(res::destination_edit, destination);
    d.press(res::copy_button);
    d.press(res::copy_button);
    d.escape();
  });
  f.run();
  EXPECT_FALSE(gate.gave_up());
  EXPECT_EQ(waiting, std::vector<std::string>{std::string(res::waiting_for_earlier_copy_line)});
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.front(), res::processing_list_line);
  EXPECT_EQ(after.back(), res::copying_finished_line);
  EXPECT_TRUE(read_file(destination + "/a") == read_file(source));
  EXPECT_TRUE(f.kit.message_boxes.empty());
}

}  // namespace
