// SPDX-License-Identifier: GPL-3.0-or-later
// A menu bar built from a menu resource. Each item's action carries its command id as data;
// choosing it calls command with that id.
#pragma once

#include <QMenuBar>
#include <functional>
#include <vector>

#include "dialogtemplates.h"

namespace qt_ui {

QMenuBar* build_menu_bar(const std::vector<res::menu_item>& items, QWidget* parent,
                         const std::function<void(int)>& command);

}  // namespace qt_ui
