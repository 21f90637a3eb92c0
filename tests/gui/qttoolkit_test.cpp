// SPDX-License-Identifier: GPL-3.0-or-later
// The Qt backend of the dialog toolkit, offscreen: every window is the real QDialog built from a
// resource template, driven by a probe dialog object that records the messages it is sent.
#include "platform/qt/qttoolkit.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "dialogtemplates.h"
#include "platform/toolkit/cdialog.h"
#include "platform/toolkit/cwinapp.h"
#include "platform/toolkit/toolkit.h"
#include "qtapp.h"
#include "resourceids.h"
#include "texts.h"

namespace {

// The result a run gets when a test failed to end it: the probe's guard against a hang.
constexpr int watchdog_result = -99;

// Gives a message the short text that probe_dialog keeps in events and the tests compare
// literally: a tick of timer 1 becomes "timer 1", a changed selection in control 1000 "notify 1000
// selchange". A word changed here has to be changed in the expectations too.
std::string describe(const message& m) {
  switch (m.kind) {
    case message_kind::create:
      return "create";
    case message_kind::show:
      return "show";
    case message_kind::activate:
      return "activate";
    case message_kind::paint:
      return "paint";
    case message_kind::timer:
      return "timer " + std::to_string(m.id);
    case message_kind::sys_command:
      return "syscommand " + std::to_string(m.id);
    case message_kind::command:
      return "command " + std::to_string(m.id);
    case message_kind::destroy:
      return "destroy";
    // Leaves the switch, since the text of a notification also needs its code, which is looked up
    // below.
    case message_kind::notify:
      break;
  }
  const char* code = m.code == notify_code::edit_change     ? "editchange"
                     : m.code == notify_code::item_expanded ? "itemexpanded"
                     : m.code == notify_code::sel_change    ? "selchange"
                                                            : "none";
  return "notify " + std::to_string(m.id) + " " + code;
}

// Appends the ids of a menu tree to ids, an entry before its children, and keeps what ids already
// holds. Entries with the id 0, such as separators, send no command and are skipped.
void collect_menu_ids(const std::vector<res::menu_item>& items, std::vector<int>& ids) {
  for (const auto& item : items) {
    if (item.id != 0) ids.push_back(item.id);
    collect_menu_ids(item.children, ids);
  }
}

// A dialog object on any template. It records every message in order (activations aside), and
// runs the test's step inside its modal loop once the window is shown. Commands id_ok and id_cancel
// go to CDialog's own handling, with on_ok and on_cancel recorded.
class probe_dialog : public CDialog {
 public:
  // Enters record for the window messages, for three notifications of each control that has its
  // own id, and for the commands of controls and menu entries. The entries follow from the
  // template, so each probe builds its own map.
  explicit probe_dialog(int template_id) : CDialog(template_id) {
    // The handler is given a CDialog. The cast down holds because the map belongs to a
    // probe_dialog and is returned only by that object's get_message_map.
    auto record = [](CDialog& d, message& m) { static_cast<probe_dialog&>(d).record(m); };
    for (auto kind : {message_kind::create, message_kind::show, message_kind::paint, message_kind::timer,
                      message_kind::sys_command, message_kind::destroy})
      map_.push_back({kind, 0, notify_code::none, record});
    const res::dialog_template& t = res::find_dialog(template_id);
    std::vector<int> commands;
    for (const auto& c : t.controls) {
      if (c.id == res::id_static) continue;
      for (auto code : {notify_code::edit_change, notify_code::item_expanded, notify_code::sel_change})
        map_.push_back({message_kind::notify, c.id, code, record});
      // Without an entry for these two ids, Enter on the copy dialog shows up in events as "onok"
      // and not as "command 1".
      if (c.id != res::id_ok && c.id != res::id_cancel) commands.push_back(c.id);
    }
    if (t.menu != 0) collect_menu_ids(res::find_menu(t.menu), commands);
    for (int id : commands) map_.push_back({message_kind::command, id, notify_code::none, record});
  }

  std::vector<std::string> events;
  std::function<void(probe_dialog&)> when_init;   // runs inside on_init_dialog
  std::function<void(probe_dialog&)> when_shown;  // runs inside the modal loop, once it started
  // Called after the message has been added to events, so a handler that counts events already
  // finds the current one among them.
  std::function<void(probe_dialog&, message&)> on_message;
  // Makes record answer the create message with -1, upon which do_modal returns -1 without calling
  // on_init_dialog.
  bool refuse_create = false;
  // Keeps the dialog open on Escape and on closing, though "oncancel" is still recorded. The step
  // then has to end the run itself, or the watchdog does.
  bool ignore_cancel = false;

  // Counts whole texts that are equal, not beginnings: "timer 1" does not count a "timer 12".
  int count(const std::string& event) const {
    return static_cast<int>(std::count(events.begin(), events.end(), event));
  }
  bool has(const std::string& event) const { return count(event) > 0; }
  // Index of the first such event, or the number of events when there is none.
  std::size_t first(const std::string& event) const {
    return static_cast<std::size_t>(std::find(events.begin(), events.end(), event) - events.begin());
  }

  // when_init runs after the base class has done its part. The base's result is passed on, since
  // it decides about the first focus: with true the first tab stop gets it.
  bool on_init_dialog() override {
    events.push_back("init");
    bool result = CDialog::on_init_dialog();
    if (when_init) when_init(*this);
    return result;
  }
  void on_ok() override {
    events.push_back("onok");
    CDialog::on_ok();
  }
  void on_cancel() override {
    events.push_back("oncancel");
    if (!ignore_cancel) CDialog::on_cancel();
  }

 protected:
  const message_map& get_message_map() const override { return map_; }

 private:
  void record(message& m) {
    events.push_back(describe(m));
    if (m.kind == message_kind::create && refuse_create) m.result = -1;
    if (m.kind == message_kind::show) {
      // Started ahead of the step, so that a step which stops at a failed ASSERT still gets its
      // dialog ended. window() is null after the run, and the timer then does nothing.
      QTimer::singleShot(10000, &timers_, [this] {
        if (!window()) return;
        events.push_back("watchdog");
        end_dialog(watchdog_result);
      });
      // The zero delay lets the show message return and the modal loop start before the step runs.
      // A handler may have ended the dialog during show, hence the second look at window().
      if (when_shown)
        QTimer::singleShot(0, &timers_, [this] {
          if (window()) when_shown(*this);
        });
    }
    if (on_message) on_message(*this, m);
  }

  message_map map_;
  QObject timers_;  // context of the step and the watchdog: they go with the probe
};

// Puts the Qt toolkit in use for the length of one test and looks up the open dialog and its
// controls. A probe needs this before do_modal, which opens its window through the toolkit in use.
class qtToolkit : public qt_gui_test {
 protected:
  qt_toolkit kit;
  platform::use_toolkit use{kit};

