// `zarn sync` as a script runs it, against radicale on the loopback
// address: the passwords from standard input, the result line, its
// failures, and a sync killed mid-way that the next run finishes with
// nothing lost or doubled.

#include "RadicaleServer.h"
#include "ScriptedServer.h"
#include "../interop/InteropKit.h"

#include "address/AddressBook.h"
#include "sync/DavClient.h"
#include "sync/DavXml.h"
#include "sync/SyncAccount.h"
#include "sync/SyncBooks.h"
#include "sync/SyncRecords.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QSet>
#include <QTest>

#include <csignal>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using namespace zarn;
using namespace zarn::testing;

namespace {

// A non-ASCII folder password checks that standard input is read as UTF-8.
const QString kUser = u"alice"_s;
const QString kPassword = u"pässword"_s;
const QString kServerPassword = u"server-pw"_s;

struct Run
{
    // -1 stays when the process did not finish within the wait or did not exit normally.
    int exitCode = -1;
    QString out;
    QString err;
};

// Returns a started process the caller owns and must delete; the input is written and the write
// channel closed at once, so the program meets end of input after the given lines.
QProcess* startZarn(const QStringList& args, const QByteArray& input,
                    const QString& program = QStringLiteral(ZARN_EXECUTABLE), const QString& libraryPath = {})
{
    auto* p = new QProcess;
    p->setChildProcessModifier([] { ::setsid(); }); // no terminal to ask on
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A copy elsewhere must not reach the sync module through ZARN_MODULE_DIR, so the no-module
    // row sees a program with nothing beside it.
    if (program != QStringLiteral(ZARN_EXECUTABLE)) {
        // A program elsewhere finds only what lies beside it.
        env.remove(u"ZARN_MODULE_DIR"_s);
    }
    // The dynamic loader searches LD_LIBRARY_PATH before the usual places, so files put there are
    // found first.
    if (!libraryPath.isEmpty())
        env.insert(u"LD_LIBRARY_PATH"_s, libraryPath);
    p->setProcessEnvironment(env);
    p->start(program, args);
    p->write(input);
    p->closeWriteChannel();
    return p;
}

// Waits up to two minutes; on timeout the Run keeps -1 and empty output. The process is deleted
// either way.
Run finish(QProcess* p)
{
    Run r;
    if (p->waitForFinished(120000)) {
        r.exitCode = p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
        r.out = QString::fromUtf8(p->readAllStandardOutput());
        r.err = QString::fromUtf8(p->readAllStandardError());
    }
    delete p;
    return r;
}

} // namespace

class TestSyncCommand : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void syncsWithPasswordsFromStandardInput();
    void failures_data();
    void failures();
    void killedMidwayFinishesNextRun();
    void refusedRecordsHaveAnExitStatusOfTheirOwn();
    void withoutICalendarSupportNothingIsSynced();

private:
    QStringList args() const
    {
        // With --password-stdin the program reads the folder password, then the server password,
        // one per line, the order passwords() writes them in.
        return {u"sync"_s, u"--user"_s, kUser, u"--data"_s, m_install->path(), u"--password-stdin"_s};
    }
    QByteArray passwords(const QString& server = kServerPassword) const
    {
        return (kPassword + u'\n' + server + u'\n').toUtf8();
    }
    QStringList serverNames();

    std::unique_ptr<RadicaleServer> m_server;
    std::unique_ptr<TestInstallation> m_install;
    SyncAccount m_account;
};

void TestSyncCommand::init()
{
    // Each case gets its own radicale server, an installation with alice, and a saved account with
    // an address book and a task list, so no server state carries over.
    m_server = std::make_unique<RadicaleServer>();
    m_server->addUser(kUser, kServerPassword);
    QString error;
    QVERIFY2(m_server->start(&error), qPrintable(error));
    m_install = std::make_unique<TestInstallation>();
    QVERIFY(m_install->addUser(kUser, kPassword));
    m_account.server = m_server->baseUrl();
    m_account.userName = kUser;
    m_account.addressBook = m_server->makeAddressBook(kUser, u"contacts"_s);
    m_account.taskList = m_server->makeTaskList(kUser, u"tasks"_s);
    QVERIFY(saveSyncAccount(m_install->userFolder(kUser), m_account).ok());
}

void TestSyncCommand::cleanup()
{
    // The server's log is shown only for a failed case, where it helps explain the failure.
    if (QTest::currentTestFailed() && m_server)
        qWarning().noquote() << "radicale said:" << m_server->log();
    m_server.reset();
    m_install.reset();
}

