// Two-way sync against a real CardDAV/CalDAV server (radicale on the
// loopback address): what is new, changed or deleted on either side reaches
// the other, conflicts keep both versions, a card written by another client
// keeps what Zarn does not show, and the failures a user meets; against a
// scripted server, what radicale does not do (a redirection to another
// server, answers larger than Zarn reads).

#include "RadicaleServer.h"
#include "ScriptedServer.h"
#include "address/AddressBook.h"
#include "interop/FieldEncipher.h"
#include "interop/ICalTasks.h"
#include "store/Bin.h"
#include "sync/DavClient.h"
#include "sync/DavXml.h"
#include "sync/SyncBooks.h"
#include "sync/SyncEngine.h"
#include "sync/SyncRecords.h"
#include "sync/SyncState.h"
#include "todo/ToDoBook.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace zarn;

namespace {

// These credentials are given to the radicale user in init, to the second client and to every
// sync.
const QString kUser = u"alice"_s;
const QString kPassword = u"alice-pw"_s;

Contact person(const QString& first, const QString& last, const QString& phone = {}, const QString& email = {})
{
    Contact c;
    c.firstName = first;
    c.lastName = last;
    c.phoneNum = phone;
    c.email = email;
    return c;
}

// Builds a minimal vCard 3.0 with UID, FN "first last" and N "last;first;;;". `extra` is inserted
// as it stands before END, so each extra property must bring its own CRLF.
QByteArray card(const QByteArray& uid, const QByteArray& first, const QByteArray& last, const QByteArray& extra = {})
{
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nFN:" + first + ' ' + last + "\r\nN:" + last + ';' + first
           + ";;;\r\n" + extra + "END:VCARD\r\n";
}

// DTSTAMP is fixed. `extra` goes inside the VTODO, so it can carry nested VALARM blocks.
QByteArray vtodo(const QByteArray& uid, const QByteArray& summary, const QByteArray& extra = {})
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//EN\r\nBEGIN:VTODO\r\nUID:" + uid
           + "\r\nDTSTAMP:20261201T000000Z\r\nSUMMARY:" + summary + "\r\n" + extra + "END:VTODO\r\nEND:VCALENDAR\r\n";
}

// Logical lines of an object (folds joined, line ends left out).
QList<QByteArray> lines(QByteArray object)
{
    // Joins folds as in the other test file. The emptiness check uses the trimmed line, so lines
    // of only whitespace are dropped too.
    object.replace("\r\n ", "");
    QList<QByteArray> out;
    for (const QByteArray& l : object.split('\n'))
        if (!l.trimmed().isEmpty())
            out.append(l.trimmed());
    return out;
}

} // namespace

// init and cleanup run around every test slot. Each test therefore gets a fresh radicale, a fresh
// user folder and an account reset to that server's two collections, which some tests then repoint
// to a scripted server.
class TestSyncServer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firstSyncBothWays();
    void changesOnEachSide();
    void deletesOnEachSide();
    void conflictKeepsBothVersions();
    void changesToDifferentFieldsMergeWithoutConflict();
    void aRenameInZarnKeepsTheServerCard();
    void twoServerCardsOfOneNameKeepTheirNames();
    void groupsStayOnTheServerUntouched();
    void aRefusedUploadIsToldAndSentAgain();
    void foreignPropertiesSurviveAnEdit();
    void tasksKeepDueAndDone();
    void cutOffSyncFinishesNextTime();
    void failuresSayWhatWentWrong();
    void aRedirectToAnotherServerSendsNothingThere();
    void aListingLargerThanZarnReadsFailsTheSync();
    void objectsBeyondTheLimitsAreNotReadAndSaid();

private:
    SyncOutcome sync(const QString& password = kPassword);
    // What the server holds: href path -> object.
    QHash<QString, QByteArray> serverObjects(const QUrl& collection);
    // Returns the first object containing `text`. QHash order is unspecified, so the text should
    // appear in only one object.
    QByteArray serverObjectNamed(const QUrl& collection, const QByteArray& text);
    QStringList serverNames(const QUrl& collection);
    QStringList localNames();
    DavResponse put(const QUrl& collection, const QString& name, const QByteArray& body, const QByteArray& type);

    // Owned in order to be torn down in cleanup.
    std::unique_ptr<RadicaleServer> m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_folder;
    SyncAccount m_account;
    // This client uses the same account through its own DavClient, never through runSync, to play
    // the other device.
    std::unique_ptr<DavClient> m_other; // another client of the same account
};

void TestSyncServer::init()
{
    m_server = std::make_unique<RadicaleServer>();
    m_server->addUser(kUser, kPassword);
    QString error;
    // If radicale cannot start, init fails, and the test slot for this round is then not run.
    QVERIFY2(m_server->start(&error), qPrintable(error));
    m_dir = std::make_unique<QTemporaryDir>();
    m_folder = m_dir->path();
    // The account is rebuilt every time because several tests repoint its server or clear its task
    // list.
    m_account = SyncAccount();
    m_account.server = m_server->baseUrl();
    m_account.userName = kUser;
    m_account.addressBook = m_server->makeAddressBook(kUser, u"contacts"_s);
    m_account.taskList = m_server->makeTaskList(kUser, u"tasks"_s);
    // The second client gets the same user and password as the account.
    DavClient::Options o;
    o.user = kUser;
    o.password = kPassword;
    m_other = std::make_unique<DavClient>(o);
}

void TestSyncServer::cleanup()
{
    // When a test has failed, the radicale log is printed before the server is stopped and the log
    // is lost.
    if (QTest::currentTestFailed() && m_server)
        qWarning().noquote() << "radicale said:" << m_server->log();
    // The client is released before the server, and the temporary folder last.
    m_other.reset();
    m_server.reset();
    m_dir.reset();
}

// A new request is built on every call from the current m_account, so changes a test makes to the
// account take effect on the next sync. The password argument lets a test send a wrong one.
SyncOutcome TestSyncServer::sync(const QString& password)
{
    SyncRequest request;
    request.userFolder = m_folder;
    request.account = m_account;
    request.password = password;
    request.encipher = bulkEncipher();
    return runSync(request);
}

