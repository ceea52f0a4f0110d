#pragma once

#include "store/RecordFile.h"
#include "store/Status.h"

#include <QByteArray>
#include <QString>

namespace zarn {

// "user.dat": one record per user in the order the accounts were made, no
// placeholder record, every field enciphered.
inline constexpr int kUserFields = 5;

namespace UserField {
enum : int { Name = 0, Password = 1, RealName = 2, Date = 3, Time = 4 };
} // namespace UserField

// The longest user name; a longer answer in the name box is asked again.
inline constexpr int kMaxUserNameLength = 8;

// A user name also names the user's folder under USERS. Says why `name`
// cannot be used as such a folder name, or returns the empty text when it
// can. (The length limit and the empty name are the caller's business.)
QString userNameProblem(const QString& name);

// The deciphered user name of a registry record.
QString userName(const Record& record);

// The index of the first record named exactly `name` (letter case
// included), or -1.
qsizetype findUser(const QList<Record>& records, const QString& name);

// Reads the registry of the process-wide state's `UserFile`. A missing
// file holds no records; damaged lines are skipped.
ReadResult readUserRegistry();

// The record of an account made now: enciphered name, the given stored
// password field, enciphered real name, today's date and the time.
Record newUserRecord(const QString& name, const QByteArray& passwordField,
                     const QString& realName);

// Records a sign-in: rewrites "user.dat" through USERS/"users.tmp" with
// today's date and time in every record named `name`; the first of them
// also gets `newPasswordField` unless that is empty (a password upgrade).
// Fails, leaving "user.dat" as it was, when the registry cannot be read,
// holds no such record, or cannot be written.
Status recordSignIn(const QString& name, const QByteArray& newPasswordField = QByteArray());

// Takes every record named `name` out of "user.dat" through
// USERS/"user.tmp". A missing registry has nothing to take out.
Status removeUserRecords(const QString& name);

} // namespace zarn
