// The sync's plan without a server: for each way the book, the server and
// the bookkeeping can stand towards one record, what the book and the
// server are changed into.

#include "sync/SyncPlan.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace zarn;

namespace {

// The one server object the bookkeeping knows in most cases below.
const QString kPath = u"/alice/contacts/ann.vcf"_s;

Contact person(const QString& first, const QString& last, const QString& city, const QString& email,
               const QString& uid = {})
{
    Contact c;
    c.firstName = first;
    c.lastName = last;
    c.city = city;
    c.email = email;
    c.uid = uid;
    return c;
}

// Builds a card with the given UID, then puts the extra lines just before END:VCARD, giving the
// card fields the Contact does not hold.
QByteArray cardOf(const Contact& c, const QByteArray& uid, const QByteArray& extra = {})
{
    QByteArray card = newCard(c, QString::fromUtf8(uid));
    card.insert(card.indexOf("END:VCARD"), extra);
    return card;
}

// Ann as the bookkeeping last saw her: Oldtown, ann@old, UID ann-1.
const Contact kAnn = person(u"Ann"_s, u"Lee"_s, u"Oldtown"_s, u"ann@old"_s, u"ann-1"_s);

// Builds the book side as the plan reads it: order keeps the list's order, byKey maps each
// contactKey to the contact and its print, and keyByUid has only contacts with a UID.
SyncLocal<Contact> bookOf(const QList<Contact>& contacts)
{
    SyncLocal<Contact> local;
    for (const Contact& c : contacts) {
        const QString key = contactKey(c);
        local.order.append(key);
        local.byKey.insert(key, {c, contactPrint(c)});
        if (!c.uid.isEmpty())
            local.keyByUid.insert(c.uid, key);
    }
    return local;
}

// Name, city and e-mail joined by bars; the plan lines compare these three fields.
QString fieldsOf(const Contact& c)
{
    return c.displayName().trimmed() + u'|' + c.city + u'|' + c.email;
}

// The plan in a line: the book's changes (Add, Replace, Remove, Identify)
// and the requests (Create, Update, Delete), each with the record it holds;
// then the conflicts.
QString describe(const SyncPlan<Contact>& plan)
{
    QStringList parts;
    for (const auto& p : plan.changes) {
        // The letter is picked by the kind's numeric value, so this table must follow the order of
        // SyncLocalChange's kinds: R Replace, D Remove, A Add, I Identify. A Remove shows the key
        // only up to its first NUL character, "Ann" in the deleted-there row.
        static const char* kinds[] = {"R", "D", "A", "I"};
        QString part = QString::fromLatin1(kinds[p.change.kind]);
        if (p.change.kind == SyncLocalChange<Contact>::Remove)
            part += u'[' + p.change.key.section(QChar(u'\0'), 0, 0) + u']';
        else if (p.change.kind == SyncLocalChange<Contact>::Identify)
            part += u'[' + p.change.item.uid + u']';
        else
            part += u'[' + fieldsOf(p.change.item) + u']';
        parts.append(part);
    }
    for (const Push& p : plan.pushes) {
        // Indexed by Push's kind as the table above is. A body is read back with contactOfCard, so
        // the line shows what the server would get; a Delete shows its label.
        static const char* kinds[] = {"U", "C", "X"};
        QString part = QString::fromLatin1(kinds[p.kind]);
        if (p.kind != Push::Delete) {
            const std::optional<Contact> sent = contactOfCard(p.body);
            part += u'[' + (sent ? fieldsOf(*sent) : u"unreadable"_s) + u']';
        } else {
            part += u'[' + p.label + u']';
        }
        parts.append(part);
    }
    if (plan.conflicts)
        parts.append(u"conflicts %1"_s.arg(plan.conflicts));
    return parts.join(u' ');
}

// Reset by each context() call, so identities made in any plan start at new-1.
int counter = 0;

PlanContext context()
{
    // A fixed collection, clock and time zone keep plans repeatable; the last member hands out
    // "new-1", "new-2" and so on.
    counter = 0;
    return PlanContext{QUrl(u"http://127.0.0.1/alice/contacts/"_s), QDateTime(QDate(2026, 12, 1), QTime(9, 0), QTimeZone::utc()),
                       QTimeZone::utc(), [] { return u"new-%1"_s.arg(++counter); }};
}

} // namespace

