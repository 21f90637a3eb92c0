// SPDX-License-Identifier: GPL-3.0-or-later
// The program's images by resource id (icon 173, picture 174), drawn from their SVG files in the
// compiled-in resources. An unknown id gives a null result.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace qt_ui {

// The resource path of an image id, or an empty string.
QString image_path(int image_id);
// The image rendered to fit size (aspect kept, centred) at this device pixel ratio.
QPixmap render_image(int image_id, QSize size, qreal device_pixel_ratio = 1.0);
// The image as an icon at the sizes window decorations ask for.
QIcon image_icon(int image_id);

}  // namespace qt_ui