// Lists the address book with a depth-1 PROPFIND, fetches every card in one batch of GETs and
// returns display names sorted, so comparisons ignore the server's order; a body that is no
// readable card adds no name.
QStringList TestSyncCommand::serverNames()
{
    DavClient::Options o;
    o.user = kUser;
    o.password = kServerPassword;
    DavClient client(o);
    QStringList names;
    const DavResponse listing = client.propfind(m_account.addressBook, 1, propfindBody({"d:getetag"}));
    const MultiStatus ms = parseMultiStatus(listing.body, m_account.addressBook);
    QList<DavRequest> gets;
    // The collection itself is listed too; skipping collections and the book's own path leaves
    // cards only.
    for (const DavEntry& e : ms.entries)
        if (!e.collection && e.href.path() != m_account.addressBook.path())
            gets.append(DavRequest{"GET", e.href, {}, {}, -1, {}, false});
    for (const DavResponse& got : client.run(gets))
        if (const auto c = contactOfCard(got.body))
            names.append(c->displayName());
    names.sort();
    return names;
}

void TestSyncCommand::syncsWithPasswordsFromStandardInput()
{
    const AddressBook book(m_install->file(kUser, u"address.dat"_s));
    Contact c;
    c.firstName = u"John"_s;
    c.lastName = u"Smith"_s;
    QVERIFY(book.save(c, SortKey::LastName, fixedKeyEncipher()).status.ok());
    const Run r = finish(startZarn(args(), passwords()));
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    // One contact in the book and an empty server: it goes up and nothing comes down.
    QVERIFY2(r.out.trimmed().endsWith(u"Synced: 0 in, 1 out."_s), qPrintable(r.out));
    QCOMPARE(serverNames(), QStringList{u"John Smith"_s});
    // The server password is never written into the user's folder.
    const QDir folder(m_install->userFolder(kUser));
    // Every file in alice's folder is searched for the server password's bytes, not only sync.set.
    for (const QString& name : folder.entryList(QDir::Files))
        QVERIFY2(!readFile(folder.filePath(name)).contains(kServerPassword.toUtf8()), qPrintable(name));
}

void TestSyncCommand::failures_data()
{
    // Each row names a situation and the start of the one line expected on standard error.
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("message");
    QTest::newRow("wrong server password") << u"wrong"_s << u"zarn: Sync failed: Wrong user name or password"_s;
    QTest::newRow("no server password given") << u"none"_s << u"zarn: the server password is not kept; no password on standard input"_s;
    QTest::newRow("no sync account") << u"unset"_s << u"zarn: no sync server is set up for \"alice\""_s;
    QTest::newRow("wrong account password") << u"account"_s << u"zarn: wrong password for \"alice\""_s;
    QTest::newRow("program without its sync module")
        << u"no module"_s << u"zarn: Sync failed: Sync is not available: the sync module cannot be loaded"_s;
}

void TestSyncCommand::failures()
{
    QFETCH(QString, situation);
    QFETCH(QString, message);
    // By default the folder password is right and the server password wrong; the rows change that:
    // only one line of input, no sync.set, or a wrong folder password.
    QByteArray input = passwords(u"nope"_s);
    if (situation == u"none"_s)
        input = (kPassword + u'\n').toUtf8();
    else if (situation == u"unset"_s)
        QVERIFY(QFile::remove(syncAccountPath(m_install->userFolder(kUser))));
    else if (situation == u"account"_s)
        input = "not-it\n";
    QTemporaryDir bare;
    QString program = QStringLiteral(ZARN_EXECUTABLE);
    if (situation == u"no module"_s) {
        // The copy lies in an empty temporary directory and, with ZARN_MODULE_DIR removed, has no
        // sync module to load.
        program = bare.filePath(u"zarn"_s);
        QVERIFY(QFile::copy(QStringLiteral(ZARN_EXECUTABLE), program));
    }
    const Run r = finish(startZarn(args(), input, program));
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.startsWith(message), qPrintable(r.err));
    // Exactly one line on standard error, and the wrong server password is never echoed.
    QCOMPARE(r.err.count(u'\n'), 1);
    QVERIFY(!r.err.contains(u"nope"_s));
}

