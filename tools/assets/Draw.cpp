#include "assets/Draw.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::Literals::StringLiterals;

namespace zarn::assets {

namespace {

QString g_family = u"Liberation Sans Narrow"_s;

QColor color(Rgb c)
{
    return QColor(c.r, c.g, c.b);
}

QString text(std::string_view view)
{
    return QString::fromLatin1(view.data(), qsizetype(view.size()));
}

QFont letteringFont(double pixelSize)
{
    QFont font(g_family);
    font.setBold(true);
    font.setPixelSize(qMax(1, int(pixelSize)));
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

// Letters `label` into `box`: the largest size up to `maxPixels` whose
// width and capital height fit, aligned as asked. Capitals are centred on
// the box's middle unless the lettering sits on the bottom edge.
void letter(QPainter& p, const QRectF& box, const QString& label, Rgb ink, Qt::Alignment align,
            double maxPixels)
{
    if (label.isEmpty())
        return;
    double size = maxPixels;
    QFont font = letteringFont(size);
    while (size > 6) {
        font = letteringFont(size);
        const QFontMetricsF m(font);
        if (m.horizontalAdvance(label) <= box.width() && m.capHeight() <= box.height())
            break;
        size -= 0.5;
    }
    const QFontMetricsF m(font);
    const QRectF inkBox = m.tightBoundingRect(label);
    double x = box.left() - inkBox.left();
    if (align & Qt::AlignRight)
        x = box.right() - inkBox.right();
    else if (align & Qt::AlignHCenter)
        x = box.center().x() - inkBox.center().x();
    double baseline = box.center().y() + m.capHeight() / 2;
    if (align & Qt::AlignBottom)
        baseline = box.bottom();
    p.setFont(font);
    p.setPen(color(ink));
    p.drawText(QPointF(std::round(x), std::round(baseline)), label);
}

void fill(QPainter& p, const QPainterPath& path, Rgb c)
{
    p.fillPath(path, color(c));
}

// A bar whose right end is a half circle.
QPainterPath endBar(const QRectF& r)
{
    const double radius = r.height() / 2;
    QPainterPath path;
    path.moveTo(r.topLeft());
    path.lineTo(r.right() - radius, r.top());
    path.arcTo(QRectF(r.right() - 2 * radius, r.top(), 2 * radius, r.height()), 90, -180);
    path.lineTo(r.bottomLeft());
    path.closeSubpath();
    return path;
}

// A bar whose left end is a half circle.
QPainterPath startBar(const QRectF& r)
{
    const double radius = r.height() / 2;
    QPainterPath path;
    path.moveTo(r.topRight());
    path.lineTo(r.left() + radius, r.top());
    path.arcTo(QRectF(r.left(), r.top(), 2 * radius, r.height()), 90, 180);
    path.lineTo(r.bottomRight());
    path.closeSubpath();
    return path;
}

QPainterPath rounded(const QRectF& r, double radius)
{
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

void drawEndBar(QPainter& p, const BitmapAsset& s, const QRectF& all)
{
    fill(p, endBar(all), s.fill);
    const double radius = all.height() / 2;
    const QRectF box(4, 4, all.width() - radius - 10, all.height() - 9);
    letter(p, box, text(s.text), s.ink, Qt::AlignRight | Qt::AlignBottom, all.height() * 0.56);
}

// A dot, then the lettering; a coloured `fill` puts the lettering into a
// pill, which is how a lit button shows. The console places its neighbours
// over the right end of these pictures, so the last columns stay black and
// the lettering is kept short.
void drawDotLabel(QPainter& p, const BitmapAsset& s, const QRectF& all)
{
    const double covered = 7;
    const double dot = std::round(all.height() * 0.42);
    const QRectF dotRect(3, (all.height() - dot) / 2, dot, dot);
    p.setBrush(color(s.accent));
    p.setPen(Qt::NoPen);
    p.drawEllipse(dotRect);
    const double pillLeft = dotRect.right() + 4;
    const double pillRight = all.width() - covered;
    const double textLeft = pillLeft + 8;
    const QRectF pill(pillLeft, 3, pillRight - pillLeft, all.height() - 6);
    const bool inPill = s.fill.r || s.fill.g || s.fill.b;
    if (inPill)
        fill(p, rounded(pill, pill.height() / 2), s.fill);
    // Without a pill the lettering may run up to where the pill would end.
    const double textRight = inPill ? pillRight - 5 : pillRight;
    const QRectF box(textLeft, 8, textRight - textLeft, all.height() - 16);
    letter(p, box, text(s.text), s.ink, Qt::AlignLeft | Qt::AlignVCenter, all.height() * 0.5);
}

void drawPill(QPainter& p, const BitmapAsset& s, const QRectF& all)
{
    const double radius = all.height() / 2;
    fill(p, rounded(all, radius), s.fill);
    const QRectF box(radius * 0.55, 5, all.width() - radius * 1.1, all.height() - 10);
    letter(p, box, text(s.text), s.ink, Qt::AlignHCenter | Qt::AlignVCenter, all.height() * 0.6);
}

void drawRoundedSquare(QPainter& p, const BitmapAsset& s, const QRectF& all)
{
    const double radius = qMax(3.0, all.height() / 4);
    fill(p, rounded(all, radius), s.fill);
    // The smallest buttons get relatively larger lettering to stay readable.
    const bool small = all.height() < 20;
    const double pad = small ? 2 : 4;
    const QRectF box(pad + 1, pad, all.width() - 2 * pad - 2, all.height() - 2 * pad);
    letter(p, box, text(s.text), s.ink, Qt::AlignRight | Qt::AlignVCenter,
           all.height() * (small ? 0.8 : 0.62));
}

// A bar along the top that bends down into a broad arm at the left, as wide
// as the console's button column. The top rows stay black: the bitmap above
// may overlap them.
void drawElbow(QPainter& p, const BitmapAsset& s, const QRectF& all)
{
    const double top = 2;
    const double arm = 106;
    const double thickness = 12;
    const double outer = 20;
    const double inner = 8;
    QPainterPath path;
    path.moveTo(0, all.height());
    path.lineTo(0, top + outer);
    path.arcTo(QRectF(0, top, 2 * outer, 2 * outer), 180, -90);
    path.lineTo(all.width(), top);
    path.lineTo(all.width(), top + thickness);
    path.lineTo(arm + inner, top + thickness);
    path.arcTo(QRectF(arm, top + thickness, 2 * inner, 2 * inner), 90, 90);
    path.lineTo(arm, all.height());
    path.closeSubpath();
    fill(p, path, s.fill);
    // A short black break around a lighter segment, as the console's bars
    // have; kept left of the middle, where no label covers it.
    const double gap = 4;
    const double segment = 56;
    const double at = std::round(all.width() * 0.42);
    p.fillRect(QRectF(at, top, segment + 2 * gap, thickness), Qt::black);
    p.fillRect(QRectF(at + gap, top, segment, thickness), color(s.accent));
}

// A bar with a rounded right end; the lettering sits in a black gap before
// that end. A black margin above and below keeps the band clear of the
// buttons and the bar that overlap this bitmap's edges on the console.
void drawGapBar(QPainter& p, const BitmapAsset& s, const QRectF& all)
{
    const double margin = std::round(all.height() * 0.19);
    const QRectF band = all.adjusted(0, margin, 0, -margin);
    fill(p, endBar(band), s.fill);
    const double maxPixels = band.height() * 0.95;
    const double textWidth =
        QFontMetricsF(letteringFont(maxPixels)).horizontalAdvance(text(s.text));
    const double cap = band.height() + 14;
    const double gapWidth = textWidth + 16;
    const QRectF gap(all.width() - cap - gapWidth, band.top(), gapWidth, band.height());
    p.fillRect(gap, Qt::black);
    letter(p, gap.adjusted(8, 3, -8, -3), text(s.text), s.ink, Qt::AlignHCenter | Qt::AlignVCenter,
           maxPixels);
}

void drawGradientBar(QPainter& p, const BitmapAsset& s, const QRectF& all)
{
    QLinearGradient gradient(all.topLeft(), all.topRight());
    gradient.setColorAt(0, color(s.fill));
    gradient.setColorAt(1, color(s.accent));
    p.fillPath(rounded(all, all.height() / 2), gradient);
}

void drawBadge(QPainter& p, const BitmapAsset& s, const QRectF& all)
{
    fill(p, rounded(all.adjusted(1, 1, -1, -1), all.height() / 4), s.fill);
    letter(p, all.adjusted(5, 5, -5, -5), text(s.text), s.ink, Qt::AlignHCenter | Qt::AlignVCenter,
           all.height() * 0.9);
}

void drawDisc(QPainter& p, const BitmapAsset& s, const QRectF& all)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color(s.fill));
    p.drawEllipse(all.adjusted(0.5, 0.5, -0.5, -0.5));
}

void drawMailDisc(QPainter& p, const BitmapAsset& s, const QRectF& all)
{
    drawDisc(p, s, all);
    QFont font(u"Liberation Sans"_s);
    font.setBold(true);
    font.setPixelSize(int(all.height() * 0.8));
    const QFontMetricsF m(font);
    const QRectF ink = m.tightBoundingRect(text(s.text));
    p.setFont(font);
    p.setPen(color(s.ink));
    p.drawText(QPointF(all.center().x() - ink.center().x(), all.center().y() - ink.center().y()),
               text(s.text));
}

void drawGlobeDisc(QPainter& p, const BitmapAsset& s, const QRectF& all)
{
    drawDisc(p, s, all);
    const QPointF c = all.center();
    const double r = all.width() * 0.33;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(color(s.ink), 1.2));
    p.drawEllipse(c, r, r);
    p.drawEllipse(c, r * 0.45, r);
    p.drawLine(QPointF(c.x() - r, c.y()), QPointF(c.x() + r, c.y()));
}

// A bar with a rounded left end, broken near its right end by two black
// gaps around a segment in the accent colour.
void drawSegmentBar(QPainter& p, const BitmapAsset& s, const QRectF& all)
{
    fill(p, startBar(all), s.fill);
    const double gap = 4;
    const double segment = std::round(all.width() * 0.16);
    const double tail = std::round(all.width() * 0.07);
    const double at = all.width() - tail - segment - 2 * gap;
    p.fillRect(QRectF(at, 0, segment + 2 * gap, all.height()), Qt::black);
    p.fillRect(QRectF(at + gap, 0, segment, all.height()), color(s.accent));
}

// Stacked blocks divided by black gaps; the lowest block's outer corner is
// rounded, like the foot of a side bar.
void drawSidebar(QPainter& p, const BitmapAsset& s, const QRectF& all)
{
    const double gap = 3;
    const double w = all.width();
    const double first = std::round(all.height() * 0.38);
    const double second = std::round(all.height() * 0.22);
    p.fillRect(QRectF(0, 0, w, first), color(s.fill));
    p.fillRect(QRectF(0, first + gap, w, second), color(s.accent));
    const double top = first + second + 2 * gap;
    const double radius = w * 0.45;
    QPainterPath foot;
    foot.moveTo(0, top);
    foot.lineTo(w, top);
    foot.lineTo(w, all.height());
    foot.lineTo(radius, all.height());
    foot.arcTo(QRectF(0, all.height() - 2 * radius, 2 * radius, 2 * radius), 270, -90);
    foot.closeSubpath();
    fill(p, foot, s.fill);
}

} // namespace

