// SPDX-License-Identifier: GPL-3.0-or-later
#include "scriptedtoolkit.h"

#include <algorithm>

#include "platform/toolkit/listreport.h"
#include "resourceids.h"

void scriptedtoolkit::whenopened(int dialogid, step s) { steps_[dialogid].push_back(std::move(s)); }

int scriptedtoolkit::runmodal(CDialog& dialog) {
  const res::dialogtemplate& t = res::finddialog(dialog.templateid());
  openeddialogs.push_back(t.id);
  scripteddialog window(dialog, t, this);
  dialog.attach(&window);
  message create{messagekind::create};
  dialog.dispatch(create);
  if (create.result == -1) {
    dialog.detach();
    results.push_back(-1);
    return -1;
  }
  dialog.oninitdialog();
  if (!window.ended()) {
    message show{messagekind::show};
    dialog.dispatch(show);
  }
  if (!window.ended()) window.repaint();
  if (waitforwork) settle();
  if (!window.ended()) {
    auto& queue = steps_[t.id];
    if (queue.empty()) {
      unscripteddialogs.push_back(t.id);
      window.escape();
    } else {
      step s = std::move(queue.front());
      queue.pop_front();
      s(window);
      if (!window.ended()) {
        leftopen.push_back(t.id);
        window.escape();
      }
      // A dialog that refuses cancel stays open; end it so the test cannot hang.
      if (!window.ended()) window.enddialog(res::idcancel);
    }
  }
  message destroy{messagekind::destroy};
  dialog.dispatch(destroy);
  dialog.detach();
  results.push_back(window.result());
  return window.result();
}

void scriptedtoolkit::messagebox(std::string_view text, platform::messageicon icon) {
  messageboxes.push_back({std::string(text), platform::apptitle(), icon});
  if (onmessagebox) onmessagebox(messageboxes.back());
}

std::optional<std::string> scriptedtoolkit::openfiledialog(const std::string& startdirectory) {
  openfilestarts.push_back(startdirectory);
  if (openfiles_.empty()) return std::nullopt;
  auto path = std::move(openfiles_.front());
  openfiles_.pop_front();
  return path;
}

void scriptedtoolkit::beginwork() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++working_;
}

void scriptedtoolkit::post(std::function<void()> fn) {
  std::lock_guard<std::mutex> lock(mutex_);
  posted_.push_back(std::move(fn));
  arrived_.notify_all();
}

void scriptedtoolkit::finishwork(std::function<void()> fn) {
  std::lock_guard<std::mutex> lock(mutex_);
  posted_.push_back(std::move(fn));
  --working_;
  arrived_.notify_all();
}