class TestSyncPlan : public QObject
{
    Q_OBJECT

private slots:
    void oneRecord_data();
    void oneRecord();
    void newRecords_data();
    void newRecords();
    void aShownSuffixNeverTravels();
    void anOlderBookkeepingIsUpgraded();
    void tasksMergeFieldByField();
};

// The bookkeeping knows Ann Lee (Oldtown, ann@old) as the object ann.vcf.
// Each side left her alone, changed a field, deleted or renamed her.
void TestSyncPlan::oneRecord_data()
{
    QTest::addColumn<QString>("here");
    QTest::addColumn<QString>("there");
    QTest::addColumn<QString>("plan");

    // A here or there value of "same" keeps Ann and "deleted" drops her; one starting with "Ann "
    // sets the last name, one with '@' the e-mail, any other the city. On the server "unread",
    // "note" and "group" are built separately in oneRecord.
    QTest::newRow("unchanged both") << "same" << "same" << "";
    QTest::newRow("city here") << "Newtown" << "same" << "U[Ann Lee|Newtown|ann@old]";
    QTest::newRow("city there") << "same" << "Hightown" << "R[Ann Lee|Hightown|ann@old]";
    // Different fields changed on each side merge: the book is replaced with both changes and the
    // server's card updated with both.
    QTest::newRow("city here, e-mail there: both land")
        << "Newtown" << "ann@srv" << "R[Ann Lee|Newtown|ann@srv] U[Ann Lee|Newtown|ann@srv]";
    QTest::newRow("e-mail there, city here: both land")
        << "Newtown" << "ann@srv" << "R[Ann Lee|Newtown|ann@srv] U[Ann Lee|Newtown|ann@srv]";
    QTest::newRow("same change on both") << "Newtown" << "Newtown" << "";
    // One field with two values: the server's version comes in as a new record named "(server
    // copy)" and is created as a card of its own, the book's version updates the original card,
    // and one conflict is counted.
    QTest::newRow("one field, two values: conflict")
        << "Newtown" << "Hightown"
        << "A[Ann Lee (server copy)|Hightown|ann@old] C[Ann Lee (server copy)|Hightown|ann@old] "
           "U[Ann Lee|Newtown|ann@old] conflicts 1";
    QTest::newRow("deleted here") << "deleted" << "same" << "X[Ann Lee]";
    // A change beats a deletion: the server's changed Ann returns to the book, and the book's
    // changed Ann is created on the server again.
    QTest::newRow("deleted here, changed there: it comes back") << "deleted" << "Hightown" << "A[Ann Lee|Hightown|ann@old]";
    QTest::newRow("changed here, deleted there: it goes back") << "Newtown" << "deleted" << "C[Ann Lee|Newtown|ann@old]";
    QTest::newRow("deleted there") << "same" << "deleted" << "D[Ann]";
    QTest::newRow("deleted on both") << "deleted" << "deleted" << "";
    QTest::newRow("renamed here: an edit of the one card") << "Ann Park" << "same" << "U[Ann Park|Oldtown|ann@old]";
    QTest::newRow("renamed here, e-mail there")
        << "Ann Park" << "ann@srv" << "R[Ann Park|Oldtown|ann@srv] U[Ann Park|Oldtown|ann@srv]";
    QTest::newRow("renamed there") << "same" << "Ann Kay" << "R[Ann Kay|Oldtown|ann@old]";
    QTest::newRow("renamed there, city here")
        << "Newtown" << "Ann Kay" << "R[Ann Kay|Newtown|ann@old] U[Ann Kay|Newtown|ann@old]";
    QTest::newRow("renamed on both: conflict")
        << "Ann Park" << "Ann Kay"
        << "A[Ann Kay (server copy)|Oldtown|ann@old] C[Ann Kay (server copy)|Oldtown|ann@old] "
           "U[Ann Park|Oldtown|ann@old] conflicts 1";
    // The server card changed only in NOTE and BDAY, which the book does not hold, so the book
    // keeps its version and sends its new city; the check after the plan sees the server's note
    // kept.
    QTest::newRow("changed there only in what Zarn does not hold")
        << "Newtown" << "note" << "U[Ann Lee|Newtown|ann@old]";
    // The server's copy could not be read, so the plan does nothing rather than overwrite it or
    // add a second record.
    QTest::newRow("changed here, unreadable there: nothing sent, nothing doubled") << "Newtown" << "unread" << "";
    // The card turned into a group: the server keeps it untouched, the book
    // keeps the contact, which goes to the server as a card of its own.
    QTest::newRow("there a group now: left alone, the contact kept")
        << "same" << "group" << "I[new-1] C[Ann Lee|Oldtown|ann@old]";
}