  // The innermost open dialog: during a nested run the inner window, afterwards the outer one
  // again, and nullptr when no dialog runs.
  QDialog* active() const { return kit.active_dialog(); }
  template <class W>
  W* control(int id) const {
    // The cast gives nullptr for a control of another widget class, so naming the class at the
    // call also checks it.
    return qobject_cast<W*>(qt_toolkit::control(kit.active_dialog(), id));
  }
};

// The Qt class expected for each kind of control. It is compared with the exact class name, so a
// subclass that has its own meta-object would not match.
const char* widget_class(res::control_kind kind) {
  switch (kind) {
    case res::control_kind::static_text:
    case res::control_kind::picture:
      return "QLabel";
    case res::control_kind::push_button:
    case res::control_kind::default_push_button:
      return "QPushButton";
    case res::control_kind::edit:
      return "QLineEdit";
    case res::control_kind::checkbox:
      return "QCheckBox";
    case res::control_kind::listbox:
      return "QListWidget";
    case res::control_kind::progressbar:
      return "QProgressBar";
    case res::control_kind::tree_view:
      return "QTreeWidget";
  }
  // Reached only by a kind that the switch does not list. The empty name equals that of no widget,
  // so the comparison fails.
  return "";
}

// Holds the built window against its template: frame, size, controls, labels and focus chain. The
// checks sit in the step because the widgets exist only while the dialog runs.
TEST_F(qtToolkit, mainDialogHoldsEveryControlByIdWithItsTextInTabOrder) {
  probe_dialog d(res::main_dialog);
  const res::dialog_template& t = res::find_dialog(res::main_dialog);
  d.when_shown = [&](probe_dialog& p) {
    QDialog* w = active();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle().toStdString(), res::product_caption);
    EXPECT_FALSE(w->windowIcon().isNull());
    // Equal minimum and maximum sizes mean that the user cannot resize the window.
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
    EXPECT_TRUE(w->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(w->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
    auto* bar = w->findChild<QMenuBar*>("menubar");
    ASSERT_NE(bar, nullptr);
    // Dialog units from the dialog font: a quarter of the average letter width, an eighth of the
    // character height; the menu bar adds its own height.
    QFontMetrics metrics(w->font());
    // The 52 letters divided by 26 give twice the average width, and the + 1 rounds the halving. A
    // width of 364 pixels gives 364 / 26 = 14 and (14 + 1) / 2 = 7.
    int average = (metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) / 2;
    // Half the divisor is added to round to the nearest pixel: with an average of 7, a width of
    // 101 units gives (707 + 2) / 4 = 177, where plain division would give 176.
    EXPECT_EQ(w->width(), (t.cx * average + 2) / 4);
    EXPECT_EQ(w->height(), bar->height() + (t.cy * metrics.height() + 4) / 8);
    EXPECT_EQ(bar->width(), w->width());

    std::vector<int> tabstops;
    for (const auto& c : t.controls) {
      if (c.id == res::id_static) continue;
      QWidget* widget = qt_toolkit::control(w, c.id);
      ASSERT_NE(widget, nullptr) << c.id;
      EXPECT_STREQ(widget->metaObject()->className(), widget_class(c.kind)) << c.id;
      EXPECT_GT(widget->y(), bar->geometry().bottom()) << c.id;
      if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        EXPECT_EQ(button->text().toStdString(), c.text) << c.id;
        EXPECT_EQ(p.window()->gettext(c.id), c.text) << c.id;
      }
      if (auto* push = qobject_cast<QPushButton*>(widget)) {
        EXPECT_EQ(push->isDefault(), c.kind == res::control_kind::default_push_button) << c.id;
        // Qt switches autoDefault on for push buttons in a QDialog, and a focused one would then
        // become the default button. It has to be off for the template's default button to remain
        // the one.
        EXPECT_FALSE(push->autoDefault()) << c.id;
      }
      if (c.style & res::tab_stop) tabstops.push_back(c.id);
    }
    std::vector<std::string> statics;
    // Labels under id_static cannot be told apart by id, so they are found among the direct
    // children of the window instead.
    for (auto* label : w->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
      if (label->property("controlid").toInt() == res::id_static) statics.push_back(label->text().toStdString());
    EXPECT_EQ(statics, std::vector<std::string>{"Copy to:"});

    // The focus chain from the first tab stop visits the tab stops in template order.
    std::vector<int> chain;
    QWidget* start = qt_toolkit::control(w, tabstops.front());
    QWidget* at = start;
    // Follows the circular focus chain once round and skips widgets that are no controls or that
    // Tab does not reach. The size test stops the walk one entry past the expected number, which
    // is enough to fail the comparison.
    do {
      QVariant id = at->property("controlid");
      if (id.isValid() && (at->focusPolicy() & Qt::TabFocus)) chain.push_back(id.toInt());
      at = at->nextInFocusChain();
    } while (at != start && chain.size() <= tabstops.size());
    EXPECT_EQ(chain, tabstops);
    // Initialisation returned true: the first tab stop has the focus.
    EXPECT_EQ(w->focusWidget(), start);
    p.end_dialog(res::id_ok);
  };
  EXPECT_EQ(d.do_modal(), res::id_ok);
  ASSERT_GE(d.events.size(), 3u);
  // Only the start has a fixed order: the create message, then on_init_dialog, then show.
  EXPECT_EQ(std::vector<std::string>(d.events.begin(), d.events.begin() + 3),
            (std::vector<std::string>{"create", "init", "show"}));
  EXPECT_EQ(d.window(), nullptr);
}

class qtToolkitLayout : public qtToolkit, public ::testing::WithParamInterface<int> {};

// Measures texts with the font that is really in use, so a text that has grown or a wider font
// fails with the text of the control it concerns.
TEST_P(qtToolkitLayout, everyControlFitsTheWindowAndEveryTextItsControl) {
  probe_dialog d(GetParam());
  d.when_shown = [&](probe_dialog& p) {
    QDialog* w = active();
    int controls = 0;
    for (QWidget* c : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      // A widget without a controlid does not come from the template, and is neither measured nor
      // counted.
      if (!c->property("controlid").isValid()) continue;
      ++controls;
      EXPECT_TRUE(w->rect().contains(c->geometry())) << c->objectName().toStdString();
      if (auto* label = qobject_cast<QLabel*>(c); label && !label->text().isEmpty()) {
        EXPECT_LE(label->sizeHint().width(), label->width()) << label->text().toStdString();
      } else if (auto* check = qobject_cast<QCheckBox*>(c)) {
        EXPECT_LE(check->sizeHint().width(), check->width()) << check->text().toStdString();
      } else if (auto* button = qobject_cast<QPushButton*>(c)) {
        // The bare text is measured here, since a button's sizeHint also holds the margins and the
        // minimum width of the style. It has to be narrower than the button, not equal, to leave
        // room for the frame.
        int text = button->fontMetrics().horizontalAdvance(button->text());
        EXPECT_LT(text, button->width()) << button->text().toStdString();
      }
    }
    // Counts statics and pictures too. Without this check the loop would also pass for a window
    // that lacks controls.
    EXPECT_EQ(controls, static_cast<int>(res::find_dialog(GetParam()).controls.size()));
    p.end_dialog(res::id_ok);
  };
  d.do_modal();
}

// A row's name in a table of dialog templates: the dialog's short name.
std::string template_name(const ::testing::TestParamInfo<int>& info) {
  switch (info.param) {
    case res::about_dialog:
      return "about";
    case res::main_dialog:
      return "main";
    case res::directory_dialog:
      return "directory";
    case res::copy_dialog:
      return "copy";
    case res::buffer_dialog:
      return "buffer";
    case res::time_dialog:
      return "time";
    case res::registry_dialog:
      return "registry";
  }
  // GoogleTest needs a distinct name of letters and digits for each parameter, which the id in the
  // name provides.
  return "template" + std::to_string(info.param);
}

INSTANTIATE_TEST_SUITE_P(, qtToolkitLayout,
                         ::testing::Values(res::about_dialog, res::main_dialog, res::directory_dialog, res::copy_dialog,
                                           res::buffer_dialog, res::time_dialog, res::registry_dialog),
                         template_name);

// Each menu as "title{...}", each item as "id:text", separators as "-".
std::string describe_menu(const std::vector<res::menu_item>& items) {
  // An entry with children is a submenu whatever its id; of the others, id 0 marks a separator. A
  // menu File with command 134 named Exit and a separator after it gives "File{134:Exit;-;}".
  std::string s;
  for (const auto& item : items) {
    if (!item.children.empty())
      s += std::string(item.text) + "{" + describe_menu(item.children) + "}";
    else if (item.id == 0)
      s += "-;";
    else
      s += std::to_string(item.id) + ":" + std::string(item.text) + ";";
  }
  return s;
}

// Writes the real menu in exactly the format of the overload above, as the test compares the two
// strings. The command id is taken from the data of the action.
std::string describe_menu(const QList<QAction*>& actions) {
  std::string s;
  for (QAction* a : actions) {
    if (a->menu())
      s += a->text().toStdString() + "{" + describe_menu(a->menu()->actions()) + "}";
    else if (a->isSeparator())
      s += "-;";
    else
      s += std::to_string(a->data().toInt()) + ":" + a->text().toStdString() + ";";
  }
  return s;
}

// Searches depth first for the entry that carries id as its data. Titles of submenus and
// separators are passed over, and nullptr means that no entry has the id.
QAction* find_action(const QList<QAction*>& actions, int id) {
  for (QAction* a : actions) {
    if (a->menu()) {
      if (QAction* found = find_action(a->menu()->actions(), id)) return found;
    } else if (!a->isSeparator() && a->data().toInt() == id) {
      return a;
    }
  }
  return nullptr;
}

TEST_F(qtToolkit, menuBarHoldsMenu131InItsOrderAndEachItemSendsItsCommand) {
  probe_dialog d(res::main_dialog);
  d.when_shown = [&](probe_dialog& p) {
    auto* bar = active()->findChild<QMenuBar*>("menubar");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(describe_menu(bar->actions()), describe_menu(res::find_menu(res::main_menu)));
    // The ids are not in ascending order and come from several menus; trigger chooses an entry
    // without opening its menu.
    for (int id : {res::menu_exit, res::buffer_512, res::time_select, res::help_about}) {
      QAction* action = find_action(bar->actions(), id);
      ASSERT_NE(action, nullptr) << id;
      action->trigger();
    }
    p.end_dialog(res::id_ok);
  };
  d.do_modal();
  std::vector<std::string> commands;
  // rfind with position 0 tests the beginning of the text, so "syscommand 16" is not taken for a
  // command.
  for (const auto& e : d.events)
    if (e.rfind("command ", 0) == 0) commands.push_back(e);
  // The numbers are written out, so the test fails when a resource id changes as well as when a
  // command is lost or comes out of order.
  EXPECT_EQ(commands, (std::vector<std::string>{"command 134", "command 158", "command 161", "command 145"}));
}

struct message_box_case {
  platform::message_icon icon;
  QMessageBox::Icon shown;
};

// PrintToStringParamName below makes the test's name from this text, which therefore may hold only
// letters and digits.
void PrintTo(const message_box_case& c, std::ostream* out) {
  *out << (c.icon == platform::message_icon::error ? "error" : "warning");
}

class qtToolkitMessageBox : public qtToolkit, public ::testing::WithParamInterface<message_box_case> {};

TEST_P(qtToolkitMessageBox, showsTheAppTitleAndTheIconAndReturnsWhenOkIsPressed) {
  QString caption, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  int buttons = 0;
  // messagebox blocks until OK is pressed, so this is queued before the call and runs in the event
  // loop of the box. It stores what it sees, and the checks follow once the box is gone.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    caption = box->windowTitle();
    text = box->text();
    icon = box->icon();
    buttons = static_cast<int>(box->buttons().size());
    box->button(QMessageBox::Ok)->click();
  });
  kit.messagebox("There are <b>no</b> items.", GetParam().icon);
  EXPECT_EQ(caption.toStdString(), platform::app_title());
  // The tags have to arrive as they were given, neither escaped nor removed.
  EXPECT_EQ(text.toStdString(), "There are <b>no</b> items.");
  EXPECT_EQ(icon, GetParam().shown);
  EXPECT_EQ(buttons, 1);
}