QHash<QString, QByteArray> TestSyncServer::serverObjects(const QUrl& collection)
{
    QHash<QString, QByteArray> out;
    // A Depth 1 PROPFIND lists the collection's members. A failed listing gives an empty hash
    // rather than an error.
    const DavResponse listing = m_other->propfind(collection, 1, propfindBody({"d:getetag"}));
    if (!listing.ok())
        return out;
    const MultiStatus ms = parseMultiStatus(listing.body, collection);
    for (const DavEntry& e : ms.entries) {
        // Entries that are collections are skipped, and so is the collection itself when it
        // appears in its own listing. A member whose GET fails is simply left out.
        if (e.collection || e.href.path() == collection.path())
            continue;
        const DavResponse got = m_other->get(e.href);
        if (got.ok())
            out.insert(e.href.path(), got.body);
    }
    return out;
}

QByteArray TestSyncServer::serverObjectNamed(const QUrl& collection, const QByteArray& text)
{
    const QHash<QString, QByteArray> all = serverObjects(collection);
    for (const QByteArray& o : all)
        if (o.contains(text))
            return o;
    return {};
}

// Cards give their display name and tasks their subject. An object that is neither, such as a
// vCard group, adds nothing. The sorted list keeps duplicates, so two cards of one name show up
// twice.
QStringList TestSyncServer::serverNames(const QUrl& collection)
{
    QStringList names;
    const QHash<QString, QByteArray> all = serverObjects(collection);
    for (const QByteArray& o : all) {
        if (const auto c = contactOfCard(o))
            names.append(c->displayName().trimmed());
        else if (const auto t = taskOfCalendar(o))
            names.append(t->subject);
    }
    names.sort();
    return names;
}

// Only the address book is read, so task subjects are never in this list.
QStringList TestSyncServer::localNames()
{
    QStringList names;
    const SyncLocal<Contact> contacts = readSyncContacts(QDir(m_folder).filePath(u"address.dat"_s));
    for (const auto& e : contacts.byKey)
        names.append(e.item.displayName().trimmed());
    names.sort();
    return names;
}

// The name is resolved against the collection URL, and the object is written by the second client,
// not by Zarn.
DavResponse TestSyncServer::put(const QUrl& collection, const QString& name, const QByteArray& body,
                                const QByteArray& type)
{
    return m_other->put(collection.resolved(QUrl(name)), body, type);
}

void TestSyncServer::firstSyncBothWays()
{
    const Encipher encipher = bulkEncipher();
    const AddressBook book(QDir(m_folder).filePath(u"address.dat"_s));
    QVERIFY(book.save(person(u"Ann"_s, u"Lee"_s, u"555-0101"_s), SortKey::LastName, encipher).status.ok());
    QVERIFY(book.save(person(u"Bob"_s, u"Roe"_s), SortKey::LastName, encipher).status.ok());
    const ToDoBook todo(QDir(m_folder).filePath(u"todo.dat"_s));
    QVERIFY(todo.save(u"Water plants"_s, u"the ferns"_s, 1, encipher).status.ok());
    QVERIFY(put(m_account.addressBook, u"cy.vcf"_s, card("cy-1", "Cy", "Poe", "TEL:555-0303\r\n"), "text/vcard").ok());
    QVERIFY(put(m_account.taskList, u"t1.ics"_s, vtodo("t-1", "Buy stamps"), "text/calendar").ok());

    const SyncOutcome first = sync();
    QVERIFY2(first.ok(), qPrintable(first.message));
    // Two come in, Cy's card and the task "Buy stamps". Three go out: Ann, Bob and "Water plants".
    QCOMPARE(first.intoZarn.added, 2);
    QCOMPARE(first.toServer.added, 3);
    QVERIFY(first.contactsChanged && first.tasksChanged);
    QCOMPARE(localNames(), (QStringList{u"Ann Lee"_s, u"Bob Roe"_s, u"Cy Poe"_s}));
    QCOMPARE(serverNames(m_account.addressBook), (QStringList{u"Ann Lee"_s, u"Bob Roe"_s, u"Cy Poe"_s}));
    QCOMPARE(serverNames(m_account.taskList), (QStringList{u"Buy stamps"_s, u"Water plants"_s}));
    // The phone from the server's TEL line reaches Cy's entry in the book.
    QCOMPARE(readSyncContacts(QDir(m_folder).filePath(u"address.dat"_s))
                 .byKey.value(contactKey(person(u"Cy"_s, u"Poe"_s))).item.phoneNum,
             u"555-0303"_s);

    // Nothing changed: nothing moves, and the files stay as they are.
    QFile address(QDir(m_folder).filePath(u"address.dat"_s));
    QVERIFY(address.open(QIODevice::ReadOnly));
    // The book's bytes are kept so that a sync with nothing to do can be shown to leave the file
    // unrewritten.
    const QByteArray addressBefore = address.readAll();
    address.close();
    const SyncOutcome again = sync();
    QVERIFY2(again.ok(), qPrintable(again.message));
    QVERIFY(!again.intoZarn.any() && !again.toServer.any());
    QCOMPARE(again.summary(), u"Synced: nothing new."_s);
    QFile f(QDir(m_folder).filePath(u"address.dat"_s));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), addressBefore);
}

