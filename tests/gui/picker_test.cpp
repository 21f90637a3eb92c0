// SPDX-License-Identifier: GPL-3.0-or-later
// The directory picker through the real Qt tree widget, offscreen, driven by the keyboard and
// the mouse as a user would.
#include <gtest/gtest.h>

#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "picker/cdirectorydialog.h"
#include "platform/files/filesystem.h"
#include "platform/posix/posixplatform.h"
#include "platform/qt/qttoolkit.h"
#include "platform/toolkit/toolkit.h"
#include "qtapp.h"
#include "resourceids.h"

namespace {

// Runs cdirectorydialog on a real directory tree: a test fills the temporary disk, hands run a
// step that acts as the user, and checks results and the returned id after the modal run. The
// order of the members matters: the toolkit is in use before the dialog is made, and tree and
// results are built before the dialog that gets them and destroyed after it.
class pickerOnQt : public qt_gui_test {
 protected:
  // Runs the dialog with step taken once its window is up; a window still open after ten seconds
  // is cancelled, so a broken step cannot hang the suite.
  int run(const std::function<void(QDialog*, QTreeWidget*)>& step) {
    // do_modal blocks until the dialog ends, so the step is queued first and runs inside the modal
    // loop. A failed ASSERT leaves only the lambda, not the dialog, which then waits for the timer
    // below.
    QTimer::singleShot(0, &context, [this, step] {
      QDialog* window = kit.active_dialog();
      ASSERT_NE(window, nullptr);
      auto* tree = qobject_cast<QTreeWidget*>(qt_toolkit::control(window, res::directory_tree));
      ASSERT_NE(tree, nullptr);
      step(window, tree);
    });
    QTimer::singleShot(10000, &context, [this] {
      if (QDialog* window = kit.active_dialog()) {
        ADD_FAILURE() << "the dialog was left open";
        window->reject();
      }
    });
    return dialog.do_modal();
  }
  // Texts of the direct children in the order of the tree; deeper levels are left out.
  static std::vector<std::string> texts(const QTreeWidgetItem* item) {
    std::vector<std::string> all;
    for (int i = 0; i < item->childCount(); ++i) all.push_back(item->child(i)->text(0).toStdString());
    return all;
  }
  // The first direct child with this text, or nullptr. A caller that uses the result at once
  // relies on the parent having been expanded before, as its children are read only then.
  static QTreeWidgetItem* child(const QTreeWidgetItem* item, const std::string& text) {
    for (int i = 0; i < item->childCount(); ++i)
      if (item->child(i)->text(0).toStdString() == text) return item->child(i);
    return nullptr;
  }

