#pragma once

#include "store/Status.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace zarn {

// The three personal settings, in the order "config.dat" holds them.
struct SettingsFlags
{
    bool animation = false;
    bool sound = false;
    bool delConf = false;
    // Minutes without input after which the console signs the user out;
    // 0 is off. Kept as a second field of "config.dat" only when on, so a
    // file of a user who never chose it stays the three digits it was.
    int idleMinutes = 0;
};

// The idle sign-out times a user can choose, off first.
inline constexpr int kIdleMinuteChoices[] = {0, 5, 15, 30, 60};

// "1" or "0" for each flag, in order, e.g. "101"; with an idle sign-out,
// its minutes as a second field: "101,15".
QByteArray settingsText(const SettingsFlags& flags);

// The idle minutes of a "config.dat" line (its second field): one of
// kIdleMinuteChoices, 0 when there is none or it is not one of them.
int idleMinutesOf(QByteArrayView line);

// Applies the first three characters of a "config.dat" field: 1 sets the
// flag, 0 (also a non-digit or a missing character) clears it, any other
// digit leaves it as it was.
void applySettingsField(QByteArrayView field, SettingsFlags& flags);

// Writes the bare line of "config.dat"; the choices kept below it
// (KeptChoice) stay as they are.
Status saveSettingsFile(const QString& path, const SettingsFlags& flags);

// Reads "config.dat" into `flags`. A missing or unreadable file reads as
// `fallbackPath` (the template); if that fails too the flags stay as they
// are and false is returned. A file without idle minutes reads as off.
bool readSettingsFile(const QString& path, const QString& fallbackPath, SettingsFlags& flags);

// A choice the user made once and is offered again, such as the columns
// chosen for the header row of a CSV file. Each is one record of
// "config.dat" after the flags line: its kind, its key and its value, as
// quoted fields, the most recent first. A user who keeps none has the one
// line the file always had. Texts must hold no double quote and no line
// break.
struct KeptChoice
{
    QByteArray kind;
    QByteArray key;
    QByteArray value;
    bool operator==(const KeptChoice&) const = default;
};

// The most choices "config.dat" keeps, and the longest value: the file
// stays well within the size Zarn reads of a one-line file.
inline constexpr int kMaxKeptChoices = 20;
inline constexpr qsizetype kMaxKeptChoiceBytes = 2048;

// The choices of the plain bytes of "config.dat" (damaged lines left out).
QList<KeptChoice> keptChoicesOf(QByteArrayView configBytes);

// The value kept for `kind` and `key`; nullopt when none is (or the file
// cannot be read).
std::optional<QByteArray> readKeptChoice(const QString& path, const QByteArray& kind, const QByteArray& key);

// Keeps `choice` first in "config.dat", in place of an earlier one of its
// kind and key; an empty value forgets that one. The oldest beyond
// kMaxKeptChoices go. A missing file takes its flags from `fallbackPath`
// (the template).
Status saveKeptChoice(const QString& path, const QString& fallbackPath, const KeptChoice& choice);

// The one stored field of "title.dat" (or "zarn.set"): the first field of
// the first well-formed line, nullopt when there is none.
// `plain`, when given, gets the file's plain bytes.
std::optional<QByteArray> readFirstField(const QString& path, QByteArray* plain = nullptr);

// Writes a file of one record with one quoted field.
Status writeSingleField(const QString& path, const QByteArray& storedField);

} // namespace zarn