void TestSyncServer::changesOnEachSide()
{
    const Encipher encipher = bulkEncipher();
    const AddressBook book(QDir(m_folder).filePath(u"address.dat"_s));
    QVERIFY(book.save(person(u"Ann"_s, u"Lee"_s, u"555-0101"_s), SortKey::LastName, encipher).status.ok());
    QVERIFY(put(m_account.addressBook, u"cy.vcf"_s, card("cy-1", "Cy", "Poe", "EMAIL:cy@old.example\r\n"), "text/vcard").ok());
    QVERIFY(sync().ok());

    // Zarn changes Ann's phone; the other client changes Cy's e-mail and
    // renames him.
    QVERIFY(book.save(person(u"Ann"_s, u"Lee"_s, u"555-0199"_s), SortKey::LastName, encipher).status.ok());
    // The other client renames Cy to Cyrus, so the record's key changes. The earlier check expects
    // the old entry to go to the bin.
    QVERIFY(put(m_account.addressBook, u"cy.vcf"_s, card("cy-1", "Cyrus", "Poe", "EMAIL:cy@new.example\r\n"), "text/vcard").ok());
    const SyncOutcome out = sync();
    QVERIFY2(out.ok(), qPrintable(out.message));
    // One change each way and no conflict, because the two sides edited different records.
    QCOMPARE(out.intoZarn.changed, 1);
    QCOMPARE(out.toServer.changed, 1);
    QCOMPARE(out.conflicts, 0);
    QCOMPARE(localNames(), (QStringList{u"Ann Lee"_s, u"Cyrus Poe"_s}));
    const SyncLocal<Contact> local = readSyncContacts(QDir(m_folder).filePath(u"address.dat"_s));
    QCOMPARE(local.byKey.value(contactKey(person(u"Cyrus"_s, u"Poe"_s))).item.email, u"cy@new.example"_s);
    const std::optional<Contact> ann = contactOfCard(serverObjectNamed(m_account.addressBook, "Ann"));
    QVERIFY(ann);
    QCOMPARE(ann->phoneNum, u"555-0199"_s);
    // The old Cy went to the bin when the server's version replaced him.
    QVERIFY(!Bin::besideFile(QDir(m_folder).filePath(u"address.dat"_s)).list().items.isEmpty());
}

void TestSyncServer::deletesOnEachSide()
{
    const Encipher encipher = bulkEncipher();
    const QString path = QDir(m_folder).filePath(u"address.dat"_s);
    const AddressBook book(path);
    QVERIFY(book.save(person(u"Ann"_s, u"Lee"_s), SortKey::LastName, encipher).status.ok());
    QVERIFY(book.save(person(u"Bob"_s, u"Roe"_s), SortKey::LastName, encipher).status.ok());
    QVERIFY(sync().ok());
    // One server object per local contact after the first sync.
    QCOMPARE(serverObjects(m_account.addressBook).size(), 2);

    // Zarn deletes Ann; the other client deletes Bob.
    QVERIFY(book.remove(ContactName{u"Ann"_s, u"Lee"_s}, SortKey::LastName).status.ok());
    const QHash<QString, QByteArray> objects = serverObjects(m_account.addressBook);
    // Bob's href is found by his card's content, then deleted by the other client.
    for (auto it = objects.cbegin(); it != objects.cend(); ++it)
        if (it.value().contains("Bob"))
            QVERIFY(m_other->remove(m_account.addressBook.resolved(QUrl(it.key()))).ok());
    const SyncOutcome out = sync();
    QVERIFY2(out.ok(), qPrintable(out.message));
    // One deletion each way: Ann is removed from the server and Bob from the book.
    QCOMPARE(out.intoZarn.deleted, 1);
    QCOMPARE(out.toServer.deleted, 1);
    QVERIFY(localNames().isEmpty());
    QVERIFY(serverObjects(m_account.addressBook).isEmpty());
    // Bob is in the bin, to be put back.
    QStringList binned;
    for (const BinItem& item : Bin::besideFile(path).list().items)
        binned.append(AddressBook::binLabel(item));
    // A deletion that comes from the server moves the local entry to the bin, so it can be put
    // back.
    QVERIFY(binned.contains(u"Bob Roe"_s));
}

void TestSyncServer::conflictKeepsBothVersions()
{
    const Encipher encipher = bulkEncipher();
    const AddressBook book(QDir(m_folder).filePath(u"address.dat"_s));
    QVERIFY(put(m_account.addressBook, u"ann.vcf"_s, card("ann-1", "Ann", "Lee", "TEL:555-0101\r\nNOTE:keep me\r\n"), "text/vcard").ok());
    QVERIFY(sync().ok());
    // Both sides then change the same field, the phone, to different values (0102 here and 0103
    // there), which is what makes this a conflict.
    QVERIFY(book.save(person(u"Ann"_s, u"Lee"_s, u"555-0102"_s), SortKey::LastName, encipher).status.ok());
    QVERIFY(put(m_account.addressBook, u"ann.vcf"_s, card("ann-1", "Ann", "Lee", "TEL:555-0103\r\nNOTE:keep me\r\n"), "text/vcard").ok());

    const SyncOutcome out = sync();
    QVERIFY2(out.ok(), qPrintable(out.message));
    QCOMPARE(out.conflicts, 1);
    QVERIFY(out.summary().contains(u"1 conflict"_s));
    // The server's version is kept beside the local one, with " (server copy)" added to the last
    // name. The key at the check below is built from that suffixed last name.
    const QStringList both{u"Ann Lee"_s, u"Ann Lee (server copy)"_s};
    QCOMPARE(localNames(), both);
    QCOMPARE(serverNames(m_account.addressBook), both);
    const SyncLocal<Contact> local = readSyncContacts(QDir(m_folder).filePath(u"address.dat"_s));
    QCOMPARE(local.byKey.value(contactKey(person(u"Ann"_s, u"Lee"_s))).item.phoneNum, u"555-0102"_s);
    QCOMPARE(local.byKey.value(contactKey(person(u"Ann"_s, u"Lee (server copy)"_s))).item.phoneNum, u"555-0103"_s);
    // The server's original object took Zarn's fields and kept its own UID
    // and note; the copy is an object of its own.
    const QByteArray original = m_other->get(m_account.addressBook.resolved(QUrl(u"ann.vcf"_s))).body;
    QVERIFY(original.contains("UID:ann-1"));
    QVERIFY(original.contains("555-0102"));
    QVERIFY(original.contains("NOTE:keep me"));
    // And the next sync is calm.
    const SyncOutcome calm = sync();
    QVERIFY2(calm.ok(), qPrintable(calm.message));
    // After a conflict is resolved, the next sync moves nothing and counts no conflict.
    QVERIFY(!calm.intoZarn.any() && !calm.toServer.any() && calm.conflicts == 0);
}

