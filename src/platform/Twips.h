#pragma once

#include <QPoint>
#include <QRect>
#include <QtGlobal>

namespace zarn {

// Form geometry is given in twips: 15 twips make one pixel at 96 dpi.
inline constexpr int kTwipsPerPixel = 15;

inline int twips(int t)
{
    return qRound(double(t) / kTwipsPerPixel);
}

inline QRect twipsRect(int left, int top, int width, int height)
{
    return QRect(twips(left), twips(top), twips(width), twips(height));
}

inline QPoint twipsPoint(int left, int top)
{
    return QPoint(twips(left), twips(top));
}

} // namespace zarn
