// SPDX-License-Identifier: GPL-3.0-or-later
// The copy dialog on the real Qt toolkit, offscreen: a whole run on the window timer, a run closed
// in the middle of a file, and a run through a file system that fails reads.
#include "app/ccopydialog.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>

#include "engine/destinationclaim.h"
#include "engine/planning.h"
#include "platform/posix/posixplatform.h"
#include "platform/qt/qttoolkit.h"
#include "qtapp.h"
#include "resourceids.h"
#include "run/copyrun.h"
#include "support/copysizes.h"
#include "support/faultmount.h"
#include "support/tempdir.h"
#include "texts.h"

namespace {

std::string pattern(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + i / 977) & 0xFF);
  return s;
}

class copyDialogOnQt : public qt_gui_test {
 protected:
  qt_toolkit kit;
  platform::use_toolkit use{kit};
  copysettings settings;
  sourcelist sources;
  std::string copydestination;
  joblist jobs;
  copystate state;
  ccopydialog dialog{engine_context{settings, sources, copydestination, jobs, state, platform::posix_filesystem()}};

  // Runs the dialog (this fixture's unless told); every 2 ms until it ends, look(window) is asked
  // whether to stop looking. Unless told not to, waits for the worker's last read to return.
  void run(const std::function<bool(QDialog*)>& look, ccopydialog* which = nullptr, bool wait = true) {
    ccopydialog& d = which ? *which : dialog;
    QTimer probe;
    probe.setInterval(2);
    QObject::connect(&probe, &QTimer::timeout, [&] {
      if (QDialog* w = kit.active_dialog(); w && look(w)) probe.stop();
    });
    probe.start();
    // A run that never ends fails the test instead of hanging it; the guard takes the watchdog
    // away with this run.
    QObject guard;
    QTimer::singleShot(20000, &guard, [&] {
      if (QDialog* w = kit.active_dialog()) w->reject();
    });
    d.do_modal();
    if (wait) d.wait_idle();
  }

  // The run is complete once its last line shows: the worker's state is its own until then.
  static bool finished(QDialog* w) {
    const std::vector<std::string> seen = lines(w);
    return !seen.empty() && seen.back() == res::copying_finished_line;
  }

  static std::vector<std::string> lines(QDialog* w) {
    auto* list = static_cast<QListWidget*>(qt_toolkit::control(w, res::action_listbox));
    std::vector<std::string> out;
    for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
    return out;
  }
};

TEST_F(copyDialogOnQt, aWholeRunEndsWithTheBarFullAndTheTimerStopped) {
  std::string a = pattern(300000, 1), b = pattern(5, 2);
  dir.file("src/a.bin", a);
  dir.file("src/deep/b.txt", b);
  sources.append(dir.path() + "/src/", std::string(res::directorytype), "src");
  copydestination = dir.sub("out") + "/";
  settings.buffersize = 65536;
  settings.tickperiod = 1;
  std::vector<std::string> seen;
  int bar = -1;
  run([&](QDialog* w) {
    if (!finished(w)) return false;
    seen = lines(w);
    bar = static_cast<QProgressBar*>(qt_toolkit::control(w, res::progressbar))->value();
    // After completion no further tick may add anything: wait a few periods, then press OK.
    QTimer::singleShot(30, w, [w] { QTest::mouseClick(qt_toolkit::control(w, res::copy_ok_button), Qt::LeftButton); });
    return true;
  });
  EXPECT_EQ(bar, 100);
  EXPECT_EQ(seen, (std::vector<std::string>{std::string(res::processing_list_line), std::string(res::copying_line),
                                            std::string(res::copying_finished_line)}));
  EXPECT_EQ(file_bytes(dir.path() + "/out/src/a.bin"), a);
  EXPECT_EQ(file_bytes(dir.path() + "/out/src/deep/b.txt"), b);
}