// Another device adds what Zarn does not hold (a birthday, a note,
// categories) or changes another field while the user edits the card in
// Zarn: both changes land on both sides, and nothing is doubled.
void TestSyncServer::changesToDifferentFieldsMergeWithoutConflict()
{
    // Two cards of one name are avoided here. Each record is edited in a different field on each
    // side, so the merge must take both changes without a conflict.
    const AddressBook book(QDir(m_folder).filePath(u"address.dat"_s));
    QVERIFY(put(m_account.addressBook, u"ann.vcf"_s, card("ann-1", "Ann", "Lee", "TEL:555-0101\r\n"), "text/vcard").ok());
    QVERIFY(put(m_account.addressBook, u"bo.vcf"_s, card("bo-1", "Bo", "Ray", "TEL:555-0202\r\n"), "text/vcard").ok());
    QVERIFY(sync().ok());
    // Here: Ann's city, Bo's phone. There: Ann's birthday, note and
    // categories; Bo's e-mail.
    Contact ann = person(u"Ann"_s, u"Lee"_s, u"555-0101"_s);
    ann.city = u"Springfield"_s;
    QVERIFY(book.save(ann, SortKey::LastName, bulkEncipher()).status.ok());
    QVERIFY(book.save(person(u"Bo"_s, u"Ray"_s, u"555-0299"_s), SortKey::LastName, bulkEncipher()).status.ok());
    QVERIFY(put(m_account.addressBook, u"ann.vcf"_s,
                card("ann-1", "Ann", "Lee", "TEL:555-0101\r\nBDAY:1980-03-03\r\nNOTE:met at the fair\r\nCATEGORIES:friends\r\n"),
                "text/vcard").ok());
    QVERIFY(put(m_account.addressBook, u"bo.vcf"_s, card("bo-1", "Bo", "Ray", "TEL:555-0202\r\nEMAIL:bo@example.org\r\n"),
                "text/vcard").ok());

    const SyncOutcome out = sync();
    QVERIFY2(out.ok(), qPrintable(out.message));
    QCOMPARE(out.conflicts, 0);
    QVERIFY2(!out.summary().contains(u"conflict"_s), qPrintable(out.summary()));
    const QStringList names{u"Ann Lee"_s, u"Bo Ray"_s};
    QCOMPARE(localNames(), names);
    QCOMPARE(serverNames(m_account.addressBook), names);
    // The server's card has Zarn's city together with everything the other client added, and the
    // same UID.
    const QByteArray annThere = m_other->get(m_account.addressBook.resolved(QUrl(u"ann.vcf"_s))).body;
    for (const QByteArray& kept : {QByteArray("Springfield"), QByteArray("BDAY:1980-03-03"), QByteArray("NOTE:met at the fair"),
                                   QByteArray("CATEGORIES:friends"), QByteArray("UID:ann-1")})
        QVERIFY2(annThere.contains(kept), annThere.constData());
    const QByteArray boThere = m_other->get(m_account.addressBook.resolved(QUrl(u"bo.vcf"_s))).body;
    QVERIFY2(boThere.contains("555-0299") && boThere.contains("EMAIL:bo@example.org"), boThere.constData());
    const SyncLocal<Contact> local = readSyncContacts(QDir(m_folder).filePath(u"address.dat"_s));
    // Going the other way, Bo's entry in the book gets the server's e-mail and keeps the local
    // phone.
    const Contact bo = local.byKey.value(contactKey(person(u"Bo"_s, u"Ray"_s))).item;
    QCOMPARE(bo.phoneNum, u"555-0299"_s);
    QCOMPARE(bo.email, u"bo@example.org"_s);
    const SyncOutcome calm = sync();
    QVERIFY(calm.ok() && !calm.intoZarn.any() && !calm.toServer.any() && calm.conflicts == 0);
}

// Renaming a contact in the form is an edit of the one card: the server
// keeps its photo, birthday, organisation, second phone and UID, at the
// same address.
void TestSyncServer::aRenameInZarnKeepsTheServerCard()
{
    // The card carries properties Zarn does not show, and a second TEL, that must survive a
    // rename.
    const QByteArray rich = card("dee-1", "Dee", "Fox",
                                 "TEL;TYPE=CELL:555-0505\r\nTEL;TYPE=WORK:555-0606\r\nBDAY:1975-07-07\r\nORG:Fox & Co\r\n"
                                 "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD/2w==\r\nX-FAVOURITE:yes\r\n");
    QVERIFY(put(m_account.addressBook, u"dee.vcf"_s, rich, "text/vcard").ok());
    QVERIFY(sync().ok());
    const AddressBook book(QDir(m_folder).filePath(u"address.dat"_s));
    Contact dee = readSyncContacts(QDir(m_folder).filePath(u"address.dat"_s)).byKey.value(contactKey(person(u"Dee"_s, u"Fox"_s))).item;
    // Reading the card keeps the server's UID on the local contact.
    QCOMPARE(dee.uid, u"dee-1"_s);
    const ContactName before{u"Dee"_s, u"Fox"_s};
    Contact renamed = dee;
    renamed.uid.clear(); // the form knows no identity: the book keeps it
    renamed.lastName = u"Fox-Hale"_s;
    // Passing the old name makes this save an edit of that entry, not a new one. Per the comment
    // above, the book keeps the UID that the form cleared.
    QVERIFY(book.save(renamed, SortKey::LastName, bulkEncipher(), Overwrite::Refused, &before).status.ok());

    const SyncOutcome out = sync();
    QVERIFY2(out.ok(), qPrintable(out.message));
    QCOMPARE(out.toServer.changed, 1);
    // The rename is one change, not an add plus a delete. The one remaining object is still at
    // dee.vcf.
    QCOMPARE(out.toServer.added + out.toServer.deleted, 0);
    const QHash<QString, QByteArray> objects = serverObjects(m_account.addressBook);
    QCOMPARE(objects.size(), 1);
    const QByteArray there = objects.cbegin().value();
    QVERIFY(objects.cbegin().key().endsWith(u"/dee.vcf"_s));
    QVERIFY2(there.contains("Fox-Hale"), there.constData());
    for (const QByteArray& kept : {QByteArray("UID:dee-1"), QByteArray("TEL;TYPE=WORK:555-0606"), QByteArray("BDAY:1975-07-07"),
                                   QByteArray("ORG:Fox & Co"), QByteArray("PHOTO;"), QByteArray("X-FAVOURITE:yes")})
        QVERIFY2(there.contains(kept), there.constData());
    QCOMPARE(localNames(), QStringList{u"Dee Fox-Hale"_s});
}

