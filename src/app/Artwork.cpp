#include "app/Artwork.h"

#include "app/AppState.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

QString doubleSizeName(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot <= 0)
        return fileName + u"@2x"_s;
    return fileName.left(dot) + u"@2x"_s + fileName.mid(dot);
}

QPixmap artwork(const QString& fileName)
{
    static QHash<QString, QPixmap> cache;
    // The highest ratio of all screens: a window moved to the sharper
    // screen keeps crisp pictures, and a picture drawn smaller on the other
    // screen loses little.
    const bool scaled = qGuiApp && qGuiApp->devicePixelRatio() > 1.0;
    const QString plain = installation().graphicsPath + u'/' + fileName;
    const QString key = (scaled ? u"2:"_s : u"1:"_s) + plain;
    if (const auto it = cache.constFind(key); it != cache.constEnd())
        return it.value();
    const QString doubled = installation().graphicsPath + u'/' + doubleSizeName(fileName);
    const bool useDoubled = scaled && QFileInfo::exists(doubled);
    QPixmap pixmap(useDoubled ? doubled : plain);
    if (pixmap.isNull())
        return pixmap;
    if (useDoubled)
        pixmap.setDevicePixelRatio(2.0);
    cache.insert(key, pixmap);
    return pixmap;
}

void setArtwork(QLabel* picture, const QString& fileName)
{
    if (qGuiApp && qGuiApp->devicePixelRatio() > 1.0)
        picture->setPixmap(artwork(fileName));
}

} // namespace zarn
