// Checks the generated program folder against the asset table: every bitmap
// at its exact size as a 24-bit BMP, every sound a well-formed PCM file that
// Qt's sound player accepts, and the templates byte for byte.

#include "assets/AssetTable.h"
#include "platform/SoundPlayer.h"

#include <QAudioDevice>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QLibrary>
#include <QMediaDevices>
#include <QSet>
#include <QSoundEffect>
#include <QTest>
#include <QtEndian>

#include <cstdlib>
#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace zarn::assets;

namespace {

QString programDir()
{
    return QString::fromUtf8(ZARN_PROGRAM_DIR);
}

QString name(std::string_view view)
{
    return QString::fromLatin1(view.data(), qsizetype(view.size()));
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

quint16 le16(const QByteArray& b, qsizetype at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}

quint32 le32(const QByteArray& b, qsizetype at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}

bool inTable(const QString& file)
{
    for (const BitmapAsset& asset : kBitmaps)
        if (name(asset.file) == file)
            return true;
    return false;
}

// Share of pixels whose colour differs clearly between two images.
double differingShare(const QImage& a, const QImage& b)
{
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            const int distance = std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) +
                                 std::abs(p.blue() - q.blue());
            if (distance > 60)
                ++differing;
        }
    return double(differing) / (a.width() * a.height());
}

} // namespace

class TestAssets final : public QObject
{
    Q_OBJECT

private slots:
    void bitmapIsSizedBmp_data();
    void bitmapIsSizedBmp();
    void litStateLooksDifferent_data();
    void litStateLooksDifferent();
    void letteringClearOfNeighbours_data();
    void letteringClearOfNeighbours();
    void soundIsPlayableWave_data();
    void soundIsPlayableWave();
    void doubleSizeIsTheSamePicture_data();
    void doubleSizeIsTheSamePicture();
    void soundEffectLoads_data();
    void soundEffectLoads();
    void soundsAreDistinct();
    void soundModuleLoadsFromTheProgramFolder();
    void templateHasExactBytes_data();
    void templateHasExactBytes();
};

void TestAssets::bitmapIsSizedBmp_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    for (const BitmapAsset& asset : kBitmaps) {
        QTest::newRow(asset.file.data()) << name(asset.file) << asset.width << asset.height;
        // The same picture for screens scaled by two, under Qt's name.
        QString doubled = name(asset.file);
        doubled.insert(doubled.lastIndexOf(u'.'), u"@2x"_s);
        QTest::newRow(qPrintable(doubled)) << doubled << 2 * asset.width << 2 * asset.height;
    }
}

// The picture drawn at twice the size is the same picture: made small
// again, it is nearer to its own bitmap than to any other of that size
// (lettering differs only by finer edges).
namespace {

QImage graphic(const QString& file)
{
    return QImage(programDir() + u"/GRAPHICS/"_s + file).convertToFormat(QImage::Format_RGB32);
}

// The mean difference per colour channel, 0 to 255.
double difference(const QImage& a, const QImage& b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q))
                   + std::abs(qBlue(p) - qBlue(q));
        }
    }
    return sum / (3.0 * a.width() * a.height());
}

} // namespace

void TestAssets::doubleSizeIsTheSamePicture_data()
{
    QTest::addColumn<QString>("file");
    for (const BitmapAsset& asset : kBitmaps)
        QTest::newRow(asset.file.data()) << name(asset.file);
}