bool scriptedtoolkit::runposted() {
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

void scriptedtoolkit::settle() {
  for (;;) {
    runposted();
    std::unique_lock<std::mutex> lock(mutex_);
    if (working_ == 0 && posted_.empty()) return;
    arrived_.wait(lock, [this] { return !posted_.empty() || working_ == 0; });
  }
}

std::optional<std::string> scriptedtoolkit::savefiledialog(std::string_view suggestedname) {
  savefilenames.emplace_back(suggestedname);
  if (savefiles_.empty()) return std::nullopt;
  saveanswer answer = std::move(savefiles_.front());
  savefiles_.pop_front();
  nextwritable_ = answer.writable;
  if (answer.cancelled) return std::nullopt;
  return answer.path;
}

bool scriptedtoolkit::writewholefile(const std::string& path, std::string_view bytes) {
  if (!nextwritable_) return false;
  writtenfiles[path] = std::string(bytes);
  return true;
}

scripteddialog::scripteddialog(CDialog& dialog, const res::dialogtemplate& t, scriptedtoolkit* kit)
    : dialog_(dialog), kit_(kit) {
  for (const auto& c : t.controls) {
    if (c.id == res::idstatic) continue;
    control ctl;
    ctl.kind = c.kind;
    ctl.style = c.style;
    ctl.text = std::string(c.text);
    controls_.emplace(c.id, std::move(ctl));
    order_.push_back(c.id);
  }
  // The first tab stop takes the focus, as a dialog does when it opens.
  for (const auto& c : t.controls)
    if (c.id != res::idstatic && (c.style & res::tabstop)) {
      focus_ = c.id;
      break;
    }
}

scripteddialog::control* scripteddialog::find(int id) {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : &it->second;
}
const scripteddialog::control* scripteddialog::find(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : &it->second;
}

void scripteddialog::send(message m) {
  if (ended_) return;
  dialog_.dispatch(m);
}

void scripteddialog::press(int id) {
  focus_ = find(id) ? id : focus_;
  send({messagekind::command, id});
}

void scripteddialog::type(int id, std::string_view text) {
  if (auto* c = find(id)) {
    c->text = std::string(text);
    c->selected = false;
    focus_ = id;
    send({messagekind::notify, id, notifycode::editchange});
  }
}

void scripteddialog::tick(int id, bool ticked) {
  if (auto* c = find(id)) c->check = ticked ? 1 : 0;
}

int scripteddialog::defaultbutton() const {
  for (int id : order_)
    if (controls_.at(id).kind == res::controlkind::defpushbutton) return id;
  return 0;
}

void scripteddialog::enter() {
  const control* f = find(focus_);
  if (f && (f->kind == res::controlkind::pushbutton || f->kind == res::controlkind::defpushbutton))
    send({messagekind::command, focus_});
  else if (int d = defaultbutton())
    send({messagekind::command, d});
  else
    send({messagekind::command, res::idok});
}

void scripteddialog::escape() { send({messagekind::command, res::idcancel}); }

void scripteddialog::systemcommand(int id) { send({messagekind::syscommand, id}); }

void scripteddialog::selectrow(int id, int row) { listselect(id, row); }

void scripteddialog::copyalllines(int id) {
  const control* c = find(id);
  if (c != nullptr && c->kind == res::controlkind::listbox && (c->style & res::keepsreport))
    platform::copylistlines(*this, id);
}

void scripteddialog::savelines(int id) {
  const control* c = find(id);
  if (c != nullptr && c->kind == res::controlkind::listbox && (c->style & res::keepsreport))
    platform::savelistlines(*this, id);
}

void scripteddialog::expand(int id, platform::treeitem item) {
  message m{messagekind::notify, id, notifycode::itemexpanded, item, tvisexpanded};
  send(m);
}

void scripteddialog::collapse(int id, platform::treeitem item) {
  message m{messagekind::notify, id, notifycode::itemexpanded, item, 0};
  send(m);
}

void scripteddialog::selecttreeitem(int id, platform::treeitem item) {
  if (auto* c = find(id)) c->treeselected = item;
}

void scripteddialog::settle() {
  if (kit_ && kit_->waitforwork) kit_->settle();
}

int scripteddialog::runtimers(int maxrounds) {
  int rounds = 0;
  settle();
  while (!ended_ && !timers_.empty() && rounds < maxrounds) {
    std::vector<int> ids;
    for (auto& [tid, period] : timers_) ids.push_back(tid);
    for (int tid : ids)
      if (!ended_ && timers_.count(tid)) send({messagekind::timer, tid});
    settle();
    ++rounds;
  }
  return rounds;
}

void scripteddialog::repaint() { send({messagekind::paint}); }

std::vector<std::string> scripteddialog::rows(int id) const {
  const control* c = find(id);
  return c ? c->rows : std::vector<std::string>{};
}
int scripteddialog::progress(int id) const {
  const control* c = find(id);
  return c ? c->position : 0;
}
int scripteddialog::progresslow(int id) const {
  const control* c = find(id);
  return c ? c->low : 0;
}
int scripteddialog::progresshigh(int id) const {
  const control* c = find(id);
  return c ? c->high : 0;
}
bool scripteddialog::textselected(int id) const {
  const control* c = find(id);
  return c && c->selected;
}
std::vector<int> scripteddialog::runningtimers() const {
  std::vector<int> ids;
  for (auto& [tid, period] : timers_) ids.push_back(tid);
  return ids;
}
int scripteddialog::timerperiod(int timerid) const {
  auto it = timers_.find(timerid);
  return it == timers_.end() ? 0 : it->second;
}

std::vector<platform::treeitem> scripteddialog::treechildren(int id, platform::treeitem item) const {
  const control* c = find(id);
  if (!c) return {};
  if (item == platform::notreeitem) return c->toplevel;
  auto it = c->nodes.find(item);
  return it == c->nodes.end() ? std::vector<platform::treeitem>{} : it->second.children;
}

platform::treeitem scripteddialog::findtreechild(int id, platform::treeitem parent, std::string_view text) const {
  for (auto child : treechildren(id, parent))
    if (treetext(id, child) == text) return child;
  return platform::notreeitem;
}

bool scripteddialog::treeitemhasicon(int id, platform::treeitem item) const {
  const control* c = find(id);
  if (!c) return false;
  auto it = c->nodes.find(item);
  return it != c->nodes.end() && it->second.hasicon;
}

platform::iconref scripteddialog::treeitemicon(int id, platform::treeitem item) const {
  const control* c = find(id);
  if (!c) return {};
  auto it = c->nodes.find(item);
  return it == c->nodes.end() ? platform::iconref{} : it->second.icon;
}

std::string scripteddialog::gettext(int id) const {
  const control* c = find(id);
  return c ? c->text : std::string();
}

void scripteddialog::settext(int id, std::string_view text) {
  if (auto* c = find(id)) {
    c->text = std::string(text);
    // Setting an edit's text notifies its dialog like typing does.
    if (c->kind == res::controlkind::edit) send({messagekind::notify, id, notifycode::editchange});
  }
}

int scripteddialog::getcheck(int id) const {
  const control* c = find(id);
  return c ? c->check : 0;
}
void scripteddialog::setcheck(int id, int state) {
  if (auto* c = find(id)) c->check = state;
}
void scripteddialog::setfocus(int id) {
  if (find(id)) focus_ = id;
}
void scripteddialog::selectall(int id) {
  if (auto* c = find(id)) c->selected = true;
}

int scripteddialog::listadd(int id, std::string_view row) {
  control* c = find(id);
  if (!c) return -1;
  c->rows.emplace_back(row);
  return static_cast<int>(c->rows.size()) - 1;
}
int scripteddialog::listcount(int id) const {
  const control* c = find(id);
  return c ? static_cast<int>(c->rows.size()) : 0;
}
int scripteddialog::listselection(int id) const {
  const control* c = find(id);
  return c ? c->selection : -1;
}
void scripteddialog::listselect(int id, int row) {
  if (auto* c = find(id)) c->selection = row >= 0 && row < static_cast<int>(c->rows.size()) ? row : -1;
}
std::string scripteddialog::listtext(int id, int row) const {
  const control* c = find(id);
  if (!c || row < 0 || row >= static_cast<int>(c->rows.size())) return {};
  return c->rows[row];
}
void scripteddialog::listdelete(int id, int row) {
  control* c = find(id);
  if (!c || row < 0 || row >= static_cast<int>(c->rows.size())) return;
  c->rows.erase(c->rows.begin() + row);
  c->selection = -1;  // a list box loses its selection when its selected row is deleted
}
void scripteddialog::listclear(int id) {
  if (auto* c = find(id)) {
    c->rows.clear();
    c->selection = -1;
  }
}

void scripteddialog::progressrange(int id, int low, int high) {
  if (auto* c = find(id)) {
    c->low = low;
    c->high = high;
  }
}
void scripteddialog::progressposition(int id, int position) {
  if (auto* c = find(id)) c->position = position;
}

platform::treeitem scripteddialog::treeinsert(int id, platform::treeitem parent, std::string_view text,
                                              const platform::iconref* icon) {
  control* c = find(id);
  if (!c) return platform::notreeitem;
  if (parent != platform::notreeitem && !c->nodes.count(parent)) return platform::notreeitem;
  platform::treeitem item = nextitem_++;
  treenode node;
  node.text = std::string(text);
  node.parent = parent;
  if (icon) {
    node.hasicon = true;
    node.icon = *icon;
  }
  c->nodes.emplace(item, std::move(node));
  if (parent == platform::notreeitem)
    c->toplevel.push_back(item);
  else
    c->nodes[parent].children.push_back(item);
  return item;
}

void scripteddialog::erasetree(control& c, platform::treeitem item) {
  auto it = c.nodes.find(item);
  if (it == c.nodes.end()) return;
  auto children = it->second.children;
  for (auto child : children) erasetree(c, child);
  if (c.treeselected == item) c.treeselected = platform::notreeitem;
  c.nodes.erase(item);
}

void scripteddialog::treedelete(int id, platform::treeitem item) {
  control* c = find(id);
  if (!c) return;
  if (item == platform::notreeitem) {
    c->nodes.clear();
    c->toplevel.clear();
    c->treeselected = platform::notreeitem;
    return;
  }
  auto it = c->nodes.find(item);
  if (it == c->nodes.end()) return;
  platform::treeitem parent = it->second.parent;
  erasetree(*c, item);
  auto& siblings = parent == platform::notreeitem ? c->toplevel : c->nodes[parent].children;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), item), siblings.end());
}