INSTANTIATE_TEST_SUITE_P(, qtToolkitMessageBox,
                         ::testing::Values(message_box_case{platform::message_icon::warning, QMessageBox::Warning},
                                           message_box_case{platform::message_icon::error, QMessageBox::Critical}),
                         ::testing::PrintToStringParamName());

// An application object that only takes its command line.
class command_line_only : public CWinApp {
 public:
  bool init_instance() override { return true; }
};

TEST_F(qtToolkit, theMessageBoxCaptionIsTheProgramFilesNameWithNothingCutAfterADot) {
  // The title belongs to the whole program and not to this test, so it is kept here and put back
  // before the check.
  const std::string before = platform::app_title();
  // argv holds pointers to writable characters, which a string literal does not offer.
  char program[] = "/opt/rescue/norvessa.bin";
  char* argv[] = {program, nullptr};
  command_line_only app;
  app.set_command_line(1, argv);
  QString caption;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    caption = box->windowTitle();
    box->button(QMessageBox::Ok)->click();
  });
  kit.messagebox("Select the destination directory.", platform::message_icon::warning);
  platform::set_app_title(before);
  // The folders of /opt/rescue/norvessa.bin are dropped, while ".bin" stays.
  EXPECT_EQ(caption.toStdString(), "norvessa.bin");
}

TEST_F(qtToolkit, aNestedRunEndsBeforeTheOneThatOpenedItAndBlocksItMeanwhile) {
  probe_dialog outer(res::main_dialog);
  probe_dialog inner(res::buffer_dialog);
  std::vector<std::string> order;
  QDialog* outer_window = nullptr;
  inner.when_shown = [&](probe_dialog& p) {
    // The inner window is made a child of the outer one, and it alone is the active modal window
    // while it runs.
    EXPECT_EQ(active()->parentWidget(), outer_window);
    EXPECT_EQ(QApplication::activeModalWidget(), active());
    order.push_back("inner shown");
    p.end_dialog(res::id_ok);
  };
  outer.on_message = [&](probe_dialog&, message& m) {
    // The inner dialog runs modally inside the handler of the outer one's command, with two modal
    // loops on the stack until inner ends.
    if (m.kind == message_kind::command && m.id == res::add_file_button) {
      int result = inner.do_modal();
      order.push_back("inner ended " + std::to_string(result));
    }
  };
  outer.when_shown = [&](probe_dialog& p) {
    outer_window = active();
    // click sends the command at once and so returns only when the inner run has ended. By then
    // the outer window has to be the active one again.
    control<QPushButton>(res::add_file_button)->click();
    EXPECT_EQ(active(), outer_window);
    p.end_dialog(res::id_cancel);
    order.push_back("outer ending");
  };
  EXPECT_EQ(outer.do_modal(), res::id_cancel);
  // The 1 is res::id_ok, which the inner step passed to end_dialog.
  EXPECT_EQ(order, (std::vector<std::string>{"inner shown", "inner ended 1", "outer ending"}));
  EXPECT_EQ(active(), nullptr);
}

struct enter_case {
  const char* name;
  int template_id;
  int focus;
  // A text as describe makes it, or "onok" when the Enter went to on_ok.
  std::string expected;  // the event Enter causes
  int result;            // of the run
};

void PrintTo(const enter_case& c, std::ostream* out) {
  *out << "dialog " << c.template_id << " focus " << c.focus << " -> " << c.expected;
}

class qtToolkitEnter : public qtToolkit, public ::testing::WithParamInterface<enter_case> {};

TEST_P(qtToolkitEnter, sendsTheFocusedButtonsOrDefaultButtonsCommandElseOk) {
  const enter_case& c = GetParam();
  probe_dialog d(c.template_id);
  d.when_shown = [&](probe_dialog& p) {
    p.window()->set_focus(c.focus);
    QTest::keyClick(qt_toolkit::control(active(), c.focus), Qt::Key_Return);
    // An Enter that ended the dialog leaves no window, and its result stands. Otherwise id_cancel
    // ends the run, so that the result tells the two cases apart.
    if (p.window()) p.end_dialog(res::id_cancel);
  };
  EXPECT_EQ(d.do_modal(), c.result);
  EXPECT_TRUE(d.has(c.expected)) << c.expected;
}

