// Sync settings planted in a protected folder by someone else: a plain
// "sync.set" that points at a server of their choosing is refused, and
// nothing of the user's data reaches that server.

#include "../interop/InteropKit.h"
#include "RadicaleServer.h"

#include "address/AddressBook.h"
#include "store/Protection.h"
#include "sync/DavClient.h"
#include "sync/DavXml.h"
#include "sync/SyncAccount.h"

#include <QProcess>
#include <QTest>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using namespace zarn;
using namespace zarn::testing;

// One case: a sync.set written in plain text into a protected, locked folder makes the sync
// command stop with status 1, and the server it names stays empty.
class TestPlantedSync : public QObject
{
    Q_OBJECT

private slots:
    void plantedSyncSettingsSendNothing()
    {
        const QString user = u"alice"_s;
        const QString password = u"her password"_s;
        RadicaleServer server;
        // Only mallory exists on this server, so any card the program sent would land in mallory's
        // address book, which the end of the test lists.
        server.addUser(u"mallory"_s, u"mallory-pw"_s);
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        TestInstallation install;
        QVERIFY(install.addUser(user, password));
        const QString folder = install.userFolder(user);
        Contact c;
        c.firstName = u"Secret"_s;
        c.lastName = u"Contact"_s;
        QVERIFY(AddressBook(folder + u"/address.dat"_s)
                    .save(c, SortKey::LastName, fixedKeyEncipher())
                    .status.ok());
        QVERIFY(protectFolder(folder, password).ok());
        // The folder is protected and locked before the plain file is written, so sync.set is the
        // one file there not sealed under alice's password.
        lockFolder(folder);

        // What someone else writes: plain settings for their own server.
        SyncAccount theirs;
        theirs.server = server.baseUrl();
        theirs.userName = u"mallory"_s;
        theirs.addressBook = server.makeAddressBook(u"mallory"_s, u"loot"_s);
        // Same key=value CR LF layout as an unprotected save, asking for a sync on sign-in; only
        // the sealing is missing, so a refusal can come only from that.
        const QByteArray planted =
            "server=" + theirs.server.toEncoded() +
            "\r\nuser=mallory\r\naddressbook=" + theirs.addressBook.toEncoded() +
            "\r\nonsignin=1\r\nevery=0\r\n";
        writeFile(syncAccountPath(folder), planted);

        QProcess zarn;
        // setsid gives the child no controlling terminal, so it cannot ask for a password there
        // and must read standard input.
        zarn.setChildProcessModifier([] { ::setsid(); });
        zarn.start(QStringLiteral(ZARN_EXECUTABLE), {u"sync"_s, u"--user"_s, user, u"--data"_s,
                                                     install.path(), u"--password-stdin"_s});
        // A run that trusted the file would have all it needs: alice's folder password, then
        // mallory's server password.
        zarn.write((password + u"\nmallory-pw\n"_s).toUtf8());
        zarn.closeWriteChannel();
        QVERIFY(zarn.waitForFinished(120000));
        const QString said = QString::fromUtf8(zarn.readAllStandardError());
        QCOMPARE(zarn.exitCode(), 1);
        QVERIFY2(said.contains(u"sync.set"_s) && said.contains(u"not sealed"_s), qPrintable(said));

        // The server holds nothing: no card was sent.
        DavClient::Options o;
        o.user = u"mallory"_s;
        o.password = u"mallory-pw"_s;
        DavClient client(o);
        const DavResponse listing =
            client.propfind(theirs.addressBook, 1, propfindBody({"d:getetag"}));
        const MultiStatus ms = parseMultiStatus(listing.body, theirs.addressBook);
        int cards = 0;
        for (const DavEntry& e : ms.entries)
            cards += !e.collection && e.href.path() != theirs.addressBook.path();
        // An empty listing would also count zero cards, so the collection must appear for the
        // count to mean anything.
        QVERIFY2(!ms.entries.isEmpty(), "the address book was not listed");
        QCOMPARE(cards, 0);
        QCOMPARE(readFile(syncAccountPath(folder)), planted); // never sealed as hers
    }
};

QTEST_GUILESS_MAIN(TestPlantedSync)
#include "tst_plantedsync.moc"
