// Where the server password is kept: sealed in a protected folder (never
// in the clear, and unreadable while the folder is locked), nowhere in an
// unprotected folder without a secret service, and in the desktop's
// keyring when a secret service answers (a private session bus with a
// keyring daemon of its own, started by the test).

#include "store/Password.h"
#include "store/Protection.h"
#include "sync/Credentials.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace zarn;

namespace {

const QString kSecret = u"s3cr3t-päss"_s;

SyncAccount account(const QString& user = u"ann"_s)
{
    SyncAccount a;
    a.server = QUrl(u"https://dav.example.org/"_s);
    a.userName = user;
    a.addressBook = QUrl(u"https://dav.example.org/ann/contacts/"_s);
    return a;
}

// Every file under `folder` whose bytes hold the password, as text or in
// any of the simple encodings.
QStringList filesHolding(const QString& folder, const QString& password)
{
    const QByteArray utf8 = password.toUtf8();
    const QList<QByteArray> forms = {utf8, utf8.toBase64(), utf8.toHex(), password.toLatin1()};
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = f.readAll();
        for (const QByteArray& form : forms)
            if (bytes.contains(form))
                found.append(path);
    }
    return found;
}

} // namespace

class TestCredentials final : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString folder() const { return m_dir->path() + u"/ann"_s; }

