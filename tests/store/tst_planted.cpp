// What someone else who can write the data folder may plant there: a plain
// file in a protected folder, a cut or older sealed file, a key file taken
// away, costs that would hold a sign-in for minutes, a pipe where a file
// belongs, a link that sends writes elsewhere. None of it is read as the
// user's, sealed, followed or waited for; each is an error naming the file.

#include "../interop/InteropKit.h"

#include "interop/BookTransfer.h"
#include "logbook/LogBookFile.h"
#include "memo/MemoBook.h"
#include "store/FileAccess.h"
#include "store/Password.h"
#include "store/Protection.h"
#include "store/Sealing.h"
#include "store/Settings.h"
#include "users/SignInThrottle.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <fcntl.h>
#include <sodium.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace zarn;
using namespace zarn::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

const QString kPassword = u"correct horse"_s;

QMap<QString, QByteArray> folderBytes(const QString& path)
{
    QMap<QString, QByteArray> out;
    for (const QString& name : QDir(path).entryList(QDir::Files | QDir::Hidden))
        out.insert(name, readFile(path + u'/' + name));
    return out;
}

// Runs `read` while a watchdog stands ready to open the pipe at `fifo` for
// writing, which frees a reader that waits on it: true when `read` came
// back by itself.
bool returnsWithoutAWriter(const QString& fifo, const std::function<void()>& read)
{
    std::atomic<bool> done = false;
    std::atomic<bool> freed = false;
    std::thread watchdog([&] {
        for (int i = 0; i < 100 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (done)
            return;
        // A writer that comes and goes: a reader waiting to open gets in,
        // then reads an end of file.
        freed = true;
        while (!done) {
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    read();
    done = true;
    watchdog.join();
    return !freed;
}

} // namespace

class TestPlanted : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestInstallation> m_install;
    QString m_alice;

    QString file(const QString& name) const { return m_alice + u'/' + name; }

    void protectAlice()
    {
        const Encipher enc = fixedKeyEncipher();
        QVERIFY(MemoBook(file(u"memo.dat"_s)).save(u"Mine"_s, u"my own memo"_s, enc).status.ok());
        QVERIFY(protectFolder(m_alice, kPassword).ok());
    }

private slots:
    void init()
    {
        m_install = std::make_unique<TestInstallation>();
        QVERIFY(m_install->addUser(u"alice"_s, kPassword));
        m_alice = m_install->userFolder(u"alice"_s);
    }

    void cleanup()
    {
        lockFolder(m_alice);
        m_install.reset();
    }

    // A plain file dropped into a protected folder, each file that can
    // hold the user's data or steer the program: refused as damage, never
    // read, never sealed (so it never looks genuine later), and nothing
    // is added to it.
    void plantedPlainFileIsRefused_data()
    {
        QTest::addColumn<QString>("name");
        for (const char* name :
             {"memo.dat", "address.dat", "addressid.dat", "todo.dat", "tododue.dat", "todoid.dat", "logbook.dat", "bin.dat",
              "title.dat", "config.dat", "sync.set", "syncpass.dat", "syncstate.dat"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void plantedPlainFileIsRefused()
    {
        QFETCH(QString, name);
        protectAlice();
        lockFolder(m_alice);
        const QByteArray planted = "\"dummy\",\"dummy\"\r\n\"planted\",\"by someone else\"\r\n";
        writeFile(file(name), planted);

        QVERIFY(unlockFolder(m_alice, kPassword).ok());
        QCOMPARE(readFile(file(name)), planted); // not sealed at the unlock
        QByteArray bytes;
        const ReadResult read = readFileBytes(file(name), bytes);
        QVERIFY2(!read.ok(), "a planted plain file was read");
        QVERIFY2(read.error.contains(name) && read.error.contains(u"not sealed"_s),
                 qPrintable(read.error));
        QVERIFY(bytes.isEmpty());
        QVERIFY(!scanRecords(file(name), 2, [](qsizetype, const FieldView*) {
                     QFAIL("a record was read");
                 }).ok());
        QVERIFY(!appendRecord(file(name), {Field::quotedText("x"), Field::quotedText("y")}).ok());
        // Signed in again: still refused, still plain.
        lockFolder(m_alice);
        QVERIFY(unlockFolder(m_alice, kPassword).ok());
        QVERIFY(!readFileBytes(file(name), bytes).ok());
        QCOMPARE(readFile(file(name)), planted);
    }

    // An empty file that the manifest does not know (what a crash left of a
    // file being made) is nothing to refuse; the next append seals it. A
    // restore's own plain files are sealed, and what it took away is not
    // taken for damage.
    void leftoversAndRestoresAreNotDamage()
    {
        protectAlice();
        const QString due = file(u"tododue.dat"_s);
        writeFile(due, QByteArray());
        QByteArray bytes;
        QVERIFY(readFileBytes(due, bytes).ok());
        QVERIFY(unsealedFiles(m_alice).isEmpty());
        QVERIFY(appendRecord(due, {Field::quotedText("x"), Field::quotedText("y")}).ok());
        QVERIFY(sealing::looksSealed(readFile(due)));

        // As a restore of an unprotected backup leaves the folder.
        QVERIFY(QFile::remove(due));
        writeFile(file(u"memo.dat"_s), "\"dummy\",\"dummy\"\r\n");
        QVERIFY(sealPlainFiles(m_alice).ok());
        QVERIFY(sealing::looksSealed(readFile(file(u"memo.dat"_s))));
        QVERIFY(readFileBytes(file(u"memo.dat"_s), bytes).ok());
        const ReadResult gone = readFileBytes(due, bytes);
        QVERIFY2(gone.ok() && gone.missing, qPrintable(gone.error));
    }

    // A sealed memo pad of one rewrite and two appends, cut or rolled back:
    // what the manifest knows tells it, whether the folder stayed unlocked
    // or is opened anew. A file newer than the manifest (its update cut
    // short by a crash) reads.
    void shorterOrOlderSealedFileIsDamage_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("reads");
        QTest::newRow("last record cut at its boundary") << u"drop-last"_s << false;
        QTest::newRow("cut in the middle of a record") << u"mid-record"_s << false;
        QTest::newRow("cut down to its header") << u"header"_s << false;
        QTest::newRow("emptied") << u"empty"_s << false;
        QTest::newRow("taken away") << u"remove"_s << false;
        QTest::newRow("an older copy") << u"older"_s << false;
        QTest::newRow("the manifest lags one save") << u"manifest-lags"_s << true;
    }

    void shorterOrOlderSealedFileIsDamage()
    {
        QFETCH(QString, change);
        QFETCH(bool, reads);
        const Encipher enc = fixedKeyEncipher();
        const QString memo = file(u"memo.dat"_s);
        const QString manifest = file(QLatin1StringView(sealing::kManifestFileName));
        QVERIFY(protectFolder(m_alice, kPassword).ok());
        QVERIFY(MemoBook(memo).save(u"First"_s, u"one"_s, enc).status.ok());
        const QByteArray older = readFile(memo);
        const QByteArray olderManifest = readFile(manifest);
        QVERIFY(MemoBook(memo).save(u"First"_s, u"one again"_s, enc).status.ok()); // a rewrite
        const QByteArray rewritten = readFile(memo);
        QVERIFY(MemoBook(memo).save(u"Second"_s, u"two"_s, enc).status.ok()); // an append
        const QByteArray twoFrames = readFile(memo);
        QVERIFY(MemoBook(memo).save(u"Third"_s, u"three"_s, enc).status.ok()); // an append
        const QByteArray whole = readFile(memo);

        QByteArray changed;
        if (change == u"drop-last"_s)
            changed = twoFrames;
        else if (change == u"mid-record"_s)
            changed = whole.left(twoFrames.size() + (whole.size() - twoFrames.size()) / 2);
        else if (change == u"header"_s)
            changed = whole.left(sealing::kHeaderSize);
        else if (change == u"older"_s)
            changed = older;
        else if (change == u"manifest-lags"_s)
            changed = rewritten;
        if (change == u"remove"_s)
            QVERIFY(QFile::remove(memo));
        else
            writeFile(memo, changed);
        if (change == u"manifest-lags"_s)
            writeFile(manifest, olderManifest); // knows the first version only

        for (const bool reopened : {false, true}) {
            // The manifest held in memory is never behind: only its file
            // can lag, when a crash cut its update short.
            if (reads && !reopened)
                continue;
            if (reopened) {
                lockFolder(m_alice);
                QVERIFY(unlockFolder(m_alice, kPassword).ok());
            }
            const MemosRead read = readAllMemos(memo);
            if (reads) {
                QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
                QCOMPARE(read.memos.size(), 1);
                continue;
            }
            QVERIFY2(!read.error.isEmpty(), qPrintable(u"%1 went unnoticed"_s.arg(change)));
            QVERIFY2(read.error.contains(u"memo.dat"_s), qPrintable(read.error));
            // Nothing goes over it, so a backup can still bring it back.
            QVERIFY(!MemoBook(memo).save(u"Fourth"_s, u"four"_s, enc).status.ok());
            QCOMPARE(QFileInfo::exists(memo), change != u"remove"_s);
            if (change != u"remove"_s)
                QCOMPARE(readFile(memo), changed);
        }
    }

    // The manifest itself taken away from an account whose entry says it
    // is protected: nothing is opened.
    void manifestTakenAwayIsDamage()
    {
        protectAlice();
        lockFolder(m_alice);
        QVERIFY(QFile::remove(file(QLatin1StringView(sealing::kManifestFileName))));
        const Status unlocked = unlockFolder(m_alice, kPassword, KnownProtection::Protected);
        QVERIFY(!unlocked.ok());
        QVERIFY2(unlocked.message().contains(QLatin1StringView(sealing::kManifestFileName)),
                 qPrintable(unlocked.message()));
        QVERIFY(!isUnlocked(m_alice));
    }

    // The key file deleted: an error that writes nothing, whatever the
    // entry says, and Protect never gives the sealed data a new key.
    void keyFileTakenAwayWritesNothing()
    {
        protectAlice();
        lockFolder(m_alice);
        QVERIFY(QFile::remove(file(u"key.dat"_s)));
        const QMap<QString, QByteArray> before = folderBytes(m_alice);
        for (const KnownProtection known : {KnownProtection::Unknown, KnownProtection::Protected}) {
            const Status unlocked = unlockFolder(m_alice, kPassword, known);
            QVERIFY(!unlocked.ok());
            QVERIFY2(unlocked.message().contains(u"key.dat"_s), qPrintable(unlocked.message()));
        }
        const Status protectedAgain = protectFolder(m_alice, kPassword);
        QVERIFY(!protectedAgain.ok());
        QVERIFY(!isProtected(m_alice));
        QVERIFY(!isUnlocked(m_alice));
        QCOMPARE(folderBytes(m_alice), before);

        // A protected account whose sealed files went too: its entry still
        // says it is protected.
        for (const QString& name : QDir(m_alice).entryList(QDir::Files))
            QVERIFY(QFile::remove(file(name)));
        QVERIFY(!unlockFolder(m_alice, kPassword, KnownProtection::Protected).ok());
    }

    // The entry's hash is bound to the protection: taking the mark away
    // leaves a hash the password does not match.
    void protectedEntryCannotBeMadePlain()
    {
        const QString hash = hashPassword(kPassword, AccountKind::Protected);
        const PasswordCheck check = checkPassword(hash, kPassword);
        QVERIFY(check.matches);
        QVERIFY(check.protectedAccount);
        QVERIFY(!checkPassword(hash, u"other"_s).matches);
        const QString stripped = hash.sliced(hash.indexOf(u"$argon2id$"_s));
        QVERIFY(stripped != hash);
        const PasswordCheck plain = checkPassword(stripped, kPassword);
        QVERIFY(!plain.matches);
        QVERIFY(!plain.protectedAccount);
        QVERIFY(checkPassword(hashPassword(kPassword), kPassword).matches);
        QVERIFY(!checkPassword(hashPassword(kPassword), kPassword).protectedAccount);
    }

    // Costs in a planted entry or key file beyond what Zarn writes are
    // damage: not tried at all.
    void plantedCostsAreRefused_data()
    {
        QTest::addColumn<QString>("hash");
        const QString ours = hashPassword(kPassword);
        const qsizetype costsAt = ours.indexOf(u"$m="_s) + 1;
        const QString tail = ours.sliced(ours.indexOf(u'$', costsAt));
        const QString head = ours.first(costsAt);
        QTest::newRow("many passes") << head + u"m=8,t=4294967295,p=1"_s + tail;
        QTest::newRow("much memory") << head + u"m=4194304,t=1,p=1"_s + tail;
        QTest::newRow("many lanes") << head + u"m=8,t=1,p=64"_s + tail;
        QTest::newRow("no costs") << head + u"m=8,t=1"_s + tail;
    }

    void plantedCostsAreRefused()
    {
        QFETCH(QString, hash);
        const PasswordCheck check = checkPassword(hash, kPassword);
        QVERIFY(check.damaged);
        QVERIFY(!check.matches);
    }

    void plantedKeyFileCostsAreRefused_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("a third wrap") << u"third-wrap"_s;
        QTest::newRow("sensitive passes") << u"ops"_s;
        QTest::newRow("sensitive memory") << u"mem"_s;
    }

    void plantedKeyFileCostsAreRefused()
    {
        QFETCH(QString, change);
        protectAlice();
        lockFolder(m_alice);
        const QString keyPath = file(u"key.dat"_s);
        const QByteArray key = readFile(keyPath);
        QList<QByteArray> lines = key.split('\n');
        const qsizetype wrapAt = key.indexOf("wrap ");
        const QByteArray wrap = key.mid(wrapAt, key.indexOf('\n', wrapAt) + 1 - wrapAt);
        QList<QByteArray> f = wrap.trimmed().split(' ');
        QByteArray planted;
        if (change == u"third-wrap"_s) {
            planted = key + wrap + wrap;
        } else {
            f[change == u"ops"_s ? 2 : 3] =
                QByteArray::number(change == u"ops"_s ? quint64(crypto_pwhash_OPSLIMIT_SENSITIVE)
                                                      : quint64(crypto_pwhash_MEMLIMIT_SENSITIVE));
            planted = key.left(wrapAt) + f.join(' ') + "\r\n";
        }
        writeFile(keyPath, planted);
        const Status unlocked = unlockFolder(m_alice, kPassword);
        QVERIFY(!unlocked.ok());
        QVERIFY2(unlocked.message().contains(u"damaged"_s), qPrintable(unlocked.message()));
        writeFile(keyPath, key);
        QVERIFY(unlockFolder(m_alice, kPassword).ok());
    }

    // A pipe where a file Zarn reads belongs: an error naming it, at once,
    // not a wait for a writer that never comes.
    void pipeIsAnErrorNotAWait_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("user.dat") << u"user.dat"_s;
        QTest::newRow("signins.dat") << u"USERS/signins.dat"_s;
        QTest::newRow("key.dat") << u"USERS/alice/key.dat"_s;
        QTest::newRow("title.dat") << u"USERS/alice/title.dat"_s;
        QTest::newRow("config.dat") << u"USERS/alice/config.dat"_s;
        QTest::newRow("memo.dat") << u"USERS/alice/memo.dat"_s;
        QTest::newRow("memo.dat, scanned") << u"USERS/alice/memo.dat scan"_s;
        QTest::newRow("logbook.dat, appended") << u"USERS/alice/logbook.dat append"_s;
    }

    void pipeIsAnErrorNotAWait()
    {
        QFETCH(QString, where);
        const QString how = where.section(u' ', 1);
        const QString path = m_install->path() + u'/' + where.section(u' ', 0, 0);
        const QString name = QFileInfo(path).fileName();
        if (name == u"key.dat"_s) {
            protectAlice();
            lockFolder(m_alice);
        }
        QFile::remove(path);
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);

        QString error;
        const bool alone = returnsWithoutAWriter(path, [&] {
            if (name == u"user.dat"_s) {
                error = m_install->registry().read().error;
            } else if (name == u"signins.dat"_s) {
                const SignInThrottle throttle(m_install->path(), m_install->usersPath());
                error = throttle.recordFailure(u"alice"_s, QDateTime::currentDateTime()).message();
            } else if (name == u"key.dat"_s) {
                error = unlockFolder(m_alice, kPassword).message();
            } else if (name == u"title.dat"_s) {
                QByteArray bytes;
                error = readFirstField(path) ? QString() : readFileBytes(path, bytes).error;
            } else if (name == u"config.dat"_s) {
                SettingsFlags flags;
                QByteArray bytes;
                error = readSettingsFile(path, path, flags) ? QString()
                                                            : readFileBytes(path, bytes).error;
            } else if (how == u"scan"_s) {
                error = scanRecords(path, 2, [](qsizetype, const FieldView*) {}).error;
            } else if (how == u"append"_s) {
                error =
                    appendRecord(path, {Field::quotedText("t"), Field::quotedText("x")}).message();
            } else {
                error = readAllMemos(path).error;
            }
        });
        QVERIFY2(alone, "the read waited for a writer");
        QVERIFY2(error.contains(name) && error.contains(u"pipe"_s), qPrintable(error));
    }

    // A link at a file that is appended to, or at a user's folder: nothing
    // is written through it, and it is not read.
    void linkIsNeverFollowed_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("memo.dat") << u"memo.dat"_s;
        QTest::newRow("logbook.dat") << u"logbook.dat"_s;
        QTest::newRow("bin.dat") << u"bin.dat"_s;
    }

    void linkIsNeverFollowed()
    {
        QFETCH(QString, name);
        QTemporaryDir elsewhere;
        const QString outside = elsewhere.filePath(u"outside.dat"_s);
        const QByteArray outsideBytes = "\"dummy\",\"dummy\"\r\n";
        writeFile(outside, outsideBytes);
        QFile::remove(file(name));
        QVERIFY(QFile::link(outside, file(name)));
        const Encipher enc = fixedKeyEncipher();

        const Status appended =
            name == u"memo.dat"_s ? MemoBook(file(name)).save(u"S"_s, u"T"_s, enc).status
            : name == u"logbook.dat"_s
                ? LogBookFile(file(name)).append(u"05-06-2024 12:00:00"_s, u"T"_s, enc)
                : appendRecord(file(name), {Field::quotedText("x")});
        QVERIFY(!appended.ok());
        QVERIFY2(appended.message().contains(name) && appended.message().contains(u"link"_s),
                 qPrintable(appended.message()));
        QByteArray bytes;
        QVERIFY(!readFileBytes(file(name), bytes).ok());
        QCOMPARE(readFile(outside), outsideBytes);
        QVERIFY(QFileInfo(file(name)).isSymLink());
    }

    void linkedUserFolderIsRefused()
    {
        QTemporaryDir elsewhere;
        QVERIFY(QDir(m_alice).removeRecursively());
        QVERIFY(QFile::link(elsewhere.path(), m_alice));
        const Status real = checkRealFolder(m_alice);
        QVERIFY(!real.ok());
        QVERIFY2(real.message().contains(u"link"_s), qPrintable(real.message()));
        QVERIFY(checkRealFolder(m_install->userFolder(u"nobody"_s))
                    .ok()); // not there yet: made as a folder
        QVERIFY(checkRealFolder(m_install->usersPath()).ok());
    }

    // Once a key is in memory, the process leaves no core file and no other
    // program of the user can read its memory.
    void anOpenKeyStaysOutOfDumps()
    {
        protectAlice();
        QVERIFY(isUnlocked(m_alice));
        QCOMPARE(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
        struct rlimit core = {};
        QCOMPARE(::getrlimit(RLIMIT_CORE, &core), 0);
        QCOMPARE(core.rlim_cur, rlim_t(0));
    }

    // A one-line file far longer than Zarn writes is not read whole.
    void overlongOneLineFileIsNotRead()
    {
        const QString title = file(u"title.dat"_s);
        writeFile(title, "\"" + QByteArray(kMaxOneLineFile + 1, 'x') + "\"\r\n");
        QVERIFY(!readFirstField(title));
        writeFile(title, "\"" + QByteArray(200, 'x') + "\"\r\n");
        QCOMPARE(readFirstField(title).value_or(QByteArray()).size(), 200);
    }
};

QTEST_GUILESS_MAIN(TestPlanted)
#include "tst_planted.moc"