// In the main dialog Enter on the edit or the list sends 1011, the command of the default button,
// while a focused button sends its own, 1001. The two dialogs number their controls independently:
// 1001 is also the OK button of the copy dialog.
INSTANTIATE_TEST_SUITE_P(
    , qtToolkitEnter,
    ::testing::Values(enter_case{"edit", res::main_dialog, res::destination_edit, "command 1011", res::id_cancel},
                      enter_case{"list", res::main_dialog, res::source_listbox, "command 1011", res::id_cancel},
                      enter_case{"button", res::main_dialog, res::add_file_button, "command 1001", res::id_cancel},
                      // The copy dialog has no default button: Enter still ends it with OK.
                      enter_case{"nodefaultlist", res::copy_dialog, res::action_listbox, "onok", res::id_ok},
                      enter_case{"nodefaultbutton", res::copy_dialog, res::copy_ok_button, "command 1001",
                                 res::id_cancel}),
    [](const ::testing::TestParamInfo<enter_case>& info) { return std::string(info.param.name); });

TEST_F(qtToolkit, escapeAndTheCloseButtonCancelThroughOnCancel) {
  // A new probe for each way of cancelling, so that the count of one is that way's own.
  for (bool by_close_button : {false, true}) {
    probe_dialog d(res::buffer_dialog);
    d.when_shown = [&](probe_dialog&) {
      if (by_close_button)
        active()->close();
      else
        QTest::keyClick(control<QLineEdit>(res::value_edit), Qt::Key_Escape);
    };
    EXPECT_EQ(d.do_modal(), res::id_cancel) << by_close_button;
    EXPECT_EQ(d.count("oncancel"), 1) << by_close_button;
  }
}

TEST_F(qtToolkit, aDialogThatIgnoresCancelStaysOpen) {
  probe_dialog d(res::copy_dialog);
  d.ignore_cancel = true;
  bool visible_after = false;
  d.when_shown = [&](probe_dialog& p) {
    QTest::keyClick(active(), Qt::Key_Escape);
    active()->close();
    // Asked after both attempts: a close that was refused must not have hidden the window either.
    visible_after = active()->isVisible();
    p.end_dialog(res::id_ok);
  };
  EXPECT_EQ(d.do_modal(), res::id_ok);
  // One for Escape and one for the close button; each has to reach on_cancel even though the one
  // before was ignored.
  EXPECT_EQ(d.count("oncancel"), 2);
  EXPECT_TRUE(visible_after);
}

// Work done on another thread comes back in the order posted, inside the run; the destroy message
// comes once the run's loop has ended, with the window still attached.
TEST_F(qtToolkit, functionsPostedFromAnotherThreadRunInOrderAndDestroyComesAfterTheRun) {
  probe_dialog d(res::about_dialog);
  std::vector<int> ran;
  bool attached_at_destroy = false;
  d.on_message = [&](probe_dialog& p, message& m) {
    // Has to be looked at inside the message, since after do_modal the probe has no window any
    // more.
    if (m.kind == message_kind::destroy) attached_at_destroy = p.window() != nullptr;
  };
  d.when_shown = [&](probe_dialog& p) {
    // join holds the GUI thread inside the step, so the posted functions run only after it has
    // returned to the loop. All of them run on the GUI thread, which is why ran needs no lock.
    std::thread worker([&] {
      for (int i = 0; i < 3; ++i) kit.post([&ran, i] { ran.push_back(i); });
      kit.post([&p] { p.end_dialog(res::id_ok); });
    });
    worker.join();
  };
  d.do_modal();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(d.events.back(), "destroy");
  EXPECT_TRUE(attached_at_destroy);
}

TEST_F(qtToolkit, creationRefusedEndsTheRunWithMinusOneBeforeAnythingElse) {
  probe_dialog d(res::about_dialog);
  d.refuse_create = true;
  EXPECT_EQ(d.do_modal(), -1);
  // After a refused creation neither on_init_dialog nor show follows, and not even a destroy
  // message.
  EXPECT_EQ(d.events, std::vector<std::string>{"create"});
  EXPECT_EQ(d.window(), nullptr);
}

// Global because Qt takes a plain function as its message handler, which has no place for state.
// The contents last from test to test, so a test clears them before use.
std::vector<std::string> qt_warnings;

// Collects warnings only; other messages are dropped as long as this handler is installed.
void keep_warning(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtWarningMsg) qt_warnings.push_back(text.toStdString());
}

TEST_F(qtToolkit, aDialogEndedBeforeItsLoopStartsReturnsAtOnceWithItsResult) {
  // Ends the dialog once in on_init_dialog and once in the show message, both ahead of the modal
  // loop. In the first case the show message must not be sent at all.
  for (bool in_init : {true, false}) {
    probe_dialog d(res::buffer_dialog);
    auto end = [](probe_dialog& p) { p.end_dialog(res::id_ok); };
    if (in_init)
      d.when_init = end;
    else
      d.on_message = [&](probe_dialog& p, message& m) {
        if (m.kind == message_kind::show) end(p);
      };
    EXPECT_EQ(d.do_modal(), res::id_ok) << in_init;
    EXPECT_EQ(d.has("show"), !in_init);
    // Nothing reaches a dialog after its end, not even the paint of its showing.
    EXPECT_FALSE(d.has("paint")) << in_init;
    EXPECT_EQ(active(), nullptr);
  }
}

TEST_F(qtToolkit, timerTicksFollowTheFirstPaintAndStopWhenKilled) {
  constexpr int ticks = 300;
  probe_dialog d(res::copy_dialog);
  QElapsedTimer clock;
  qint64 elapsed_ms = 0;
  qt_warnings.clear();
  d.on_message = [&](probe_dialog& p, message& m) {
    // Only the first paint does the work, or each later one would start the clock and the timer
    // again. The count already includes this message.
    if (m.kind == message_kind::paint && p.count("paint") == 1) {
      // The paint handler may repaint widgets: it does not run inside Qt's own painting.
      QtMessageHandler previous = qInstallMessageHandler(keep_warning);
      p.window()->list_add(res::action_listbox, "processing list...");
      // repaint paints at once, and Qt warns when it is called from within a paint event.
      // keep_warning would catch that warning, and the test would fail.
      active()->repaint();
      // Put back at once, so that only warnings from the two calls above are collected.
      qInstallMessageHandler(previous);
      clock.start();
      p.window()->set_timer(1, 1);
    }
    // True once, at the 300th tick. A tick delivered after kill_timer would raise the count beyond
    // 300 and fail the check after the run.
    if (m.kind == message_kind::timer && m.id == 1 && p.count("timer 1") == ticks) {
      elapsed_ms = clock.elapsed();
      p.window()->kill_timer(1);
      // Long enough for timer 1 to have ticked again many times, had it not stopped.
      p.window()->set_timer(2, 50);
    }
    if (m.kind == message_kind::timer && m.id == 2) p.end_dialog(res::id_ok);
  };
  EXPECT_EQ(d.do_modal(), res::id_ok);
  EXPECT_LT(d.first("paint"), d.first("timer 1"));
  EXPECT_EQ(d.count("timer 1"), ticks);
  EXPECT_EQ(d.count("timer 2"), 1);
  EXPECT_EQ(qt_warnings, std::vector<std::string>{});
  // The pace is reported, not asserted: it depends on the machine.
  double per_second = elapsed_ms > 0 ? ticks * 1000.0 / static_cast<double>(elapsed_ms) : 0;
  RecordProperty("ticks_per_second_at_1ms", std::to_string(per_second));
  std::printf("timer 1 at 1 ms: %.0f ticks per second\n", per_second);
}

// low, high and position are what the logic sets, shown is the value the bar must then hold:
// position limited to low..high.
struct progress_case {
  int low, high, position, shown;
};

void PrintTo(const progress_case& c, std::ostream* out) { *out << c.low << ".." << c.high << " at " << c.position; }

class qtToolkitProgress : public qtToolkit, public ::testing::WithParamInterface<progress_case> {};

