// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/qtdialogwindow.h"

#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMetaObject>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyleOptionFocusRect>
#include <QTreeWidget>
#include <algorithm>
#include <functional>

#include "platform/qt/dialogunits.h"
#include "platform/qt/qtimages.h"
#include "platform/qt/qtmenus.h"
#include "platform/qt/qttext.h"
#include "platform/qt/treeicons.h"
#include "platform/toolkit/listreport.h"
#include "resourceids.h"
#include "texts.h"

namespace qt_ui {
namespace {

constexpr int bytes_role = Qt::UserRole;

// Sets a flag for the lifetime of the guard, restoring what it was.
class flag_guard {
 public:
  explicit flag_guard(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
  ~flag_guard() { flag_ = was_; }
  flag_guard(const flag_guard&) = delete;
  flag_guard& operator=(const flag_guard&) = delete;

 private:
  bool& flag_;
  bool was_;
};

platform::tree_item handle(const QTreeWidgetItem* item) { return reinterpret_cast<platform::tree_item>(item); }

bool takes_focus(res::control_kind kind) {
  switch (kind) {
    case res::control_kind::static_text:
    case res::control_kind::picture:
    case res::control_kind::progressbar:
      return false;
    default:
      return true;
  }
}

Qt::WindowFlags window_flags(unsigned style) {
  // A window of its own (the main dialog) gets a taskbar entry and the minimise button.
  Qt::WindowFlags flags = (style & res::app_window) ? Qt::Window : Qt::Dialog;
  flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (style & res::has_system_menu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (style & res::minimize_box) flags |= Qt::WindowMinimizeButtonHint;
  return flags;
}

// The templates were laid out for another font, whose texts may be narrower than ours for the
// same average letter width. A static text or a check box whose text would be cut grows to the
// right, up to the next control beside it or the window's edge.
void widen_texts(const std::vector<QWidget*>& placed, int window_width) {
  constexpr int spacing = 1;
  for (QWidget* widget : placed) {
    auto* label = qobject_cast<QLabel*>(widget);
    if (!(label && label->pixmap().isNull()) && !qobject_cast<QCheckBox*>(widget)) continue;
    QRect area = widget->geometry();
    int wanted = widget->sizeHint().width();
    if (wanted <= area.width()) continue;
    int limit = window_width - spacing;
    for (QWidget* other : placed) {
      QRect o = other->geometry();
      bool beside = other != widget && o.left() > area.left() && o.top() <= area.bottom() && o.bottom() >= area.top();
      if (beside) limit = std::min(limit, o.left() - spacing);
    }
    area.setWidth(std::max(area.width(), std::min(wanted, limit - area.left())));
    widget->setGeometry(area);
  }
}

// Copy (Ctrl+C) on a row or tree item puts the bytes it was given on the clipboard, not the
// escaped text it shows: a name copied is the name on the disc.
void copy_bytes(const QVariant& bytes) {
  if (!bytes.isValid()) return;
  auto* data = new QMimeData;
  data->setData(QStringLiteral("text/plain"), bytes.toByteArray());
  QGuiApplication::clipboard()->setMimeData(data);
}

// Item views show the focus on their current item only. With the focus and no current item
// (empty, or filled after the focus came) they would show none: the focus frame is drawn where
// the first row stands, the row the arrow keys go to first. row_height 0: a row of text.
void paint_focus_without_current(QAbstractItemView* view, int row_height) {
  if (!view->hasFocus() || view->currentIndex().isValid()) return;
  QStyleOptionFocusRect frame;
  frame.initFrom(view);
  if (row_height <= 0) {
    int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameVMargin, &frame, view);
    row_height = view->fontMetrics().height() + 2 * margin;
  }
  frame.rect = QRect(0, 0, view->viewport()->width(), row_height);
  frame.backgroundColor = view->palette().color(QPalette::Base);
  QPainter painter(view->viewport());
  view->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, &painter, view);
}

// A list box: Copy gives the current row's own bytes (a path to paste); the focus shows when no row
// is current. A list kept as a report (copy_all and save_all set) also takes Select All, after
// which Copy gives every row as the report (escaped as shown), and offers both in its context
// menu; any other key or a click goes back to one row.
class listbox_widget : public QListWidget {
 public:
  using QListWidget::QListWidget;

