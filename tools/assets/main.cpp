// zarn-assets PROGRAM_DIR [--icons ICON_DIR NAME SIZE...]
//
// Draws every bitmap into PROGRAM_DIR/GRAPHICS, once at its size and once
// at twice its size ("name@2x.bmp", for scaled screens), synthesizes every
// sound into PROGRAM_DIR/SOUNDS and writes the new-user templates into
// PROGRAM_DIR/USERS. With --icons it also draws the program's icon as
// ICON_DIR/hicolor/SIZExSIZE/apps/NAME.png for each SIZE. Everything comes
// from the tables in AssetTable.h, so the build never depends on binary
// files in the repository.

#include "assets/AssetTable.h"
#include "assets/Draw.h"
#include "assets/Synth.h"
#include "assets/Templates.h"

#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QSaveFile>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;
using namespace zarn::assets;

namespace {

QString name(std::string_view view)
{
    return QString::fromLatin1(view.data(), qsizetype(view.size()));
}

bool fail(const QString& message)
{
    std::fprintf(stderr, "zarn-assets: %s\n", qPrintable(message));
    return false;
}

// Replaces the file in one step, so an interrupted build never leaves a
// half-written asset behind.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(u"cannot write %1: %2"_s.arg(path, file.errorString()));
    if (file.write(bytes) != bytes.size() || !file.commit())
        return fail(u"cannot write %1: %2"_s.arg(path, file.errorString()));
    return true;
}

bool writeImage(const QString& path, const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format))
        return fail(u"cannot encode %1"_s.arg(path));
    return writeFile(path, bytes);
}

// "name.bmp" -> "name@2x.bmp": the name under which Qt looks for the
// picture of a screen scaled by two.
QString doubleSizeName(const QString& file)
{
    const qsizetype dot = file.lastIndexOf(u'.');
    return file.left(dot) + u"@2x"_s + file.mid(dot);
}

bool writeBitmaps(const QDir& dir)
{
    for (const BitmapAsset& asset : kBitmaps) {
        const QString file = name(asset.file);
        if (!writeImage(dir.filePath(file), drawBitmap(asset), "BMP")
            || !writeImage(dir.filePath(doubleSizeName(file)), drawBitmap(asset, 2), "BMP"))
            return false;
    }
    return true;
}

bool makeFolder(const QString& path);

bool writeIcons(const QString& iconDir, const QString& iconName, const QStringList& sizes)
{
    for (const QString& text : sizes) {
        bool ok = false;
        const int size = text.toInt(&ok);
        if (!ok || size < 8 || size > 1024)
            return fail(u"not an icon size: %1"_s.arg(text));
        const QString folder = u"%1/hicolor/%2x%2/apps"_s.arg(iconDir).arg(size);
        if (!makeFolder(folder) || !writeImage(folder + u'/' + iconName + u".png"_s, drawIcon(size), "PNG"))
            return false;
    }
    return true;
}

bool writeSounds(const QDir& dir)
{
    for (const SoundAsset& asset : kSounds) {
        if (!writeFile(dir.filePath(name(asset.file)), waveFile(synthesize(asset), kSampleRate)))
            return false;
    }
    return true;
}

bool writeTemplates(const QDir& dir)
{
    const QList<TemplateFile> files = templateFiles();
    if (files.size() != qsizetype(kTemplates.size()))
        return fail(u"the template list and the asset table differ"_s);
    for (const TemplateFile& file : files) {
        if (!writeFile(dir.filePath(file.name), file.bytes))
            return false;
    }
    return true;
}

bool makeFolder(const QString& path)
{
    return QDir().mkpath(path) || fail(u"cannot create %1"_s.arg(path));
}

} // namespace

int main(int argc, char* argv[])
{
    // Drawing needs fonts, never a screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const bool icons = args.size() >= 5 && args.at(2) == u"--icons"_s;
    if (args.size() != 2 && !icons) {
        std::fprintf(stderr, "usage: zarn-assets PROGRAM_DIR [--icons ICON_DIR NAME SIZE...]\n");
        return 2;
    }
    if (loadLetteringFont().isEmpty())
        std::fprintf(stderr, "zarn-assets: Liberation Sans Narrow Bold not found "
                             "(install fonts-liberation); lettering uses a fallback\n");

    const QDir root(args.at(1));
    const QString graphics = root.filePath(u"GRAPHICS"_s);
    const QString sounds = root.filePath(u"SOUNDS"_s);
    const QString users = root.filePath(u"USERS"_s);
    const bool ok = makeFolder(graphics) && makeFolder(sounds) && makeFolder(users) &&
                    writeBitmaps(QDir(graphics)) && writeSounds(QDir(sounds)) &&
                    writeTemplates(QDir(users)) &&
                    (!icons || writeIcons(args.at(3), args.at(4), args.mid(5)));
    return ok ? 0 : 1;
}