TEST_P(qtToolkitProgress, aPositionBeyondTheRangeShowsAFullOrAnEmptyBar) {
  const progress_case& c = GetParam();
  probe_dialog d(res::copy_dialog);
  // -1000 lies outside every range of the table, so values that were not read fail both checks.
  int value = -1000, maximum = -1000;
  d.when_shown = [&](probe_dialog& p) {
    p.window()->progress_range(res::progressbar, c.low, c.high);
    // QProgressBar ignores a value outside its range and keeps the one it had. That 101 shows 100
    // and -5 shows 0 therefore means that the position was limited before it reached the bar.
    p.window()->progress_position(res::progressbar, c.position);
    auto* bar = control<QProgressBar>(res::progressbar);
    value = bar->value();
    maximum = bar->maximum();
    p.end_dialog(res::id_ok);
  };
  d.do_modal();
  EXPECT_EQ(value, c.shown);
  EXPECT_EQ(maximum, c.high);
}

INSTANTIATE_TEST_SUITE_P(, qtToolkitProgress,
                         ::testing::Values(progress_case{0, 100, 50, 50}, progress_case{0, 100, 100, 100},
                                           progress_case{0, 100, 101, 100}, progress_case{0, 100, 2000000000, 100},
                                           progress_case{0, 100, -5, 0}, progress_case{0, 10, 11, 10}),
                         [](const ::testing::TestParamInfo<progress_case>& info) {
                           const progress_case& c = info.param;
                           // A test's name cannot hold a minus sign, so the sign is spelled out:
                           // -5 in the range 0 to 100 gives "atminus5of100".
                           std::string at = std::to_string(c.position < 0 ? -c.position : c.position);
                           if (c.position < 0) at = "minus" + at;
                           return "at" + at + "of" + std::to_string(c.high);
                         });

// Not UTF-8: the bytes must come back as they went in.
const std::string odd_name = std::string("caf\xe9 \xff/") + "x";