void TestAssets::doubleSizeIsTheSamePicture()
{
    QFETCH(QString, file);
    QString doubledName = file;
    doubledName.insert(doubledName.lastIndexOf(u'.'), u"@2x"_s);
    const QImage normal = graphic(file);
    const QImage doubled = graphic(doubledName);
    QVERIFY(!normal.isNull() && !doubled.isNull());
    const QImage small = doubled.scaled(normal.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const double own = difference(normal, small);
    QVERIFY2(own < 20, qPrintable(u"differs by %1 on average"_s.arg(own)));
    for (const BitmapAsset& other : kBitmaps) {
        const QImage picture = graphic(name(other.file));
        if (name(other.file) == file || picture.size() != normal.size() || picture == normal)
            continue;
        const double apart = difference(picture, small);
        QVERIFY2(own < apart, qPrintable(u"nearer to %1 (%2) than to its own bitmap (%3)"_s
                                             .arg(name(other.file)).arg(apart).arg(own)));
    }
}

void TestAssets::bitmapIsSizedBmp()
{
    QFETCH(QString, file);
    QFETCH(int, width);
    QFETCH(int, height);
    const QString path = programDir() + u"/GRAPHICS/"_s + file;
    const QByteArray bytes = readAll(path);
    QVERIFY2(bytes.size() > 54, qPrintable(u"missing or truncated: "_s + path));

    // File header and BITMAPINFOHEADER, as a reader of plain BMPs expects them.
    QCOMPARE(bytes.left(2), "BM"_ba);
    QCOMPARE(qsizetype(le32(bytes, 2)), bytes.size());
    QVERIFY(le32(bytes, 14) >= 40);
    QCOMPARE(qint32(le32(bytes, 18)), width);
    QCOMPARE(std::abs(qint32(le32(bytes, 22))), height);
    QCOMPARE(le16(bytes, 26), quint16(1));  // planes
    QCOMPARE(le16(bytes, 28), quint16(24)); // bits per pixel
    QCOMPARE(le32(bytes, 30), quint32(0));  // uncompressed
    const qsizetype rowBytes = (qsizetype(width) * 3 + 3) & ~qsizetype(3);
    QVERIFY(qsizetype(le32(bytes, 10)) + rowBytes * height <= bytes.size());

    const QImage image(path);
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), QSize(width, height));
}

// A lit, selected or "on" picture must be told from its normal one at a
// glance: rows pair every table entry with its counterpart by name.
void TestAssets::litStateLooksDifferent_data()
{
    QTest::addColumn<QString>("normal");
    QTest::addColumn<QString>("other");
    static const std::pair<QString, QString> kCounterparts[] = {
        {u"_ltblue."_s, u"_cyan."_s}, {u"_red_"_s, u"_green_"_s},  {u"_blue_"_s, u"_cyan_"_s},
        {u"_blue_"_s, u"_green_"_s},  {u"_cyan_"_s, u"_green_"_s}, {u"_off."_s, u"_on."_s},
    };
    for (const BitmapAsset& asset : kBitmaps) {
        const QString file = name(asset.file);
        for (const auto& [from, to] : kCounterparts) {
            if (!file.contains(from))
                continue;
            QString other = file;
            other.replace(from, to);
            // A picture without its counterpart is a gap in the table: the
            // row then fails.
            QTest::addRow("%s vs %s", qPrintable(file), qPrintable(other)) << file << other;
        }
    }
}

void TestAssets::litStateLooksDifferent()
{
    QFETCH(QString, normal);
    QFETCH(QString, other);
    QVERIFY2(inTable(other), qPrintable(other + u" is not in the asset table"_s));
    const QImage a(programDir() + u"/GRAPHICS/"_s + normal);
    const QImage b(programDir() + u"/GRAPHICS/"_s + other);
    QVERIFY(!a.isNull() && !b.isNull());
    QCOMPARE(a.size(), b.size());
    const double share = differingShare(a, b);
    QVERIFY2(share > 0.05, qPrintable(u"only %1% of the pixels differ"_s.arg(share * 100)));
}