void TestSyncPlan::oneRecord()
{
    QFETCH(QString, here);
    QFETCH(QString, there);
    QFETCH(QString, plan);

    // The last synced card carries a NOTE line the Contact does not hold, so each update built
    // from it must keep that line.
    const QByteArray copy = cardOf(kAnn, "ann-1", "NOTE:from the phone\r\n");
    QHash<QString, SyncedItem> known;
    known.insert(kPath, SyncedItem{"\"e1\"", contactKey(kAnn), contactPrint(kAnn), copy, u"ann-1"_s, {}});

    const auto changed = [](Contact c, const QString& how) {
        if (how.startsWith(u"Ann "_s))
            c.lastName = how.mid(4);
        else if (how.contains(u'@'))
            c.email = how;
        else
            c.city = how;
        return c;
    };
    QList<Contact> book;
    // Only "same" and "deleted" are handled apart; any other value is an edit made by changed().
    if (here == u"same"_s)
        book.append(kAnn);
    else if (here != u"deleted"_s)
        book.append(changed(kAnn, here));

    // The remote map holds only server objects that changed since the bookkeeping; for "same" it
    // stays empty and the plan treats kPath as unchanged there.
    QHash<QString, RemoteEntry> remote;
    if (there == u"deleted"_s) {
        remote.insert(kPath, RemoteEntry{{}, true, {}, false});
    } else if (there == u"unread"_s) {
        remote.insert(kPath, RemoteEntry{"\"e2\"", false, {}, false, true});
    } else if (there == u"note"_s) {
        remote.insert(kPath, RemoteEntry{"\"e2\"", false, cardOf(kAnn, "ann-1", "NOTE:changed\r\nBDAY:1980-03-03\r\n"), true});
    } else if (there == u"group"_s) {
        remote.insert(kPath, RemoteEntry{"\"e2\"", false,
                                         "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:ann-1\r\nKIND:group\r\nFN:Ann Lee\r\n"
                                         "N:Lee;Ann;;;\r\nEND:VCARD\r\n", true});
    } else if (there != u"same"_s) {
        remote.insert(kPath, RemoteEntry{"\"e2\"", false, cardOf(changed(kAnn, there), "ann-1", "NOTE:from the phone\r\n"), true});
    }

    const SyncPlan<Contact> result = planSync<ContactSide>(bookOf(book), remote, known, context());
    QCOMPARE(describe(result), plan);
    // Whatever is sent keeps the card's identity and what Zarn does not hold.
    for (const Push& p : result.pushes) {
        // Server copies and the group row's new card are made under new identities, so only
        // updates of Ann's card must keep ann-1 and the note.
        if (p.kind == Push::Delete || there == u"group"_s)
            continue;
        if (!p.body.contains("(server copy)")) {
            QVERIFY2(p.body.contains("UID:ann-1"), p.body.constData());
            QVERIFY2(p.body.contains("NOTE:"), p.body.constData());
        }
    }
}

