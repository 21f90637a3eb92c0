// SPDX-License-Identifier: GPL-3.0-or-later
// The copy dialog run through the scripted toolkit: planning at the first paint, the ticks on
// timer 1, and closing at any moment.

#include "app/ccopydialog.h"

#include <gtest/gtest.h>

#include "engine/enginetesting.h"
#include "platform/posix/posixplatform.h"
#include "resourceids.h"
#include "support/faultyfiles.h"
#include "support/readgate.h"
#include "support/scriptedtoolkit.h"
#include "support/tempdir.h"

namespace {

// Runs the copy dialog against real files in a temporary folder, with reads that can be made to
// fail or to wait. The engine harness holds the settings, sources, jobs and progress state that
// the dialog works on, so a test reads the outcome from there and from the copied files. A test
// adds sources, queues a step for the dialog's opening, and calls do_modal(), which runs that
// step. Planning happens as the dialog opens; after that, nothing is copied until a step runs the
// timers. Members are built in order, each from ones above it.
struct dialog_fixture {
  temp_dir dir;
  faulty_files files{platform::posix_filesystem()};
  engine_harness h{files};
  scripted_toolkit kit;
  platform::use_toolkit use{kit};
  ccopydialog dialog{h.context()};
  dialog_fixture() { h.destination = dir.sub("out") + "/"; }
  std::string add(const std::string& name, std::int64_t size, unsigned seed = 7) {
    std::string path = dir.file("src/" + name, pattern(size, seed));
    h.add_file(path, name);
    return path;
  }
};

TEST(copyDialog, aWholeCopyEndsWithTheBarFullTheLinesAndTheTimerStopped) {
  dialog_fixture f;
  const std::string a = f.add("a", 300000), b = f.add("b", 10);
  f.h.settings.tickperiod = 7;
  // Set inside the step, so that the checks there cannot pass merely because the step did not run.
  bool checked = false;
  f.kit.when_opened(res::copy_dialog, [&](scripted_dialog& d) {
    // Both lines stand before any timer has run: planning alone writes them.
    EXPECT_EQ(d.rows(res::action_listbox),
              (std::vector<std::string>{std::string(res::processing_list_line), std::string(res::copying_line)}));
    EXPECT_EQ(d.timer_period(1), 7);
    // Without a count the timers run until none is left, which here means to the end of the copy.
    // The dialog stays open so that the user can read the result.
    d.run_timers();
    EXPECT_FALSE(d.ended());
    EXPECT_TRUE(d.running_timers().empty());
    EXPECT_EQ(d.progress(res::progressbar), 100);
    EXPECT_EQ(d.progress_low(res::progressbar), 0);
    EXPECT_EQ(d.progress_high(res::progressbar), 100);
    EXPECT_EQ(d.rows(res::action_listbox),
              (std::vector<std::string>{std::string(res::processing_list_line), std::string(res::copying_line),
                                        std::string(res::copying_finished_line)}));
    checked = true;
    d.press(res::copy_ok_button);
  });
  EXPECT_EQ(f.dialog.do_modal(), res::id_ok);
  EXPECT_TRUE(checked);
  EXPECT_EQ(read_file(f.h.destination + "a"), read_file(a));
  EXPECT_EQ(read_file(f.h.destination + "b"), read_file(b));
  // A finished run clears its jobs and byte total, unlike a closed one, which keeps its job and
  // offset.
  EXPECT_EQ(f.h.jobs.jobcount(), 0);
  EXPECT_EQ(f.h.state.totalbytes, 0);
  EXPECT_NE(f.h.state.paintcount, 0);
}

TEST(copyDialog, closedInTheMiddleOfAFileTheCopyHoldsTheSlicesSoFarAndNoDamageLine) {
  dialog_fixture f;
  const std::string a = f.add("a", 50000);
  f.h.settings.buffersize = 1000;
  // Reading fails at byte 500. The slice there is lost as a block of 16384 bytes, although slices
  // are 1000 bytes long, and the next slice goes on at 16384.
  f.files.fail_reads(a, 500, 501);
  std::vector<std::string> lines;
  f.kit.when_opened(res::copy_dialog, [&](scripted_dialog& d) {
    d.run_timers(3);  // measuring, a failed slice (a block of filler) and one slice after it
    lines = d.rows(res::action_listbox);
    d.press(res::copy_ok_button);
  });
  f.dialog.do_modal();
  // The copy ends at 16384 + 1000 = 17384 bytes: bytes 0 to 499 are the source's, 500 to 16383 are
  // zero filler, and the last 1000 are the source's again.
  std::string expected = read_file(a)->substr(0, kib16 + 1000);
  std::fill(expected.begin() + 500, expected.begin() + kib16, '\0');
  EXPECT_EQ(read_file(f.h.destination + "a"), expected);
  // The run met a read error, yet its damage line is missing, because the run was closed before
  // its end.
  EXPECT_EQ(lines, (std::vector<std::string>{std::string(res::processing_list_line), std::string(res::copying_line)}));
  EXPECT_FALSE(copy_finished(f.h.state));
}

TEST(copyDialog, everyWayToCloseEndsOnlyTheTimer) {
  using closer = void (*)(scripted_dialog&);
  // OK and Enter give id_ok, Escape and the close button give id_cancel. The state left behind
  // must be the same for all four.
  const std::vector<std::pair<closer, int>> ways{{[](scripted_dialog& d) { d.press(res::copy_ok_button); }, res::id_ok},
                                                 {[](scripted_dialog& d) { d.enter(); }, res::id_ok},
                                                 {[](scripted_dialog& d) { d.escape(); }, res::id_cancel},
                                                 {[](scripted_dialog& d) { d.close_button(); }, res::id_cancel}};
  for (std::size_t i = 0; i < ways.size(); ++i) {
    dialog_fixture f;
    f.add("a", 50000);
    f.h.settings.buffersize = 1000;
    f.kit.when_opened(res::copy_dialog, [&](scripted_dialog& d) {
      // The first tick measures and the other three copy the slices at 0, 1000 and 2000, which
      // leaves the offset at 3000.
      d.run_timers(4);
      ways[i].first(d);
      EXPECT_TRUE(d.ended());
      EXPECT_TRUE(d.running_timers().empty());
    });
    EXPECT_EQ(f.dialog.do_modal(), ways[i].second) << i;
    EXPECT_EQ(f.h.state.job.currentjob, 1) << i;
    EXPECT_EQ(f.h.state.job.fileoffset, 3000) << i;
    EXPECT_EQ(f.h.jobs.jobcount(), 1) << i;
    EXPECT_EQ(read_file(f.h.destination + "a")->size(), 3000u) << i;
  }
}

TEST(copyDialog, aSecondCopyPlansOnlyItsOwnJobsNumberedFromOne) {
  dialog_fixture f;
  f.add("a", 50000);
  f.add("b", 50000);
  f.h.settings.buffersize = 1000;
  f.kit.when_opened(res::copy_dialog, [&](scripted_dialog& d) {
    d.run_timers(3);
    d.press(res::copy_ok_button);
  });
  f.dialog.do_modal();
  // Clears only the sources. The two jobs of the closed run are still in the job table, and
  // planning the next run has to replace them: otherwise the count below would be 3.
  f.h.sources.clear();
  const std::string c = f.add("c", 20);
  f.kit.when_opened(res::copy_dialog, [&](scripted_dialog& d) {
    EXPECT_EQ(f.h.jobs.jobcount(), 1);
    EXPECT_EQ(f.h.jobs.jobsource(1), c);
    // No job is current yet: planning has made job 1, but no tick has begun it.
    EXPECT_EQ(f.h.state.job.currentjob, 0);
    d.run_timers();
    d.press(res::copy_ok_button);
  });
  f.dialog.do_modal();
  EXPECT_EQ(read_file(f.h.destination + "c"), read_file(c));
}

TEST(copyDialog, closedWhileASliceReadsItEndsAtOnceAndTheCopyStopsWhenTheReadReturns) {
  dialog_fixture f;
  const std::string a = f.add("a", 50000);
  f.h.settings.buffersize = 1000;
  read_gate gate;
  f.files.on_read(a, [&](platform::offset at) {
    if (at == 2000) gate.hold();
  });
  // The kit no longer waits for the handed work by itself, so the steps call settle() where they
  // want it done. Waiting for the held slice here would block the thread that has to open the
  // gate.
  f.kit.wait_for_work = false;
  bool ended_in_flight = false;
  f.kit.when_opened(res::copy_dialog, [&](scripted_dialog& d) {
    f.kit.settle();                         // planning
    for (int tick = 0; tick < 3; ++tick) {  // measuring, the slices at 0 and 1000
      d.run_timers(1);
      f.kit.settle();
    }
    d.run_timers(1);  // the slice at 2000, held at its read
    gate.wait_reached();
    // Had an expiry handed over another slice, the copy would go past the 3000 bytes checked
    // below.
    for (int expiry = 0; expiry < 5; ++expiry) d.run_timers(1);  // expiries owed, nothing handed
    d.escape();
    ended_in_flight = d.ended();
  });
  EXPECT_EQ(f.dialog.do_modal(), res::id_cancel);
  EXPECT_TRUE(ended_in_flight);
  // The order matters: the gate lets the read return, wait_idle() lets the work end, and settle()
  // takes in its result. Before that, the file and the offset may still be changing.
  gate.open();
  f.dialog.wait_idle();
  f.kit.settle();
  // The slice that was held at 2000 is still written, so the copy has 3000 bytes and not 2000.
  EXPECT_EQ(read_file(f.h.destination + "a"), read_file(a)->substr(0, 3000));
  EXPECT_EQ(f.h.state.job.fileoffset, 3000);
  EXPECT_FALSE(copy_finished(f.h.state));
}

// A run of a (50,000 bytes, slices of 1000) closed while its slice at 2000 is held at its read.
std::string close_during_held_read(dialog_fixture& f, read_gate& gate) {
  const std::string a = f.add("a", 50000);
  f.h.settings.buffersize = 1000;
  bool held = false;
  // The hook stays in place after this function has returned, so it owns its copy of held; a
  // reference to the local would dangle. The flag lets a later run read offset 2000 without being
  // stopped again.
  f.files.on_read(a, [&gate, held](platform::offset at) mutable {
    if (at == 2000 && !held) {
      held = true;
      gate.hold();
    }
  });
  f.kit.wait_for_work = false;
  f.kit.when_opened(res::copy_dialog, [&](scripted_dialog& d) {
    f.kit.settle();
    for (int tick = 0; tick < 3; ++tick) {
      d.run_timers(1);
      f.kit.settle();
    }
    d.run_timers(1);
    gate.wait_reached();
    // The read is still held when this function returns; the caller has to open the gate.
    d.escape();
  });
  f.dialog.do_modal();
  return a;
}

TEST(copyDialog, openedWhileAClosedRunsReadIsInFlightItWaitsForItThenCopiesByItself) {
  dialog_fixture f;
  read_gate gate;
  const std::string a = close_during_held_read(f, gate);
  int begun = 0;
  // True means that the earlier run still has a read in flight and the callback is kept for later.
  // The callback's own true lets the new run go on.
  ASSERT_TRUE(f.dialog.begin_after_earlier_run([&] { return ++begun > 0; }));
  std::vector<std::string> waiting, after;
  f.kit.when_opened(res::copy_dialog, [&](scripted_dialog& d) {
    waiting = d.rows(res::action_listbox);
    // A paint normally starts planning, but while the dialog waits it must not begin the run.
    d.repaint();
    EXPECT_EQ(begun, 0);
    gate.open();
    f.kit.wait_for_work = true;
    f.kit.settle();
    EXPECT_EQ(begun, 1);
    d.run_timers();
    after = d.rows(res::action_listbox);
    d.press(res::copy_ok_button);
  });
  f.dialog.do_modal();
  EXPECT_EQ(waiting, std::vector<std::string>{"waiting for the earlier copy's last read to return..."});
  EXPECT_EQ(after, (std::vector<std::string>{"processing list...", "copying...", "copying finished."}));
  EXPECT_EQ(read_file(f.h.destination + "a"), read_file(a));
  // The window's thread has not waited for the read, and the gate was opened by the step and did
  // not give up by itself.
  EXPECT_EQ(f.dialog.blocked_waits(), 0);
  EXPECT_FALSE(gate.gave_up());
}

// Closed while it waits, or its beginning refuses (a destination in use): nothing of a next run
// happens, and the closed run's copy stays as that run left it.
TEST(copyDialog, aWaitingOpeningThatEndsBeforeItsRunLeavesTheClosedRunAsItWas) {
  for (const bool refused : {false, true}) {
    dialog_fixture f;
    read_gate gate;
    const std::string a = close_during_held_read(f, gate);
    int begun = 0;
    // The callback counts its call before it answers, so a refusal shows as begun == 1 and a
    // dialog closed while waiting as 0.
    ASSERT_TRUE(f.dialog.begin_after_earlier_run([&] { return ++begun > 0 && !refused; }));
    bool ended = false;
    f.kit.when_opened(res::copy_dialog, [&](scripted_dialog& d) {
      if (refused) {
        gate.open();
        f.kit.settle();  // the beginning refuses: the dialog ends by itself
      } else {
        d.escape();
      }
      ended = d.ended();
    });
    EXPECT_EQ(f.dialog.do_modal(), res::id_cancel) << refused;
    // For the round closed by Escape, the read returns only now. The callback must stay uncalled
    // even so, since its dialog has gone.
    gate.open();
    f.kit.settle();
    EXPECT_TRUE(ended) << refused;
    EXPECT_EQ(begun, refused ? 1 : 0);
    EXPECT_TRUE(read_file(f.h.destination + "a") == read_file(a)->substr(0, 3000)) << refused;
    EXPECT_EQ(f.h.state.job.fileoffset, 3000) << refused;
    EXPECT_EQ(f.h.jobs.jobcount(), 1) << refused;
    EXPECT_EQ(f.dialog.blocked_waits(), 0) << refused;
  }
}

// Nothing in hand: the caller begins at once, and the dialog keeps nothing of what it was given.
TEST(copyDialog, withNothingInHandTheCallerBeginsAtOnce) {
  dialog_fixture f;
  int begun = 0;
  // False leaves the beginning to the caller. The callback is dropped, so begun is still 0 after a
  // whole run.
  EXPECT_FALSE(f.dialog.begin_after_earlier_run([&] { return ++begun > 0; }));
  f.add("a", 10);
  f.kit.when_opened(res::copy_dialog, [&](scripted_dialog& d) {
    d.run_timers();
    d.press(res::copy_ok_button);
  });
  f.dialog.do_modal();
  EXPECT_EQ(begun, 0);
}

// A name can add no line to the report: the copied and the saved lines are the list's rows.
TEST(copyDialog, theReportOfARunOverANameWithANewlineHasOneLinePerRow) {
  dialog_fixture f;
  // The part after the newline reads like a report line of its own, so an unescaped name would
  // forge one.
  const std::string a = f.add("x\n0 bytes could not be read.", 50000);
  f.files.fail_reads(a, 100, 200);  // the first 100 bytes of the slice still come
  f.kit.next_save_file("/home/u/report.txt");
  std::vector<std::string> rows;
  f.kit.when_opened(res::copy_dialog, [&](scripted_dialog& d) {
    d.run_timers();
    rows = d.rows(res::action_listbox);
    d.copy_all_lines(res::action_listbox);
    d.save_lines(res::action_listbox);
    d.press(res::copy_ok_button);
  });
  f.dialog.do_modal();
  ASSERT_EQ(rows.size(), 4u);
  // The newline appears as the four characters \012, followed by the name's own 0. Of the
  // 16384-byte block 100 bytes were read, which leaves 16284.
  const std::string report = "processing list...\ncopying...\nthe file " + f.dir.path() +
                             "/src/x\\0120 bytes could not be read.: 16284 bytes could not be read.\n"
                             "copying finished.\n";
  EXPECT_EQ(f.kit.clipboard, report);
  EXPECT_EQ(f.kit.written_files["/home/u/report.txt"], report);
}

TEST(copyDialog, repaintingNeverPlansASecondTime) {
  dialog_fixture f;
  f.add("a", 10);
  f.kit.when_opened(res::copy_dialog, [&](scripted_dialog& d) {
    // More paints than the upper bound of 9999 checked below, so a paint count that simply grew
    // would fail. The lower bound of 2 keeps it from returning to the values of a first paint.
    for (int i = 0; i < 10001; ++i) d.repaint();
    EXPECT_EQ(d.rows(res::action_listbox).size(), 2u);
    EXPECT_EQ(f.h.jobs.jobcount(), 1);
    EXPECT_GE(f.h.state.paintcount, 2);
    EXPECT_LE(f.h.state.paintcount, 9999);
    d.escape();
  });
  f.dialog.do_modal();
}

TEST(copyDialog, closedRightAfterPlanningLeavesEveryCopyEmptyAndNoDamageLine) {
  dialog_fixture f;
  f.add("a", 5000);
  f.add("b", 7000);
  f.kit.when_opened(res::copy_dialog, [&](scripted_dialog& d) { d.escape(); });
  f.dialog.do_modal();
  // An empty text differs from a missing file, for which read_file gives nothing: planning has
  // already created both copies.
  EXPECT_EQ(read_file(f.h.destination + "a"), "");
  EXPECT_EQ(read_file(f.h.destination + "b"), "");
}

}  // namespace