// A server that takes nothing (a read-only address book): the sync runs,
// names the refused contact on standard error, and exits with status 3.
void TestSyncCommand::refusedRecordsHaveAnExitStatusOfTheirOwn()
{
    ScriptedServer server;
    server.respondWith([](const ScriptedServer::Seen& seen) -> QByteArray {
        // Every upload is refused with 403, a depth-1 PROPFIND gets an empty multistatus (31
        // bytes, its Content-Length), anything else 404: the server seems empty and takes nothing.
        if (seen.method == "PUT")
            return "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        if (seen.method == "PROPFIND" && seen.header("Depth") == "1")
            return "HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml\r\nContent-Length: 31\r\n"
                   "Connection: close\r\n\r\n<d:multistatus xmlns:d='DAV:'/>";
        return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    });
    SyncAccount account;
    account.server = server.url();
    account.userName = kUser;
    account.addressBook = server.url(u"/alice/contacts/"_s);
    QVERIFY(saveSyncAccount(m_install->userFolder(kUser), account).ok());
    Contact c;
    c.firstName = u"John"_s;
    c.lastName = u"Smith"_s;
    QVERIFY(AddressBook(m_install->file(kUser, u"address.dat"_s)).save(c, SortKey::LastName, fixedKeyEncipher()).status.ok());
    // The scripted server answers on this thread's event loop.
    QProcess* p = startZarn(args(), passwords());
    // QTRY_VERIFY_WITH_TIMEOUT keeps the event loop running while it waits; the blocking wait in
    // finish() would leave the scripted server unable to answer.
    QTRY_VERIFY_WITH_TIMEOUT(p->state() == QProcess::NotRunning, 120000);
    Run r;
    r.exitCode = p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
    r.out = QString::fromUtf8(p->readAllStandardOutput());
    r.err = QString::fromUtf8(p->readAllStandardError());
    delete p;
    // Status 3 sets a finished sync with refused records apart from 1, a sync that failed.
    QCOMPARE(r.exitCode, 3);
    QVERIFY2(r.err.contains(u"zarn: The server refused the contact \"John Smith\": 127.0.0.1 does not let this account use"_s),
             qPrintable(r.err));
    QVERIFY2(r.out.contains(u"1 record was not synced"_s), qPrintable(r.out));
}

// A broken libical (a file of its name that is no library, found first):
// the sync fails before it begins, saying so, and no contact is sent.
void TestSyncCommand::withoutICalendarSupportNothingIsSynced()
{
    Contact c;
    c.firstName = u"John"_s;
    c.lastName = u"Smith"_s;
    QVERIFY(AddressBook(m_install->file(kUser, u"address.dat"_s)).save(c, SortKey::LastName, fixedKeyEncipher()).status.ok());
    QTemporaryDir broken;
    // ZARN_LAZY_LIBRARIES is a comma-separated list of file names; each becomes a file of junk in
    // the directory put first on the library path.
    for (const QString& soname : QStringLiteral(ZARN_LAZY_LIBRARIES).split(u','))
        writeFile(broken.filePath(soname), "not a library");
    const Run r = finish(startZarn(args(), passwords(), QStringLiteral(ZARN_EXECUTABLE), broken.path()));
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.startsWith(u"zarn: Sync failed: iCalendar support is not available: libical.so."_s), qPrintable(r.err));
    // The failure comes before any upload: the server still holds no card.
    QCOMPARE(serverNames(), QStringList());
}

void TestSyncCommand::killedMidwayFinishesNextRun()
{
    const QString addressPath = m_install->file(kUser, u"address.dat"_s);
    {
        // 600 contacts in one write, as an import makes them.
        QList<SyncLocalChange<Contact>> many;
        // All 600 are added in one call, so the sync must send them in several batches; a progress
        // line of 200 of 600 shows a batch of 200.
        for (int i = 0; i < 600; ++i) {
            Contact c;
            c.firstName = u"P%1"_s.arg(i);
            c.lastName = u"Local"_s;
            c.phoneNum = u"555-%1"_s.arg(i, 4, 10, QChar(u'0'));
            many.append({SyncLocalChange<Contact>::Add, {}, {}, c, false});
        }
        QVERIFY(applyContactChanges(addressPath, many, fixedKeyEncipher()).ok());
    }
    QProcess* p = startZarn(args(), passwords());
    // Killed once the first batch has reached the server.
    bool killed = false;
    QByteArray seen;
    // Reads output until the progress line appears; if the program ends, or 60 seconds pass with
    // no output, the loop stops and killed stays false.
    while (p->state() != QProcess::NotRunning && p->waitForReadyRead(60000)) {
        seen += p->readAllStandardOutput();
        if (seen.contains("Sending contacts to the server: 200 of 600")) {
            ::kill(pid_t(p->processId()), SIGKILL);
            killed = true;
            break;
        }
    }
    QVERIFY2(killed, seen.constData());
    p->waitForFinished();
    delete p;
    const int sent = serverNames().size();
    // At least the first batch reached the server, but not all 600, so the next run has real work
    // left.
    QVERIFY2(sent >= 200 && sent < 600, qPrintable(QString::number(sent)));

    const Run rest = finish(startZarn(args(), passwords()));
    QCOMPARE(rest.exitCode, 0);
    const QStringList names = serverNames();
    // 600 names, all distinct, and 600 in the book: the second run sent the rest without sending
    // again or pulling back what was already there.
    QCOMPARE(names.size(), 600);
    QCOMPARE(QSet<QString>(names.cbegin(), names.cend()).size(), 600);
    QCOMPARE(readSyncContacts(addressPath).byKey.size(), 600);
    const Run calm = finish(startZarn(args(), passwords()));
    QCOMPARE(calm.exitCode, 0);
    // A third run finds nothing, so the bookkeeping left behind matches both sides.
    QVERIFY2(calm.out.trimmed().endsWith(u"Synced: nothing new."_s), qPrintable(calm.out));
}

QTEST_GUILESS_MAIN(TestSyncCommand)
#include "tst_synccommand.moc"
