// SPDX-License-Identifier: GPL-3.0-or-later
// A toolkit without windows. A test says what the user does when a dialog opens, then reads back
// what the controls hold and which message boxes appeared.
//
//   scripted_toolkit kit;
//   platform::use_toolkit use(kit);
//   kit.when_opened(res::main_dialog, [](scripted_dialog& d) { d.type(res::destination_edit, "x");
//   d.press(res::copy_button); }); dialog.do_modal(); EXPECT_EQ(kit.message_boxes.at(0).text, "...");
//
// Steps are taken in order, one per opening of a dialog with that template id. A dialog that opens
// with no step left is cancelled at once (as Escape would), and so is one still open when its step
// returns; both are recorded.
//
// Work the logic hands to a thread of its own reports back through post and finish_work; those
// functions run on the test's thread, in order, when it settles: by default as a dialog opens
// (after its first paint) and around every round of run_timers, each settling waiting until every
// piece of work handed out has finished, so that runs are exactly as if no other thread existed.
// A test that holds a worker still (at a gate) sets wait_for_work to false and calls settle itself.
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

class scripted_dialog;

struct recorded_message_box {
  std::string text;
  std::string caption;
  platform::message_icon icon;
};

class scripted_toolkit : public platform::toolkit {
 public:
  using step = std::function<void(scripted_dialog&)>;

  void when_opened(int dialog_id, step s);
  // What the open-file dialog returns at its next openings (nothing = cancelled).
  void next_open_file(std::optional<std::string> path) { open_files_.push_back(std::move(path)); }
  // What the next save-file dialog answers, and whether the file it names can then be written;
  // or that it is cancelled.
  void next_save_file(std::string path, bool writable = true) {
    save_files_.push_back({false, std::move(path), writable});
  }
  void next_save_cancelled() { save_files_.push_back({true, {}, true}); }

  int run_modal(CDialog& dialog) override;
  void messagebox(std::string_view text, platform::message_icon icon) override;
  std::optional<std::string> open_file_dialog(const std::string& start_directory) override;
  void begin_work() override;
  void post(std::function<void()> fn) override;
  void finish_work(std::function<void()> fn) override;

  // Runs what was posted, waiting until every piece of work handed out has finished.
  void settle();
  // Runs what was posted so far without waiting; false when nothing was there.
  bool run_posted();
  bool wait_for_work = true;
  std::optional<std::string> save_file_dialog(std::string_view suggested_name) override;
  void set_clipboard(std::string_view bytes) override { clipboard = std::string(bytes); }
  bool write_whole_file(const std::string& path, std::string_view bytes) override;

  std::vector<recorded_message_box> message_boxes;
  std::vector<int> opened_dialogs;                   // template ids, in the order they opened
  std::vector<int> results;                          // the result of each run, in the order they ended
  std::vector<int> unscripted_dialogs;               // opened with no step left, cancelled at once
  std::vector<int> left_open;                        // still open after their step, cancelled
  std::vector<std::string> open_file_starts;         // start directory of every open-file dialog
  std::vector<std::string> save_filenames;           // the name every save-file dialog proposed
  std::string clipboard;                             // what was last put on the clipboard
  std::map<std::string, std::string> written_files;  // what was written where, as files hold it
  // Called when a message box appears (after it is recorded), e.g. to look at the state then.
  std::function<void(const recorded_message_box&)> on_message_box;

 private:
  std::map<int, std::deque<step>> steps_;
  std::deque<std::optional<std::string>> open_files_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::function<void()>> posted_;
  int working_ = 0;  // work handed out whose finish_work has not come
  struct save_answer {
    bool cancelled;
    std::string path;
    bool writable;
  };
  std::deque<save_answer> save_files_;
  bool next_writable_ = true;
};

// The window of a scripted dialog: the controls' state plus what the user can do to them.
class scripted_dialog : public platform::dialog_window {
 public:
  scripted_dialog(CDialog& dialog, const res::dialog_template& t, scripted_toolkit* kit = nullptr);