  std::function<void()> copy_all;
  std::function<void()> save_all;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (copy_all && event->matches(QKeySequence::SelectAll)) {
      event->accept();
      choose_all();
      return;
    }
    if (event->matches(QKeySequence::Copy)) {
      event->accept();
      if (all_chosen_)
        copy_all();
      else if (QListWidgetItem* item = currentItem())
        copy_bytes(item->data(bytes_role));
      return;
    }
    if (all_chosen_ && event->modifiers() == Qt::NoModifier) choose_one();
    QListWidget::keyPressEvent(event);
  }

  void mousePressEvent(QMouseEvent* event) override {
    if (all_chosen_ && event->button() != Qt::RightButton) choose_one();
    QListWidget::mousePressEvent(event);
  }

  void contextMenuEvent(QContextMenuEvent* event) override {
    if (!copy_all) {
      QListWidget::contextMenuEvent(event);
      return;
    }
    QMenu menu(this);
    // No key labels: Ctrl+C copies the current row alone, and Select All then Copy is two keys.
    QAction* copy = menu.addAction(shown_text(res::copy_all_lines));
    QAction* save = menu.addAction(shown_text(res::save_lines));
    copy->setEnabled(count() > 0);
    save->setEnabled(count() > 0);
    QAction* chosen = menu.exec(event->globalPos());
    if (chosen == copy)
      copy_all();
    else if (chosen == save)
      save_all();
  }

  // All rows are shown chosen without a selection change reaching the dialog's logic.
  void choose_all() {
    const QSignalBlocker quiet(this);
    setSelectionMode(QAbstractItemView::MultiSelection);
    selectAll();
    all_chosen_ = true;
  }
  void choose_one() {
    const QSignalBlocker quiet(this);
    clearSelection();
    setSelectionMode(QAbstractItemView::SingleSelection);
    all_chosen_ = false;
  }

  void paintEvent(QPaintEvent* event) override {
    QListWidget::paintEvent(event);
    paint_focus_without_current(this, count() > 0 ? visualItemRect(item(0)).height() : 0);
  }

  // Qt repaints the rows of the old and the new current item; the frame above stands elsewhere.
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override {
    QListWidget::currentChanged(current, previous);
    if (!current.isValid() || !previous.isValid()) viewport()->update();
  }

 private:
  bool all_chosen_ = false;
};

// The directory tree lists a level only when the user opens it. Qt's "*" would open every level
// below the current item at once: from "my computer" that reads every directory of every drive
// while the window stands still, so the key is left out. Copy gives an item's own bytes; the
// focus shows when no item is current.
class directory_tree_widget : public QTreeWidget {
 public:
  using QTreeWidget::QTreeWidget;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Asterisk) {
      event->accept();
      return;
    }
    if (event->matches(QKeySequence::Copy)) {
      event->accept();
      if (QTreeWidgetItem* item = currentItem()) copy_bytes(item->data(0, bytes_role));
      return;
    }
    QTreeWidget::keyPressEvent(event);
  }

  void paintEvent(QPaintEvent* event) override {
    QTreeWidget::paintEvent(event);
    paint_focus_without_current(this, topLevelItemCount() > 0 ? visualItemRect(topLevelItem(0)).height() : 0);
  }

  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override {
    QTreeWidget::currentChanged(current, previous);
    if (!current.isValid() || !previous.isValid()) viewport()->update();
  }
};

}  // namespace

