/*
 * Builds the sandbox each window test runs in: a temporary installation with the user templates,
 * the test doubles, and a frame with console and status label set into the app state, plus file
 * and mouse helpers. The constructor resets the app state and installs the doubles before setting
 * the installation. The destructor drops the frame before resetting the state again. addUser
 * copies the templates into a user folder and signs that user in, so a form opened afterwards
 * finds its files.
 */
#include "TestEnv.h"

#include "RecordLines.h"

#include "app/AppState.h"
#include "app/Cipher.h"
#include "app/Cues.h"
#include "app/Keepers.h"
#include "app/RecordList.h"
#include "app/SignedIn.h"
#include "users/AccountLock.h"
#include "platform/Twips.h"
#include "store/Password.h"

#include <QDir>
#include <QDirIterator>
#include <QAbstractScrollArea>
#include <QFile>
#include <QMouseEvent>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace zarn::testing {

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as an empty array, the same as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // On failure these macros return from this helper only; the calling test itself goes on.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Scans row by row from the top-left for the first point with no child widget. If every point is
// covered, the run ends.
QPoint bareSpot(const QWidget* form)
{
    for (int y = 0; y < form->height(); ++y)
        for (int x = 0; x < form->width(); ++x)
            if (!form->childAt(x, y))
                return QPoint(x, y);
    qFatal("the form has no bare spot");
}

void compareLists(const RecordList* shown, const RecordList* fresh)
{
    QVERIFY(shown && fresh);
    QCOMPARE(shown->count(), fresh->count());
    for (int row = 0; row < fresh->count(); ++row) {
        QCOMPARE(shown->text(row), fresh->text(row));
        // Both the shown text and the record behind each row must match.
        QCOMPARE(shown->record(row), fresh->record(row));
    }
}

void clickRow(RecordList* list, int row)
{
    QVERIFY2(row >= 0 && row < list->count(), "no such row");
    const QModelIndex index = list->model()->index(row, 0);
    // Scrolls first, since an off-screen row's rectangle lies outside the viewport and the click
    // would miss it.
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
}