private Q_SLOTS:
    void initTestCase()
    {
        setHashStrength(HashStrength::Minimum);
        // The machine's own session (if any) is not the test's.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkpath(folder()));
    }
    void cleanup()
    {
        lockFolder(folder());
        m_dir.reset();
    }

    void aProtectedFolderKeepsItSealed()
    {
        QVERIFY(protectFolder(folder(), u"user pw"_s).ok());
        QCOMPARE(secretPlaceFor(folder()), SecretPlace::ProtectedFolder);
        SecretPlace where = SecretPlace::SecretService;
        QVERIFY(storeServerPassword(folder(), account(), kSecret, &where).ok());
        QCOMPARE(where, SecretPlace::ProtectedFolder);
        QVERIFY(QFile::exists(folder() + u"/syncpass.dat"_s));
        QCOMPARE(filesHolding(m_dir->path(), kSecret), QStringList());
        QCOMPARE(storedServerPassword(folder(), account()), std::optional<QString>(kSecret));
        // Another user name on the server is another account.
        QCOMPARE(storedServerPassword(folder(), account(u"bob"_s)), std::nullopt);

        // Locked (signed out): nothing to read; open again, it is back.
        lockFolder(folder());
        QCOMPARE(secretPlaceFor(folder()), SecretPlace::Nowhere);
        QCOMPARE(storedServerPassword(folder(), account()), std::nullopt);
        QVERIFY(unlockFolder(folder(), u"user pw"_s).ok());
        QCOMPARE(storedServerPassword(folder(), account()), std::optional<QString>(kSecret));

        forgetServerPassword(folder(), account());
        QCOMPARE(storedServerPassword(folder(), account()), std::nullopt);
        QVERIFY(!QFile::exists(folder() + u"/syncpass.dat"_s));
    }

    void anUnprotectedFolderKeepsNothing()
    {
        QCOMPARE(secretPlaceFor(folder()), SecretPlace::Nowhere);
        SecretPlace where = SecretPlace::SecretService;
        QVERIFY(storeServerPassword(folder(), account(), kSecret, &where).ok());
        QCOMPARE(where, SecretPlace::Nowhere);
        QCOMPARE(storedServerPassword(folder(), account()), std::nullopt);
        QVERIFY(!QFile::exists(folder() + u"/syncpass.dat"_s));
        QCOMPARE(filesHolding(m_dir->path(), kSecret), QStringList());
    }

    void anEmptyPasswordForgetsTheKeptOne()
    {
        QVERIFY(protectFolder(folder(), u"user pw"_s).ok());
        QVERIFY(storeServerPassword(folder(), account(), kSecret).ok());
        SecretPlace where = SecretPlace::ProtectedFolder;
        QVERIFY(storeServerPassword(folder(), account(), QString(), &where).ok());
        QCOMPARE(where, SecretPlace::Nowhere);
        QCOMPARE(storedServerPassword(folder(), account()), std::nullopt);
    }

    // Last: the process keeps its connection to the session bus once made.
    void theDesktopKeyringKeepsIt()
    {
        const QString dbus = QStandardPaths::findExecutable(u"dbus-daemon"_s);
        const QString keyring = QStandardPaths::findExecutable(u"gnome-keyring-daemon"_s);
        if (dbus.isEmpty() || keyring.isEmpty())
            QSKIP("dbus-daemon or gnome-keyring-daemon is not installed (scripts/install-deps.sh "
                  "installs both)");

        // A private session: its own bus, home and keyring folder.
        QTemporaryDir session;
        QVERIFY(QDir().mkpath(session.path() + u"/home"_s));
        QVERIFY(QDir().mkpath(session.path() + u"/data"_s));
        QVERIFY(QDir().mkpath(session.path() + u"/run"_s));
        QFile::setPermissions(session.path() + u"/run"_s,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"HOME"_s, session.path() + u"/home"_s);
        env.insert(u"XDG_DATA_HOME"_s, session.path() + u"/data"_s);
        env.insert(u"XDG_RUNTIME_DIR"_s, session.path() + u"/run"_s);
        env.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);

        QProcess bus;
        bus.setProcessEnvironment(env);
        bus.start(dbus, {u"--session"_s, u"--nofork"_s, u"--nopidfile"_s, u"--print-address=1"_s});
        QVERIFY2(bus.waitForStarted(5000), qPrintable(bus.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(bus.canReadLine() || bus.state() != QProcess::Running, 5000);
        const QByteArray address = bus.readLine().trimmed();
        QVERIFY2(!address.isEmpty(), "the session bus gave no address");
        env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, QString::fromLatin1(address));

        // A keyring made and unlocked with a password on standard input.
        QProcess daemon;
        daemon.setProcessEnvironment(env);
        daemon.start(keyring, {u"--foreground"_s, u"--unlock"_s, u"--components=secrets"_s});
        QVERIFY2(daemon.waitForStarted(5000), qPrintable(daemon.errorString()));
        daemon.write("keyring test password");
        daemon.closeWriteChannel();

        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        const auto stop = qScopeGuard([&] {
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
            daemon.terminate();
            daemon.waitForFinished(5000);
            bus.terminate();
            bus.waitForFinished(5000);
        });
        // The daemon answers on the bus before its keyring is made.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(session.path() + u"/data/keyrings/login.keyring"_s),
                                 10000);
        QTRY_COMPARE_WITH_TIMEOUT(secretPlaceFor(folder()), SecretPlace::SecretService, 10000);

        // Even a protected folder's password goes to the keyring: one
        // place, never two.
        QVERIFY(protectFolder(folder(), u"user pw"_s).ok());
        SecretPlace where = SecretPlace::Nowhere;
        const Status stored = storeServerPassword(folder(), account(), kSecret, &where);
        QVERIFY2(stored.ok(), qPrintable(stored.message()));
        QCOMPARE(where, SecretPlace::SecretService);
        QVERIFY(!QFile::exists(folder() + u"/syncpass.dat"_s));
        QCOMPARE(storedServerPassword(folder(), account()), std::optional<QString>(kSecret));
        // Keyed by the Zarn user's folder, the server and the user name.
        QCOMPARE(storedServerPassword(folder(), account(u"bob"_s)), std::nullopt);
        QCOMPARE(storedServerPassword(m_dir->path(), account()), std::nullopt);
        // Nothing of it in the test's folders.
        QCOMPARE(filesHolding(m_dir->path(), kSecret), QStringList());

        forgetServerPassword(folder(), account());
        QCOMPARE(storedServerPassword(folder(), account()), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestCredentials)
#include "tst_credentials.moc"