qt_dialog_window::qt_dialog_window(CDialog& logic, const res::dialog_template& t, QWidget* owner)
    : logic_(logic), dialog_(new qt_dialog(owner)) {
  dialog_->setWindowFlags(window_flags(t.style));
  dialog_->setWindowTitle(shown_text(t.caption));
  dialog_->setWindowIcon(image_icon(res::program_icon));
  dialog_->setModal(true);
  dialog_->command = [this](int id) {
    message m{message_kind::command, id};
    send(m);
  };
  dialog_->painted = [this] {
    QMetaObject::invokeMethod(
        this,
        [this] {
          message m{message_kind::paint};
          send(m);
        },
        Qt::QueuedConnection);
  };
  dialog_->activated = [this](bool active) {
    message m{message_kind::activate};
    m.state = active ? 1 : 0;
    send(m);
  };

  dialog_units units(dialog_->font());
  int width = units.x(t.cx);
  int top = 0;
  if (t.menu != 0) {
    QMenuBar* bar = build_menu_bar(res::find_menu(t.menu), dialog_, [this](int id) {
      message m{message_kind::command, id};
      send(m);
    });
    bar->setObjectName(QStringLiteral("menubar"));
    top = bar->sizeHint().height();
    bar->setGeometry(0, 0, width, top);
  }

  QWidget* previous = nullptr;
  std::vector<QWidget*> placed;
  for (const auto& c : t.controls) {
    QWidget* widget = make_control(c, units.rect(c.x, c.y, c.cx, c.cy).translated(0, top));
    placed.push_back(widget);
    if (c.id != res::id_static) {
      control entry{c.kind, c.style, widget, std::string(c.text), shown_text(c.text), {}};
      auto [it, added] = controls_.emplace(c.id, std::move(entry));
      if (added) connect_control(c.id, it->second);
    }
    if (takes_focus(c.kind)) {
      if (c.style & res::tab_stop) {
        if (previous) QWidget::setTabOrder(previous, widget);
        previous = widget;
        tab_order_.push_back(c.id);
      } else {
        widget->setFocusPolicy(Qt::ClickFocus);
      }
    }
  }
  widen_texts(placed, width);
  // The menu bar adds its height above the controls.
  dialog_->setFixedSize(width, units.y(t.cy) + top);
}

qt_dialog_window::~qt_dialog_window() {
  close();
  delete dialog_.data();
}

int qt_dialog_window::result() const { return ended_ ? result_ : res::id_cancel; }

