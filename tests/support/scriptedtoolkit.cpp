// SPDX-License-Identifier: GPL-3.0-or-later
#include "scriptedtoolkit.h"

#include <algorithm>

#include "platform/toolkit/listreport.h"
#include "resourceids.h"

// Runs dialogs without a screen, so that a test plays the user. run_modal takes a dialog through
// create, init, show and paint, then hands its window to the next step queued here for that
// template id, and ends it if the step leaves it open. The window keeps its controls as plain data
// that dialog code and test both read and change, and turns the test's acts into messages. Results
// from other threads queue under a mutex and run on the thread that calls run_posted or settle.
// Steps and file answers must be queued before the code under test asks for them.
void scripted_toolkit::when_opened(int dialog_id, step s) { steps_[dialog_id].push_back(std::move(s)); }

// Calls nest when a step or a handler opens another dialog: opened_dialogs is filled on opening,
// results on closing. If A opens B, the first reads A, B and the second holds B's result before
// A's.
int scripted_toolkit::run_modal(CDialog& dialog) {
  const res::dialog_template& t = res::find_dialog(dialog.template_id());
  opened_dialogs.push_back(t.id);
  scripted_dialog window(dialog, t, this);
  dialog.attach(&window);
  message create{message_kind::create};
  dialog.dispatch(create);
  // A refused creation ends here: no init, no destroy message, and the step queued for this
  // template stays for its next opening.
  if (create.result == -1) {
    dialog.detach();
    results.push_back(-1);
    return -1;
  }
  // The dialog may end itself in here. Show, paint and the step are then skipped, but destroy is
  // still sent below.
  dialog.on_init_dialog();
  if (!window.ended()) {
    message show{message_kind::show};
    dialog.dispatch(show);
  }
  if (!window.ended()) window.repaint();
  // Work started while opening is finished first, so the step sees its outcome. The functions run
  // here can end the dialog, hence the new test of ended() after it.
  if (wait_for_work) settle();
  if (!window.ended()) {
    auto& queue = steps_[t.id];
    if (queue.empty()) {
      unscripted_dialogs.push_back(t.id);
      window.escape();
    } else {
      // Taken off the queue before it runs: a dialog of the same template opened from within this
      // step must get the next step, not this one again.
      step s = std::move(queue.front());
      queue.pop_front();
      s(window);
      if (!window.ended()) {
        left_open.push_back(t.id);
        window.escape();
      }
      // A dialog that refuses cancel stays open; end it so the test cannot hang.
      if (!window.ended()) window.end_dialog(res::id_cancel);
    }
  }
  // Dispatched directly, since send() drops messages once the window has ended, and before detach,
  // so that the handler still has its window.
  message destroy{message_kind::destroy};
  dialog.dispatch(destroy);
  dialog.detach();
  results.push_back(window.result());
  return window.result();
}

// Returns at once, as if the user had dismissed the box. The box is recorded before the hook runs,
// so the hook already finds it in message_boxes.
void scripted_toolkit::messagebox(std::string_view text, platform::message_icon icon) {
  message_boxes.push_back({std::string(text), platform::app_title(), icon});
  if (on_message_box) on_message_box(message_boxes.back());
}

// With no answer queued the user is taken to have cancelled; the start directory is recorded
// either way.
std::optional<std::string> scripted_toolkit::open_file_dialog(const std::string& start_directory) {
  open_file_starts.push_back(start_directory);
  if (open_files_.empty()) return std::nullopt;
  auto path = std::move(open_files_.front());
  open_files_.pop_front();
  return path;
}

// Call it before the work is handed to its thread, and match it with one finish_work: settle()
// waits without a time limit for the count to return to 0.
void scripted_toolkit::begin_work() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++working_;
}

void scripted_toolkit::post(std::function<void()> fn) {
  std::lock_guard<std::mutex> lock(mutex_);
  posted_.push_back(std::move(fn));
  arrived_.notify_all();
}

