#pragma once

#include "interop/ContactFields.h"
#include "interop/ICalTasks.h"
#include "sync/DavXml.h"
#include "sync/SyncBooks.h"
#include "sync/SyncRecords.h"
#include "sync/SyncState.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

namespace zarn {

// What the server says of one object since the last sync.
struct RemoteEntry
{
    QByteArray etag;
    bool gone = false;
    QByteArray data;
    bool hasData = false;
    bool unread = false; // larger than Zarn reads: left for the next sync
};

// A request that changes the server, and what the bookkeeping learns when
// it succeeds.
struct Push
{
    enum Kind { Update, Create, Delete };
    Kind kind = Update;
    QUrl url;
    QString path;
    QByteArray body;
    QByteArray ifMatch;
    SyncedItem item;      // the object's state once the server took it
    QString label = {};   // the record, as a refusal names it
    int afterChange = -1; // sent only once this change of the book is written
};

// An ETag for an object the server took without naming one: it differs from
// whatever the server lists, so the next sync reads the object once more.
inline constexpr QByteArrayView kUnknownEtag = "zarn:unknown";

// A change of the book, and what the bookkeeping learns once it is written.
template<typename Item>
struct PlannedChange
{
    enum class Count { None, Added, Changed, Deleted };
    SyncLocalChange<Item> change;
    Count count = Count::None;
    QList<std::pair<QString, SyncedItem>> learned; // objects' states, once written
};

// What one collection's sync does: the bookkeeping as it stands before any
// write, the changes of the book, the requests to the server, and how many
// records both sides changed in the same field (both versions kept).
template<typename Item>
struct SyncPlan
{
    QHash<QString, SyncedItem> items;
    QList<PlannedChange<Item>> changes;
    QList<Push> pushes;
    int conflicts = 0;
};

struct PlanContext
{
    QUrl url; // the collection
    QDateTime stamp;
    QTimeZone zone;
    std::function<QString()> newUid = &zarn::newUid; // names new objects (tests give fixed ones)
};

// How a book's records look to the plan.
struct ContactSide
{
    using Item = Contact;
    static QString noun() { return QStringLiteral("contacts"); }
    static QString nounOne() { return QStringLiteral("contact"); }
    static QString key(const Contact& c) { return contactKey(c); }
    static QString label(const Contact& c) { return c.displayName().trimmed(); }
    static QByteArray print(const Contact& c) { return contactPrint(c); }
    static std::optional<Contact> parse(QByteArrayView b, const QTimeZone&) { return contactOfCard(b); }
    static QString uidOf(QByteArrayView b) { return cardUid(b); }
    static QByteArray fresh(const Contact& c, const QString& uid, const QDateTime&, const QTimeZone&)
    {
        return newCard(c, uid);
    }
    static QByteArray merge(QByteArrayView copy, const Contact& c, const QDateTime&, const QTimeZone&)
    {
        return mergeCard(copy, c);
    }
    static void rename(Contact& c, const QString& suffix)
    {
        c.lastName = c.lastName.isEmpty() ? suffix.trimmed() : c.lastName + suffix;
    }
    static void unrename(Contact& c, const QString& suffix)
    {
        if (c.lastName == suffix.trimmed())
            c.lastName.clear();
        else if (c.lastName.endsWith(suffix))
            c.lastName.chop(suffix.size());
    }
    // The parts a merge takes from one side or the other: the name, each
    // address field, the phone (area code with number), e-mail, web site.
    static constexpr int kUnits = 8;
    static bool sameUnit(const Contact& a, const Contact& b, int unit);
    static void takeUnit(Contact& into, const Contact& from, int unit);
    static QByteArray multiget(const QList<QUrl>& hrefs) { return addressBookMultigetBody(hrefs); }
    static QString refusal(QByteArrayView) { return QString(); }
    static QByteArray contentType() { return "text/vcard; charset=utf-8"; }
    static QString extension() { return QStringLiteral(".vcf"); }
    static SyncLocal<Contact> read(const QString& path) { return readSyncContacts(path); }
    static Status apply(const QString& path, QList<SyncLocalChange<Contact>>& changes, const Encipher& e)
    {
        return applyContactChanges(path, changes, e);
    }
};

struct TaskSide
{
    using Item = SyncTask;
    static QString noun() { return QStringLiteral("tasks"); }
    static QString nounOne() { return QStringLiteral("task"); }
    static QString key(const SyncTask& t) { return taskKey(t); }
    static QString label(const SyncTask& t) { return t.subject; }
    static QByteArray print(const SyncTask& t) { return taskPrint(t); }
    static std::optional<SyncTask> parse(QByteArrayView b, const QTimeZone& zone) { return taskOfCalendar(b, zone); }
    static QString uidOf(QByteArrayView b) { return calendarUid(b); }
    static QByteArray fresh(const SyncTask& t, const QString& uid, const QDateTime& stamp, const QTimeZone& zone)
    {
        return newCalendar(t, uid, stamp, zone);
    }
    static QByteArray merge(QByteArrayView copy, const SyncTask& t, const QDateTime& stamp, const QTimeZone& zone)
    {
        return mergeCalendar(copy, t, stamp, zone);
    }
    static void rename(SyncTask& t, const QString& suffix) { t.subject += suffix; }
    static void unrename(SyncTask& t, const QString& suffix)
    {
        if (t.subject.endsWith(suffix))
            t.subject.chop(suffix.size());
    }
    // Subject, text, priority, due moment, done state.
    static constexpr int kUnits = 5;
    static bool sameUnit(const SyncTask& a, const SyncTask& b, int unit);
    static void takeUnit(SyncTask& into, const SyncTask& from, int unit);
    static QByteArray multiget(const QList<QUrl>& hrefs) { return calendarMultigetBody(hrefs); }
    // A line libical would take minutes over is refused before it.
    static QString refusal(QByteArrayView b) { return iCalendarLimitProblem(b); }
    static QByteArray contentType() { return "text/calendar; charset=utf-8"; }
    static QString extension() { return QStringLiteral(".ics"); }
    static SyncLocal<SyncTask> read(const QString& path) { return readSyncTasks(path); }
    static Status apply(const QString& path, QList<SyncLocalChange<SyncTask>>& changes, const Encipher& e)
    {
        return applyTaskChanges(path, changes, e);
    }
};

// The record both sides end with when each changed other parts of it:
// `mine` with the parts only `theirs` changed since `base`; nothing when
// both changed one part differently (a conflict).
template<typename Side>
std::optional<typename Side::Item> mergeFields(const typename Side::Item& base, const typename Side::Item& mine,
                                               const typename Side::Item& theirs)
{
    typename Side::Item merged = mine;
    for (int unit = 0; unit < Side::kUnits; ++unit) {
        if (Side::sameUnit(mine, theirs, unit) || Side::sameUnit(theirs, base, unit))
            continue;
        if (!Side::sameUnit(mine, base, unit))
            return std::nullopt;
        Side::takeUnit(merged, theirs, unit);
    }
    return merged;
}

// The plan of one collection's sync, from the book's records, what the
// server changed since the last sync (`remote`: objects whose ETag differs
// from the bookkeeping's, new ones and gone ones; each read or unread) and
// the bookkeeping (`known`). Reads and writes nothing.
//
// A record and an object stand for each other by the record's identity
// (its UID); a record without one, or with one the server and the
// bookkeeping do not know, is matched by its name. When both sides changed
// a record, the parts each changed land on both; only a part both changed
// differently is a conflict, and then both versions are kept on both sides.
template<typename Side>
SyncPlan<typename Side::Item> planSync(const SyncLocal<typename Side::Item>& local,
                                       const QHash<QString, RemoteEntry>& remote,
                                       const QHash<QString, SyncedItem>& known, const PlanContext& context);

extern template SyncPlan<Contact> planSync<ContactSide>(const SyncLocal<Contact>&, const QHash<QString, RemoteEntry>&,
                                                        const QHash<QString, SyncedItem>&, const PlanContext&);
extern template SyncPlan<SyncTask> planSync<TaskSide>(const SyncLocal<SyncTask>&, const QHash<QString, RemoteEntry>&,
                                                      const QHash<QString, SyncedItem>&, const PlanContext&);

QString pathOf(const QUrl& url);

} // namespace zarn