TEST_F(qtToolkit, listRowsKeepTheirBytesInOrderAndTheSelection) {
  probe_dialog d(res::main_dialog);
  d.when_shown = [&](probe_dialog& p) {
    platform::dialog_window& w = *p.window();
    // list_add returns the index of the new row. The rows stay in the order they were added, zeta
    // ahead of alpha, without sorting.
    EXPECT_EQ(w.list_add(res::source_listbox, "zeta"), 0);
    EXPECT_EQ(w.list_add(res::source_listbox, odd_name), 1);
    EXPECT_EQ(w.list_add(res::source_listbox, "alpha"), 2);
    EXPECT_EQ(w.list_text(res::source_listbox, 1), odd_name);
    EXPECT_EQ(w.list_text(res::source_listbox, 2), "alpha");
    EXPECT_EQ(w.list_selection(res::source_listbox), -1);
    w.list_select(res::source_listbox, 1);
    EXPECT_EQ(w.list_selection(res::source_listbox), 1);
    // The rows below move up: odd_name goes from row 1 to row 0 and alpha from row 2 to row 1,
    // which is the row clicked next.
    w.list_delete(res::source_listbox, 0);
    EXPECT_EQ(w.list_count(res::source_listbox), 2);
    EXPECT_EQ(w.list_text(res::source_listbox, 0), odd_name);
    // The user's click is reported; the logic's own changes are not.
    auto* list = control<QListWidget>(res::source_listbox);
    // visualItemRect counts from the viewport and not from the list with its frame, so the click
    // is sent to the viewport too.
    QRect row = list->visualItemRect(list->item(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(w.list_selection(res::source_listbox), 1);
    // Deleting the selected row leaves no row selected.
    w.list_delete(res::source_listbox, 1);
    EXPECT_EQ(w.list_selection(res::source_listbox), -1);
    w.list_clear(res::source_listbox);
    EXPECT_EQ(w.list_count(res::source_listbox), 0);
    EXPECT_EQ(w.list_selection(res::source_listbox), -1);
    p.end_dialog(res::id_ok);
  };
  d.do_modal();
  // Exactly one, from the click. list_select, list_delete and list_clear changed the selection as
  // well, but by the logic's own calls.
  EXPECT_EQ(d.count("notify 1000 selchange"), 1);
}

TEST_F(qtToolkit, aLongRowScrollsSidewaysInsteadOfLosingItsEnd) {
  probe_dialog d(res::copy_dialog);
  d.when_shown = [&](probe_dialog& p) {
    std::string line = "the file /media/disc/" + std::string(200, 'x') + ".jpg: 7904 bytes could not be read.";
    p.window()->list_add(res::action_listbox, "processing list...");
    p.window()->list_add(res::action_listbox, line);
    auto* list = control<QListWidget>(res::action_listbox);
    // The list lays out its rows, and sets the range of its scroll bar, when pending events are
    // handled; before that the maximum may still be 0.
    QApplication::processEvents();
    EXPECT_EQ(list->textElideMode(), Qt::ElideNone);
    EXPECT_TRUE(list->horizontalScrollBar()->isVisible());
    EXPECT_GT(list->horizontalScrollBar()->maximum(), 0);
    p.end_dialog(res::id_ok);
  };
  d.do_modal();
}

// "Copy to:" shows a name as the rows do, so that names that differ look different, and what the
// user types around the escapes reads back to the bytes shown.
TEST_F(qtToolkit, anEditShowsANameEscapedAndGivesBackItsBytesAlsoWhenTheUserEditsIt) {
  probe_dialog d(res::main_dialog);
  std::vector<std::string> texts;
  d.on_message = [&](probe_dialog& p, message& m) {
    if (m.kind == message_kind::notify && m.code == notify_code::edit_change)
      texts.push_back(p.window()->gettext(res::destination_edit));
  };
  QString shown;
  d.when_shown = [&](probe_dialog& p) {
    p.window()->set_text(res::destination_edit, odd_name);
    auto* edit = control<QLineEdit>(res::destination_edit);
    shown = edit->text();
    EXPECT_EQ(p.window()->gettext(res::destination_edit), odd_name);
    edit->setFocus();
    // Moves the cursor behind the last character without selecting, so that the typed y is
    // appended and replaces nothing.
    edit->end(false);
    QTest::keyClicks(edit, "y");
    p.end_dialog(res::id_ok);
  };
  d.do_modal();
  // The byte e9 is 351 in octal and ff is 377. The letters and the slash are shown as they are.
  EXPECT_EQ(shown, QStringLiteral("caf\\351 \\377/x"));
  // Two notifications: one from set_text and one from the typed y.
  ASSERT_EQ(texts.size(), 2u);
  // The notification of the logic's own set_text already sees the new bytes.
  EXPECT_EQ(texts[0], odd_name);
  EXPECT_EQ(texts[1], odd_name + "y");
}

TEST_F(qtToolkit, treeItemsKeepTheirBytesIconsAndReportExpandingAndCollapsing) {
  probe_dialog d(res::directory_dialog);
  std::vector<std::pair<platform::tree_item, unsigned>> expansions;
  d.on_message = [&](probe_dialog&, message& m) {
    if (m.kind == message_kind::notify && m.code == notify_code::item_expanded)
      expansions.emplace_back(m.item, m.state);
  };
  // Kept outside the step, because the expansions are compared with the handles after the run. By
  // then these are only values to compare and no longer name items.
  platform::tree_item computer = platform::no_tree_item, drive = platform::no_tree_item, plain = platform::no_tree_item;
  d.when_shown = [&](probe_dialog& p) {
    platform::dialog_window& w = *p.window();
    platform::icon_ref computer_icon{platform::icon_ref::kind::computer, {}};
    platform::icon_ref path_icon{platform::icon_ref::kind::path, dir.path()};
    // no_tree_item as the parent makes a top-level item. An item inserted without an icon_ref
    // shows no picture.
    computer = w.tree_insert(res::directory_tree, platform::no_tree_item, res::my_computer, &computer_icon);
    platform::tree_item placeholder = w.tree_insert(res::directory_tree, computer, res::placeholder, nullptr);
    drive = w.tree_insert(res::directory_tree, computer, odd_name, &path_icon);
    plain = w.tree_insert(res::directory_tree, computer, "no icon", nullptr);

    auto* tree = control<QTreeWidget>(res::directory_tree);
    auto* top = tree->topLevelItem(0);
    ASSERT_NE(top, nullptr);
    // The handle has the address of the QTreeWidgetItem as its value, which lets the test match
    // what the logic holds with what the widget shows.
    EXPECT_EQ(reinterpret_cast<platform::tree_item>(top), computer);
    EXPECT_FALSE(top->icon(0).isNull());
    EXPECT_FALSE(top->child(1)->icon(0).isNull());
    EXPECT_TRUE(top->child(2)->icon(0).isNull());
    EXPECT_EQ(top->child(2)->text(0), "no icon");
    // Children, the placeholder among them, give the top-level item its expand button.
    EXPECT_TRUE(tree->rootIsDecorated());
    EXPECT_EQ(top->childCount(), 3);
    EXPECT_FALSE(top->isExpanded());

    EXPECT_EQ(w.tree_text(res::directory_tree, drive), odd_name);
    // no_tree_item has two meanings: as an argument it is the root above the top-level items, as
    // an answer it says that there is no such item.
    EXPECT_EQ(w.tree_child(res::directory_tree, platform::no_tree_item), computer);
    EXPECT_EQ(w.tree_child(res::directory_tree, computer), placeholder);
    EXPECT_EQ(w.tree_next_sibling(res::directory_tree, placeholder), drive);
    EXPECT_EQ(w.tree_next_sibling(res::directory_tree, plain), platform::no_tree_item);
    EXPECT_EQ(w.tree_parent(res::directory_tree, drive), computer);
    EXPECT_EQ(w.tree_parent(res::directory_tree, computer), platform::no_tree_item);

    // The user expands and collapses with the keyboard.
    tree->setFocus();
    tree->setCurrentItem(top);
    EXPECT_EQ(w.tree_selection(res::directory_tree), computer);
    QTest::keyClick(tree, Qt::Key_Right);
    EXPECT_TRUE(top->isExpanded());
    QTest::keyClick(tree, Qt::Key_Left);
    EXPECT_FALSE(top->isExpanded());

    w.tree_delete(res::directory_tree, placeholder);
    EXPECT_EQ(w.tree_child(res::directory_tree, computer), drive);
    // A deleted item's handle no longer names anything.
    EXPECT_EQ(w.tree_text(res::directory_tree, placeholder), "");
    // Deleting at the root empties the whole tree, and the selection goes with it.
    w.tree_delete(res::directory_tree, platform::no_tree_item);
    EXPECT_EQ(w.tree_child(res::directory_tree, platform::no_tree_item), platform::no_tree_item);
    EXPECT_EQ(w.tree_selection(res::directory_tree), platform::no_tree_item);
    p.end_dialog(res::id_ok);
  };
  d.do_modal();
  // One for the Right key and one for the Left key. Inserting and deleting items has added none.
  ASSERT_EQ(expansions.size(), 2u);
  EXPECT_EQ(expansions[0], std::make_pair(computer, tvis_expanded));
  EXPECT_EQ(expansions[1], std::make_pair(computer, 0u));
}

struct name_case {
  std::string label;
  std::string bytes;  // as the logic gives them
  std::string shown;  // UTF-8 of the text the row and the tree item show
};

void PrintTo(const name_case& c, std::ostream* out) { *out << c.label; }

class qtToolkitNames : public qtToolkit, public ::testing::WithParamInterface<name_case> {};

TEST_P(qtToolkitNames, rowsTreeItemsAndEditsShowControlCharactersEscapedAndGiveBackTheirBytes) {
  const name_case& c = GetParam();
  // The table holds UTF-8 while the widgets hold QString, so the expected text is converted once
  // for the row, the edit and the tree item.
  const QString shown = QString::fromUtf8(c.shown.data(), static_cast<qsizetype>(c.shown.size()));
  probe_dialog list(res::main_dialog);
  list.when_shown = [&](probe_dialog& p) {
    // ASSERT, because the next line uses item 0 without testing it.
    ASSERT_EQ(p.window()->list_add(res::source_listbox, c.bytes), 0);
    EXPECT_EQ(control<QListWidget>(res::source_listbox)->item(0)->text(), shown);
    EXPECT_EQ(p.window()->list_text(res::source_listbox, 0), c.bytes);
    p.window()->set_text(res::destination_edit, c.bytes);
    EXPECT_EQ(control<QLineEdit>(res::destination_edit)->text(), shown);
    EXPECT_EQ(p.window()->gettext(res::destination_edit), c.bytes);
    p.end_dialog(res::id_ok);
  };
  list.do_modal();
  probe_dialog tree(res::directory_dialog);
  tree.when_shown = [&](probe_dialog& p) {
    platform::tree_item top =
        p.window()->tree_insert(res::directory_tree, platform::no_tree_item, res::my_computer, nullptr);
    platform::tree_item item = p.window()->tree_insert(res::directory_tree, top, c.bytes, nullptr);
    ASSERT_NE(item, platform::no_tree_item);
    EXPECT_EQ(control<QTreeWidget>(res::directory_tree)->topLevelItem(0)->child(0)->text(0), shown);
    EXPECT_EQ(p.window()->tree_text(res::directory_tree, item), c.bytes);
    p.end_dialog(res::id_ok);
  };
  tree.do_modal();
}

// An escape is a backslash and the byte in three octal digits: a newline, 10, becomes \012. The
// backslash itself, 92, becomes \134, so a real one is not mistaken for an escape. Valid UTF-8
// letters stay, while the lone byte e9 becomes \351. The bytes c2 9b are valid UTF-8 too, but for
// a control character, and both are escaped.
INSTANTIATE_TEST_SUITE_P(
    , qtToolkitNames,
    ::testing::Values(name_case{"newline", "/media/disc/a\nb.txt", "/media/disc/a\\012b.txt"},
                      name_case{"tab", "x\ty", "x\\011y"}, name_case{"escapesequence", "\x1b[31mred", "\\033[31mred"},
                      name_case{"backslash", "a\\b", "a\\134b"}, name_case{"delete", "a\x7f", "a\\177"},
                      name_case{"c1inutf8", "a\302\233b", "a\\302\\233b"},
                      name_case{"c1straybyte", "a\233b", "a\\233b"},
                      name_case{"lettersstay", "caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
                      name_case{"latin1byteescaped", "caf\xe9", "caf\\351"}),
    [](const ::testing::TestParamInfo<name_case>& info) { return info.param.label; });

TEST_F(qtToolkit, copyPutsARowsAndATreeItemsOwnBytesOnTheClipboard) {
  const std::string name = "/media/disc/two\nlines\tand " + odd_name;
  // Reads the raw text/plain data, since text() would decode it and lose bytes that are not UTF-8.
  // "(nothing)" tells a clipboard without data from one with empty text.
  auto clipboard_bytes = [] {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data) return std::string("(nothing)");
    QByteArray bytes = data->data(QStringLiteral("text/plain"));
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  };
  probe_dialog list(res::main_dialog);
  list.when_shown = [&](probe_dialog& p) {
    p.window()->list_add(res::source_listbox, "other");
    p.window()->list_add(res::source_listbox, name);
    auto* widget = control<QListWidget>(res::source_listbox);
    widget->setCurrentRow(1);
    // Emptied first, so that the bytes found afterwards can only come from this key press.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(widget, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard_bytes(), name);
    // As text, for programs that paste text: the name read as UTF-8.
    QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
    p.end_dialog(res::id_ok);
  };
  list.do_modal();
  probe_dialog tree(res::directory_dialog);
  tree.when_shown = [&](probe_dialog& p) {
    platform::tree_item top =
        p.window()->tree_insert(res::directory_tree, platform::no_tree_item, res::my_computer, nullptr);
    p.window()->tree_insert(res::directory_tree, top, name, nullptr);
    auto* widget = control<QTreeWidget>(res::directory_tree);
    // The current item decides what is copied: the child with the odd name, not the top item above
    // it.
    widget->setCurrentItem(widget->topLevelItem(0)->child(0));
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(widget, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard_bytes(), name);
    p.end_dialog(res::id_ok);
  };
  tree.do_modal();
}

TEST_F(qtToolkit, theActionListCopiesAllItsLinesWithSelectAllAndOffersThemInItsMenu) {
  const std::vector<std::string> lines = {"processing list...", "the file /m/a\nb: 16384 bytes could not be read.",
                                          "copying finished."};
  probe_dialog copy(res::copy_dialog);
  copy.when_shown = [&](probe_dialog& p) {
    for (const auto& line : lines) p.window()->list_add(res::action_listbox, line);
    auto* widget = control<QListWidget>(res::action_listbox);
    widget->setCurrentRow(1);
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(widget->selectedItems().size(), 3);
    QTest::keyClick(widget, Qt::Key_C, Qt::ControlModifier);
    QByteArray bytes = QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain"));
    // Several rows are copied as they are shown, with the newline inside the name as \012, and
    // each row ends with a newline. Three rows thus stay three lines.
    EXPECT_EQ(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())),
              "processing list...\nthe file /m/a\\012b: 16384 bytes could not be read.\ncopying finished.\n");
    // Any other key goes back to one row, and Copy then gives that row's own bytes, a path to paste.
    QTest::keyClick(widget, Qt::Key_Up);
    EXPECT_LE(widget->selectedItems().size(), 1);
    widget->setCurrentRow(1);
    QTest::keyClick(widget, Qt::Key_C, Qt::ControlModifier);
    bytes = QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain"));
    EXPECT_EQ(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())), lines[1]);

    // The context menu offers both, and nothing else; no key label, for no one key does either.
    QStringList entries;
    QStringList keys;
    // Queued before the event is sent, so that it runs while the menu is open. It notes the
    // entries and closes the menu, which would otherwise stay up.
    QTimer::singleShot(0, [&] {
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        for (QAction* action : menu->actions()) {
          entries << action->text();
          keys << action->shortcut().toString();
        }
        menu->close();
      }
    });
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5), widget->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(widget->viewport(), &event);
    EXPECT_EQ(entries, (QStringList{QStringLiteral("&Copy All Lines"), QStringLiteral("&Save Lines As...")}));
    EXPECT_EQ(keys, (QStringList{QString(), QString()}));
    p.end_dialog(res::id_ok);
  };
  copy.do_modal();

  // The main window's list keeps no report: Select All leaves it at one row.
  probe_dialog list(res::main_dialog);
  list.when_shown = [&](probe_dialog& p) {
    p.window()->list_add(res::source_listbox, "a");
    p.window()->list_add(res::source_listbox, "b");
    auto* widget = control<QListWidget>(res::source_listbox);
    widget->setCurrentRow(0);
    QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
    // At most one row: this list must not take on the multiple selection that the action list
    // allows.
    EXPECT_LE(widget->selectedItems().size(), 1);
    p.end_dialog(res::id_ok);
  };
  list.do_modal();
}