// Two cards of one name on the server: the second is shown with a suffix,
// no conflict is counted, and editing it sends the server's own name back.
void TestSyncServer::twoServerCardsOfOneNameKeepTheirNames()
{
    // Both cards carry the same name but have different UIDs and hrefs.
    QVERIFY(put(m_account.addressBook, u"a.vcf"_s, card("ed-1", "Ed", "Kim", "TEL:555-0001\r\n"), "text/vcard").ok());
    QVERIFY(put(m_account.addressBook, u"b.vcf"_s, card("ed-2", "Ed", "Kim", "TEL:555-0002\r\n"), "text/vcard").ok());
    const SyncOutcome first = sync();
    QVERIFY2(first.ok(), qPrintable(first.message));
    QCOMPARE(first.conflicts, 0);
    // The second card gets the suffixed name in the book, and this is not counted as a conflict.
    QCOMPARE(localNames(), (QStringList{u"Ed Kim"_s, u"Ed Kim (server copy)"_s}));
    const AddressBook book(QDir(m_folder).filePath(u"address.dat"_s));
    Contact second = readSyncContacts(QDir(m_folder).filePath(u"address.dat"_s))
                         .byKey.value(contactKey(person(u"Ed"_s, u"Kim (server copy)"_s))).item;
    QCOMPARE(second.phoneNum, u"555-0002"_s);
    second.city = u"Lakeside"_s;
    QVERIFY(book.save(second, SortKey::LastName, bulkEncipher()).status.ok());
    const SyncOutcome out = sync();
    QVERIFY2(out.ok(), qPrintable(out.message));
    QCOMPARE(out.toServer.changed, 1);
    // The suffix exists only in the book. The PUT for b.vcf carries the new city with the server's
    // own name.
    const QByteArray there = m_other->get(m_account.addressBook.resolved(QUrl(u"b.vcf"_s))).body;
    QVERIFY2(there.contains("Lakeside"), there.constData());
    QVERIFY2(!there.contains("server copy"), there.constData());
    QCOMPARE(serverNames(m_account.addressBook), (QStringList{u"Ed Kim"_s, u"Ed Kim"_s}));
}

// A vCard 4 group is no contact: it is not listed, and nothing Zarn does
// deletes or changes it.
void TestSyncServer::groupsStayOnTheServerUntouched()
{
    // The group is a vCard 4.0 with KIND:group and a MEMBER line.
    const QByteArray group = "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:grp-1\r\nKIND:group\r\nFN:Chess club\r\n"
                             "N:;Chess club;;;\r\nMEMBER:urn:uuid:ann-1\r\nEND:VCARD\r\n";
    QVERIFY(put(m_account.addressBook, u"grp.vcf"_s, group, "text/vcard").ok());
    QVERIFY(put(m_account.addressBook, u"ann.vcf"_s, card("ann-1", "Ann", "Lee"), "text/vcard").ok());
    QVERIFY(sync().ok());
    // Only the person is listed in the book.
    QCOMPARE(localNames(), QStringList{u"Ann Lee"_s});
    // Deleting every contact in Zarn leaves the group.
    const AddressBook book(QDir(m_folder).filePath(u"address.dat"_s));
    QVERIFY(book.remove({u"Ann"_s, u"Lee"_s}, SortKey::LastName).status.ok());
    const SyncOutcome out = sync();
    QVERIFY2(out.ok(), qPrintable(out.message));
    // Removing Ann deletes her card only. The one object left is the one at grp.vcf and still says
    // KIND:group.
    QCOMPARE(out.toServer.deleted, 1);
    const QHash<QString, QByteArray> objects = serverObjects(m_account.addressBook);
    QCOMPARE(objects.size(), 1);
    QCOMPARE(objects.cbegin().value(), m_other->get(m_account.addressBook.resolved(QUrl(u"grp.vcf"_s))).body);
    QVERIFY(objects.cbegin().value().contains("KIND:group"));
}

// A server that refuses an upload (a read-only address book): the record
// is named with the server's reason, not counted as synced, and sent
// again at the next sync.
void TestSyncServer::aRefusedUploadIsToldAndSentAgain()
{
    // The scripted server refuses every PUT with 403, answers a Depth 1 PROPFIND with an empty
    // multistatus, and answers everything else with 404. Each Content-Length equals its body
    // exactly: 24 for the text, and 36 for the XML with its newline and four spaces.
    ScriptedServer server;
    server.respondWith([](const ScriptedServer::Seen& seen) -> QByteArray {
        if (seen.method == "PUT")
            return "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\nContent-Length: 24\r\nConnection: close\r\n\r\n"
                   "this address book is ro\n";
        if (seen.method == "PROPFIND" && seen.header("Depth") == "1")
            return "HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml\r\nContent-Length: 36\r\n"
                   "Connection: close\r\n\r\n<d:multistatus xmlns:d='DAV:'/>\n    ";
        return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    });
    m_account.server = server.url();
    m_account.addressBook = server.url(u"/alice/contacts/"_s);
    // With the task list cleared, only the address book takes part.
    m_account.taskList.clear();
    const AddressBook book(QDir(m_folder).filePath(u"address.dat"_s));
    QVERIFY(book.save(person(u"Ann"_s, u"Lee"_s), SortKey::LastName, bulkEncipher()).status.ok());

    // Two rounds: the refused contact is reported each time and never recorded as synced.
    for (int round = 1; round <= 2; ++round) {
        const SyncOutcome out = sync();
        QVERIFY2(out.ok(), qPrintable(out.message));
        QCOMPARE(out.toServer.added, 0);
        QCOMPARE(out.refused.size(), 1);
        QVERIFY2(out.refused.first().startsWith(u"The server refused the contact \"Ann Lee\": 127.0.0.1 does not let this account use /alice/contacts/"_s),
                 qPrintable(out.refused.first()));
        QVERIFY2(!out.summary().contains(u"nothing new"_s) && out.summary().contains(u"1 record was not synced"_s),
                 qPrintable(out.summary()));
        int puts = 0;
        for (const ScriptedServer::Seen& seen : server.seen())
            puts += seen.method == "PUT";
        // Exactly one PUT per round, so the second sync sends the same record again. Round 1
        // expects 1 PUT in total and round 2 expects 2.
        QCOMPARE(puts, round);
    }
}

