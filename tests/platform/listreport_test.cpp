// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/toolkit/listreport.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/toolkit/cdialog.h"
#include "platform/toolkit/toolkit.h"
#include "resourceids.h"
#include "support/scriptedtoolkit.h"

namespace {

// The copy dialog's template with a plain dialog behind it: its action list keeps a report.
struct report_fixture {
  scripted_toolkit kit;
  // Refers to kit and so must be declared after it: members are built in this order and destroyed
  // in reverse, which keeps kit alive as long as it is used. The dialog comes last for the same
  // reason.
  platform::use_toolkit use{kit};
  CDialog dialog{res::copy_dialog};
  // Lines as a run adds them: a name with a byte that is no UTF-8 and a control character, and one
  // with a newline that would otherwise make a line of its own.
  const std::vector<std::string> lines = {
      "processing list...", "the file /m/a\xff\x01.bin does not exist.", "copying...",
      "the file /m/x\n0 bytes could not be read.\\n: 9 bytes could not be read.", "copying finished."};
  void fill(scripted_dialog& d) {
    for (const auto& line : lines) d.list_add(res::action_listbox, line);
  }
  // One line per row, escaped as the list shows it.
  std::string expected() const {
    // The byte \xff becomes \377 and \x01 becomes \001. The newline before the 0 becomes \012,
    // giving \0120, which stays clear because an escape has exactly three digits. The backslash
    // typed before the n becomes \134.
    return "processing list...\n"
           "the file /m/a\\377\\001.bin does not exist.\n"
           "copying...\n"
           "the file /m/x\\0120 bytes could not be read.\\134n: 9 bytes could not be read.\n"
           "copying finished.\n";
  }
};

TEST(listReport, copyingAllLinesPutsEveryRowEscapedOnItsOwnLineOnTheClipboard) {
  report_fixture f;
  // The script has to be registered before do_modal, which runs it on the open dialog; escape()
  // then ends the dialog.
  f.kit.when_opened(res::copy_dialog, [&](scripted_dialog& d) {
    f.fill(d);
    d.select_row(res::action_listbox, 1);
    d.copy_all_lines(res::action_listbox);
    EXPECT_EQ(d.list_selection(res::action_listbox), 1) << "the selection the dialog sees stays";
    d.escape();
  });
  f.dialog.do_modal();
  EXPECT_EQ(f.kit.clipboard, f.expected());
  // A newline left raw in a name would raise this count above the number of rows.
  EXPECT_EQ(std::count(f.kit.clipboard.begin(), f.kit.clipboard.end(), '\n'), static_cast<long>(f.lines.size()));
}

TEST(listReport, savingTheLinesWritesThemWhereTheUserChose) {
  report_fixture f;
  f.kit.next_save_file("/home/u/rescue report.txt");
  f.kit.when_opened(res::copy_dialog, [&](scripted_dialog& d) {
    f.fill(d);
    d.save_lines(res::action_listbox);
    d.escape();
  });
  f.dialog.do_modal();
  // This is the name the dialog offered, while the file is written under the name the user chose.
  EXPECT_EQ(f.kit.save_filenames, std::vector<std::string>{"norvessa report.txt"});
  EXPECT_EQ(f.kit.written_files, (std::map<std::string, std::string>{{"/home/u/rescue report.txt", f.expected()}}));
  EXPECT_TRUE(f.kit.message_boxes.empty());
}

TEST(listReport, aCancelledSaveWritesNothingAndAFailedOneSaysWhichFile) {
  report_fixture f;
  // The answers are used up in order: the first save is cancelled, and the second gets a path
  // whose write fails, as its false asks for.
  f.kit.next_save_cancelled();
  f.kit.next_save_file("/full/disk/re\nport.txt", false);
  f.kit.when_opened(res::copy_dialog, [&](scripted_dialog& d) {
    f.fill(d);
    d.save_lines(res::action_listbox);
    d.save_lines(res::action_listbox);
    d.escape();
  });
  f.dialog.do_modal();
  EXPECT_TRUE(f.kit.written_files.empty());
  // One message for two saves: cancelling is no failure and stays silent.
  ASSERT_EQ(f.kit.message_boxes.size(), 1u);
  // The path in the message is escaped as the rows are, so its newline cannot break the line.
  EXPECT_EQ(f.kit.message_boxes[0].text, "The file /full/disk/re\\012port.txt could not be written.");
}

TEST(listReport, aListThatKeepsNoReportOffersNeither) {
  scripted_toolkit kit;
  platform::use_toolkit use{kit};
  CDialog dialog{res::main_dialog};
  // The answer is ready but must not be asked for; the empty list of offered names shows that no
  // prompt came up.
  kit.next_save_file("/home/u/list.txt");
  kit.when_opened(res::main_dialog, [&](scripted_dialog& d) {
    d.list_add(res::source_listbox, "/media/disk");
    d.copy_all_lines(res::source_listbox);
    d.save_lines(res::source_listbox);
    d.escape();
  });
  dialog.do_modal();
  EXPECT_EQ(kit.clipboard, "");
  EXPECT_TRUE(kit.save_filenames.empty());
}

}  // namespace
