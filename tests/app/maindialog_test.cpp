// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cmaindialog.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/cvalueselect.h"
#include "app/tickworker.h"
#include "engine/copyengine.h"
#include "engine/destinationclaim.h"
#include "platform/posix/posixplatform.h"
#include "resourceids.h"
#include "run/copyrun.h"
#include "support/copysizes.h"
#include "support/scriptedtoolkit.h"
#include "support/tempdir.h"
#include "texts.h"

namespace {

using platform::message_icon;

// The main dialog with stand-ins for the dialogs it runs: each is a plain dialog on the real
// template, so a test step says what happens while it is open.
class mainDialog : public testing::Test {
 protected:
  // Declared first because start is made inside it, and destroyed last, after the members that use
  // its folders.
  temp_dir dir;
  std::string start = dir.sub("start");
  scripted_toolkit kit;
  platform::use_toolkit use{kit};
  platform::filesystem& files = platform::posix_filesystem();
  // The root is the only drive, so launch arguments below the temporary folder become files or
  // directories.
  platform::fixed_drives drives{{"/"}};
  copysettings settings;
  sourcelist sources;
  std::string copydestination;
  pick_results picked;
  std::vector<std::string> arguments;
  bool first_shown = false;
  CDialog copy_dialog{res::copy_dialog};
  CDialog directory_dialog{res::directory_dialog};
  CDialog registry_dialog{res::registry_dialog};
  // These two are the real dialogs, working on the same settings as the main dialog.
  cbufferselect buffer_dialog{settings};
  cselecttime time_dialog{settings};
  bool confirmed = true;
  int deletions = 0;
  // Copy's run, as the application sets it up, without a map (the copy dialog here plans nothing).
  copy_run copy{files, platform::posix_config_files(), settings, sources, copydestination};
  recorded_view end_lines;

  // Changes the working directory of the whole process, so each test enters its own start folder
  // first.
  void SetUp() override { files.change_directory(start); }

  // Queues the step for the main dialog's opening and runs a new main dialog over the fixture's
  // members. Sources, settings and first_shown therefore carry over when a test calls this more
  // than once.
  int run(scripted_toolkit::step s) {
    kit.when_opened(res::main_dialog, std::move(s));
    cmaindialog main({settings,
                      sources,
                      copydestination,
                      picked,
                      files,
                      drives,
                      arguments,
                      start,
                      first_shown,
                      copy_dialog,
                      directory_dialog,
                      registry_dialog,
                      buffer_dialog,
                      time_dialog,
                      [this] { return confirmed; },
                      [this] { ++deletions; },
                      [this] {
                        run_options options;
                        options.face = run_face::window;
                        options.keep_map = false;
                        // Begins the run before the copy dialog opens. An empty text means that
                        // the copy may go on; any other text is the refusal that the main dialog
                        // shows in a message box.
                        const run_refusal refused = copy.begin(options);
                        return refused.what == run_refusal::kind::none ? std::string()
                                                                       : refusal_message(refused, run_face::window);
                      },
                      [this] { copy.end(end_lines); },
                      {}});
    return main.do_modal();
  }

