// Where the data lives: the program folder, a folder named with --data, or
// the user's XDG data folder, and how a new data folder is filled.

#include "store/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace zarn;

namespace {

// The six template names that both asset layouts carry; templatePaths builds every expected
// listing from this list, so a name added here is expected in each filled data folder.
const QStringList kTemplates = {u"title.def"_s, u"conf.def"_s,    u"memo.def"_s,
                                u"address.def"_s, u"todo.def"_s, u"logbook.def"_s};

// Parent folders are made first, so any nested path can be written in one call; a failed QVERIFY
// here only returns from this helper, and the failure is still recorded for the calling test.
void write(const QString& path, const QByteArray& bytes)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A file that cannot be opened reads as a marker rather than as empty bytes, so a missing file
// never compares equal to an empty one.
QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every file below `folder`, as relative paths.
QStringList filesBelow(const QString& folder)
{
    // The walk is breadth-first over a queue of folders; only non-folders are listed, so an empty
    // folder left behind does not show up in the result.
    QStringList files;
    const QDir root(folder);
    QList<QString> pending{folder};
    while (!pending.isEmpty()) {
        const QDir dir(pending.takeFirst());
        for (const QFileInfo& e : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            // A linked folder is listed as an entry instead of being entered, so a link cannot
            // lead the walk outside the folder or round in a loop.
            if (e.isDir() && !e.isSymLink())
                pending.append(e.filePath());
            else
                files.append(root.relativeFilePath(e.filePath()));
        }
    }
    // Sorting makes the comparison independent of directory order; the sort is case-sensitive, so
    // "USERS/memo.def" comes before "user.dat".
    files.sort();
    return files;
}

// The listing a freshly filled data folder should have: the six USERS templates and nothing from
// GRAPHICS or SOUNDS, so assets are expected to stay out of the data folder.
QStringList templatePaths()
{
    QStringList paths;
    for (const QString& t : kTemplates)
        paths.append(u"USERS/"_s + t);
    paths.sort();
    return paths;
}

} // namespace

class TestDataFolder final : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_program; // a program folder: the program, GRAPHICS, SOUNDS, USERS templates
    QString m_prefix;  // an installation: PREFIX/bin and PREFIX/share/zarn
    // Holds the caller's XDG_DATA_HOME so cleanup can put it back after each test.
    QByteArray m_savedXdg;

    QString path(const QString& relative) const { return m_dir->filePath(relative); }

    // Each template's content is its own quoted name, so a copied file can be matched to its
    // source by its bytes.
    void makeAssets(const QString& folder)
    {
        write(folder + u"/GRAPHICS/zarn.bmp"_s, "BM");
        write(folder + u"/SOUNDS/init.wav"_s, "RIFF");
        for (const QString& t : kTemplates)
            write(folder + u"/USERS/"_s + t, "\"" + t.toLatin1() + "\"\r\n");
    }