QWidget* qt_dialog_window::make_control(const res::control_template& c, const QRect& geometry) {
  QWidget* widget = nullptr;
  QString text = shown_text(c.text);
  switch (c.kind) {
    case res::control_kind::static_text: {
      auto* label = new QLabel(dialog_);
      label->setTextFormat(Qt::PlainText);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      label->setText(text);
      widget = label;
      break;
    }
    case res::control_kind::picture: {
      auto* label = new QLabel(dialog_);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      int side = std::min(geometry.width(), geometry.height());
      label->setPixmap(render_image(c.image, QSize(side, side), dialog_->devicePixelRatioF()));
      widget = label;
      break;
    }
    case res::control_kind::push_button:
    case res::control_kind::default_push_button: {
      auto* button = new QPushButton(text, dialog_);
      // Enter is the dialog's to route (qt_dialog::enter_command), not a focused button's.
      button->setAutoDefault(false);
      button->setDefault(c.kind == res::control_kind::default_push_button);
      widget = button;
      break;
    }
    case res::control_kind::edit: {
      auto* edit = new QLineEdit(text, dialog_);
      edit->setFrame((c.style & res::border) != 0);
      widget = edit;
      break;
    }
    case res::control_kind::checkbox:
      widget = new QCheckBox(text, dialog_);
      break;
    case res::control_kind::listbox: {
      auto* list = new listbox_widget(dialog_);
      list->setSelectionMode(QAbstractItemView::SingleSelection);
      list->setSortingEnabled(false);
      // Rows are paths and the copy's report: a long one scrolls sideways, never loses its end
      // (uniform item sizes would measure the first row only and offer no scroll bar).
      list->setTextElideMode(Qt::ElideNone);
      list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
      if (!(c.style & res::border)) list->setFrameShape(QFrame::NoFrame);
      if (c.style & res::keeps_report) {
        const int id = c.id;
        list->copy_all = [this, id] { platform::copy_list_lines(*this, id); };
        list->save_all = [this, id] { platform::save_list_lines(*this, id); };
      }
      widget = list;
      break;
    }
    case res::control_kind::progressbar: {
      auto* bar = new QProgressBar(dialog_);
      bar->setRange(0, 100);
      bar->setValue(0);
      bar->setTextVisible(false);
      widget = bar;
      break;
    }
    case res::control_kind::tree_view: {
      auto* tree = new directory_tree_widget(dialog_);
      tree->setColumnCount(1);
      tree->setHeaderHidden(true);
      tree->setRootIsDecorated((c.style & res::lines_at_root) != 0);
      tree->setItemsExpandable(true);
      tree->setSelectionMode(QAbstractItemView::SingleSelection);
      tree->setUniformRowHeights(true);
      tree->setSortingEnabled(false);
      // One column as wide as its longest item, so deep names scroll instead of being cut.
      tree->header()->setStretchLastSection(false);
      tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
      if (!(c.style & res::border)) tree->setFrameShape(QFrame::NoFrame);
      widget = tree;
      break;
    }
  }
  widget->setProperty(control_id_property, c.id);
  if (c.id != res::id_static) widget->setObjectName(QStringLiteral("control%1").arg(c.id));
  widget->setGeometry(geometry);
  return widget;
}

void qt_dialog_window::connect_control(int id, control& c) {
  switch (c.kind) {
    case res::control_kind::push_button:
    case res::control_kind::default_push_button:
    case res::control_kind::checkbox:
      connect(static_cast<QAbstractButton*>(c.widget), &QAbstractButton::clicked, this, [this, id] {
        message m{message_kind::command, id};
        send(m);
      });
      break;
    case res::control_kind::edit:
      // Typing and text set by the logic alike, as the original's change notification; the
      // dialog object ignores those that arrive while it exchanges data.
      connect(static_cast<QLineEdit*>(c.widget), &QLineEdit::textChanged, this,
              [this, id] { notify(id, notify_code::edit_change); });
      break;
    case res::control_kind::listbox:
      if (c.style & res::notify)
        connect(static_cast<QListWidget*>(c.widget), &QListWidget::itemSelectionChanged, this, [this, id] {
          if (!quiet_) notify(id, notify_code::sel_change);
        });
      break;
    case res::control_kind::tree_view: {
      auto* t = static_cast<QTreeWidget*>(c.widget);
      connect(t, &QTreeWidget::itemExpanded, this, [this, id](QTreeWidgetItem* item) {
        notify(id, notify_code::item_expanded, handle(item), tvis_expanded);
      });
      connect(t, &QTreeWidget::itemCollapsed, this,
              [this, id](QTreeWidgetItem* item) { notify(id, notify_code::item_expanded, handle(item), 0); });
      connect(t, &QTreeWidget::itemSelectionChanged, this, [this, id] {
        if (!quiet_) notify(id, notify_code::sel_change);
      });
      break;
    }
    default:
      break;
  }
}

// --- the modal run ---

void qt_dialog_window::open() { live_ = true; }

void qt_dialog_window::focus_first_tab_stop() {
  if (!tab_order_.empty()) set_focus(tab_order_.front());
}

void qt_dialog_window::show() {
  QWidget* owner = dialog_->parentWidget();
  if (!owner || !owner->isVisible()) {
    // No visible owner to centre on (the owner may not be shown yet): centre on the screen.
    if (QScreen* screen = dialog_->screen()) {
      QRect area = screen->availableGeometry();
      dialog_->move(area.center() - QPoint(dialog_->width() / 2, dialog_->height() / 2));
    }
  }
  dialog_->show();
  // Qt draws focus frames only once the keyboard moved the focus in a window, and showing it
  // forgets that; the dialog opens as if it had, so the control that takes the first key press
  // shows it from the start.
  dialog_->setAttribute(Qt::WA_KeyboardFocusChange);
}