TEST_F(copyDialogOnQt, aNameWithControlCharactersShowsEscapedInItsLineAndIsCopiedUnderItsExactName) {
  const std::string name = "two\nlines\tand\x1b[1mbold";
  std::string content = pattern(1000, 5);
  dir.file("src/" + name, content);
  sources.append(dir.path() + "/src/", std::string(res::directorytype), "src");
  const std::string missing = dir.path() + "/gone\naway";
  sources.append(missing, std::string(res::filetype), "gone\naway");
  copydestination = dir.sub("out") + "/";
  settings.tickperiod = 1;
  std::vector<std::string> seen;
  std::string kept;
  run([&](QDialog* w) {
    if (!finished(w)) return false;
    seen = lines(w);
    // The row keeps the line's bytes as the engine gave them.
    for (int row = 0; row < dialog.window()->list_count(res::action_listbox); ++row)
      if (dialog.window()->list_text(res::action_listbox, row).find(missing) != std::string::npos)
        kept = dialog.window()->list_text(res::action_listbox, row);
    QTest::keyClick(w, Qt::Key_Return);
    return true;
  });
  const std::string line = std::string(res::the_file) + missing + std::string(res::does_not_exist);
  const std::string shown =
      std::string(res::the_file) + dir.path() + "/gone\\012away" + std::string(res::does_not_exist);
  EXPECT_NE(std::find(seen.begin(), seen.end(), shown), seen.end()) << shown;
  EXPECT_EQ(kept, line);
  EXPECT_EQ(read_file(dir.path() + "/out/src/" + name), content);
}

TEST_F(copyDialogOnQt, closingMidFileKeepsTheSlicesAlreadyWritten) {
  std::string big = pattern(4 << 20, 3);
  std::string source = dir.file("big.bin", big);
  sources.append(source, std::string(res::filetype), "big.bin");
  copydestination = dir.sub("out") + "/";
  settings.buffersize = kib16;
  settings.safemode = 1;
  settings.tickperiod = 1;
  const std::string copy = dir.path() + "/out/big.bin";
  run([&](QDialog* w) {
    // The copy's length on disc, not the job's offset, which is the worker's while the run goes on.
    std::error_code unknown;
    if (std::filesystem::file_size(copy, unknown) < 5 * kib16 || unknown) return false;
    QTest::keyClick(w, Qt::Key_Escape);
    return true;
  });
  std::string copied = file_bytes(copy);
  EXPECT_FALSE(state.run_finished);
  EXPECT_GT(copied.size(), 0u);
  EXPECT_LT(copied.size(), big.size());
  EXPECT_EQ(copied.size() % kib16, 0u);
  EXPECT_EQ(copied, big.substr(0, copied.size()));
}

TEST_F(copyDialogOnQt, safeModeThroughAFailingDiskFills0xffToTheEndOfTheDamagedSlice) {
  REQUIRE_FUSE();
  std::string data = pattern(200000, 4);
  std::string mirror = dir.sub("mirror");
  dir.file("mirror/disc/data.bin", data);
  fault_options options;
  options.bad = {{"/disc/data.bin", 40000, 512}};
  fault_mount mount(mirror, options);
  ASSERT_TRUE(mount.mounted());
  sources.append(mount.path() + "/disc/", std::string(res::directorytype), "disc");
  copydestination = dir.sub("out") + "/";
  settings.buffersize = kib16;
  settings.safemode = 1;
  settings.tickperiod = 1;
  std::vector<std::string> seen;
  run([&](QDialog* w) {
    if (!finished(w)) return false;
    seen = lines(w);
    QTest::keyClick(w, Qt::Key_Return);  // Enter ends the copy dialog, which has no default button
    return true;
  });
  // The slice 32768..49151 holds the true bytes up to 40000, then 0xFF to its end.
  std::string expected = data;
  for (std::size_t i = 40000; i < 49152; ++i) expected[i] = '\xFF';
  std::string copied = file_bytes(dir.path() + "/out/disc/data.bin");
  EXPECT_EQ(copied.size(), data.size());
  EXPECT_TRUE(copied == expected);
  std::string damage =
      std::string(res::the_file) + mount.path() + "/disc/data.bin: 9152" + std::string(res::bytes_could_not_be_read);
  EXPECT_NE(std::find(seen.begin(), seen.end(), damage), seen.end()) << damage;
  EXPECT_EQ(seen.back(), res::copying_finished_line);
}

