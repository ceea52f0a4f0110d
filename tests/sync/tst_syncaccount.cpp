// The sync account file "sync.set": what is saved reads back the same,
// a damaged or unknown line is passed over, a schedule that is not one of
// the choices reads as off, and the file never holds a password; in a
// protected folder it is sealed.

#include "store/Password.h"
#include "store/Protection.h"
#include "store/RecordFile.h"
#include "sync/SyncAccount.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace zarn;

namespace {

// A file that cannot be opened reads as empty, the same as an empty file.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Several awkward cases in one account: a non-ASCII user name, percent-encoded collection paths,
// sign-in sync turned off (missing, it reads as on), a 15-minute schedule and two 64-character
// fingerprints.
SyncAccount sampleAccount()
{
    SyncAccount a;
    a.server = QUrl(u"https://dav.example.org/dav/"_s);
    a.userName = u"zoë grün"_s;
    a.addressBook = QUrl(u"https://dav.example.org/dav/zo%C3%AB/contacts/"_s);
    a.taskList = QUrl(u"https://dav.example.org/dav/zo%C3%AB/tasks/"_s);
    a.onSignIn = false;
    a.everyMinutes = 15;
    a.trustedFingerprints = {QString(64, u'a'), QString(64, u'0')};
    return a;
}

} // namespace

class TestSyncAccount final : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString folder() const { return m_dir->path(); }