  // The picker stand-in chooses this item when it next opens.
  void pick(std::string path, std::string label) {
    // Steps for one dialog are used up in the order they were queued, one for each opening. The
    // path and label are captured by value because the step runs long after this call has
    // returned.
    kit.when_opened(res::directory_dialog, [this, path, label](scripted_dialog& d) {
      picked = {path, label};
      d.press(res::id_ok);
    });
  }
};

TEST_F(mainDialog, opensWithSafeModeTickedAndTakesTheLaunchArguments) {
  std::string file = dir.file("start/a.txt", "x");
  std::string sub = dir.sub("start/photos");
  // Both are relative and resolve against start. The slash after photos is removed by normalising
  // and put back for the directory's row, while its name stays without one.
  arguments = {"a.txt", "photos/"};
  std::vector<std::string> rows;
  // Neither ticked nor unticked, so a step that did not run cannot pass for either.
  int safe = -1;
  run([&](scripted_dialog& d) {
    rows = d.rows(res::source_listbox);
    safe = d.get_check(res::safemode_check);
    EXPECT_EQ(d.focused_control(), res::source_listbox);
    EXPECT_EQ(d.icon(), res::program_icon);
    ASSERT_EQ(d.system_menu().size(), 1u);
    EXPECT_EQ(d.system_menu()[0].first, res::system_about_box);
    EXPECT_EQ(d.system_menu()[0].second, "&About Vantiro norvessa trelloquin");
    d.escape();
  });
  EXPECT_EQ(safe, 1);
  EXPECT_EQ(rows, (std::vector<std::string>{file, sub + "/"}));
  EXPECT_EQ(sources.sourcename, (std::vector<std::string>{"a.txt", "photos"}));
}

TEST_F(mainDialog, endsOnCancelExitEscapeAndTheCloseButton) {
  for (auto end : std::vector<std::function<void(scripted_dialog&)>>{
           [](scripted_dialog& d) { d.press(res::cancel_button); },
           [](scripted_dialog& d) { d.choose_menu(res::menu_exit); }, [](scripted_dialog& d) { d.escape(); },
           [](scripted_dialog& d) { d.close_button(); }}) {
    // The list is not cleared between rounds, so it grows from one item to four; an item in the
    // list does not keep the dialog from ending.
    sources.append("/x", std::string(res::filetype), "x");
    bool ended = false;
    EXPECT_EQ(run([&](scripted_dialog& d) {
                end(d);
                ended = d.ended();
              }),
              res::id_cancel);
    EXPECT_TRUE(ended);
  }
  EXPECT_TRUE(kit.left_open.empty());
}

TEST_F(mainDialog, copyChecksRunInTheirOrderWithTheirTextsAndIcons) {
  std::string a_file = dir.file("start/plain.txt", "x");
  // The rows fix the order of the checks: without an item, even a bad destination is not
  // mentioned. Only an empty destination counts as none given; three spaces are taken as a name,
  // which does not exist, and so give the error. A plain file is no destination either.
  struct row {
    bool with_item;
    std::string destination;
    std::string_view message;
    message_icon icon;
  } rows[] = {
      {false, "", res::no_items_message, message_icon::warning},
      {false, "/nowhere", res::no_items_message, message_icon::warning},
      {true, "", res::no_destination_message, message_icon::warning},
      {true, "   ", res::destination_missing_message, message_icon::error},
      {true, a_file, res::destination_missing_message, message_icon::error},
      {true, dir.path() + "/missing", res::destination_missing_message, message_icon::error},
  };
  for (const auto& r : rows) {
    kit.message_boxes.clear();
    // A value that Copy has to replace, so that the check for 16384 below proves something in each
    // round.
    settings.buffersize = 512;
    std::string shown;
    run([&](scripted_dialog& d) {
      if (r.with_item) {
        kit.next_open_file(a_file);
        d.press(res::add_file_button);
      }
      d.type(res::destination_edit, r.destination);
      d.press(res::copy_button);
      shown = d.gettext(res::destination_edit);
      d.escape();
    });
    ASSERT_EQ(kit.message_boxes.size(), 1u) << r.destination;
    EXPECT_EQ(kit.message_boxes[0].text, r.message);
    EXPECT_EQ(kit.message_boxes[0].icon, r.icon);
    EXPECT_EQ(kit.message_boxes[0].caption, "norvessa");
    // Safe mode is ticked, so the slice size is 16384 even though the copy was refused.
    EXPECT_EQ(settings.buffersize, kib16);
    EXPECT_EQ(settings.safemode, 1);
    EXPECT_EQ(shown, r.destination);
    // A refused copy leaves the working directory where it was.
    EXPECT_EQ(files.current_directory(), start);
    // The fixture outlives the round: a leftover item would spoil a later row that expects none,
    // and first_shown is put back so that the next dialog opens as the first one did.
    sources.clear();
    first_shown = false;
  }
  EXPECT_EQ(std::count(kit.opened_dialogs.begin(), kit.opened_dialogs.end(), res::copy_dialog), 0);
}

TEST_F(mainDialog, copyRunsTheCopyDialogWithAnAbsoluteDestinationAndLeavesEverythingAsItWas) {
  std::string target = dir.sub("start/backup");
  std::string a_file = dir.file("start/plain.txt", "x");
  std::string cwd_during_copy;
  // Two steps for the two copies below, one closed with OK and one with Escape. Either way the
  // main dialog must be ready for the next copy.
  kit.when_opened(res::copy_dialog, [&](scripted_dialog& d) {
    cwd_during_copy = files.current_directory();
    d.press(res::copy_ok_button);
  });
  kit.when_opened(res::copy_dialog, [&](scripted_dialog& d) { d.escape(); });
  std::vector<std::string> rows_after;
  std::string dest_after;
  run([&](scripted_dialog& d) {
    kit.next_open_file(a_file);
    d.press(res::add_file_button);
    // With safe mode off, the slice size is not forced to 16384 and ends as 1048576.
    d.tick(res::safemode_check, false);
    d.type(res::destination_edit, "backup");
    d.enter();  // Enter in the destination edit runs Copy, the default button
    d.press(res::copy_button);
    rows_after = d.rows(res::source_listbox);
    dest_after = d.gettext(res::destination_edit);
    d.escape();
  });
  EXPECT_TRUE(kit.message_boxes.empty());
  EXPECT_EQ(std::count(kit.opened_dialogs.begin(), kit.opened_dialogs.end(), res::copy_dialog), 2);
  // The run gets the absolute directory, while the edit keeps the relative text that was typed.
  // The copy dialog runs with the destination as its working directory.
  EXPECT_EQ(copydestination, target);
  EXPECT_EQ(cwd_during_copy, target);
  EXPECT_EQ(settings.safemode, 0);
  EXPECT_EQ(settings.buffersize, 1048576);
  EXPECT_EQ(rows_after, std::vector<std::string>{a_file});
  EXPECT_EQ(dest_after, "backup");
}

// Its name holds a newline, which the message box shows escaped, on one line, as the rows do.
TEST_F(mainDialog, aDestinationAnotherRunIsUsingIsToldBeforeTheCopyDialogAndHeldWhileItIsOpen) {
  // The canonical path is needed because the message names the directory with its links followed,
  // and the temporary folder may itself lie behind a link.
  const std::string target = std::filesystem::canonical(dir.sub("start/back\nup")).string();
  std::string a_file = dir.file("start/plain.txt", "x");
  copystate other_run;
  ASSERT_EQ(claim_destination(other_run, files, target), destination_claim::held);
  // Starts as a value that the check does not expect, so in_use can only come from the step.
  destination_claim while_open = destination_claim::unavailable;
  kit.when_opened(res::copy_dialog, [&](scripted_dialog& d) {
    copystate third;
    // A third claimant tries while the copy dialog is open and has to be refused, since this copy
    // now holds the destination.
    while_open = claim_destination(third, files, target);
    d.press(res::copy_ok_button);
  });
  run([&](scripted_dialog& d) {
    kit.next_open_file(a_file);
    d.press(res::add_file_button);
    d.type(res::destination_edit, "back\nup");
    d.press(res::copy_button);  // refused: the other run holds it
    // The first press was refused before any copy dialog opened. Once the other run lets go, the
    // same typed text is accepted, which makes one opened copy dialog in all.
    release_destination(other_run);
    d.press(res::copy_button);
    d.escape();
  });
  ASSERT_EQ(kit.message_boxes.size(), 1u);
  // The last 7 characters of target are "back", the newline and "up". They are cut off and
  // replaced by the escaped form, in which the newline is \012.
  EXPECT_EQ(kit.message_boxes[0].text, "The destination directory " + target.substr(0, target.size() - 7) +
                                           "back\\012up is in use by another copy.");
  EXPECT_EQ(kit.message_boxes[0].icon, message_icon::warning);
  EXPECT_EQ(std::count(kit.opened_dialogs.begin(), kit.opened_dialogs.end(), res::copy_dialog), 1);
  EXPECT_EQ(while_open, destination_claim::in_use);
  // Closing the copy dialog lets the destination go.
  copystate after;
  EXPECT_EQ(claim_destination(after, files, target), destination_claim::held);
}

TEST_F(mainDialog, aTypedDestinationIsTheDirectoryTheCheckEnteredWithItsLinksFollowed) {
  // out is a link to elsewhere/inner, so "out/../dest" is elsewhere/dest, not start/dest.
  const std::string root = std::filesystem::canonical(dir.path()).string();
  dir.sub("elsewhere/inner");
  std::string wanted = dir.sub("elsewhere/dest");
  // A decoy: resolving "out/../dest" as text alone would find this folder, and the copy would go
  // to the wrong place without any message.
  dir.sub("start/dest");
  std::filesystem::create_symlink(root + "/elsewhere/inner", start + "/out");
  std::string a_file = dir.file("start/plain.txt", "x");
  std::string cwd_during_copy;
  kit.when_opened(res::copy_dialog, [&](scripted_dialog& d) {
    cwd_during_copy = files.current_directory();
    d.escape();
  });
  run([&](scripted_dialog& d) {
    kit.next_open_file(a_file);
    d.press(res::add_file_button);
    // Whatever the working directory is now, a relative destination starts where the program did.
    files.change_directory(root + "/elsewhere/inner");
    d.type(res::destination_edit, "out/../dest");
    d.press(res::copy_button);
    d.escape();
  });
  EXPECT_TRUE(kit.message_boxes.empty());
  EXPECT_EQ(copydestination, root + "/elsewhere/dest");
  EXPECT_EQ(cwd_during_copy, root + "/elsewhere/dest");
  // Compares the directories on disk, whatever path text leads to them.
  EXPECT_TRUE(std::filesystem::equivalent(copydestination, wanted));
}

TEST_F(mainDialog, aDestinationThatExistsOnlyForTheTextBeyondALinkIsMissing) {
  const std::string root = std::filesystem::canonical(dir.path()).string();
  dir.sub("elsewhere/inner");
  // Exists only where the text alone leads. Through the link, "out/.." is elsewhere, which has no
  // onlylexical, so the copy must be refused.
  dir.sub("start/onlylexical");
  std::filesystem::create_symlink(root + "/elsewhere/inner", start + "/out");
  std::string a_file = dir.file("start/plain.txt", "x");
  run([&](scripted_dialog& d) {
    kit.next_open_file(a_file);
    d.press(res::add_file_button);
    d.type(res::destination_edit, "out/../onlylexical");
    d.press(res::copy_button);
    d.escape();
  });
  ASSERT_EQ(kit.message_boxes.size(), 1u);
  EXPECT_EQ(kit.message_boxes[0].text, res::destination_missing_message);
  EXPECT_EQ(kit.message_boxes[0].icon, message_icon::error);
  EXPECT_EQ(std::count(kit.opened_dialogs.begin(), kit.opened_dialogs.end(), res::copy_dialog), 0);
}

TEST_F(mainDialog, addFileAppendsEveryChoiceAndACancelChangesNothing) {
  std::vector<std::string> rows;
  run([&](scripted_dialog& d) {
    kit.next_open_file("/data/r.bin");
    d.press(res::add_file_button);
    // No value stands for a cancelled file picker.
    kit.next_open_file(std::nullopt);
    d.choose_menu(res::menu_add_file);
    kit.next_open_file("/data/r.bin");
    d.choose_menu(res::menu_add_file);
    rows = d.rows(res::source_listbox);
    d.escape();
  });
  // The same file chosen twice gives two items; duplicates are not merged.
  EXPECT_EQ(rows, (std::vector<std::string>{"/data/r.bin", "/data/r.bin"}));
  EXPECT_EQ(sources.sourcename, (std::vector<std::string>{"r.bin", "r.bin"}));
  EXPECT_EQ(sources.sourcetype[1], res::filetype);
  // The picker opened three times, the cancelled one included, and began in the start directory
  // each time.
  EXPECT_EQ(kit.open_file_starts, (std::vector<std::string>(3, start)));
}

TEST_F(mainDialog, deleteItemRemovesTheSelectedRowFromRowsAndArrays) {
  std::vector<std::string> after_delete, after_none;
  int selection = 0;
  run([&](scripted_dialog& d) {
    for (const char* p : {"/a", "/b", "/c"}) {
      kit.next_open_file(p);
      d.press(res::add_file_button);
    }
    d.press(res::delete_item_button);  // nothing selected: nothing happens
    after_none = d.rows(res::source_listbox);
    // Rows count from 0, so this is /b.
    d.select_row(res::source_listbox, 1);
    d.press(res::delete_item_button);
    after_delete = d.rows(res::source_listbox);
    selection = d.list_selection(res::source_listbox);
    d.escape();
  });
  EXPECT_EQ(after_none.size(), 3u);
  EXPECT_EQ(after_delete, (std::vector<std::string>{"/a", "/c"}));
  // The rows and the source arrays must stay in step, since a row's index is used to find its
  // item.
  EXPECT_EQ(sources.sourcepath, after_delete);
  EXPECT_EQ(sources.sourcename, (std::vector<std::string>{"a", "c"}));
  // No row is selected after the deletion, so a second press would not remove the item that moved
  // up.
  EXPECT_EQ(selection, -1);
}

TEST_F(mainDialog, deleteAllEmptiesRowsAndArraysAlsoWhenEmpty) {
  // Starts non-empty, so the empty result can only come from the step.
  std::vector<std::string> rows{"unset"};
  run([&](scripted_dialog& d) {
    // The list is still empty here; the command has to cope with that too.
    d.press(res::delete_all_button);
    kit.next_open_file("/a");
    d.press(res::add_file_button);
    d.press(res::delete_all_button);
    rows = d.rows(res::source_listbox);
    d.escape();
  });
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(sources.sourcecount(), 0u);
}

TEST_F(mainDialog, addDirectoryNamesADriveByItsMountPoint) {
  pick("/media/usb/", "/media/usb/");
  pick("/", "/");
  pick("/home/u/docs/", "docs");
  // Closed without a choice while picked still holds docs from the opening before: docs must not
  // be added again.
  kit.when_opened(res::directory_dialog, [](scripted_dialog& d) { d.escape(); });
  // A choice with an empty path is no directory and adds no row, so five openings give three rows.
  pick("", "my computer");
  std::vector<std::string> rows;
  run([&](scripted_dialog& d) {
    // Even rounds use the button and odd ones the menu command, so both ways are covered.
    for (int i = 0; i < 5; ++i) d.press(i % 2 ? res::menu_add_directory : res::add_directory_button);
    rows = d.rows(res::source_listbox);
    d.escape();
  });
  EXPECT_EQ(rows, (std::vector<std::string>{"/media/usb/", "/", "/home/u/docs/"}));
  // The first two picks have a label equal to their path and get a drive name; docs has a label of
  // its own and takes that as its name.
  EXPECT_EQ(sources.sourcename, (std::vector<std::string>{"drive (usb)", "drive (root)", "docs"}));
  EXPECT_EQ(sources.sourcetype, (std::vector<std::string>(3, std::string(res::directorytype))));
}

TEST_F(mainDialog, destinationButtonReplacesTheTextUnlessNothingWasPicked) {
  // The first opening is cancelled and the second one picks, so the typed text must survive the
  // first and be replaced whole by the second.
  kit.when_opened(res::directory_dialog, [](scripted_dialog& d) { d.press(res::id_cancel); });
  pick("/media/usb/", "/media/usb/");
  std::string after_cancel, after_pick;
  run([&](scripted_dialog& d) {
    d.type(res::destination_edit, "typed");
    d.press(res::destination_button);
    after_cancel = d.gettext(res::destination_edit);
    d.press(res::destination_button);
    after_pick = d.gettext(res::destination_edit);
    d.escape();
  });
  EXPECT_EQ(after_cancel, "typed");
  EXPECT_EQ(after_pick, "/media/usb/");
}

TEST_F(mainDialog, menuCommandsReachTheirHandlers) {
  kit.when_opened(res::buffer_dialog, [](scripted_dialog& d) { d.escape(); });
  kit.when_opened(res::time_dialog, [](scripted_dialog& d) { d.escape(); });
  kit.when_opened(res::registry_dialog, [](scripted_dialog& d) { d.escape(); });
  // Two steps for the about box: it is opened once from the help menu and once from the system
  // menu.
  kit.when_opened(res::about_dialog, [](scripted_dialog& d) { d.enter(); });
  kit.when_opened(res::about_dialog, [](scripted_dialog& d) { d.press(res::id_ok); });
  run([&](scripted_dialog& d) {
    d.choose_menu(res::speed_max);
    d.choose_menu(res::time_10);
    d.choose_menu(res::buffer_automatic);
    d.choose_menu(res::buffer_select);
    d.choose_menu(res::time_select);
    d.choose_menu(res::registry_write);
    d.choose_menu(res::registry_delete);
    d.choose_menu(res::help_contents);
    d.choose_menu(res::help_about);
    d.system_command(res::system_about_box);
    d.system_command(0xF060);  // any other system command is the platform's
    d.escape();
  });
  // What stands after all the commands above, in that order; the two selection dialogs were
  // cancelled and changed nothing.
  EXPECT_EQ(settings.buffersize, 6291456);
  EXPECT_EQ(settings.tickperiod, 10);
  EXPECT_EQ(deletions, 1);
  // Deleting the registry keys and the help command open no dialog: the first only calls its
  // function, the second shows a message box.
  EXPECT_EQ(kit.opened_dialogs, (std::vector<int>{res::main_dialog, res::buffer_dialog, res::time_dialog,
                                                  res::registry_dialog, res::about_dialog, res::about_dialog}));
  ASSERT_EQ(kit.message_boxes.size(), 1u);
  EXPECT_EQ(kit.message_boxes[0].text, res::help_message);
  EXPECT_EQ(kit.message_boxes[0].icon, message_icon::warning);
  // Nothing opened without a step waiting for it.
  EXPECT_TRUE(kit.unscripted_dialogs.empty());
}

TEST_F(mainDialog, anUnconfirmedRegistrationRunsItsDialogBeforeTheWindowShows) {
  confirmed = false;
  // Starts as true, so the check below also fails when the registration dialog does not open.
  bool shown_before = true;
  kit.when_opened(res::registry_dialog, [&](scripted_dialog& d) {
    // first_shown is read while the registration dialog is open: it must still be false, as the
    // main window has not been shown.
    shown_before = first_shown;
    d.escape();
  });
  run([](scripted_dialog& d) { d.escape(); });
  EXPECT_FALSE(shown_before);
  // The main dialog is already open when it runs the registration dialog, so it comes first in the
  // list although its window is not yet visible.
  EXPECT_EQ(kit.opened_dialogs, (std::vector<int>{res::main_dialog, res::registry_dialog}));
}

}  // namespace
