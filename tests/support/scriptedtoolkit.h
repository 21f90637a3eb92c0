// SPDX-License-Identifier: GPL-3.0-or-later
// A toolkit without windows. A test says what the user does when a dialog opens, then reads back
// what the controls hold and which message boxes appeared.
//
//   scriptedtoolkit kit;
//   platform::usetoolkit use(kit);
//   kit.whenopened(res::maindialog, [](scripteddialog& d) { d.type(res::destinationedit, "x");
//   d.press(res::copybutton); }); dialog.domodal(); EXPECT_EQ(kit.messageboxes.at(0).text, "...");
//
// Steps are taken in order, one per opening of a dialog with that template id. A dialog that opens
// with no step left is cancelled at once (as Escape would), and so is one still open when its step
// returns; both are recorded.
//
// Work the logic hands to a thread of its own reports back through post and finishwork; those
// functions run on the test's thread, in order, when it settles: by default as a dialog opens
// (after its first paint) and around every round of runtimers, each settling waiting until every
// piece of work handed out has finished, so that runs are exactly as if no other thread existed.
// A test that holds a worker still (at a gate) sets waitforwork to false and calls settle itself.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dialogtemplates.h"
#include "platform/toolkit/cdialog.h"
#include "platform/toolkit/toolkit.h"

class scripteddialog;

struct recordedmessagebox {
  std::string text;
  std::string caption;
  platform::messageicon icon;
};

class scriptedtoolkit : public platform::toolkit {
 public:
  using step = std::function<void(scripteddialog&)>;

  void whenopened(int dialogid, step s);
  // What the open-file dialog returns at its next openings (nothing = cancelled).
  void nextopenfile(std::optional<std::string> path) { openfiles_.push_back(std::move(path)); }
  // What the next save-file dialog answers, and whether the file it names can then be written;
  // or that it is cancelled.
  void nextsavefile(std::string path, bool writable = true) {
    savefiles_.push_back({false, std::move(path), writable});
  }
  void nextsavecancelled() { savefiles_.push_back({true, {}, true}); }

  int runmodal(CDialog& dialog) override;
  void messagebox(std::string_view text, platform::messageicon icon) override;
  std::optional<std::string> openfiledialog(const std::string& startdirectory) override;
  void beginwork() override;
  void post(std::function<void()> fn) override;
  void finishwork(std::function<void()> fn) override;

  // Runs what was posted, waiting until every piece of work handed out has finished.
  void settle();
  // Runs what was posted so far without waiting; false when nothing was there.
  bool runposted();
  bool waitforwork = true;
  std::optional<std::string> savefiledialog(std::string_view suggestedname) override;
  void setclipboard(std::string_view bytes) override { clipboard = std::string(bytes); }
  bool writewholefile(const std::string& path, std::string_view bytes) override;

  std::vector<recordedmessagebox> messageboxes;
  std::vector<int> openeddialogs;                   // template ids, in the order they opened
  std::vector<int> results;                         // the result of each run, in the order they ended
  std::vector<int> unscripteddialogs;               // opened with no step left, cancelled at once
  std::vector<int> leftopen;                        // still open after their step, cancelled
  std::vector<std::string> openfilestarts;          // start directory of every open-file dialog
  std::vector<std::string> savefilenames;           // the name every save-file dialog proposed
  std::string clipboard;                            // what was last put on the clipboard
  std::map<std::string, std::string> writtenfiles;  // what was written where, as files hold it
  // Called when a message box appears (after it is recorded), e.g. to look at the state then.
  std::function<void(const recordedmessagebox&)> onmessagebox;

 private:
  std::map<int, std::deque<step>> steps_;
  std::deque<std::optional<std::string>> openfiles_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::function<void()>> posted_;
  int working_ = 0;  // work handed out whose finishwork has not come
  struct saveanswer {
    bool cancelled;
    std::string path;
    bool writable;
  };
  std::deque<saveanswer> savefiles_;
  bool nextwritable_ = true;
};

// The window of a scripted dialog: the controls' state plus what the user can do to them.
class scripteddialog : public platform::dialogwindow {
 public:
  scripteddialog(CDialog& dialog, const res::dialogtemplate& t, scriptedtoolkit* kit = nullptr);

