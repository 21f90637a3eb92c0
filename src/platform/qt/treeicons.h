// Icons of tree items as the logic names them: the computer from the icon theme, a path from the
// file icon provider; each has a drawn fallback, so an item never lacks its icon for want of a
// theme. iconref::kind::none gives a null icon (text only).
#pragma once

#include <QIcon>

#include "platform/toolkit/dialogwindow.h"

namespace qtui {

QIcon treeicon(const platform::iconref& icon);

}  // namespace qtui