private Q_SLOTS:
    // Minimum strength keeps each protectFolder and unlockFolder call quick; it is set once for
    // the whole run.
    void initTestCase() { setHashStrength(HashStrength::Minimum); }
    // A fresh directory for each case, so no file from one case reaches the next.
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }
    void cleanup()
    {
        lockFolder(folder());
        m_dir.reset();
    }

    void aMissingFileIsAnAccountNotSetUp()
    {
        // With no file, every field equals a default SyncAccount's and configured() is false.
        const SyncAccount a = loadSyncAccount(folder());
        QVERIFY(!a.configured());
        QCOMPARE(a, SyncAccount());
        QCOMPARE(syncAccountPath(folder()), folder() + u"/sync.set"_s);
    }

    void whatIsSavedReadsBack()
    {
        const SyncAccount a = sampleAccount();
        QVERIFY(saveSyncAccount(folder(), a).ok());
        QCOMPARE(loadSyncAccount(folder()), a);
        QVERIFY(loadSyncAccount(folder()).configured());
        // One key=value line per setting, in UTF-8, CR LF, one line per
        // trusted certificate.
        const QByteArray bytes = fileBytes(syncAccountPath(folder()));
        QVERIFY(bytes.contains("user=zo\xc3\xab gr\xc3\xbcn\r\n"));
        QVERIFY(bytes.contains("every=15\r\n"));
        QVERIFY(bytes.contains("onsignin=0\r\n"));
        QCOMPARE(bytes.count("trust="), 2);
        QVERIFY(!bytes.contains("password"));
    }

    void aValueCannotAddALine()
    {
        SyncAccount a = sampleAccount();
        // A value holding CR LF must not start a new line: the file still reads every=15, and the
        // breaks are dropped from the name, leaving "eveevery=5".
        a.userName = u"eve\r\nevery=5"_s;
        QVERIFY(saveSyncAccount(folder(), a).ok());
        const SyncAccount read = loadSyncAccount(folder());
        QCOMPARE(read.everyMinutes, 15);
        QCOMPARE(read.userName, u"eveevery=5"_s);
    }

    // Each row is raw file content and the fields expected back; most rows share a base with
    // server, user and address book.
    void damagedAndUnknownLinesArePassedOver_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("every");
        QTest::addColumn<bool>("onSignIn");
        QTest::addColumn<QString>("server");
        QTest::addColumn<int>("trusted");
        const QByteArray base =
            "server=https://h.example/\r\nuser=u\r\naddressbook=https://h.example/a/\r\n";
        QTest::newRow("every 60") << base + "every=60\r\n"
                                  << 60 << true << u"https://h.example/"_s << 0;
        // 60 and 5 are offered schedules and are kept; 7 is not, so it reads as 0, which is off,
        // as does a value that is no number.
        QTest::newRow("every 7 is off") << base + "every=7\r\n"
                                        << 0 << true << u"https://h.example/"_s << 0;
        QTest::newRow("every not a number") << base + "every=often\r\n"
                                            << 0 << true << u"https://h.example/"_s << 0;
        // The unknown line is skipped but reading goes on, so the every=5 after it still counts.
        QTest::newRow("unknown key kept out") << base + "colour=blue\r\nevery=5\r\n"
                                              << 5 << true << u"https://h.example/"_s << 0;
        QTest::newRow("line without =") << base + "garbage line\r\nonsignin=0\r\n"
                                        << 0 << false << u"https://h.example/"_s << 0;
        // A lone LF and a lone CR each end a line, and the last line needs no ending.
        QTest::newRow("lone LF and CR")
            << QByteArray("server=https://h.example/\nevery=5\ronsignin=0") << 5 << false
            << u"https://h.example/"_s << 0;
        // A scheme other than http or https drops the server, leaving an empty URL; with no other
        // keys every stays 0 and sign-in stays on.
        QTest::newRow("server not http")
            << QByteArray("server=ftp://h.example/\r\n") << 0 << true << QString() << 0;
        // Of three trust lines one is kept: "xyz" is not 64 characters, and the two 64-character
        // lines, one letter in lower and upper case, yield one fingerprint.
        QTest::newRow("fingerprints checked")
            << base + "trust=" + QByteArray(64, 'b') +
                   "\r\ntrust=xyz\r\ntrust=" + QByteArray(64, 'B') + "\r\n"
            << 0 << true << u"https://h.example/"_s << 1;
        QTest::newRow("cut short") << QByteArray("server=https://h.example/\r\nevery=1") << 0
                                   << true << u"https://h.example/"_s << 0;
    }
    void damagedAndUnknownLinesArePassedOver()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, every);
        QFETCH(bool, onSignIn);
        QFETCH(QString, server);
        QFETCH(int, trusted);
        QFile f(syncAccountPath(folder()));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Raw bytes go straight to disk, past saveSyncAccount, so loading meets content no save
        // would write.
        f.write(content);
        f.close();
        const SyncAccount a = loadSyncAccount(folder());
        QCOMPARE(a.everyMinutes, every);
        QCOMPARE(a.onSignIn, onSignIn);
        QCOMPARE(a.server.toString(), server);
        QCOMPARE(a.trustedFingerprints.size(), trusted);
    }

    void aProtectedFolderSealsTheFile()
    {
        QVERIFY(protectFolder(folder(), u"pw"_s).ok());
        const SyncAccount a = sampleAccount();
        QVERIFY(saveSyncAccount(folder(), a).ok());
        const QByteArray bytes = fileBytes(syncAccountPath(folder()));
        QVERIFY(!bytes.isEmpty());
        // Sealed, the bytes no longer hold the host name in plain text, yet the account loads back
        // equal.
        QVERIFY(!bytes.contains("dav.example.org"));
        QCOMPARE(loadSyncAccount(folder()), a);
        // Locked, it reads as not set up and is never written over.
        lockFolder(folder());
        QVERIFY(!loadSyncAccount(folder()).configured());
        // While locked the save is refused, so a sealed file cannot be replaced by a plain one;
        // after unlocking the original reads back whole.
        QVERIFY(!saveSyncAccount(folder(), SyncAccount()).ok());
        QVERIFY(unlockFolder(folder(), u"pw"_s).ok());
        QCOMPARE(loadSyncAccount(folder()), a);
    }
};

QTEST_GUILESS_MAIN(TestSyncAccount)
#include "tst_syncaccount.moc"