// Records the bookkeeping does not know yet, on either side.
void TestSyncPlan::newRecords_data()
{
    QTest::addColumn<QList<Contact>>("book");
    QTest::addColumn<QList<QByteArray>>("server");
    QTest::addColumn<QString>("plan");

    const Contact bo = person(u"Bo"_s, u"Ray"_s, u"Eastham"_s, {});
    Contact boWithId = bo;
    boWithId.uid = u"bo-1"_s;
    // A record with no UID is given one from the context ("new-1"), recorded in the book, and
    // created on the server under it.
    QTest::newRow("new here, without identity: sent, and given the one sent")
        << QList<Contact>{bo} << QList<QByteArray>{} << "I[new-1] C[Bo Ray|Eastham|]";
    QTest::newRow("new here, with identity: sent under it")
        << QList<Contact>{boWithId} << QList<QByteArray>{} << "C[Bo Ray|Eastham|]";
    QTest::newRow("new there") << QList<Contact>{} << QList<QByteArray>{cardOf(bo, "bo-1")} << "A[Bo Ray|Eastham|]";
    // Equal fields on both sides with no bookkeeping are matched as one record; the book takes the
    // server's UID and nothing is sent.
    QTest::newRow("the same record made on both sides: one record")
        << QList<Contact>{bo} << QList<QByteArray>{cardOf(bo, "bo-1")} << "I[bo-1]";
    // One UID on both sides but a different city is handled like a conflict over a known record.
    QTest::newRow("one identity on both sides, no bookkeeping, different fields: both kept")
        << QList<Contact>{boWithId} << QList<QByteArray>{cardOf(person(u"Bo"_s, u"Ray"_s, u"Westham"_s, {}), "bo-1")}
        << "A[Bo Ray (server copy)|Westham|] C[Bo Ray (server copy)|Westham|] U[Bo Ray|Eastham|] conflicts 1";
    // Two server cards of one name: the second comes in suffixed so the book keeps them apart;
    // with nothing in the book there is no conflict.
    QTest::newRow("two records of one name there: both kept, no conflict")
        << QList<Contact>{}
        << QList<QByteArray>{cardOf(bo, "bo-1"), cardOf(person(u"Bo"_s, u"Ray"_s, u"Westham"_s, {}), "bo-2")}
        << "A[Bo Ray|Eastham|] A[Bo Ray (server copy)|Westham|]";
    // A group card brings no change and no request, yet must still be learned, as the loop in
    // newRecords checks.
    QTest::newRow("a group there stays there")
        << QList<Contact>{}
        << QList<QByteArray>{"BEGIN:VCARD\r\nVERSION:4.0\r\nUID:g-1\r\nKIND:group\r\nFN:Friends\r\nN:;Friends;;;\r\n"
                             "MEMBER:urn:uuid:bo-1\r\nEND:VCARD\r\n"}
        << "";
}

void TestSyncPlan::newRecords()
{
    QFETCH(QList<Contact>, book);
    QFETCH(QList<QByteArray>, server);
    QFETCH(QString, plan);
    QHash<QString, RemoteEntry> remote;
    // Each card gets its own path and no bookkeeping, so every one is new to the plan.
    for (qsizetype i = 0; i < server.size(); ++i)
        remote.insert(u"/alice/contacts/%1.vcf"_s.arg(i), RemoteEntry{"\"e\"", false, server.at(i), true});
    const SyncPlan<Contact> result = planSync<ContactSide>(bookOf(book), remote, {}, context());
    QCOMPARE(describe(result), plan);
    // Every object the server holds is known to the bookkeeping afterwards,
    // a group too (so it is never sent or deleted).
    for (auto it = remote.cbegin(); it != remote.cend(); ++it)
        QVERIFY(result.items.contains(it.key()) || std::any_of(result.changes.cbegin(), result.changes.cend(), [&](const auto& c) {
            return std::any_of(c.learned.cbegin(), c.learned.cend(), [&](const auto& l) { return l.first == it.key(); });
        }));
}

// A record of the server whose name the book held already came in as
// "... (server copy)"; editing it sends the server's own name back.
void TestSyncPlan::aShownSuffixNeverTravels()
{
    const Contact server = person(u"Ann"_s, u"Lee"_s, u"Oldtown"_s, u"ann@old"_s, u"ann-2"_s);
    Contact shown = server;
    shown.lastName = u"Lee (server copy)"_s;
    const QByteArray copy = cardOf(server, "ann-2");
    QHash<QString, SyncedItem> known;
    // The last field of the first item is the shown suffix, so the bookkeeping knows the book's
    // name differs from the card's.
    known.insert(kPath, SyncedItem{"\"e1\"", contactKey(shown), contactPrint(shown), copy, u"ann-2"_s, u" (server copy)"_s});
    known.insert(u"/alice/contacts/ann-1.vcf"_s,
                 SyncedItem{"\"e1\"", contactKey(kAnn), contactPrint(kAnn), cardOf(kAnn, "ann-1"), u"ann-1"_s, {}});
    Contact edited = shown;
    edited.city = u"Newtown"_s;
    // No server changes: only the edit counts, and the update sent carries "Ann Lee", not the
    // suffixed name.
    const SyncPlan<Contact> edit = planSync<ContactSide>(bookOf({kAnn, edited}), {}, known, context());
    QCOMPARE(describe(edit), u"U[Ann Lee|Newtown|ann@old]"_s);
    // And a change on the server comes in under the shown name.
    QHash<QString, RemoteEntry> remote;
    Contact changed = server;
    changed.email = u"ann@srv"_s;
    remote.insert(kPath, RemoteEntry{"\"e2\"", false, cardOf(changed, "ann-2"), true});
    const SyncPlan<Contact> in = planSync<ContactSide>(bookOf({kAnn, shown}), remote, known, context());
    // The server's new e-mail comes in while the book keeps the suffixed name.
    QCOMPARE(describe(in), u"R[Ann Lee (server copy)|Oldtown|ann@srv]"_s);
}