void qt_dialog_window::exec() {
  if (!ended_) dialog_->exec();
}

void qt_dialog_window::close() {
  for (auto& [id, timer] : timers_) timer->stop();
  live_ = false;
  if (dialog_ && dialog_->isVisible()) dialog_->hide();
}

bool qt_dialog_window::send(message& m) {
  if (!live_ || ended_) return false;
  logic_.dispatch(m);
  return true;
}

void qt_dialog_window::notify(int id, notify_code code, platform::tree_item item, unsigned state) {
  message m{message_kind::notify, id, code, item, state};
  send(m);
}

// --- controls ---

qt_dialog_window::control* qt_dialog_window::find_any(int id) {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : &it->second;
}

const qt_dialog_window::control* qt_dialog_window::find_any(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : &it->second;
}

qt_dialog_window::control* qt_dialog_window::find(int id, res::control_kind kind) {
  control* c = find_any(id);
  return c && c->kind == kind ? c : nullptr;
}

const qt_dialog_window::control* qt_dialog_window::find(int id, res::control_kind kind) const {
  const control* c = find_any(id);
  return c && c->kind == kind ? c : nullptr;
}

std::string qt_dialog_window::gettext(int id) const {
  const control* c = find_any(id);
  if (!c) return {};
  // An edit holds a name (the destination) shown escaped, as the rows show it: what the logic put
  // there comes back as its own bytes, even when they were not UTF-8, and so does an edit of it.
  if (c->kind == res::control_kind::edit) return name_bytes(static_cast<QLineEdit*>(c->widget)->text());
  return c->bytes;
}

void qt_dialog_window::set_text(int id, std::string_view text) {
  control* c = find_any(id);
  if (!c) return;
  // Recorded first: the change notification that setText sends may read the text back.
  c->bytes = std::string(text);
  c->shown = c->kind == res::control_kind::edit ? shown_name(text) : shown_text(text);
  switch (c->kind) {
    case res::control_kind::edit:
      static_cast<QLineEdit*>(c->widget)->setText(c->shown);
      break;
    case res::control_kind::static_text:
      static_cast<QLabel*>(c->widget)->setText(c->shown);
      break;
    case res::control_kind::push_button:
    case res::control_kind::default_push_button:
    case res::control_kind::checkbox:
      static_cast<QAbstractButton*>(c->widget)->setText(c->shown);
      break;
    default:
      break;
  }
}

int qt_dialog_window::get_check(int id) const {
  const control* c = find(id, res::control_kind::checkbox);
  return c && static_cast<QCheckBox*>(c->widget)->isChecked() ? 1 : 0;
}

void qt_dialog_window::set_check(int id, int state) {
  if (control* c = find(id, res::control_kind::checkbox)) static_cast<QCheckBox*>(c->widget)->setChecked(state != 0);
}

void qt_dialog_window::set_focus(int id) {
  if (control* c = find_any(id)) c->widget->setFocus(Qt::OtherFocusReason);
}

void qt_dialog_window::select_all(int id) {
  if (control* c = find(id, res::control_kind::edit)) static_cast<QLineEdit*>(c->widget)->selectAll();
}

// --- list boxes ---

int qt_dialog_window::list_add(int id, std::string_view row) {
  control* c = find(id, res::control_kind::listbox);
  if (!c) return -1;
  flag_guard quiet(quiet_);
  auto* list = static_cast<QListWidget*>(c->widget);
  auto* item = new QListWidgetItem(shown_name(row));
  item->setData(bytes_role, to_byte_array(row));
  list->addItem(item);
  return list->count() - 1;
}