// The result is queued and the count lowered under one lock. Were the count lowered first on its
// own, settle() could see 0 with an empty queue and return before the result arrived.
void scripted_toolkit::finish_work(std::function<void()> fn) {
  std::lock_guard<std::mutex> lock(mutex_);
  posted_.push_back(std::move(fn));
  --working_;
  arrived_.notify_all();
}

// Runs the queue oldest first, including what the functions themselves post meanwhile. The lock is
// released before each call because a function that posts takes the same mutex. Returns whether
// anything ran.
bool scripted_toolkit::run_posted() {
  bool any = false;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (posted_.empty()) return any;
      fn = std::move(posted_.front());
      posted_.pop_front();
    }
    any = true;
    fn();
  }
}

void scripted_toolkit::settle() {
  for (;;) {
    run_posted();
    std::unique_lock<std::mutex> lock(mutex_);
    // Both are tested under the lock, so a function posted after run_posted() last looked is not
    // missed. With one job working and nothing queued it sleeps until a post or the end of the
    // job, then goes round again to run what came.
    if (working_ == 0 && posted_.empty()) return;
    arrived_.wait(lock, [this] { return !posted_.empty() || working_ == 0; });
  }
}

// One queued answer settles both the path given here and whether the write that follows succeeds.
// With the queue empty, the writable state of the answer before stays in force.
std::optional<std::string> scripted_toolkit::save_file_dialog(std::string_view suggested_name) {
  save_filenames.emplace_back(suggested_name);
  if (save_files_.empty()) return std::nullopt;
  save_answer answer = std::move(save_files_.front());
  save_files_.pop_front();
  next_writable_ = answer.writable;
  if (answer.cancelled) return std::nullopt;
  return answer.path;
}

// Nothing reaches the disk: the bytes are kept by path, a later write replacing an earlier one. A
// refused write leaves the earlier bytes as they were.
bool scripted_toolkit::write_whole_file(const std::string& path, std::string_view bytes) {
  if (!next_writable_) return false;
  written_files[path] = std::string(bytes);
  return true;
}

// Controls are keyed by id, so those with the shared static id are left out and cannot be found
// later. order_ keeps the template's order, which default_button() relies on.
scripted_dialog::scripted_dialog(CDialog& dialog, const res::dialog_template& t, scripted_toolkit* kit)
    : dialog_(dialog), kit_(kit) {
  for (const auto& c : t.controls) {
    if (c.id == res::id_static) continue;
    control ctl;
    ctl.kind = c.kind;
    ctl.style = c.style;
    ctl.text = std::string(c.text);
    controls_.emplace(c.id, std::move(ctl));
    order_.push_back(c.id);
  }
  // The first tab stop takes the focus, as a dialog does when it opens.
  for (const auto& c : t.controls)
    if (c.id != res::id_static && (c.style & res::tab_stop)) {
      focus_ = c.id;
      break;
    }
}

// Null for an id the dialog does not have; the callers turn that into a no-op or a neutral value
// such as 0, -1 or an empty string.
scripted_dialog::control* scripted_dialog::find(int id) {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : &it->second;
}
const scripted_dialog::control* scripted_dialog::find(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : &it->second;
}

// After the end messages are dropped, so a step may go on acting on a dialog that its last press
// closed.
void scripted_dialog::send(message m) {
  if (ended_) return;
  dialog_.dispatch(m);
}

// The command goes out even for an id without a control; only the focus needs one.
void scripted_dialog::press(int id) {
  focus_ = find(id) ? id : focus_;
  send({message_kind::command, id});
}

// Replaces the whole text instead of adding to it. The text is stored before the notification, so
// a handler that reads the control gets the new one.
void scripted_dialog::type(int id, std::string_view text) {
  if (auto* c = find(id)) {
    c->text = std::string(text);
    c->selected = false;
    focus_ = id;
    send({message_kind::notify, id, notify_code::edit_change});
  }
}

// Sends no message: the dialog learns of the change when it next reads the check state.
void scripted_dialog::tick(int id, bool ticked) {
  if (auto* c = find(id)) c->check = ticked ? 1 : 0;
}

int scripted_dialog::default_button() const {
  for (int id : order_)
    if (controls_.at(id).kind == res::control_kind::default_push_button) return id;
  return 0;
}