private Q_SLOTS:
    // Runs before each test, giving it a fresh temporary tree with both layouts: assets beside the
    // program, and assets under share with the program in bin.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_program = path(u"program"_s);
        makeAssets(m_program);
        write(m_program + u"/zarn"_s, "program");
        m_prefix = path(u"prefix"_s);
        makeAssets(m_prefix + u"/share/zarn"_s);
        write(m_prefix + u"/bin/zarn"_s, "program");
        m_savedXdg = qgetenv("XDG_DATA_HOME");
        // XDG_DATA_HOME points inside the temporary folder, so the XDG fallback never touches the
        // real user's data; the folder itself is not made here.
        qputenv("XDG_DATA_HOME", path(u"xdg"_s).toLocal8Bit());
    }
    void cleanup()
    {
        if (m_savedXdg.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", m_savedXdg);
        // The temporary tree is removed only after the environment is restored.
        m_dir.reset();
    }

    void assetsAreFoundBesideOrInstalled()
    {
        QCOMPARE(assetFolder(m_program), m_program);
        // With the program in PREFIX/bin, the assets are found under PREFIX/share/zarn.
        QCOMPARE(assetFolder(m_prefix + u"/bin"_s), m_prefix + u"/share/zarn"_s);
        // Neither: the program folder, where the pictures are then missing.
        QCOMPARE(assetFolder(path(u"xdg"_s)), path(u"xdg"_s));
    }

    void aWritableProgramFolderIsTheDataFolder()
    {
        // The stale value checks that a success clears problem instead of leaving it unchanged.
        QString problem = u"stale"_s;
        // The trailing slash is dropped from the returned folder.
        QCOMPARE(dataFolder(m_program + u"/"_s, QString(), &problem), m_program);
        QVERIFY(problem.isEmpty());
        // The XDG folder is not made when the program folder is used.
        QVERIFY(!QFileInfo::exists(path(u"xdg"_s)));
    }

    void anInstalledProgramKeepsItsDataInTheXdgFolder()
    {
        QString problem;
        const QString folder = dataFolder(m_prefix + u"/bin"_s, QString(), &problem);
        QCOMPARE(folder, path(u"xdg/zarn"_s));
        QVERIFY(problem.isEmpty());
        QCOMPARE(filesBelow(folder), templatePaths());
        for (const QString& t : kTemplates)
            QCOMPARE(read(folder + u"/USERS/"_s + t), read(m_prefix + u"/share/zarn/USERS/"_s + t));
        // Private: the folders 0700, the files 0600.
        QCOMPARE(QFileInfo(folder).permissions() & 0x0077, QFile::Permissions());
        QCOMPARE(QFileInfo(folder + u"/USERS"_s).permissions() & 0x0077, QFile::Permissions());
        // No execute bit is set on the copied template.
        QCOMPARE(QFileInfo(folder + u"/USERS/memo.def"_s).permissions(),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        // No leftover of the making beside it.
        QCOMPARE(QDir(path(u"xdg"_s)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{u"zarn"_s});
    }

    void anExistingDataFolderOnlyGetsMissingTemplates()
    {
        const QString folder = path(u"xdg/zarn"_s);
        write(folder + u"/user.dat"_s, "registry");
        write(folder + u"/USERS/memo.def"_s, "changed by hand");
        write(folder + u"/USERS/alice/memo.dat"_s, "alice's memos");
        QString problem;
        QCOMPARE(dataFolder(m_prefix + u"/bin"_s, QString(), &problem), folder);
        QVERIFY(problem.isEmpty());
        QCOMPARE(read(folder + u"/user.dat"_s), QByteArray("registry"));
        QCOMPARE(read(folder + u"/USERS/memo.def"_s), QByteArray("changed by hand"));
        QCOMPARE(read(folder + u"/USERS/alice/memo.dat"_s), QByteArray("alice's memos"));
        QCOMPARE(read(folder + u"/USERS/todo.def"_s), read(m_prefix + u"/share/zarn/USERS/todo.def"_s));
        // The count is 2 + 6 = 8: user.dat, alice's memo.dat and the six templates (memo.def among
        // them), so nothing else was added.
        QCOMPARE(filesBelow(folder).size(), 2 + kTemplates.size());
    }

    void theXdgCopyTakesTheProgramFoldersData()
    {
        // A program folder that someone set up and then made read-only is
        // copied whole, but for artwork, sounds, locks and temporary files.
        // (Its writability cannot be taken away from root: the installed
        // layout stands in, with the data beside the assets.)
        const QString assets = m_prefix + u"/share/zarn"_s;
        write(assets + u"/user.dat"_s, "registry");
        write(assets + u"/zarn.set"_s, "superuser");
        write(assets + u"/USERS/alice/memo.dat"_s, "alice's memos");
        write(assets + u"/USERS/alice/sub/kept.txt"_s, "kept");
        write(assets + u"/USERS/alice/session.lock"_s, "123");
        write(assets + u"/USERS/users.tmp"_s, "half");
        write(assets + u"/USERS/alice/memo.tmp"_s, "half");
        write(assets + u"/BACKUPS/alice/12-13-2026 10-00-00.tar.gz"_s, "backup");
        write(assets + u"/zarn-sound.so"_s, "module");
        write(assets + u"/zarn"_s, "program");
        // The program file in the data layout gets owner read, write and execute, and it must
        // still not appear in the copy.
        QVERIFY(QFile::setPermissions(assets + u"/zarn"_s, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QString problem;
        const QString folder = dataFolder(m_prefix + u"/bin"_s, QString(), &problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QStringList expected = templatePaths();
        // The expected files are the 6 templates plus these 5 = 11; zarn, zarn-sound.so, the lock
        // and both .tmp files are left out, and nested folders under USERS and BACKUPS are copied.
        expected << u"user.dat"_s << u"zarn.set"_s << u"USERS/alice/memo.dat"_s << u"USERS/alice/sub/kept.txt"_s
                 << u"BACKUPS/alice/12-13-2026 10-00-00.tar.gz"_s;
        expected.sort();
        QCOMPARE(filesBelow(folder), expected);
        QCOMPARE(read(folder + u"/USERS/alice/memo.dat"_s), QByteArray("alice's memos"));
        QCOMPARE(read(folder + u"/zarn.set"_s), QByteArray("superuser"));
    }

    void anExplicitFolder_data()
    {
        QTest::addColumn<QString>("given");    // relative to the temporary folder
        QTest::addColumn<bool>("exists");
        // One row names a folder whose parent does not exist yet; the other names an existing
        // empty folder.
        QTest::newRow("new folder") << u"mine/zarn-data"_s << false;
        QTest::newRow("empty folder") << u"empty"_s << true;
    }
    void anExplicitFolder()
    {
        QFETCH(QString, given);
        QFETCH(bool, exists);
        // The folder is made beforehand only for the row marked as existing.
        if (exists)
            QVERIFY(QDir().mkpath(path(given)));
        // The program folder's own data is not copied to a folder of the
        // user's choice: it starts as a fresh installation.
        write(m_program + u"/user.dat"_s, "registry");
        QString problem;
        QCOMPARE(dataFolder(m_program, path(given), &problem), path(given));
        QVERIFY(problem.isEmpty());
        // The given folder gets only the templates; user.dat from the program folder is not among
        // them.
        QCOMPARE(filesBelow(path(given)), templatePaths());
    }

    void aRelativeExplicitFolderIsTakenFromTheCurrentFolder()
    {
        const QString before = QDir::currentPath();
        // The current folder is changed so that the relative path is resolved against the
        // temporary tree.
        QVERIFY(QDir::setCurrent(m_dir->path()));
        QString problem;
        const QString folder = dataFolder(m_program, u"./here/../there"_s, &problem);
        // The old current folder is restored before any check, so a failing QCOMPARE cannot leave
        // it changed for later tests.
        QDir::setCurrent(before);
        // "./here/../there" is resolved to <temp>/there.
        QCOMPARE(folder, path(u"there"_s));
        QVERIFY(QFileInfo::exists(folder + u"/USERS/memo.def"_s));
    }

    void unusableFoldersSayWhy_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("problem");
        // The given path is an existing plain file.
        QTest::newRow("a file") << u"file"_s << u"is not a folder"_s;
        // The given folder would sit below a plain file, so it cannot be made.
        QTest::newRow("below a file") << u"file/data"_s << u"Cannot create the folder"_s;
    }
    void unusableFoldersSayWhy()
    {
        QFETCH(QString, given);
        QFETCH(QString, problem);
        write(path(u"file"_s), "a file");
        QString said;
        // A failure returns an empty string and puts the reason in the third argument.
        QCOMPARE(dataFolder(m_program, path(given), &said), QString());
        QVERIFY2(said.contains(problem), qPrintable(said));
        // A failed call leaves the existing file's bytes unchanged.
        QCOMPARE(read(path(u"file"_s)), QByteArray("a file"));
    }

    void missingTemplatesLeaveNoHalfFolder()
    {
        QVERIFY(QDir(m_prefix + u"/share/zarn/USERS"_s).removeRecursively());
        // USERS is recreated empty, so the asset folder still exists but holds no templates.
        QVERIFY(QDir().mkpath(m_prefix + u"/share/zarn/USERS"_s));
        QString problem;
        QCOMPARE(dataFolder(m_prefix + u"/bin"_s, QString(), &problem), QString());
        QVERIFY2(problem.contains(u"templates"_s), qPrintable(problem));
        QVERIFY(!QFileInfo::exists(path(u"xdg/zarn"_s)));
        // Nothing at all is left in the XDG folder, neither the zarn folder nor any other entry
        // made while filling it.
        QCOMPARE(QDir(path(u"xdg"_s)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }
};

QTEST_GUILESS_MAIN(TestDataFolder)
#include "tst_datafolder.moc"
