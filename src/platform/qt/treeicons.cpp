// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/treeicons.h"

#include <QFileIconProvider>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "platform/files/filesystem.h"

namespace qt_ui {
namespace {

// Sorts an icon request into a picture slot and fills that slot on its first use, from the theme
// or the file icon provider, else from a drawing made here on a transparent 16x16 canvas. Later
// requests get the stored icon. The reference handed out points into the tree_icons object, so it
// must not be used after that object is gone.
QPixmap canvas() {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

// Drawn when a window first needs it: no Qt image may outlive the application object.
QIcon drawn_computer() {
  QPixmap pixmap = canvas();
  {
    // The painter must end before the pixmap is copied into the icon, hence the block.
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x35, 0x50, 0x6b), 1));
    p.setBrush(QColor(0xc9, 0xd6, 0xe3));
    p.drawRoundedRect(QRectF(1.5, 2.5, 13, 9), 1, 1);
    p.setBrush(QColor(0x35, 0x50, 0x6b));
    p.drawRect(QRectF(6.5, 11.5, 3, 1.5));
    p.drawRect(QRectF(4.5, 13.5, 7, 1));
  }
  return QIcon(pixmap);
}

QIcon drawn_folder() {
  QPixmap pixmap = canvas();
  {
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath folder;
    folder.moveTo(1.5, 3.5);
    folder.lineTo(6, 3.5);
    folder.lineTo(7.5, 5);
    folder.lineTo(14.5, 5);
    folder.lineTo(14.5, 13.5);
    folder.lineTo(1.5, 13.5);
    folder.closeSubpath();
    p.setPen(QPen(QColor(0x8a, 0x6a, 0x1c), 1));
    p.setBrush(QColor(0xf0, 0xc8, 0x5a));
    p.drawPath(folder);
  }
  return QIcon(pixmap);
}

}  // namespace

const QIcon& tree_icons::icon(const platform::icon_ref& icon) {
  picture kind = none;
  switch (icon.what) {
    case platform::icon_ref::kind::none:
      break;
    case platform::icon_ref::kind::computer:
      kind = computer;
      break;
    case platform::icon_ref::kind::path:
      // With '/' as separator, "/mnt/" is a drive and "/mnt" a folder. An empty path counts as a
      // folder; testing that first keeps back() off an empty string.
      kind = !icon.path.empty() && icon.path.back() == platform::separator ? drive : folder;
      break;
  }
  // A flag marks the slot as done because a null icon cannot: the none slot is filled and still
  // null.
  if (!ready_[kind]) {
    QFileIconProvider provider;
    switch (kind) {
      case none:
      case pictures:
        break;
      case computer: {
        QIcon themed = QIcon::fromTheme(QStringLiteral("computer"));
        made_[kind] = themed.isNull() ? drawn_computer() : themed;
        break;
      }
      case drive: {
        QIcon found = provider.icon(QAbstractFileIconProvider::Drive);
        // Without a provider icon, a drive shares the folder drawing.
        made_[kind] = found.isNull() ? drawn_folder() : found;
        break;
      }
      case folder: {
        QIcon found = provider.icon(QAbstractFileIconProvider::Folder);
        made_[kind] = found.isNull() ? drawn_folder() : found;
        break;
      }
    }
    ready_[kind] = true;
  }
  return made_[kind];
}

}  // namespace qt_ui