// A keyboard user must tell the focus from the default button, which Enter presses wherever the
// focus is: the pixels that the focus changes on a push button are not those of a default one.
TEST_F(qtToolkit, aFocusedButtonLooksOtherThanTheDefaultButton) {
  probe_dialog d(res::main_dialog);
  QImage plain, focused, as_default;
  d.when_shown = [&](probe_dialog& p) {
    auto* button = control<QPushButton>(res::add_file_button);
    auto* list = control<QListWidget>(res::source_listbox);
    ASSERT_FALSE(button->isDefault());
    active()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(active()));
    // The focus comes by the keyboard, as a style shows it only then.
    button->setFocus();
    // Tab moves on and Backtab returns, so the button gets its focus from a key and not from
    // setFocus, whose focus a style may leave undrawn.
    QTest::keyClick(button, Qt::Key_Tab);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), button);
    focused = button->grab().toImage();
    // The focus leaves the button before the other two pictures are taken, and it becomes the
    // default button only for the last. Each picture thus differs from plain in one respect.
    list->setFocus();
    plain = button->grab().toImage();
    button->setDefault(true);
    as_default = button->grab().toImage();
    p.end_dialog(res::id_ok);
  };
  d.do_modal();
  // The loops below read all three pictures at the same coordinates, which needs equal sizes.
  ASSERT_EQ(focused.size(), plain.size());
  int changed = 0, like_default = 0;
  for (int y = 0; y < plain.height(); ++y)
    for (int x = 0; x < plain.width(); ++x) {
      // Pixels that the focus leaves alone say nothing about how it is shown.
      if (focused.pixel(x, y) == plain.pixel(x, y)) continue;
      ++changed;
      if (focused.pixel(x, y) == as_default.pixel(x, y)) ++like_default;
    }
  EXPECT_GT(changed, 20) << "the focus shows";
  // Fewer than half may match: of 100 changed pixels 49 pass, as 98 < 100, while 50 do not.
  EXPECT_LT(like_default * 2, changed) << like_default << " of the " << changed
                                       << " pixels that the focus changes look as on the default button";
}

class qtToolkitMenuKey : public qtToolkit, public ::testing::WithParamInterface<int> {};

TEST_P(qtToolkitMenuKey, f10OpensTheFirstMenuWithItsFirstEntryReadyForEnter) {
  probe_dialog d(res::main_dialog);
  QMenu* opened = nullptr;
  d.when_shown = [&](probe_dialog& p) {
    p.window()->set_focus(GetParam());
    auto* bar = active()->findChild<QMenuBar*>("menubar");
    ASSERT_NE(bar, nullptr);
    QTest::keyClick(qt_toolkit::control(active(), GetParam()), Qt::Key_F10);
    opened = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(opened, nullptr);
    // It has to be the File menu's own popup, with its title marked in the bar, and not a context
    // menu of the focused control.
    EXPECT_EQ(opened, bar->actions().front()->menu());
    EXPECT_EQ(bar->activeAction(), bar->actions().front());
    // Sent without an arrow key before it: the first entry must already be the active one, or
    // Enter would choose nothing.
    QTest::keyClick(opened, Qt::Key_Return);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    p.end_dialog(res::id_ok);
  };
  d.do_modal();
  // The first entry of File is Add file...
  EXPECT_EQ(d.count("command " + std::to_string(res::menu_add_file)), 1);
}

// The focus starts on a list, push buttons, a check box and an edit in turn, as F10 has to open
// the menu whichever of them would handle the key first.
INSTANTIATE_TEST_SUITE_P(, qtToolkitMenuKey,
                         ::testing::Values(res::source_listbox, res::add_file_button, res::safemode_check,
                                           res::destination_edit, res::copy_button),
                         [](const ::testing::TestParamInfo<int>& info) -> std::string {
                           switch (info.param) {
                             case res::source_listbox:
                               return "sourcelist";
                             case res::add_file_button:
                               return "addfilebutton";
                             case res::safemode_check:
                               return "safemodecheck";
                             case res::destination_edit:
                               return "destinationedit";
                             case res::copy_button:
                               return "copybutton";
                           }
                           return "control" + std::to_string(info.param);
                         });

struct context_key_case {
  std::string label;
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
  int focus;
  bool system_menu;  // else the focused control's own menu
};

void PrintTo(const context_key_case& c, std::ostream* out) { *out << c.label; }