// Copy pressed again after the medium lost bytes that read the first time and gave up some that
// did not: the window's copy only gains, as the map of its destination says what was read.
TEST_F(copyDialogOnQt, copyingAgainIntoTheSameDestinationNeverReplacesWhatWasRead) {
  REQUIRE_FUSE();
  std::string data = pattern(200000, 5);
  std::string mirror = dir.sub("mirror");
  dir.file("mirror/disc/data.bin", data);
  fault_options options;
  options.bad = {{"/disc/data.bin", 40000, 512}};
  fault_mount mount(mirror, options);
  ASSERT_TRUE(mount.mounted());
  sources.append(mount.path() + "/disc/", std::string(res::directorytype), "disc");
  copydestination = dir.sub("out") + "/";
  settings.buffersize = kib16;
  settings.safemode = 1;
  settings.tickperiod = 1;
  std::vector<std::string> seen;
  // The window's run, as the application sets it up: its claim and the destination's own map.
  copy_run rescued(platform::posix_filesystem(), platform::posix_config_files(), settings, sources, copydestination);
  ccopydialog window_dialog{rescued.context()};
  auto copy = [&] {
    run_options options;
    options.face = run_face::window;
    ASSERT_EQ(refusal_message(rescued.begin(options), run_face::window), "");
    window_dialog.continue_with(rescued.keeper());
    run(
        [&](QDialog* w) {
          if (!finished(w)) return false;
          seen = lines(w);
          QTest::keyClick(w, Qt::Key_Return);
          return true;
        },
        &window_dialog);
    EXPECT_TRUE(rescued.end(window_dialog.worker_view()));
    window_dialog.continue_with(nullptr);
  };
  copy();
  // The bad sector heals; bytes that read the first time do not any more.
  options.bad = {{"/disc/data.bin", 100000, 4096}};
  ASSERT_TRUE(mount.reconfigure(options));
  copy();
  std::string copied = file_bytes(dir.path() + "/out/disc/data.bin");
  std::string said;
  for (const std::string& l : seen) said += l + "\n";
  EXPECT_TRUE(copied == data) << said;
  EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                          [](const std::string& l) { return l.find("bytes could not be read") != std::string::npos; }),
            0);
  EXPECT_EQ(seen.back(), res::copying_finished_line);
}

}  // namespace

namespace {

// A failing medium: every read of the file fails after 1.5 s, as a drive's retries take.
class copyDialogOnAFailingMedium : public copyDialogOnQt {
 protected:
  void SetUp() override {
    copyDialogOnQt::SetUp();
    dir.file("mirror/bad.bin", pattern(200000, 6));
    options.bad = {{"/bad.bin", 0, 200000}};
    options.delay = std::chrono::milliseconds(1500);
    options.log = dir.path() + "/reads.log";
    settings.safemode = 0;
    settings.buffersize = 65536;
    settings.tickperiod = 1;
    copydestination = dir.sub("out") + "/";
  }
  // Escape once the copy is under way: its first slice's read is then in flight for 1.5 s.
  static bool escape_during_read(QDialog* w) {
    const std::vector<std::string> seen = lines(w);
    if (seen.empty() || seen.back() != res::copying_line) return false;
    QTimer::singleShot(300, w, [w] { QTest::keyClick(w, Qt::Key_Escape); });
    return true;
  }
  // What the run read: exactly the one slice in flight when it was closed, and its filler written.
  void expect_one_failed_slice(const fault_mount& mount) {
    const std::vector<fault_read> reads = mount.reads();
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].offset, 0);
    EXPECT_TRUE(reads[0].failed());
    EXPECT_EQ(file_bytes(dir.path() + "/out/bad.bin"), std::string(kib16, '\0'));
  }
  fault_options options;
};

