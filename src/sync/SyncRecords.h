#pragma once

#include "address/AddressBook.h"
#include "todo/TodoTasks.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <optional>

namespace zarn {

// How a synced record looks on both sides: a contact as a vCard, a task as
// an iCalendar object holding one VTODO. A record Zarn edits keeps every
// line of the server's copy that does not hold one of Zarn's fields, byte
// for byte; of the lines that do, only those whose field the user changed
// are rewritten, and a rewritten line keeps its parameters and the parts of
// its value that Zarn does not hold (a title before a name, a country).

// What Zarn holds of a task.
struct SyncTask
{
    QString subject;
    QString text; // line breaks as stored (CR LF)
    double priority = 0;
    TaskFacts facts;
    QString uid = {}; // the task's identity beside the book (not part of its print)
};

// A fingerprint of what Zarn holds of a record: equal prints, equal
// records (as far as Zarn can tell them apart).
QByteArray contactPrint(const Contact& contact);
QByteArray taskPrint(const SyncTask& task);

// Whether two records hold the same for Zarn.
bool sameSyncContact(const Contact& a, const Contact& b);
bool sameSyncTask(const SyncTask& a, const SyncTask& b);

// The record a server object holds; nothing when it holds none that Zarn
// can show (a card without any name, a group of contacts, a calendar
// object without a VTODO) or more than one.
std::optional<Contact> contactOfCard(QByteArrayView card);
std::optional<SyncTask> taskOfCalendar(QByteArrayView calendar, const QTimeZone& zone = QTimeZone::systemTimeZone());

// The UID of a card / of a calendar object's VTODO; empty when it has none.
QString cardUid(QByteArrayView card);
QString calendarUid(QByteArrayView calendar);

// A new server object for a record, with `uid` as its UID (a task's due
// time, the wall-clock time of `zone`, written in UTC).
QByteArray newCard(const Contact& contact, const QString& uid);
QByteArray newCalendar(const SyncTask& task, const QString& uid, const QDateTime& stamp,
                       const QTimeZone& zone = QTimeZone::systemTimeZone());

// The server's copy `copy` changed to hold `contact`/`task`: the lines of
// the fields that differ from what the copy holds are rewritten, every
// other line is kept as it stands. A copy that would not read back as the
// edit (one readers take otherwise than the merge, such as a card with two
// VERSION lines) is replaced by a new object under its UID.
QByteArray mergeCard(QByteArrayView copy, const Contact& contact);
QByteArray mergeCalendar(QByteArrayView copy, const SyncTask& task, const QDateTime& stamp,
                         const QTimeZone& zone = QTimeZone::systemTimeZone());

// The copy with another UID (a conflict's second version goes to the
// server as an object of its own).
QByteArray withUid(QByteArrayView object, const QString& uid);

// A fresh UID ("zarn-" and a random UUID).
QString newUid();

} // namespace zarn