// A focused button wins over the default one. With the focus in an edit, the first default button
// in template order is pressed, and without one id_ok is sent.
void scripted_dialog::enter() {
  const control* f = find(focus_);
  if (f && (f->kind == res::control_kind::push_button || f->kind == res::control_kind::default_push_button))
    send({message_kind::command, focus_});
  else if (int d = default_button())
    send({message_kind::command, d});
  else
    send({message_kind::command, res::id_ok});
}

// Only a request: the dialog's handler decides whether to end, so check ended() afterwards.
void scripted_dialog::escape() { send({message_kind::command, res::id_cancel}); }

void scripted_dialog::system_command(int id) { send({message_kind::sys_command, id}); }

void scripted_dialog::select_row(int id, int row) { list_select(id, row); }

// Does nothing unless the control is a list box whose style has keeps_report; save_lines keeps the
// same rule.
void scripted_dialog::copy_all_lines(int id) {
  const control* c = find(id);
  if (c != nullptr && c->kind == res::control_kind::listbox && (c->style & res::keeps_report))
    platform::copy_list_lines(*this, id);
}

void scripted_dialog::save_lines(int id) {
  const control* c = find(id);
  if (c != nullptr && c->kind == res::control_kind::listbox && (c->style & res::keeps_report))
    platform::save_list_lines(*this, id);
}

// Only notifies: no expanded state is kept here, so new children appear only if the handler
// inserts them.
void scripted_dialog::expand(int id, platform::tree_item item) {
  message m{message_kind::notify, id, notify_code::item_expanded, item, tvis_expanded};
  send(m);
}

void scripted_dialog::collapse(int id, platform::tree_item item) {
  message m{message_kind::notify, id, notify_code::item_expanded, item, 0};
  send(m);
}

// The item is not looked up and the dialog is not notified; it finds the selection when it asks
// for it.
void scripted_dialog::select_tree_item(int id, platform::tree_item item) {
  if (auto* c = find(id)) c->tree_selected = item;
}

void scripted_dialog::settle() {
  if (kit_ && kit_->wait_for_work) kit_->settle();
}

// Fires each running timer once a round without waiting out its period, and returns the rounds
// made. max_rounds bounds a timer that is never killed.
int scripted_dialog::run_timers(int max_rounds) {
  int rounds = 0;
  settle();
  while (!ended_ && !timers_.empty() && rounds < max_rounds) {
    // The ids are copied because a handler may set or kill timers, changing the map under the
    // loop. If timer 1's handler kills timer 2, the count() test skips 2 in this same round; a
    // timer started now first fires in the next.
    std::vector<int> ids;
    for (auto& [tid, period] : timers_) ids.push_back(tid);
    for (int tid : ids)
      if (!ended_ && timers_.count(tid)) send({message_kind::timer, tid});
    settle();
    ++rounds;
  }
  return rounds;
}

void scripted_dialog::repaint() { send({message_kind::paint}); }

std::vector<std::string> scripted_dialog::rows(int id) const {
  const control* c = find(id);
  return c ? c->rows : std::vector<std::string>{};
}
int scripted_dialog::progress(int id) const {
  const control* c = find(id);
  return c ? c->position : 0;
}
int scripted_dialog::progress_low(int id) const {
  const control* c = find(id);
  return c ? c->low : 0;
}
int scripted_dialog::progress_high(int id) const {
  const control* c = find(id);
  return c ? c->high : 0;
}
bool scripted_dialog::text_selected(int id) const {
  const control* c = find(id);
  return c && c->selected;
}
std::vector<int> scripted_dialog::running_timers() const {
  std::vector<int> ids;
  for (auto& [tid, period] : timers_) ids.push_back(tid);
  return ids;
}
int scripted_dialog::timer_period(int timer_id) const {
  auto it = timers_.find(timer_id);
  return it == timers_.end() ? 0 : it->second;
}

