#pragma once

#include <QPixmap>
#include <QString>

class QLabel;

namespace zarn {

// The bitmap `fileName` of the graphics folder as this program's screens
// want it: where a screen is scaled above 1, the same picture drawn at twice
// the size ("name@2x.bmp", Qt's naming, with a device pixel ratio of 2) when
// the folder holds one, so that lettering and edges stay crisp; otherwise
// the bitmap itself. Cached after the first load; a missing file gives a
// null pixmap.
QPixmap artwork(const QString& fileName);

// Shows artwork(fileName) in a picture made by makePicture(), which loads
// the bitmap itself only at its own size.
void setArtwork(QLabel* picture, const QString& fileName);

// The file name under which the picture for a screen scaled by two is
// kept: "name.bmp" -> "name@2x.bmp".
QString doubleSizeName(const QString& fileName);

} // namespace zarn
