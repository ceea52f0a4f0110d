#pragma once

#include "assets/AssetTable.h"

#include <QImage>

namespace zarn::assets {

// Makes the lettering font available; returns its family, or an empty text
// when the condensed face is missing and a fallback will be used.
QString loadLetteringFont();

// Draws one bitmap of the table on a black ground, at its exact size times
// `scale`: the same drawing at twice the pixels keeps lettering and edges
// crisp on a screen scaled by two.
QImage drawBitmap(const BitmapAsset& asset, int scale = 1);

// The program's icon, `size` pixels square, on a clear ground.
QImage drawIcon(int size);

} // namespace zarn::assets
