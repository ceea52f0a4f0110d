#pragma once

#include "assets/AssetTable.h"

#include <QImage>

namespace zarn::assets {

// Makes the lettering font available; returns its family, or an empty text
// when the condensed face is missing and a fallback will be used.
QString loadLetteringFont();

// Draws one bitmap of the table on a black ground, at its exact size.
QImage drawBitmap(const BitmapAsset& asset);

} // namespace zarn::assets