// On the console a neighbouring control (or the console's right edge) hides
// the right end of some pictures; nothing drawn there may be lost. The first
// hidden column follows from the controls' places in twips (15 to a pixel).
void TestAssets::letteringClearOfNeighbours_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("firstHidden");
    const int underDelConf = (5310 - 3195) / 15;  // T_DelConf over T_Sound
    const int underMinimize = (6120 - 3195) / 15; // B_Minimize over T_Animation
    const int pastEdge = (7725 - 5310) / 15;      // T_DelConf at the console's edge
    const int underToggles = (3195 - 1725) / 15;  // T_Sound, T_Animation over B_LogOut, B_Exit
    const auto row = [](const QString& file, int firstHidden) {
        QTest::newRow(qPrintable(file)) << file << firstHidden;
    };
    row(u"soundtoggle_on.bmp"_s, underDelConf);
    row(u"soundtoggle_off.bmp"_s, underDelConf);
    row(u"anitoggle_on.bmp"_s, underMinimize);
    row(u"anitoggle_off.bmp"_s, underMinimize);
    row(u"delconf_on.bmp"_s, pastEdge);
    row(u"delconf_off.bmp"_s, pastEdge);
    row(u"logoutbutton_ltblue.bmp"_s, underToggles);
    row(u"logoutbutton_cyan.bmp"_s, underToggles);
    row(u"exitbutton_ltblue.bmp"_s, underToggles);
    row(u"exitbutton_cyan.bmp"_s, underToggles);
}

void TestAssets::letteringClearOfNeighbours()
{
    QFETCH(QString, file);
    QFETCH(int, firstHidden);
    QVERIFY(inTable(file));
    const QImage image(programDir() + u"/GRAPHICS/"_s + file);
    QVERIFY(!image.isNull());
    QVERIFY(firstHidden < image.width());
    for (int x = firstHidden; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y) {
            const QColor c = image.pixelColor(x, y);
            QVERIFY2(c.red() + c.green() + c.blue() <= 24,
                     qPrintable(u"drawn at (%1, %2), where it is hidden"_s.arg(x).arg(y)));
        }
}

void TestAssets::soundIsPlayableWave_data()
{
    QTest::addColumn<QString>("file");
    for (const SoundAsset& asset : kSounds)
        QTest::newRow(asset.file.data()) << name(asset.file);
}

void TestAssets::soundIsPlayableWave()
{
    QFETCH(QString, file);
    const QString path = programDir() + u"/SOUNDS/"_s + file;
    const QByteArray bytes = readAll(path);
    QVERIFY2(bytes.size() > 44, qPrintable(u"missing or truncated: "_s + path));
    QCOMPARE(bytes.left(4), "RIFF"_ba);
    QCOMPARE(qsizetype(le32(bytes, 4)), bytes.size() - 8);
    QCOMPARE(bytes.mid(8, 4), "WAVE"_ba);

    // Walk the chunks: the sizes must lead exactly to the end of the file.
    qsizetype at = 12;
    bool haveFormat = false;
    QByteArray data;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const qsizetype size = le32(bytes, at + 4);
        QVERIFY2(at + 8 + size <= bytes.size(), "a chunk runs past the end of the file");
        if (id == "fmt "_ba) {
            QVERIFY(size >= 16);
            QCOMPARE(le16(bytes, at + 8), quint16(1));  // PCM
            QCOMPARE(le16(bytes, at + 10), quint16(1)); // mono
            QCOMPARE(le32(bytes, at + 12), quint32(kSampleRate));
            QCOMPARE(le32(bytes, at + 16), quint32(kSampleRate * 2));
            QCOMPARE(le16(bytes, at + 20), quint16(2));
            QCOMPARE(le16(bytes, at + 22), quint16(16));
            haveFormat = true;
        } else if (id == "data"_ba) {
            QVERIFY2(haveFormat, "the data chunk comes before the format chunk");
            data = bytes.mid(at + 8, size);
        }
        at += 8 + size + (size & 1);
    }
    QCOMPARE(at, bytes.size());
    QVERIFY(haveFormat);
    QVERIFY(data.size() % 2 == 0);

    // A short cue, loud enough to hear, well under full scale, and starting
    // and ending near silence so that it does not click.
    const qsizetype count = data.size() / 2;
    const double seconds = double(count) / kSampleRate;
    QVERIFY2(seconds >= 0.01 && seconds <= 0.45, qPrintable(u"%1 s"_s.arg(seconds)));
    int peak = 0;
    for (qsizetype i = 0; i < count; ++i)
        peak = std::max(peak, std::abs(int(qint16(le16(data, 2 * i)))));
    QVERIFY2(peak >= 32767 / 10 && peak <= 32767 * 3 / 4, qPrintable(u"peak %1"_s.arg(peak)));
    QVERIFY(std::abs(qint16(le16(data, 0))) <= 327);
    QVERIFY(std::abs(qint16(le16(data, 2 * (count - 1)))) <= 327);
}