// no_tree_item stands for the root and gives the top-level items. The list is a copy, so a caller
// may delete items while going through it.
std::vector<platform::tree_item> scripted_dialog::tree_children(int id, platform::tree_item item) const {
  const control* c = find(id);
  if (!c) return {};
  if (item == platform::no_tree_item) return c->top_level;
  auto it = c->nodes.find(item);
  return it == c->nodes.end() ? std::vector<platform::tree_item>{} : it->second.children;
}

platform::tree_item scripted_dialog::find_tree_child(int id, platform::tree_item parent, std::string_view text) const {
  for (auto child : tree_children(id, parent))
    if (tree_text(id, child) == text) return child;
  return platform::no_tree_item;
}

// Tells an item without an icon from one whose icon equals the default icon_ref, which
// tree_item_icon() alone cannot.
bool scripted_dialog::tree_item_has_icon(int id, platform::tree_item item) const {
  const control* c = find(id);
  if (!c) return false;
  auto it = c->nodes.find(item);
  return it != c->nodes.end() && it->second.has_icon;
}

platform::icon_ref scripted_dialog::tree_item_icon(int id, platform::tree_item item) const {
  const control* c = find(id);
  if (!c) return {};
  auto it = c->nodes.find(item);
  return it == c->nodes.end() ? platform::icon_ref{} : it->second.icon;
}

std::string scripted_dialog::gettext(int id) const {
  const control* c = find(id);
  return c ? c->text : std::string();
}

// A handler of edit_change that sets an edit's text gets another notification nested in the first,
// so it must stop by itself.
void scripted_dialog::set_text(int id, std::string_view text) {
  if (auto* c = find(id)) {
    c->text = std::string(text);
    // Setting an edit's text notifies its dialog like typing does.
    if (c->kind == res::control_kind::edit) send({message_kind::notify, id, notify_code::edit_change});
  }
}

int scripted_dialog::get_check(int id) const {
  const control* c = find(id);
  return c ? c->check : 0;
}
void scripted_dialog::set_check(int id, int state) {
  if (auto* c = find(id)) c->check = state;
}
void scripted_dialog::set_focus(int id) {
  if (find(id)) focus_ = id;
}
void scripted_dialog::select_all(int id) {
  if (auto* c = find(id)) c->selected = true;
}

int scripted_dialog::list_add(int id, std::string_view row) {
  control* c = find(id);
  if (!c) return -1;
  c->rows.emplace_back(row);
  return static_cast<int>(c->rows.size()) - 1;
}
int scripted_dialog::list_count(int id) const {
  const control* c = find(id);
  return c ? static_cast<int>(c->rows.size()) : 0;
}
int scripted_dialog::list_selection(int id) const {
  const control* c = find(id);
  return c ? c->selection : -1;
}
// A row out of range clears the selection: with 3 rows, 2 selects the last and 3 gives -1.
void scripted_dialog::list_select(int id, int row) {
  if (auto* c = find(id)) c->selection = row >= 0 && row < static_cast<int>(c->rows.size()) ? row : -1;
}
std::string scripted_dialog::list_text(int id, int row) const {
  const control* c = find(id);
  if (!c || row < 0 || row >= static_cast<int>(c->rows.size())) return {};
  return c->rows[row];
}
void scripted_dialog::list_delete(int id, int row) {
  control* c = find(id);
  if (!c || row < 0 || row >= static_cast<int>(c->rows.size())) return;
  c->rows.erase(c->rows.begin() + row);
  c->selection = -1;  // a list box loses its selection when its selected row is deleted
}
void scripted_dialog::list_clear(int id) {
  if (auto* c = find(id)) {
    c->rows.clear();
    c->selection = -1;
  }
}

void scripted_dialog::progress_range(int id, int low, int high) {
  if (auto* c = find(id)) {
    c->low = low;
    c->high = high;
  }
}
void scripted_dialog::progress_position(int id, int position) {
  if (auto* c = find(id)) c->position = position;
}

