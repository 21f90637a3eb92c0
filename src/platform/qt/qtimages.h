// SPDX-License-Identifier: GPL-3.0-or-later
// The program's images by resource id (icon 173, picture 174), drawn from their SVG files in the
// compiled-in resources. An unknown id gives a null result.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace qtui {

// The resource path of an image id, or an empty string.
QString imagepath(int image_id);
// The image rendered to fit size (aspect kept, centred) at this device pixel ratio.
QPixmap renderimage(int image_id, QSize size, qreal devicepixelratio = 1.0);
// The image as an icon at the sizes window decorations ask for.
QIcon imageicon(int image_id);

}  // namespace qtui