void TestSyncServer::foreignPropertiesSurviveAnEdit()
{
    const QByteArray foreign = card("cy-1", "Cy", "Poe",
                                    "TEL;TYPE=CELL:555-0303\r\n"
                                    "TEL;TYPE=WORK:555-0404\r\n"
                                    "CATEGORIES:friends,chess\r\n"
                                    "ORG:Poe & Sons\r\n"
                                    "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEx8UHRofHh0aHBwgJC4nICIsIxwcKDcpLDAxNDQ0Hyc5PTgyPC4zNDL/2w==\r\n"
                                    "item1.URL:https://poe.example\r\n"
                                    "item1.X-ABLabel:shop\r\n");
    QVERIFY(put(m_account.addressBook, u"cy.vcf"_s, foreign, "text/vcard").ok());
    QVERIFY(sync().ok());
    // What the server keeps of the card, before Zarn's edit.
    const QByteArray before = m_other->get(m_account.addressBook.resolved(QUrl(u"cy.vcf"_s))).body;
    QVERIFY(before.contains("CATEGORIES"));

    const AddressBook book(QDir(m_folder).filePath(u"address.dat"_s));
    Contact cy = readSyncContacts(QDir(m_folder).filePath(u"address.dat"_s)).byKey.value(contactKey(person(u"Cy"_s, u"Poe"_s))).item;
    QCOMPARE(cy.phoneNum, u"555-0303"_s);
    cy.phoneNum = u"555-0309"_s;
    cy.city = u"Springfield"_s;
    QVERIFY(book.save(cy, SortKey::LastName, bulkEncipher()).status.ok());
    const SyncOutcome out = sync();
    QVERIFY2(out.ok(), qPrintable(out.message));
    QCOMPARE(out.toServer.changed, 1);

    const QByteArray after = m_other->get(m_account.addressBook.resolved(QUrl(u"cy.vcf"_s))).body;
    QVERIFY(after.contains("555-0309"));
    QVERIFY(after.contains("Springfield"));
    // Every line that holds none of Zarn's fields is as it was, byte for byte.
    const QList<QByteArray> was = lines(before), now = lines(after);
    for (const QByteArray& line : was) {
        // Three kinds of line are exempt: the edited cell phone, REV, and ADR, which the city edit
        // adds. Every other stored line must come back unchanged.
        if (line.startsWith("TEL;TYPE=CELL") || line.startsWith("REV") || line.startsWith("ADR"))
            continue;
        QVERIFY2(now.contains(line), line.constData());
    }
    QVERIFY(now.contains("TEL;TYPE=CELL:555-0309"));
}

void TestSyncServer::tasksKeepDueAndDone()
{
    const Encipher encipher = bulkEncipher();
    const QString todoPath = QDir(m_folder).filePath(u"todo.dat"_s);
    const ToDoBook todo(todoPath);
    TaskFacts due;
    due.dueDate = QDate(2026, 12, 24);
    due.dueTime = QTime(18, 0);
    // The task is saved with a due date and time and with text that holds a CRLF.
    QVERIFY(todo.save(u"Wrap gifts"_s, u"paper\r\nribbon"_s, 2, encipher, Overwrite::Allowed, due).status.ok());
    // The server's task has a date-only DUE and a nested alarm.
    QVERIFY(put(m_account.taskList, u"o.ics"_s, vtodo("o-1", "Order cake", "DUE;VALUE=DATE:20261223\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:cake\r\nTRIGGER:-PT1H\r\nEND:VALARM\r\n"), "text/calendar").ok());
    QVERIFY(sync().ok());
    const std::optional<SyncTask> wrap = taskOfCalendar(serverObjectNamed(m_account.taskList, "Wrap gifts"));
    QVERIFY(wrap);
    QCOMPARE(wrap->facts.dueDate, QDate(2026, 12, 24));
    QCOMPARE(wrap->facts.dueTime, QTime(18, 0));
    // Due date, due time and the multi-line text all arrive on the server as saved.
    QCOMPARE(wrap->text, u"paper\r\nribbon"_s);
    SyncLocal<SyncTask> local = readSyncTasks(todoPath);
    QCOMPARE(local.byKey.value(u"Order cake"_s).item.facts.dueDate, QDate(2026, 12, 23));

    // Done in Zarn; done on the other client.
    due.done = true;
    QVERIFY(todo.save(u"Wrap gifts"_s, u"paper\r\nribbon"_s, 2, encipher, Overwrite::Allowed, due).status.ok());
    // The other client marks its task done with STATUS and COMPLETED, while the alarm stays.
    QVERIFY(put(m_account.taskList, u"o.ics"_s, vtodo("o-1", "Order cake", "DUE;VALUE=DATE:20261223\r\nSTATUS:COMPLETED\r\nCOMPLETED:20261214T090000Z\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:cake\r\nTRIGGER:-PT1H\r\nEND:VALARM\r\n"), "text/calendar").ok());
    const SyncOutcome out = sync();
    QVERIFY2(out.ok(), qPrintable(out.message));
    local = readSyncTasks(todoPath);
    // Done flows both ways in one sync: into the book for "Order cake", and to the server for
    // "Wrap gifts".
    QVERIFY(local.byKey.value(u"Order cake"_s).item.facts.done);
    const QByteArray wrapped = serverObjectNamed(m_account.taskList, "Wrap gifts");
    QVERIFY(wrapped.contains("STATUS:COMPLETED"));
    QVERIFY(taskOfCalendar(wrapped)->facts.done);
}