// Bookkeeping written before records had identities names none, and the
// book's records have none: the UID is read from the server's copy, the
// record matched by its name and given that UID, and nothing is sent.
void TestSyncPlan::anOlderBookkeepingIsUpgraded()
{
    Contact ann = kAnn;
    ann.uid.clear();
    QHash<QString, SyncedItem> known;
    // Only four fields are given, so this item has no UID, as in bookkeeping made before
    // identities.
    known.insert(kPath, SyncedItem{"\"e1\"", contactKey(ann), contactPrint(ann), cardOf(ann, "ann-1")});
    const SyncPlan<Contact> plan = planSync<ContactSide>(bookOf({ann}), {}, known, context());
    QCOMPARE(describe(plan), u"I[ann-1]"_s);
    // The identity is also written into the item kept for kPath.
    QCOMPARE(plan.items.value(kPath).uid, u"ann-1"_s);
    // Edited before that first sync, the record still goes to its card.
    Contact edited = ann;
    edited.city = u"Newtown"_s;
    edited.uid = u"zarn-made-by-an-edit"_s;
    // With another UID and a new city the record still goes to ann-1: it is identified with it,
    // and the city goes out as an update.
    QCOMPARE(describe(planSync<ContactSide>(bookOf({edited}), {}, known, context())),
             u"I[ann-1] U[Ann Lee|Newtown|ann@old]"_s);
}

void TestSyncPlan::tasksMergeFieldByField()
{
    // The book changes the text; the server moves the due date and marks the task done. No field
    // is changed on both sides, so the fields merge with no conflict.
    SyncTask base{u"Call Bo"_s, u"about the roof"_s, 2, {}, u"t-1"_s};
    base.facts.dueDate = QDate(2026, 12, 24);
    const QString path = u"/alice/tasks/t.ics"_s;
    const QDateTime stamp(QDate(2026, 12, 1), QTime(9, 0), QTimeZone::utc());
    const QByteArray copy = newCalendar(base, u"t-1"_s, stamp);
    QHash<QString, SyncedItem> known;
    known.insert(path, SyncedItem{"\"e1\"", taskKey(base), taskPrint(base), copy, u"t-1"_s, {}});
    SyncTask mine = base;
    mine.text = u"about the roof and the gutter"_s;
    SyncTask theirs = base;
    theirs.facts.dueDate = QDate(2026, 12, 27);
    theirs.facts.done = true;
    theirs.facts.completed = QDateTime(QDate(2026, 12, 2), QTime(8, 0), QTimeZone::utc());
    QHash<QString, RemoteEntry> remote;
    remote.insert(path, RemoteEntry{"\"e2\"", false, newCalendar(theirs, u"t-1"_s, stamp), true});

    SyncLocal<SyncTask> local;
    local.order = {taskKey(mine)};
    local.byKey.insert(taskKey(mine), {mine, taskPrint(mine)});
    local.keyByUid.insert(u"t-1"_s, taskKey(mine));
    const SyncPlan<SyncTask> plan = planSync<TaskSide>(local, remote, known, context());
    QCOMPARE(plan.conflicts, 0);
    // One book change holds the merged task and one push carries it to the server.
    QCOMPARE(plan.changes.size(), 1);
    const SyncTask merged = plan.changes.first().change.item;
    QCOMPARE(merged.text, mine.text);
    QCOMPARE(merged.facts.dueDate, QDate(2026, 12, 27));
    QVERIFY(merged.facts.done);
    QCOMPARE(plan.pushes.size(), 1);
    const std::optional<SyncTask> sent = taskOfCalendar(plan.pushes.first().body);
    QVERIFY(sent);
    // What is sent reads back with the same print as the merged task written into the book, so
    // both sides end equal.
    QCOMPARE(taskPrint(*sent), taskPrint(merged));
    QCOMPARE(plan.pushes.first().afterChange, 0);
}

QTEST_GUILESS_MAIN(TestSyncPlan)
#include "tst_syncplan.moc"