int qt_dialog_window::list_count(int id) const {
  const control* c = find(id, res::control_kind::listbox);
  return c ? static_cast<QListWidget*>(c->widget)->count() : 0;
}

int qt_dialog_window::list_selection(int id) const {
  const control* c = find(id, res::control_kind::listbox);
  if (!c) return -1;
  auto selected = static_cast<QListWidget*>(c->widget)->selectionModel()->selectedIndexes();
  return selected.isEmpty() ? -1 : selected.front().row();
}

void qt_dialog_window::list_select(int id, int row) {
  control* c = find(id, res::control_kind::listbox);
  if (!c) return;
  flag_guard quiet(quiet_);
  auto* list = static_cast<QListWidget*>(c->widget);
  if (row == -1) {
    list->clearSelection();
  } else if (row >= 0 && row < list->count()) {
    list->setCurrentRow(row);
    list->scrollToItem(list->item(row));
  }
}

std::string qt_dialog_window::list_text(int id, int row) const {
  const control* c = find(id, res::control_kind::listbox);
  if (!c) return {};
  QListWidgetItem* item = static_cast<QListWidget*>(c->widget)->item(row);
  return item ? from_byte_array(item->data(bytes_role).toByteArray()) : std::string();
}

void qt_dialog_window::list_delete(int id, int row) {
  control* c = find(id, res::control_kind::listbox);
  if (!c) return;
  flag_guard quiet(quiet_);
  auto* list = static_cast<QListWidget*>(c->widget);
  if (row < 0 || row >= list->count()) return;
  bool was_selected = list->item(row)->isSelected();
  delete list->takeItem(row);
  // Qt would select the row that moved up; the selection goes with the row deleted.
  if (was_selected) list->clearSelection();
}

void qt_dialog_window::list_clear(int id) {
  control* c = find(id, res::control_kind::listbox);
  if (!c) return;
  flag_guard quiet(quiet_);
  static_cast<QListWidget*>(c->widget)->clear();
}

// --- progress bars ---

void qt_dialog_window::progress_range(int id, int low, int high) {
  if (control* c = find(id, res::control_kind::progressbar)) static_cast<QProgressBar*>(c->widget)->setRange(low, high);
}

void qt_dialog_window::progress_position(int id, int position) {
  control* c = find(id, res::control_kind::progressbar);
  if (!c) return;
  auto* bar = static_cast<QProgressBar*>(c->widget);
  // QProgressBar ignores a value outside its range; beyond the range means a full bar.
  bar->setValue(std::clamp(position, bar->minimum(), bar->maximum()));
}

// --- tree views ---

QTreeWidget* qt_dialog_window::tree(int id) const {
  const control* c = find(id, res::control_kind::tree_view);
  return c ? static_cast<QTreeWidget*>(c->widget) : nullptr;
}

// The item of a handle the tree still holds; null for no_tree_item and for stale handles.
QTreeWidgetItem* qt_dialog_window::tree_node(int id, platform::tree_item item) const {
  const control* c = find(id, res::control_kind::tree_view);
  if (!c || item == platform::no_tree_item) return nullptr;
  auto it = c->items.find(reinterpret_cast<const QTreeWidgetItem*>(item));
  return it == c->items.end() ? nullptr : const_cast<QTreeWidgetItem*>(*it);
}

platform::tree_item qt_dialog_window::tree_insert(int id, platform::tree_item parent, std::string_view text,
                                                  const platform::icon_ref* icon) {
  control* c = find(id, res::control_kind::tree_view);
  if (!c) return platform::no_tree_item;
  QTreeWidgetItem* above = tree_node(id, parent);
  if (parent != platform::no_tree_item && !above) return platform::no_tree_item;
  flag_guard quiet(quiet_);
  auto* item = new QTreeWidgetItem;
  item->setText(0, shown_name(text));
  item->setData(0, bytes_role, to_byte_array(text));
  if (icon) item->setIcon(0, tree_icons_.icon(*icon));
  if (above)
    above->addChild(item);
  else
    static_cast<QTreeWidget*>(c->widget)->addTopLevelItem(item);
  c->items.insert(item);
  return handle(item);
}