void TestSyncServer::cutOffSyncFinishesNextTime()
{
    // A sync cancelled after the book was written but before the server heard
    // of everything: the next one finishes, nothing lost or doubled.
    const Encipher encipher = bulkEncipher();
    const AddressBook book(QDir(m_folder).filePath(u"address.dat"_s));
    // 300 local contacts give the upload enough steps to be cut off partway.
    for (int i = 0; i < 300; ++i)
        QVERIFY(book.save(person(u"P%1"_s.arg(i), u"Local"_s), SortKey::LastName, encipher).status.ok());
    for (int i = 0; i < 5; ++i)
        QVERIFY(put(m_account.addressBook, u"s%1.vcf"_s.arg(i), card("s-" + QByteArray::number(i), "S" + QByteArray::number(i), "Server"), "text/vcard").ok());

    std::atomic_bool cancel = false;
    SyncRequest request;
    request.userFolder = m_folder;
    request.account = m_account;
    request.password = kPassword;
    request.encipher = encipher;
    request.cancel = &cancel;
    // The progress callback sets the cancel flag once a step starting with "Sending" reports 200
    // or more done.
    request.progress = [&](const SyncProgress& p) {
        if (p.step.startsWith(u"Sending"_s) && p.done >= 200)
            cancel = true;
    };
    const SyncOutcome cut = runSync(request);
    QCOMPARE(cut.error, DavError::Cancelled);
    const int onServer = serverObjects(m_account.addressBook).size();
    // More than the 5 server cards and fewer than all 305 objects, so the cut came in the middle
    // of the upload.
    QVERIFY2(onServer > 5 && onServer < 305, qPrintable(QString::number(onServer)));

    const SyncOutcome rest = sync();
    QVERIFY2(rest.ok(), qPrintable(rest.message));
    // The next sync uploads the rest: 300 local plus 5 server cards on both sides.
    QCOMPARE(serverObjects(m_account.addressBook).size(), 305);
    QCOMPARE(localNames().size(), 305);
    const QStringList names = serverNames(m_account.addressBook);
    // 305 distinct names, so nothing was uploaded twice.
    QCOMPARE(QSet<QString>(names.cbegin(), names.cend()).size(), 305);
    const SyncOutcome calm = sync();
    QVERIFY(calm.ok() && !calm.intoZarn.any() && !calm.toServer.any());
}

void TestSyncServer::failuresSayWhatWentWrong()
{
    const AddressBook book(QDir(m_folder).filePath(u"address.dat"_s));
    QVERIFY(book.save(person(u"Ann"_s, u"Lee"_s), SortKey::LastName, bulkEncipher()).status.ok());

    const SyncOutcome wrong = sync(u"not-the-password"_s);
    QCOMPARE(wrong.error, DavError::Unauthorized);
    // The error message must not echo the password that was sent.
    QVERIFY(!wrong.message.contains(u"not-the-password"_s));
    QVERIFY(wrong.summary().startsWith(u"Sync failed: "_s));
    QVERIFY(serverObjects(m_account.addressBook).isEmpty());
    // A sync that fails at login writes no bookkeeping file.
    QVERIFY(!QFile::exists(syncStatePath(m_folder)));

    // A port on which nothing listens must give Unreachable, and the message must name the host.
    m_account.addressBook = QUrl(u"http://127.0.0.1:%1/alice/contacts/"_s.arg(RadicaleServer::closedPort()));
    m_account.taskList.clear();
    const SyncOutcome unreachable = sync();
    QCOMPARE(unreachable.error, DavError::Unreachable);
    QVERIFY(unreachable.message.contains(u"127.0.0.1"_s));

    // The .invalid name cannot be resolved. This case expects DavError::Refused, and the local
    // book is left as it was.
    m_account.addressBook = QUrl(u"http://dav.example.invalid/alice/contacts/"_s);
    const SyncOutcome refused = sync();
    QCOMPARE(refused.error, DavError::Refused);
    QCOMPARE(localNames(), QStringList{u"Ann Lee"_s});
}

void TestSyncServer::aRedirectToAnotherServerSendsNothingThere()
{
    // The server of the account sends every request on to radicale, on
    // another port: another server, which must get neither the login nor
    // the contact.
    const AddressBook book(QDir(m_folder).filePath(u"address.dat"_s));
    QVERIFY(book.save(person(u"Ann"_s, u"Lee"_s), SortKey::LastName, bulkEncipher()).status.ok());
    const QUrl radicale = m_server->baseUrl();
    ScriptedServer relay;
    // Every request is answered with a 302 to the same path on radicale, which listens on another
    // port.
    relay.respondWith([&](const ScriptedServer::Seen& seen) {
        return "HTTP/1.1 302 Found\r\nLocation: " + radicale.resolved(QUrl::fromEncoded(seen.path)).toEncoded()
               + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    });
    const QUrl contacts = m_account.addressBook;
    m_account.server = relay.url();
    m_account.addressBook = relay.url(contacts.path());
    m_account.taskList.clear();

    const SyncOutcome out = sync();
    // A different port counts as another server, and the summary names both host:port pairs.
    QCOMPARE(out.error, DavError::OtherServer);
    QCOMPARE(out.summary(), u"Sync failed: 127.0.0.1:%1 sends the request on to another server, 127.0.0.1:%2; "
                            u"Zarn does not send your login or data there."_s.arg(relay.port())
                                .arg(m_server->port()));
    QCOMPARE(relay.seen().size(), 1); // the sync stopped at the first redirection
    // Nothing reached radicale, and the book still holds Ann.
    QVERIFY(serverObjects(contacts).isEmpty());
    QCOMPARE(localNames(), QStringList{u"Ann Lee"_s});
}