platform::treeitem scripteddialog::treechild(int id, platform::treeitem item) const {
  auto children = treechildren(id, item);
  return children.empty() ? platform::notreeitem : children.front();
}

platform::treeitem scripteddialog::treenextsibling(int id, platform::treeitem item) const {
  const control* c = find(id);
  if (!c) return platform::notreeitem;
  auto it = c->nodes.find(item);
  if (it == c->nodes.end()) return platform::notreeitem;
  auto siblings = treechildren(id, it->second.parent);
  auto pos = std::find(siblings.begin(), siblings.end(), item);
  return pos == siblings.end() || pos + 1 == siblings.end() ? platform::notreeitem : *(pos + 1);
}

platform::treeitem scripteddialog::treeparent(int id, platform::treeitem item) const {
  const control* c = find(id);
  if (!c) return platform::notreeitem;
  auto it = c->nodes.find(item);
  return it == c->nodes.end() ? platform::notreeitem : it->second.parent;
}

platform::treeitem scripteddialog::treeselection(int id) const {
  const control* c = find(id);
  return c ? c->treeselected : platform::notreeitem;
}

std::string scripteddialog::treetext(int id, platform::treeitem item) const {
  const control* c = find(id);
  if (!c) return {};
  auto it = c->nodes.find(item);
  return it == c->nodes.end() ? std::string() : it->second.text;
}

void scripteddialog::settimer(int timerid, int periodms) { timers_[timerid] = periodms; }
void scripteddialog::killtimer(int timerid) { timers_.erase(timerid); }

void scripteddialog::enddialog(int result) {
  if (ended_) return;
  ended_ = true;
  result_ = result;
  timers_.clear();  // timers end with the window
}

void scripteddialog::appendsystemmenu(int commandid, std::string_view text) {
  systemmenu_.emplace_back(commandid, std::string(text));
}

void scripteddialog::seticon(int imageid) { icon_ = imageid; }