// An unknown parent is refused before a handle is taken. Handles count up across all trees of the
// dialog and are not reused, so one kept from a deleted item finds nothing.
platform::tree_item scripted_dialog::tree_insert(int id, platform::tree_item parent, std::string_view text,
                                                 const platform::icon_ref* icon) {
  control* c = find(id);
  if (!c) return platform::no_tree_item;
  if (parent != platform::no_tree_item && !c->nodes.count(parent)) return platform::no_tree_item;
  platform::tree_item item = next_item_++;
  tree_node node;
  node.text = std::string(text);
  node.parent = parent;
  if (icon) {
    node.has_icon = true;
    node.icon = *icon;
  }
  c->nodes.emplace(item, std::move(node));
  if (parent == platform::no_tree_item)
    c->top_level.push_back(item);
  else
    c->nodes[parent].children.push_back(item);
  return item;
}

// Erases the item and everything below it, children first, clearing the selection if it lay in
// there. It leaves the parent's list of children alone; tree_delete() mends that.
void scripted_dialog::erase_tree(control& c, platform::tree_item item) {
  auto it = c.nodes.find(item);
  if (it == c.nodes.end()) return;
  auto children = it->second.children;
  for (auto child : children) erase_tree(c, child);
  if (c.tree_selected == item) c.tree_selected = platform::no_tree_item;
  c.nodes.erase(item);
}

void scripted_dialog::tree_delete(int id, platform::tree_item item) {
  control* c = find(id);
  if (!c) return;
  if (item == platform::no_tree_item) {
    c->nodes.clear();
    c->top_level.clear();
    c->tree_selected = platform::no_tree_item;
    return;
  }
  auto it = c->nodes.find(item);
  if (it == c->nodes.end()) return;
  // Read before erase_tree() destroys the node. Only this item has to leave a sibling list, as the
  // lists below it went with their nodes.
  platform::tree_item parent = it->second.parent;
  erase_tree(*c, item);
  auto& siblings = parent == platform::no_tree_item ? c->top_level : c->nodes[parent].children;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), item), siblings.end());
}

platform::tree_item scripted_dialog::tree_child(int id, platform::tree_item item) const {
  auto children = tree_children(id, item);
  return children.empty() ? platform::no_tree_item : children.front();
}

// For siblings 4, 7, 9 the one after 7 is 9, and after 9 comes no_tree_item, as for an unknown
// item.
platform::tree_item scripted_dialog::tree_next_sibling(int id, platform::tree_item item) const {
  const control* c = find(id);
  if (!c) return platform::no_tree_item;
  auto it = c->nodes.find(item);
  if (it == c->nodes.end()) return platform::no_tree_item;
  auto siblings = tree_children(id, it->second.parent);
  auto pos = std::find(siblings.begin(), siblings.end(), item);
  return pos == siblings.end() || pos + 1 == siblings.end() ? platform::no_tree_item : *(pos + 1);
}

// A top-level item and an unknown one both give no_tree_item.
platform::tree_item scripted_dialog::tree_parent(int id, platform::tree_item item) const {
  const control* c = find(id);
  if (!c) return platform::no_tree_item;
  auto it = c->nodes.find(item);
  return it == c->nodes.end() ? platform::no_tree_item : it->second.parent;
}

platform::tree_item scripted_dialog::tree_selection(int id) const {
  const control* c = find(id);
  return c ? c->tree_selected : platform::no_tree_item;
}

std::string scripted_dialog::tree_text(int id, platform::tree_item item) const {
  const control* c = find(id);
  if (!c) return {};
  auto it = c->nodes.find(item);
  return it == c->nodes.end() ? std::string() : it->second.text;
}

// No clock runs: the period is only recorded, and setting the same id again replaces it.
void scripted_dialog::set_timer(int timer_id, int period_ms) { timers_[timer_id] = period_ms; }
void scripted_dialog::kill_timer(int timer_id) { timers_.erase(timer_id); }

// The first result stands: ending with 1 and then with 2 leaves 1. The controls stay readable, so
// a step can still inspect them after the end.
void scripted_dialog::end_dialog(int result) {
  if (ended_) return;
  ended_ = true;
  result_ = result;
  timers_.clear();  // timers end with the window
}

void scripted_dialog::append_system_menu(int command_id, std::string_view text) {
  system_menu_.emplace_back(command_id, std::string(text));
}

void scripted_dialog::set_icon(int image_id) { icon_ = image_id; }