void qt_dialog_window::forget(control& c, const QTreeWidgetItem* item) {
  for (int i = 0; i < item->childCount(); ++i) forget(c, item->child(i));
  c.items.erase(item);
}

void qt_dialog_window::tree_delete(int id, platform::tree_item item) {
  control* c = find(id, res::control_kind::tree_view);
  if (!c) return;
  flag_guard quiet(quiet_);
  if (item == platform::no_tree_item) {
    static_cast<QTreeWidget*>(c->widget)->clear();
    c->items.clear();
    return;
  }
  if (QTreeWidgetItem* node = tree_node(id, item)) {
    forget(*c, node);
    delete node;
  }
}

platform::tree_item qt_dialog_window::tree_child(int id, platform::tree_item item) const {
  QTreeWidget* t = tree(id);
  if (!t) return platform::no_tree_item;
  if (item == platform::no_tree_item) return handle(t->topLevelItem(0));
  QTreeWidgetItem* node = tree_node(id, item);
  return node ? handle(node->child(0)) : platform::no_tree_item;
}

platform::tree_item qt_dialog_window::tree_next_sibling(int id, platform::tree_item item) const {
  QTreeWidget* t = tree(id);
  QTreeWidgetItem* node = tree_node(id, item);
  if (!t || !node) return platform::no_tree_item;
  if (QTreeWidgetItem* above = node->parent()) return handle(above->child(above->indexOfChild(node) + 1));
  return handle(t->topLevelItem(t->indexOfTopLevelItem(node) + 1));
}

platform::tree_item qt_dialog_window::tree_parent(int id, platform::tree_item item) const {
  QTreeWidgetItem* node = tree_node(id, item);
  return node ? handle(node->parent()) : platform::no_tree_item;
}

platform::tree_item qt_dialog_window::tree_selection(int id) const {
  QTreeWidget* t = tree(id);
  if (!t) return platform::no_tree_item;
  auto selected = t->selectedItems();
  return selected.isEmpty() ? platform::no_tree_item : handle(selected.front());
}

std::string qt_dialog_window::tree_text(int id, platform::tree_item item) const {
  QTreeWidgetItem* node = tree_node(id, item);
  return node ? from_byte_array(node->data(0, bytes_role).toByteArray()) : std::string();
}

// --- window ---

void qt_dialog_window::set_timer(int timer_id, int period_ms) {
  auto& timer = timers_[timer_id];
  if (!timer)
    timer = std::make_unique<window_timer>([this, timer_id] {
      message m{message_kind::timer, timer_id};
      send(m);
    });
  timer->start(period_ms);
}

// Stopped, not destroyed: the call may come from this very timer's handler.
void qt_dialog_window::kill_timer(int timer_id) {
  auto it = timers_.find(timer_id);
  if (it != timers_.end()) it->second->stop();
}

void qt_dialog_window::end_dialog(int result) {
  if (ended_) return;
  ended_ = true;
  result_ = result;
  for (auto& [id, timer] : timers_) timer->stop();
  // Hides the window and ends its loop once the current event is handled; before the loop
  // runs, exec() sees ended_ and does not start it.
  if (dialog_) dialog_->done(result);
}

void qt_dialog_window::append_system_menu(int command_id, std::string_view text) {
  QMenu* menu = dialog_->system_menu();
  menu->addSeparator();
  QAction* action = menu->addAction(shown_text(text));
  action->setData(command_id);
  connect(action, &QAction::triggered, this, [this, command_id] {
    message m{message_kind::sys_command, command_id};
    send(m);
  });
}

void qt_dialog_window::set_icon(int image_id) {
  QIcon icon = image_icon(image_id);
  if (!icon.isNull()) dialog_->setWindowIcon(icon);
}

}  // namespace qt_ui