void TestAssets::soundEffectLoads_data()
{
    soundIsPlayableWave_data();
}

// A file that Qt's player cannot decode stays "Loading" silently in the
// program, so the player is asked here.
void TestAssets::soundEffectLoads()
{
    if (QMediaDevices::audioOutputs().isEmpty())
        QSKIP("no audio output on this machine: QSoundEffect cannot load sounds here");
    QFETCH(QString, file);
    const QString path = programDir() + u"/SOUNDS/"_s + file;
    QSoundEffect effect;
    effect.setSource(QUrl::fromLocalFile(path));
    QTRY_VERIFY_WITH_TIMEOUT(
        effect.status() != QSoundEffect::Loading && effect.status() != QSoundEffect::Null, 5000);
    QCOMPARE(effect.status(), QSoundEffect::Ready);
}

// The program loads its sound system from the module beside it at the
// first cue; a module that cannot be loaded would leave it silent.
void TestAssets::soundModuleLoadsFromTheProgramFolder()
{
    QLibrary module(programDir() + u"/zarn-sound"_s);
    using Create = zarn::SoundPlayer* (*)();
    const auto create = reinterpret_cast<Create>(module.resolve("zarn_create_sound_player"));
    QVERIFY2(create, qPrintable(module.errorString()));
    const std::unique_ptr<zarn::SoundPlayer> player(create());
    QVERIFY(player);
    // Playing returns at once, with or without an audio output.
    player->play(programDir() + u"/SOUNDS/type.wav"_s);
    player->play(programDir() + u"/SOUNDS/no-such.wav"_s);
}

void TestAssets::soundsAreDistinct()
{
    QSet<QByteArray> seen;
    for (const SoundAsset& asset : kSounds) {
        const QByteArray bytes = readAll(programDir() + u"/SOUNDS/"_s + name(asset.file));
        QVERIFY(!bytes.isEmpty());
        QVERIFY2(!seen.contains(bytes), asset.file.data());
        seen.insert(bytes);
    }
}

void TestAssets::templateHasExactBytes_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("expected");
    // The title is the one enciphered template; under key 'F' it must match
    // what the older installation shipped.
    const QByteArray legacyTitle =
        readAll(QString::fromUtf8(ZARN_FIXTURES) + u"/legacy-install/USERS/title.def"_s);
    const QHash<QString, QByteArray> expected = {
        {u"title.def"_s, legacyTitle},
        {u"conf.def"_s, "111\r\n"_ba},
        {u"memo.def"_s, "\"dummy\",\"dummy\"\r\n"_ba},
        {u"address.def"_s, "\"dummy\",\"dummy\",\"dummy\",\"dummy\",\"dummy\","
                           "\"dummy\",\"dummy\",\"dummy\",\"dummy\",\"dummy\"\r\n"_ba},
        {u"todo.def"_s, "\"dummy\",\"dummy\",0\r\n"_ba},
        {u"logbook.def"_s, "\"dummy\",\"dummy\"\r\n"_ba},
    };
    for (std::string_view file : kTemplates)
        QTest::newRow(file.data()) << name(file) << expected.value(name(file));
}

void TestAssets::templateHasExactBytes()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, expected);
    QVERIFY2(!expected.isEmpty(), qPrintable(u"no expected content for "_s + file));
    QCOMPARE(readAll(programDir() + u"/USERS/"_s + file), expected);
}

QTEST_MAIN(TestAssets)
#include "tst_assets.moc"
