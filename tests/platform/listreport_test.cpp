// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/toolkit/listreport.h"

#include <gtest/gtest.h>

#include "platform/toolkit/cdialog.h"
#include "platform/toolkit/toolkit.h"
#include "resourceids.h"
#include "support/scriptedtoolkit.h"

namespace {

// The copy dialog's template with a plain dialog behind it: its action list keeps a report.
struct reportfixture {
  scriptedtoolkit kit;
  platform::usetoolkit use{kit};
  CDialog dialog{res::copydialog};
  // Lines as a run adds them, one with a byte that is no UTF-8 and a control character.
  const std::vector<std::string> lines = {"processing list...", "the file /m/a\xff\x01.bin does not exist.",
                                          "copying...", "copying finished."};
  void fill(scripteddialog& d) {
    for (const auto& line : lines) d.listadd(res::actionlistbox, line);
  }
  std::string expected() const {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
  }
};

TEST(listReport, copyingAllLinesPutsEveryLineAsItsBytesOnTheClipboard) {
  reportfixture f;
  f.kit.whenopened(res::copydialog, [&](scripteddialog& d) {
    f.fill(d);
    d.selectrow(res::actionlistbox, 1);
    d.copyalllines(res::actionlistbox);
    EXPECT_EQ(d.listselection(res::actionlistbox), 1) << "the selection the dialog sees stays";
    d.escape();
  });
  f.dialog.domodal();
  EXPECT_EQ(f.kit.clipboard, f.expected());
}

TEST(listReport, savingTheLinesWritesThemWhereTheUserChose) {
  reportfixture f;
  f.kit.nextsavefile("/home/u/rescue report.txt");
  f.kit.whenopened(res::copydialog, [&](scripteddialog& d) {
    f.fill(d);
    d.savelines(res::actionlistbox);
    d.escape();
  });
  f.dialog.domodal();
  EXPECT_EQ(f.kit.savefilenames, std::vector<std::string>{"norvessa report.txt"});
  EXPECT_EQ(f.kit.writtenfiles, (std::map<std::string, std::string>{{"/home/u/rescue report.txt", f.expected()}}));
  EXPECT_TRUE(f.kit.messageboxes.empty());
}

TEST(listReport, aCancelledSaveWritesNothingAndAFailedOneSaysWhichFile) {
  reportfixture f;
  f.kit.nextsavecancelled();
  f.kit.nextsavefile("/full/disk/report.txt", false);
  f.kit.whenopened(res::copydialog, [&](scripteddialog& d) {
    f.fill(d);
    d.savelines(res::actionlistbox);
    d.savelines(res::actionlistbox);
    d.escape();
  });
  f.dialog.domodal();
  EXPECT_TRUE(f.kit.writtenfiles.empty());
  ASSERT_EQ(f.kit.messageboxes.size(), 1u);
  EXPECT_EQ(f.kit.messageboxes[0].text, "The file /full/disk/report.txt could not be written.");
}

TEST(listReport, aListThatKeepsNoReportOffersNeither) {
  scriptedtoolkit kit;
  platform::usetoolkit use{kit};
  CDialog dialog{res::maindialog};
  kit.nextsavefile("/home/u/list.txt");
  kit.whenopened(res::maindialog, [&](scripteddialog& d) {
    d.listadd(res::sourcelistbox, "/media/disk");
    d.copyalllines(res::sourcelistbox);
    d.savelines(res::sourcelistbox);
    d.escape();
  });
  dialog.domodal();
  EXPECT_EQ(kit.clipboard, "");
  EXPECT_TRUE(kit.savefilenames.empty());
}

}  // namespace
