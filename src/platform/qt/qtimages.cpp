// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/qtimages.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include "resourceids.h"

namespace qt_ui {

// Maps an image id to an SVG resource, renders it to a pixmap, and collects pixmaps of several
// sizes into an icon, with failure passed along as an empty path, a null pixmap, or a size left
// out.
QString image_path(int image_id) {
  switch (image_id) {
    case res::program_icon:
      return QStringLiteral(":/images/programicon.svg");
    case res::program_picture:
      return QStringLiteral(":/images/programpicture.svg");
    default:
      return {};
  }
}

QPixmap render_image(int image_id, QSize size, qreal device_pixel_ratio) {
  QString path = image_path(image_id);
  if (path.isEmpty() || size.isEmpty()) return {};
  QSvgRenderer renderer(path);
  if (!renderer.isValid()) return {};
  // The size is in logical pixels: 16x16 at ratio 2.0 is drawn as 32x32.
  QSize pixels = (QSizeF(size) * device_pixel_ratio).toSize();
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QSizeF fitted = QSizeF(renderer.defaultSize()).scaled(QSizeF(pixels), Qt::KeepAspectRatio);
  // A 200x100 drawing in 64x64 pixels becomes 64x32, placed at y = 16.
  QRectF target(QPointF((pixels.width() - fitted.width()) / 2, (pixels.height() - fitted.height()) / 2), fitted);
  {
    // The inner block ends the painter before the image is converted.
    QPainter painter(&image);
    renderer.render(&painter, target);
  }
  QPixmap pixmap = QPixmap::fromImage(image);
  pixmap.setDevicePixelRatio(device_pixel_ratio);
  return pixmap;
}

QIcon image_icon(int image_id) {
  QIcon icon;
  for (int side : {16, 22, 24, 32, 48, 64, 128}) {
    QPixmap pixmap = render_image(image_id, QSize(side, side));
    if (!pixmap.isNull()) icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace qt_ui