class qtToolkitContextKey : public qtToolkit, public ::testing::WithParamInterface<context_key_case> {};

TEST_P(qtToolkitContextKey, shiftF10AndTheMenuKeyOpenTheSystemMenuOfTheWindow) {
  const context_key_case& c = GetParam();
  probe_dialog d(res::main_dialog);
  std::string entry = std::string(res::load_string(res::about_box_string));
  d.when_shown = [&](probe_dialog& p) {
    p.window()->append_system_menu(res::system_about_box, entry);
    p.window()->set_focus(c.focus);
    QTest::keyClick(qt_toolkit::control(active(), c.focus), c.key, c.modifiers);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    // On the edit some menu has to open as well, but not the system menu.
    EXPECT_EQ(menu == active()->findChild<QMenu*>("systemmenu"), c.system_menu);
    // Down goes past the separator to the About entry, Enter chooses it; the edit's own menu
    // closes with Escape.
    if (c.system_menu) {
      QTest::keyClick(menu, Qt::Key_Down);
      QTest::keyClick(menu, Qt::Key_Return);
    } else {
      QTest::keyClick(menu, Qt::Key_Escape);
    }
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    p.end_dialog(res::id_ok);
  };
  d.do_modal();
  // The edit's row expects 0: its own menu was closed with Escape, and no system command may have
  // been sent.
  EXPECT_EQ(d.count("syscommand " + std::to_string(res::system_about_box)), c.system_menu ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    , qtToolkitContextKey,
    ::testing::Values(context_key_case{"shiftf10onthelist", Qt::Key_F10, Qt::ShiftModifier, res::source_listbox, true},
                      context_key_case{"menukeyonthelist", Qt::Key_Menu, Qt::NoModifier, res::source_listbox, true},
                      context_key_case{"shiftf10onabutton", Qt::Key_F10, Qt::ShiftModifier, res::copy_button, true},
                      context_key_case{"menukeyonthecheckbox", Qt::Key_Menu, Qt::NoModifier, res::safemode_check, true},
                      context_key_case{"shiftf10ontheeditgivesitsownmenu", Qt::Key_F10, Qt::ShiftModifier,
                                       res::destination_edit, false}),
    [](const ::testing::TestParamInfo<context_key_case>& info) { return info.param.label; });

class qtToolkitStartFocus : public qtToolkit, public ::testing::WithParamInterface<int> {};

TEST_P(qtToolkitStartFocus, theFirstTabStopHasTheFocusAndDrawsItsFocusFrameAtOnce) {
  probe_dialog d(GetParam());
  d.when_shown = [&](probe_dialog& p) {
    const res::dialog_template& t = res::find_dialog(GetParam());
    // The first tab stop in the order of the template, whatever its kind. Controls under id_static
    // are skipped because they cannot be looked up by id.
    auto first = std::find_if(t.controls.begin(), t.controls.end(), [](const res::control_template& c) {
      return (c.style & res::tab_stop) && c.id != res::id_static;
    });
    ASSERT_NE(first, t.controls.end());
    QWidget* widget = qt_toolkit::control(active(), first->id);
    ASSERT_NE(widget, nullptr);
    // The platform activates a shown window after the show returned.
    ASSERT_TRUE(QTest::qWaitForWindowActive(active()));
    EXPECT_TRUE(widget->hasFocus());
    // As the first key press would leave it: the window draws focus frames.
    EXPECT_TRUE(active()->testAttribute(Qt::WA_KeyboardFocusChange));
    // The style draws a default button's focus as its default look: nothing to tell apart there.
    if (first->kind != res::control_kind::default_push_button) {
      // The same widget is drawn with and without the focus. Nothing else changes between the two
      // pictures, so equal ones mean that no focus frame is drawn.
      QImage focused = widget->grab().toImage();
      widget->clearFocus();
      QImage unfocused = widget->grab().toImage();
      EXPECT_FALSE(focused == unfocused) << "no focus frame on control " << first->id;
    }
    p.end_dialog(res::id_ok);
  };
  d.do_modal();
}

INSTANTIATE_TEST_SUITE_P(, qtToolkitStartFocus,
                         ::testing::Values(res::about_dialog, res::main_dialog, res::directory_dialog, res::copy_dialog,
                                           res::buffer_dialog, res::time_dialog, res::registry_dialog),
                         template_name);

TEST_F(qtToolkit, theSystemMenuEntryOpensOnTheBackgroundAndSendsItsSystemCommand) {
  probe_dialog d(res::main_dialog);
  std::string entry = std::string(res::load_string(res::about_box_string));
  d.when_shown = [&](probe_dialog& p) {
    p.window()->append_system_menu(res::system_about_box, entry);
    auto* menu = active()->findChild<QMenu*>("systemmenu");
    ASSERT_NE(menu, nullptr);
    // The first entry brings its separator with it, which makes two actions.
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_TRUE(menu->actions()[0]->isSeparator());
    EXPECT_EQ(menu->actions()[1]->text().toStdString(), entry);

    // Not over a button; over the background it opens.
    QWidget* button = qt_toolkit::control(active(), res::copy_button);
    QContextMenuEvent on_button(QContextMenuEvent::Mouse, QPoint(2, 2), button->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(button, &on_button);
    EXPECT_FALSE(menu->isVisible());
    // Two pixels in from the lower right corner, where the window shows its background and no
    // control.
    QPoint blank(active()->width() - 2, active()->height() - 2);
    QContextMenuEvent on_background(QContextMenuEvent::Mouse, blank, active()->mapToGlobal(blank));
    // The menu is visible as soon as sendEvent returns, so opening it must not block until an
    // entry is chosen.
    QApplication::sendEvent(active(), &on_background);
    EXPECT_TRUE(menu->isVisible());
    menu->hide();
    menu->actions()[1]->trigger();
    p.end_dialog(res::id_ok);
  };
  d.do_modal();
  // 16 is res::system_about_box. Opening and hiding the menu sent nothing; the one command comes
  // from trigger.
  EXPECT_EQ(d.count("syscommand 16"), 1);
}

TEST_F(qtToolkit, thePictureControlShowsProgramPicture174) {
  probe_dialog d(res::about_dialog);
  bool shown = false;
  d.when_shown = [&](probe_dialog& p) {
    // The picture is found by its kind and not by an id: any label directly in the window that has
    // a pixmap counts.
    for (auto* label : active()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
      if (!label->pixmap().isNull()) shown = true;
    p.end_dialog(res::id_ok);
  };
  d.do_modal();
  EXPECT_TRUE(shown);
}

TEST_F(qtToolkit, theOpenFileDialogReturnsATypedNameThatNeedNotExistAsFullPathBytes) {
  // The same typed name is first accepted and then given up with Escape, so only the key decides
  // the result.
  for (bool accept : {true, false}) {
    // open_file_dialog blocks while its window is up, so the keys are queued before the call and
    // sent from its event loop.
    QTimer::singleShot(0, [&] {
      auto* picker = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(picker, nullptr);
      EXPECT_EQ(picker->directory().absolutePath().toStdString(), dir.path());
      // fileNameEdit is the name that Qt's own file dialog gives its input field. A native dialog
      // of the desktop has no such child, so the ASSERT also shows that Qt's own dialog is in use.
      auto* name = picker->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(name, nullptr);
      name->setText("missing.bin");
      // As the user presses Enter in the name field, or Escape.
      QTest::keyClick(name, accept ? Qt::Key_Return : Qt::Key_Escape);
    });
    std::optional<std::string> chosen = kit.open_file_dialog(dir.path());
    // The typed name is completed with the folder to a full path, although no such file exists.
    // Escape gives no value at all, which differs from an empty name.
    if (accept)
      EXPECT_EQ(chosen, dir.path() + "/missing.bin");
    else
      EXPECT_EQ(chosen, std::nullopt);
  }
}

}  // namespace