  qt_toolkit kit;
  platform::use_toolkit use{kit};
  // The closing slash belongs to the path: the same string is the text of the drive item and, when
  // the drive is picked, both the path and the label.
  const std::string disk = dir.sub("disk") + "/";
  platform::fixed_drives drives{{disk}};
  cdirtree tree{platform::posix_filesystem(), drives};
  pick_results results;
  cdirectorydialog dialog{tree, results};
  QObject context;  // the steps' timers go with the test
};

TEST_F(pickerOnQt, theKeyboardAloneGoesDownToADirectoryAndEnterSelectsIt) {
  dir.sub("disk/photos/trip");
  dir.file("disk/notes/a.txt", "x");
  // Both flags start with the value that fails the test, so a step that stops early cannot pass
  // it.
  bool notes_expandable = true, photos_expandable = false;
  int result = run([&](QDialog*, QTreeWidget* t) {
    ASSERT_EQ(t->topLevelItemCount(), 1);
    QTreeWidgetItem* top = t->topLevelItem(0);
    EXPECT_EQ(top->text(0).toStdString(), "my computer");
    EXPECT_FALSE(top->isExpanded());
    EXPECT_FALSE(top->icon(0).isNull());
    t->setFocus();
    t->setCurrentItem(top);

    QTest::keyClick(t, Qt::Key_Right);  // expand "my computer"
    ASSERT_EQ(texts(top), std::vector<std::string>{disk});
    QTest::keyClick(t, Qt::Key_Down);
    QTreeWidgetItem* drive = top->child(0);
    EXPECT_EQ(t->currentItem(), drive);
    EXPECT_FALSE(drive->icon(0).isNull());
    // A drive not yet read holds one placeholder child, which gives it an expand button. Expanding
    // replaces it with the directories found on the disk.
    EXPECT_EQ(texts(drive), std::vector<std::string>{"emtytr"});

    QTest::keyClick(t, Qt::Key_Right);  // expand the drive
    ASSERT_EQ(drive->childCount(), 2);
    // notes holds only a file and gets no child, while photos holds the directory trip and gets
    // one: files do not make an item expandable.
    notes_expandable = child(drive, "notes")->childCount() > 0;
    photos_expandable = child(drive, "photos")->childCount() > 0;
    EXPECT_FALSE(child(drive, "photos")->icon(0).isNull());

    // The order of the two directories is not assumed. Down is pressed until photos is current:
    // once if it comes first, twice if it comes after notes, and at most three times.
    for (int i = 0; i < 3 && t->currentItem() != child(drive, "photos"); ++i) QTest::keyClick(t, Qt::Key_Down);
    QTest::keyClick(t, Qt::Key_Return);
  });

  EXPECT_EQ(result, res::id_ok);
  // The path is complete and ends with a slash, the label is only the text of the item.
  EXPECT_EQ(results.pickedpath, disk + "photos/");
  EXPECT_EQ(results.pickedlabel, "photos");
  EXPECT_FALSE(notes_expandable);
  EXPECT_TRUE(photos_expandable);
}

TEST_F(pickerOnQt, asteriskOpensNoLevelsBeyondTheOnesOpenedOneByOne) {
  dir.sub("disk/a/b/c");
  run([&](QDialog*, QTreeWidget* t) {
    QTreeWidgetItem* top = t->topLevelItem(0);
    t->setFocus();
    t->setCurrentItem(top);
    // In a Qt tree view the asterisk expands the current item with everything below it, which here
    // would mean reading the whole disk. The picker has to leave the item collapsed.
    QTest::keyClick(t, Qt::Key_Asterisk);
    EXPECT_FALSE(top->isExpanded());
    QTest::keyClick(t, Qt::Key_Right);
    QTreeWidgetItem* drive = top->childCount() == 1 ? top->child(0) : nullptr;
    // EXPECT and not ASSERT, so that the Escape at the end is still sent and the dialog closes
    // without waiting for the timer.
    EXPECT_NE(drive, nullptr);
    if (drive) {
      t->setCurrentItem(drive);
      QTest::keyClick(t, Qt::Key_Asterisk);
      EXPECT_FALSE(drive->isExpanded());
      EXPECT_EQ(texts(drive), std::vector<std::string>{"emtytr"});  // its directories were not read
    }
    QTest::keyClick(t, Qt::Key_Escape);
  });
}

TEST_F(pickerOnQt, theSelectButtonHandsBackTheSelectedDrive) {
  int result = run([&](QDialog* w, QTreeWidget* t) {
    QTreeWidgetItem* top = t->topLevelItem(0);
    t->expandItem(top);
    ASSERT_EQ(top->childCount(), 1);
    t->setCurrentItem(top->child(0));
    QTest::mouseClick(qobject_cast<QPushButton*>(qt_toolkit::control(w, res::select_button)), Qt::LeftButton);
  });

  EXPECT_EQ(result, res::id_ok);
  EXPECT_EQ(results.pickedpath, disk);
  EXPECT_EQ(results.pickedlabel, disk);
}

TEST_F(pickerOnQt, everyExpansionRereadsTheDirectoryAndCollapsingKeepsItsChildren) {
  dir.sub("disk/a/old/inner");
  std::vector<std::string> while_collapsed, reread;
  // -1 says that old was not found, and so cannot be taken for the expected 0 children.
  int kept_expandable = -1;
  run([&](QDialog*, QTreeWidget* t) {
    QTreeWidgetItem* top = t->topLevelItem(0);
    t->expandItem(top);
    QTreeWidgetItem* drive = top->child(0);
    t->expandItem(drive);
    QTreeWidgetItem* a = child(drive, "a");
    ASSERT_NE(a, nullptr);
    t->setFocus();
    t->setCurrentItem(a);
    QTest::keyClick(t, Qt::Key_Right);
    QTest::keyClick(t, Qt::Key_Left);
    while_collapsed = texts(a);

    // The disk changes while a is collapsed: old loses its only subdirectory and new appears. The
    // tree can show both only by reading a again when it is expanded.
    std::filesystem::remove_all(disk + "a/old/inner");
    dir.sub("disk/a/new");
    QTest::keyClick(t, Qt::Key_Right);
    reread = texts(a);
    if (QTreeWidgetItem* old = child(a, "old")) kept_expandable = old->childCount();
    QTest::keyClick(t, Qt::Key_Escape);
  });

  EXPECT_EQ(while_collapsed, std::vector<std::string>{"old"});
  EXPECT_EQ(reread.size(), 2u);
  EXPECT_NE(std::find(reread.begin(), reread.end(), "new"), reread.end());
  EXPECT_EQ(kept_expandable, 0);  // its only subdirectory is gone: no expand button
}

// Items of one kind show one shared picture, as the images of an image list are shared, so that
// a folder of thousands of directories costs no picture per item.
TEST_F(pickerOnQt, everyDirectoryItemShowsTheSameSharedPicture) {
  // c/inner lies one level deeper, so the picture is compared across levels too.
  for (const char* name : {"a", "b", "c/inner"}) dir.sub(std::string("disk/") + name);
  std::vector<qint64> folders;
  qint64 drive_picture = 0, computer_picture = 0;
  run([&](QDialog*, QTreeWidget* t) {
    QTreeWidgetItem* top = t->topLevelItem(0);
    t->expandItem(top);
    QTreeWidgetItem* drive = top->child(0);
    t->expandItem(drive);
    t->expandItem(child(drive, "c"));
    // Icons that share their data have the same cacheKey, so equal keys mean one picture and not
    // several that look alike.
    for (const char* name : {"a", "b", "c"}) folders.push_back(child(drive, name)->icon(0).cacheKey());
    folders.push_back(child(child(drive, "c"), "inner")->icon(0).cacheKey());
    drive_picture = drive->icon(0).cacheKey();
    computer_picture = top->icon(0).cacheKey();
    EXPECT_FALSE(child(drive, "a")->icon(0).isNull());
    QTest::keyClick(t, Qt::Key_Escape);
  });
  ASSERT_EQ(folders.size(), 4u);
  for (qint64 key : folders) EXPECT_EQ(key, folders.front());
  EXPECT_NE(computer_picture, folders.front());
  // A null icon has the key 0. The drive only needs some picture, which is not compared with that
  // of the folders.
  EXPECT_NE(drive_picture, 0);
}

TEST_F(pickerOnQt, escapeAndTheCloseButtonChangeNothingAndTheNextOpeningIsFresh) {
  dir.sub("disk/photos");
  // The values of an earlier pick, which neither of the two cancelled runs may change.
  results = {"/earlier/", "earlier"};
  int first = run([&](QDialog*, QTreeWidget* t) {
    QTreeWidgetItem* top = t->topLevelItem(0);
    t->expandItem(top);
    t->expandItem(top->child(0));
    t->setFocus();
    t->setCurrentItem(child(top->child(0), "photos"));
    QTest::keyClick(t, Qt::Key_Escape);
  });
  int top_level = 0;
  bool expanded = true;
  std::vector<std::string> drive_children;
  QTreeWidgetItem* current = nullptr;
  // The same dialog object is opened a second time. It has to build its tree anew: one top item,
  // collapsed, with the drive unread although the first run had expanded it.
  int second = run([&](QDialog* w, QTreeWidget* t) {
    top_level = t->topLevelItemCount();
    QTreeWidgetItem* top = t->topLevelItem(0);
    expanded = top->isExpanded();
    drive_children = texts(top->child(0));
    current = t->selectedItems().isEmpty() ? nullptr : t->selectedItems().front();
    w->close();
  });

  EXPECT_EQ(first, res::id_cancel);
  EXPECT_EQ(second, res::id_cancel);
  EXPECT_EQ(top_level, 1);
  EXPECT_FALSE(expanded);
  EXPECT_EQ(drive_children, std::vector<std::string>{"emtytr"});
  EXPECT_EQ(current, nullptr);
  EXPECT_EQ(results.pickedpath, "/earlier/");
  EXPECT_EQ(results.pickedlabel, "earlier");
}

}  // namespace