QString loadLetteringFont()
{
    static const char* const kFiles[] = {
        "/usr/share/fonts/truetype/liberation/LiberationSansNarrow-Bold.ttf",
        "/usr/share/fonts/truetype/liberation2/LiberationSansNarrow-Bold.ttf",
    };
    for (const char* file : kFiles) {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(file));
        if (id >= 0) {
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            if (!families.isEmpty()) {
                g_family = families.first();
                return g_family;
            }
        }
    }
    if (QFontDatabase::families().contains(g_family))
        return g_family;
    return QString();
}

QImage drawBitmap(const BitmapAsset& asset, int scale)
{
    QImage image(asset.width * scale, asset.height * scale, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // Laid out in the bitmap's own pixels, drawn at `scale`.
        p.scale(scale, scale);
        const QRectF all(0, 0, asset.width, asset.height);
        // clang-format off
        switch (asset.shape) {
        case Shape::EndBar:        drawEndBar(p, asset, all); break;
        case Shape::DotLabel:      drawDotLabel(p, asset, all); break;
        case Shape::Pill:          drawPill(p, asset, all); break;
        case Shape::RoundedSquare: drawRoundedSquare(p, asset, all); break;
        case Shape::Elbow:         drawElbow(p, asset, all); break;
        case Shape::GapBar:        drawGapBar(p, asset, all); break;
        case Shape::GradientBar:   drawGradientBar(p, asset, all); break;
        case Shape::Block:         p.fillRect(all, color(asset.fill)); break;
        case Shape::Badge:         drawBadge(p, asset, all); break;
        case Shape::MailDisc:      drawMailDisc(p, asset, all); break;
        case Shape::GlobeDisc:     drawGlobeDisc(p, asset, all); break;
        case Shape::SegmentBar:    drawSegmentBar(p, asset, all); break;
        case Shape::Sidebar:       drawSidebar(p, asset, all); break;
        }
        // clang-format on
    }
    return image.convertToFormat(QImage::Format_RGB888);
}

QImage drawIcon(int size)
{
    // The badge of the program's own bitmap, drawn anew at each size.
    const BitmapAsset* badge = nullptr;
    for (const BitmapAsset& asset : kBitmaps)
        if (asset.shape == Shape::Badge)
            badge = &asset;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (!badge)
        return image;
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(double(size) / badge->width, double(size) / badge->height);
    drawBadge(p, *badge, QRectF(0, 0, badge->width, badge->height));
    return image;
}

} // namespace zarn::assets
