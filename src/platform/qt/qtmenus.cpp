// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/qtmenus.h"

#include <QAction>
#include <QMenu>

#include "platform/qt/qttext.h"

namespace qt_ui {
namespace {

bool is_separator(const res::menu_item& item) { return item.id == 0 && item.text.empty() && item.children.empty(); }

// Fills a menu bar or a menu, submenus depth first, in resource order.
template <class menu_like>
void add_items(menu_like* target, const std::vector<res::menu_item>& items, const std::function<void(int)>& command) {
  for (const auto& item : items) {
    if (is_separator(item)) {
      target->addSeparator();
    } else if (!item.children.empty()) {
      add_items(target->addMenu(shown_text(item.text)), item.children, command);
    } else {
      QAction* action = target->addAction(shown_text(item.text));
      int id = item.id;
      action->setData(id);
      QObject::connect(action, &QAction::triggered, target, [command, id] { command(id); });
    }
  }
}

}  // namespace

QMenuBar* build_menu_bar(const std::vector<res::menu_item>& items, QWidget* parent,
                         const std::function<void(int)>& command) {
  auto* bar = new QMenuBar(parent);
  // Kept in the window: a global menu would take the bar's height out of the layout.
  bar->setNativeMenuBar(false);
  add_items(bar, items, command);
  return bar;
}

}  // namespace qt_ui