  // --- what the user does ---
  // Clicks a push button, or chooses a menu item: sends its command.
  void press(int id);
  void choose_menu(int command_id) { press(command_id); }
  // Replaces the text of an edit as typing would, with one change notification.
  void type(int id, std::string_view text);
  // Ticks or unticks a check box.
  void tick(int id, bool ticked);
  // Enter: the command of the focused push button, else of the default button, else id_ok.
  void enter();
  // Escape and the close button: id_cancel.
  void escape();
  void close_button() { escape(); }
  void system_command(int id);
  void select_row(int id, int row);
  void focus(int id) { set_focus(id); }
  // On a list box kept as a report (style keeps_report): Ctrl+A then Ctrl+C, and its context
  // menu's two entries. On any other list box they do nothing, as there.
  void copy_all_lines(int id);
  void save_lines(int id);
  // Tree: expand or collapse an item (sends item_expanded), select one.
  void expand(int id, platform::tree_item item);
  void collapse(int id, platform::tree_item item);
  void select_tree_item(int id, platform::tree_item item);
  // Delivers timer events, one round over the running timers at a time, until the dialog ends,
  // no timer runs, or max_rounds rounds were delivered. Returns the rounds delivered.
  int run_timers(int max_rounds = 1000000);
  // Sends one more paint event.
  void repaint();

  // --- what the test reads ---
  bool ended() const { return ended_; }
  int result() const { return result_; }
  std::vector<std::string> rows(int id) const;
  int progress(int id) const;
  int progress_low(int id) const;
  int progress_high(int id) const;
  int focused_control() const { return focus_; }
  bool text_selected(int id) const;
  std::vector<int> running_timers() const;
  int timer_period(int timer_id) const;
  std::vector<std::pair<int, std::string>> system_menu() const { return system_menu_; }
  int icon() const { return icon_; }
  bool has_control(int id) const { return controls_.count(id) != 0; }
  // Children of a tree item (no_tree_item: the top level), in order.
  std::vector<platform::tree_item> tree_children(int id, platform::tree_item item) const;
  // The child of parent with this text, or no_tree_item.
  platform::tree_item find_tree_child(int id, platform::tree_item parent, std::string_view text) const;
  bool tree_item_has_icon(int id, platform::tree_item item) const;
  platform::icon_ref tree_item_icon(int id, platform::tree_item item) const;
  CDialog& dialog() { return dialog_; }

  // --- dialog_window ---
  std::string gettext(int id) const override;
  void set_text(int id, std::string_view text) override;
  int get_check(int id) const override;
  void set_check(int id, int state) override;
  void set_focus(int id) override;
  void select_all(int id) override;
  int list_add(int id, std::string_view row) override;
  int list_count(int id) const override;
  int list_selection(int id) const override;
  void list_select(int id, int row) override;
  std::string list_text(int id, int row) const override;
  void list_delete(int id, int row) override;
  void list_clear(int id) override;
  void progress_range(int id, int low, int high) override;
  void progress_position(int id, int position) override;
  platform::tree_item tree_insert(int id, platform::tree_item parent, std::string_view text,
                                  const platform::icon_ref* icon) override;
  void tree_delete(int id, platform::tree_item item) override;
  platform::tree_item tree_child(int id, platform::tree_item item) const override;
  platform::tree_item tree_next_sibling(int id, platform::tree_item item) const override;
  platform::tree_item tree_parent(int id, platform::tree_item item) const override;
  platform::tree_item tree_selection(int id) const override;
  std::string tree_text(int id, platform::tree_item item) const override;
  void set_timer(int timer_id, int period_ms) override;
  void kill_timer(int timer_id) override;
  void end_dialog(int result) override;
  void append_system_menu(int command_id, std::string_view text) override;
  void set_icon(int image_id) override;

 private:
  struct tree_node {
    std::string text;
    bool has_icon = false;
    platform::icon_ref icon;
    platform::tree_item parent = platform::no_tree_item;
    std::vector<platform::tree_item> children;
  };
  struct control {
    res::control_kind kind = res::control_kind::static_text;
    unsigned style = 0;
    std::string text;
    int check = 0;
    bool selected = false;  // edit: whole text selected
    std::vector<std::string> rows;
    int selection = -1;
    int low = 0, high = 100, position = 0;
    std::map<platform::tree_item, tree_node> nodes;
    std::vector<platform::tree_item> top_level;
    platform::tree_item tree_selected = platform::no_tree_item;
  };
  control* find(int id);
  const control* find(int id) const;
  void send(message m);
  void erase_tree(control& c, platform::tree_item item);
  int default_button() const;

  void settle();

  CDialog& dialog_;
  scripted_toolkit* kit_;
  std::map<int, control> controls_;
  std::vector<int> order_;
  std::map<int, int> timers_;
  std::vector<std::pair<int, std::string>> system_menu_;
  int focus_ = 0;
  int icon_ = 0;
  bool ended_ = false;
  int result_ = 0;
  platform::tree_item next_item_ = 1;
};