void moveOver(QWidget* w, bool overBackground)
{
    QWidget* target = w;
    // A scroll area receives mouse events through its viewport, so the move is sent there.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
        target = area->viewport();
    // Moves to a bare spot, or otherwise to the centre: a 100×40 widget gets (50, 20).
    const QPointF pos = overBackground ? QPointF(bareSpot(target))
                                       : QPointF(target->width() / 2.0, target->height() / 2.0);
    QMouseEvent move(QEvent::MouseMove, pos, target->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
}

// Unknown names give an empty array.
QByteArray templateBytes(const QString& name)
{
    if (name == u"memo.def"_s)
        return kMemoPlaceholder;
    if (name == u"logbook.def"_s)
        return kLogPlaceholder;
    if (name == u"address.def"_s)
        return kContactPlaceholder;
    if (name == u"todo.def"_s)
        return kTaskPlaceholder;
    if (name == u"conf.def"_s)
        return "111\r\n"_ba;
    if (name == u"title.def"_s) // "ZARN Default Title" under key 'F'
        return "\"F\xA0\x87\x98\x94" "f\x8A\xAB\xAC\xA7\xBB\xB2\xBA" "f\x9A\xAF\xBA\xB2\xAB\"\r\n"_ba;
    return QByteArray();
}

TestEnv::TestEnv()
{
    AppState& s = resetAppState();
    doubles = installDoubles(platform());
    // Keeps password hashing at its lowest setting for every case.
    setHashStrength(HashStrength::Minimum);
    setInstallation(Installation::at(dir.path()));
    QDir(dir.path()).mkpath(u"USERS"_s);
    QDir(dir.path()).mkpath(u"GRAPHICS"_s);
    QDir(dir.path()).mkpath(u"SOUNDS"_s);
    for (const auto* name : {"title.def", "conf.def", "memo.def", "address.def", "todo.def", "logbook.def"})
        write(u"USERS/"_s + QLatin1String(name), templateBytes(QLatin1String(name)));
    frame = std::make_unique<QWidget>();
    frame->resize(522, 458);
    console = new QWidget(frame.get());
    status = new QLabel(u"LCARS Ready"_s, console);
    s.frame = frame.get();
    s.console = console;
    s.status = status;
    // Sound, animation and delete confirmation all start switched on.
    s.SoundOn = true;
    s.AnimationOn = true;
    s.DelConfOn = true;
}

TestEnv::~TestEnv()
{
    frame.reset();
    resetAppState();
}

QString TestEnv::addUser(const QString& name)
{
    QDir(dir.path()).mkpath(u"USERS/"_s + name);
    // Each template maps to its user file; conf.def becomes config.dat.
    const QList<std::pair<const char*, const char*>> copies = {
        {"title.def", "title.dat"}, {"memo.def", "memo.dat"}, {"address.def", "address.dat"},
        {"todo.def", "todo.dat"}, {"logbook.def", "logbook.dat"}, {"conf.def", "config.dat"}};
    for (const auto& [from, to] : copies)
        write(u"USERS/%1/%2"_s.arg(name, QLatin1String(to)), templateBytes(QLatin1String(from)));
    signIn(name);
    // The folder of the session that signIn just began.
    return userFiles().folder;
}

void TestEnv::signIn(const QString& name, const QString& realName)
{
    beginSession(std::make_unique<Session>(installation(), name, realName, nullptr, *platform().random,
                                           *platform().clock));
}

void TestEnv::redirectFiles(const UserFiles& files)
{
    // Keeps the signed-in user and real name and swaps in the given files.
    beginSession(std::make_unique<Session>(installation(), signedInUser(), signedInRealName(), files, nullptr,
                                           *platform().random, *platform().clock));
}

void TestEnv::addDamagedFileRows()
{
    // An empty fixture name makes placeDamagedFile leave no file at all.
    QTest::addColumn<QString>("fixture"); // empty: no file at all
    QTest::newRow("last line cut short") << u"cut-last-line.dat"_s;
    QTest::newRow("missing quote") << u"missing-quote.dat"_s;
    QTest::newRow("short record") << u"short-record.dat"_s;
    QTest::newRow("empty file") << u"empty.dat"_s;
    QTest::newRow("missing file") << QString();
}

void TestEnv::placeDamagedFile(const QString& fixture, const QString& path)
{
    // Removes any earlier file so each row starts from nothing.
    QFile::remove(path);
    QVERIFY(!QFile::exists(path));
    if (fixture.isEmpty())
        return;
    QVERIFY(QFile::copy(QStringLiteral(ZARN_FIXTURES) + u"/damaged/"_s + fixture, path));
    // Owner read and write, whatever mode the fixture file had.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

void TestEnv::copyFixture(const QString& relativeFolder)
{
    const QString from = QStringLiteral(ZARN_FIXTURES) + u'/' + relativeFolder;
    // Walks subfolders and takes hidden files too; mkpath recreates each file's relative folder
    // first. A file that cannot be opened is skipped without a message.
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString rel = QDir(from).relativeFilePath(file);
        QFile in(file);
        if (in.open(QIODevice::ReadOnly)) {
            QDir(dir.path()).mkpath(QFileInfo(rel).path());
            write(rel, in.readAll());
        }
    }
}

void TestEnv::setStatusCaption(const QString& caption)
{
    setStatus(caption);
}

void TestEnv::placeOpened(QWidget* form, const QString& caption)
{
    form->move(twipsPoint(1650, 1800));
    form->show();
    setOpenKeeper(caption, form);
    // The console stays disabled while a keeper is open.
    appState().console->setEnabled(false);
    frame->show();
}

QString TestEnv::path(const QString& relative) const
{
    return dir.filePath(relative);
}

QByteArray TestEnv::read(const QString& relative) const
{
    QFile f(path(relative));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TestEnv::write(const QString& relative, const QByteArray& bytes) const
{
    QFile f(path(relative));
    // A failed open or write is ignored here, unlike in writeFile.
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

} // namespace zarn::testing