  // --- what the user does ---
  // Clicks a push button, or chooses a menu item: sends its command.
  void press(int id);
  void choosemenu(int commandid) { press(commandid); }
  // Replaces the text of an edit as typing would, with one change notification.
  void type(int id, std::string_view text);
  // Ticks or unticks a check box.
  void tick(int id, bool ticked);
  // Enter: the command of the focused push button, else of the default button, else idok.
  void enter();
  // Escape and the close button: idcancel.
  void escape();
  void closebutton() { escape(); }
  void systemcommand(int id);
  void selectrow(int id, int row);
  void focus(int id) { setfocus(id); }
  // On a list box kept as a report (style keepsreport): Ctrl+A then Ctrl+C, and its context
  // menu's two entries. On any other list box they do nothing, as there.
  void copyalllines(int id);
  void savelines(int id);
  // Tree: expand or collapse an item (sends itemexpanded), select one.
  void expand(int id, platform::treeitem item);
  void collapse(int id, platform::treeitem item);
  void selecttreeitem(int id, platform::treeitem item);
  // Delivers timer events, one round over the running timers at a time, until the dialog ends,
  // no timer runs, or maxrounds rounds were delivered. Returns the rounds delivered.
  int runtimers(int maxrounds = 1000000);
  // Sends one more paint event.
  void repaint();

  // --- what the test reads ---
  bool ended() const { return ended_; }
  int result() const { return result_; }
  std::vector<std::string> rows(int id) const;
  int progress(int id) const;
  int progresslow(int id) const;
  int progresshigh(int id) const;
  int focusedcontrol() const { return focus_; }
  bool textselected(int id) const;
  std::vector<int> runningtimers() const;
  int timerperiod(int timerid) const;
  std::vector<std::pair<int, std::string>> systemmenu() const { return systemmenu_; }
  int icon() const { return icon_; }
  bool hascontrol(int id) const { return controls_.count(id) != 0; }
  // Children of a tree item (notreeitem: the top level), in order.
  std::vector<platform::treeitem> treechildren(int id, platform::treeitem item) const;
  // The child of parent with this text, or notreeitem.
  platform::treeitem findtreechild(int id, platform::treeitem parent, std::string_view text) const;
  bool treeitemhasicon(int id, platform::treeitem item) const;
  platform::iconref treeitemicon(int id, platform::treeitem item) const;
  CDialog& dialog() { return dialog_; }

  // --- dialogwindow ---
  std::string gettext(int id) const override;
  void settext(int id, std::string_view text) override;
  int getcheck(int id) const override;
  void setcheck(int id, int state) override;
  void setfocus(int id) override;
  void selectall(int id) override;
  int listadd(int id, std::string_view row) override;
  int listcount(int id) const override;
  int listselection(int id) const override;
  void listselect(int id, int row) override;
  std::string listtext(int id, int row) const override;
  void listdelete(int id, int row) override;
  void listclear(int id) override;
  void progressrange(int id, int low, int high) override;
  void progressposition(int id, int position) override;
  platform::treeitem treeinsert(int id, platform::treeitem parent, std::string_view text,
                                const platform::iconref* icon) override;
  void treedelete(int id, platform::treeitem item) override;
  platform::treeitem treechild(int id, platform::treeitem item) const override;
  platform::treeitem treenextsibling(int id, platform::treeitem item) const override;
  platform::treeitem treeparent(int id, platform::treeitem item) const override;
  platform::treeitem treeselection(int id) const override;
  std::string treetext(int id, platform::treeitem item) const override;
  void settimer(int timerid, int periodms) override;
  void killtimer(int timerid) override;
  void enddialog(int result) override;
  void appendsystemmenu(int commandid, std::string_view text) override;
  void seticon(int imageid) override;

 private:
  struct treenode {
    std::string text;
    bool hasicon = false;
    platform::iconref icon;
    platform::treeitem parent = platform::notreeitem;
    std::vector<platform::treeitem> children;
  };
  struct control {
    res::controlkind kind = res::controlkind::statictext;
    unsigned style = 0;
    std::string text;
    int check = 0;
    bool selected = false;  // edit: whole text selected
    std::vector<std::string> rows;
    int selection = -1;
    int low = 0, high = 100, position = 0;
    std::map<platform::treeitem, treenode> nodes;
    std::vector<platform::treeitem> toplevel;
    platform::treeitem treeselected = platform::notreeitem;
  };
  control* find(int id);
  const control* find(int id) const;
  void send(message m);
  void erasetree(control& c, platform::treeitem item);
  int defaultbutton() const;

  void settle();

  CDialog& dialog_;
  scriptedtoolkit* kit_;
  std::map<int, control> controls_;
  std::vector<int> order_;
  std::map<int, int> timers_;
  std::vector<std::pair<int, std::string>> systemmenu_;
  int focus_ = 0;
  int icon_ = 0;
  bool ended_ = false;
  int result_ = 0;
  platform::treeitem nextitem_ = 1;
};