void TestSyncServer::aListingLargerThanZarnReadsFailsTheSync()
{
    ScriptedServer server;
    // Queued answers are used in order: 404 for the collection tag request, then 501 for the
    // sync-collection report, and the third request gets the endless listing.
    server.answer(404); // no collection tag
    server.answer(501); // no sync-collection report
    // The plain listing never ends.
    const qint64 total = qint64(128) << 20;
    server.answerEndless("HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml\r\nConnection: close\r\n\r\n"
                         "<d:multistatus xmlns:d='DAV:'>",
                         "<d:response><d:href>/alice/contacts/x.vcf</d:href><d:propstat><d:prop><d:getetag>\"1\""
                         "</d:getetag></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>",
                         total);
    m_account.server = server.url();
    m_account.addressBook = server.url(u"/alice/contacts/"_s);
    m_account.taskList.clear();
    const SyncOutcome out = sync();
    QCOMPARE(out.error, DavError::TooLarge);
    QCOMPARE(out.summary(), u"Sync failed: The answer of 127.0.0.1 for /alice/contacts/ is larger than 32 MiB, the "
                            u"most Zarn reads of one answer; it was cut off there."_s);
    // Exactly three requests: the sync stops after the oversized listing without trying anything
    // more.
    QCOMPARE(server.seen().size(), 3);
    // The server is allowed at most 16 MiB past kMaxDavListingBytes before Zarn stops reading, so
    // a reader that takes the whole stream fails.
    QVERIFY2(server.bytesSent() < kMaxDavListingBytes + (qint64(16) << 20),
             qPrintable(u"%1 bytes sent"_s.arg(server.bytesSent())));
}

void TestSyncServer::objectsBeyondTheLimitsAreNotReadAndSaid()
{
    // An address book of a card Zarn reads and one beyond kMaxDavObjectBytes;
    // a task list of a task with a long line Zarn reads, one with a line
    // beyond kMaxICalLineBytes and one beyond kMaxDavObjectBytes.
    QByteArray many;
    // Each filler line is 81 bytes (9 + 70 + CRLF). Lines are added until the total exceeds
    // kMaxDavObjectBytes, so `many` is just over the limit.
    while (many.size() <= kMaxDavObjectBytes)
        many += "X-FILLER:" + QByteArray(70, 'f') + "\r\n";
    // "DESCRIPTION:" is 12 bytes, so `legal` is exactly kMaxICalLineBytes long without its CRLF
    // and `tooLong` is one byte more.
    const QByteArray legal = "DESCRIPTION:" + QByteArray(kMaxICalLineBytes - 12, 'd') + "\r\n";
    const QByteArray tooLong = "DESCRIPTION:" + QByteArray(kMaxICalLineBytes - 11, 'd') + "\r\n";
    const QList<QPair<QByteArray, QByteArray>> objects = {
        {"/alice/contacts/fine.vcf", card("fine", "Ann", "Lee")},
        {"/alice/contacts/huge.vcf", card("huge", "Huge", "Card", many)},
        {"/alice/tasks/fine.ics", vtodo("fine", "Fine", legal)},
        {"/alice/tasks/long.ics", vtodo("long", "Long", tooLong)},
        {"/alice/tasks/huge.ics", vtodo("huge", "Huge", many)},
    };
    // Each collection's listing and multiget answer.
    auto answerFor = [&](const QByteArray& collection, bool withData) {
        const QByteArray tag = collection.contains("tasks") ? "c:calendar-data" : "a:address-data";
        QByteArray body = "<d:multistatus xmlns:d='DAV:' xmlns:c='urn:ietf:params:xml:ns:caldav'"
                          " xmlns:a='urn:ietf:params:xml:ns:carddav'>";
        for (const auto& [href, object] : objects) {
            if (!href.startsWith(collection))
                continue;
            body += "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop><d:getetag>\"" + href
                    + "\"</d:getetag>";
            if (withData)
                body += '<' + tag + '>' + object + "</" + tag + '>';
            body += "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
        }
        if (!withData)
            body += "<d:sync-token>t1</d:sync-token>";
        return body + "</d:multistatus>";
    };
    ScriptedServer server;
    server.respondWith([&](const ScriptedServer::Seen& seen) {
        if (seen.method != "REPORT")
            return QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        // A REPORT whose body mentions sync-collection gets the listing, and any other REPORT gets
        // the data. The request path serves as the collection prefix.
        const QByteArray body = answerFor(seen.path, !seen.body.contains("sync-collection"));
        return "HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml\r\nContent-Length: "
               + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    });
    m_account.server = server.url();
    m_account.addressBook = server.url(u"/alice/contacts/"_s);
    m_account.taskList = server.url(u"/alice/tasks/"_s);
    const QString notRead =
        u" The contact /alice/contacts/huge.vcf on the server was not read: it is larger than 10 MiB, the most Zarn "
        u"reads of one object."
        u" The task /alice/tasks/long.ics on the server was not read: Line 8: the line is longer than 1 MiB once "
        u"unfolded, the most Zarn reads of one line."
        u" The task /alice/tasks/huge.ics on the server was not read: it is larger than 10 MiB, the most Zarn reads "
        u"of one object."_s;

    const SyncOutcome first = sync();
    QVERIFY2(first.ok(), qPrintable(first.message));
    // Two come in, Ann's card and the task "Fine". The three objects that were not read are each
    // named in the summary.
    QCOMPARE(first.summary(), u"Synced: 2 in, 0 out."_s + notRead);
    QCOMPARE(localNames(), QStringList{u"Ann Lee"_s});
    const SyncLocal<SyncTask> tasks = readSyncTasks(QDir(m_folder).filePath(u"todo.dat"_s));
    QCOMPARE(tasks.order, QList<QString>{u"Fine"_s});
    // The legal description arrives whole: its value is kMaxICalLineBytes minus the 12 bytes of
    // "DESCRIPTION:".
    QCOMPARE(tasks.byKey.value(u"Fine"_s).item.text.size(), kMaxICalLineBytes - 12);
    // Not read, so tried (and said) again; what was read is not doubled.
    const SyncOutcome again = sync();
    QVERIFY2(again.ok(), qPrintable(again.message));
    // Objects that were not read are read and reported again on every sync, while the two that
    // were read are not added a second time.
    QCOMPARE(again.summary(), u"Synced: nothing new."_s + notRead);
    QCOMPARE(localNames(), QStringList{u"Ann Lee"_s});
    QCOMPARE(readSyncTasks(QDir(m_folder).filePath(u"todo.dat"_s)).order, QList<QString>{u"Fine"_s});
}

QTEST_GUILESS_MAIN(TestSyncServer)
#include "tst_syncserver.moc"