TEST_F(copyDialogOnAFailingMedium, closedDuringAFailedReadItEndsAtOnceAndTheCopyStopsWhenTheReadReturns) {
  REQUIRE_FUSE();
  fault_mount mount(dir.path() + "/mirror", options);
  ASSERT_TRUE(mount.mounted());
  sources.append(mount.path() + "/bad.bin", std::string(res::filetype), "bad.bin");
  run(escape_during_read, nullptr, false);
  EXPECT_TRUE(mount.reads().empty());  // closed while the read was still in flight
  dialog.wait_idle();
  expect_one_failed_slice(mount);
  EXPECT_FALSE(state.run_finished);
}

// Opened again at once, the dialog shows that it waits for the closed run's read, then copies by
// itself (here a good file: the sources are read when the run begins).
TEST_F(copyDialogOnAFailingMedium, openedAgainDuringAFailedReadItWaitsForItThenCopiesByItself) {
  REQUIRE_FUSE();
  fault_mount mount(dir.path() + "/mirror", options);
  ASSERT_TRUE(mount.mounted());
  sources.append(mount.path() + "/bad.bin", std::string(res::filetype), "bad.bin");
  run(escape_during_read, nullptr, false);
  const std::string good = pattern(70000, 7);
  sources.clear();
  sources.append(dir.file("good.bin", good), std::string(res::filetype), "good.bin");
  std::vector<std::string> first, last;
  run([&](QDialog* w) {
    if (first.empty()) first = lines(w);
    if (!finished(w)) return false;
    last = lines(w);
    QTest::keyClick(w, Qt::Key_Return);
    return true;
  });
  EXPECT_EQ(first, std::vector<std::string>{std::string(res::waiting_for_earlier_copy_line)});
  EXPECT_EQ(last, (std::vector<std::string>{std::string(res::processing_list_line), std::string(res::copying_line),
                                            std::string(res::copying_finished_line)}));
  EXPECT_EQ(file_bytes(dir.path() + "/out/good.bin"), good);
  EXPECT_EQ(dialog.blocked_waits(), 0);
  expect_one_failed_slice(mount);
}

TEST_F(copyDialogOnAFailingMedium, quittingDuringAFailedReadEndsOnceTheReadReturns) {
  REQUIRE_FUSE();
  fault_mount mount(dir.path() + "/mirror", options);
  ASSERT_TRUE(mount.mounted());
  sources.append(mount.path() + "/bad.bin", std::string(res::filetype), "bad.bin");
  auto quitting = std::make_unique<ccopydialog>(
      engine_context{settings, sources, copydestination, jobs, state, platform::posix_filesystem()});
  run(escape_during_read, quitting.get(), false);
  EXPECT_TRUE(mount.reads().empty());
  quitting.reset();  // as the program's end does: returns once the read has
  expect_one_failed_slice(mount);
}

TEST_F(copyDialogOnQt, aLargeTreeShowsProcessingListAtOnceAndClosingMidwayStopsPlanning) {
  REQUIRE_FUSE();
  for (int i = 0; i < 3000; ++i) dir.file("mirror/tree/d" + std::to_string(i) + "/f", "x");
  fault_mount mount(dir.path() + "/mirror");
  ASSERT_TRUE(mount.mounted());
  sources.append(mount.path() + "/tree/", std::string(res::directorytype), "tree");
  copydestination = dir.sub("out") + "/";
  std::vector<std::string> seen;
  run([&](QDialog* w) {
    seen = lines(w);
    if (seen.empty()) return false;
    QTest::keyClick(w, Qt::Key_Escape);
    return true;
  });
  EXPECT_EQ(seen, std::vector<std::string>{std::string(res::processing_list_line)});
  EXPECT_TRUE(stopped_planning(state));
  EXPECT_LT(jobs.jobcount(), 3000);
  for (std::int64_t n = 1; n <= jobs.jobcount(); ++n) EXPECT_EQ(file_bytes(std::string(jobs.jobdestination(n))), "");
}

}  // namespace
