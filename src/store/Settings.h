#pragma once

#include "store/Status.h"

#include <QByteArray>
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

// Writes the one bare line of "config.dat".
Status saveSettingsFile(const QString& path, const SettingsFlags& flags);

// Reads "config.dat" into `flags`. A missing or unreadable file reads as
// `fallbackPath` (the template); if that fails too the flags stay as they
// are and false is returned. A file without idle minutes reads as off.
bool readSettingsFile(const QString& path, const QString& fallbackPath, SettingsFlags& flags);

// The one stored field of "title.dat" (or "zarn.set"): the first field of
// the first well-formed line, nullopt when there is none.
// `plain`, when given, gets the file's plain bytes.
std::optional<QByteArray> readFirstField(const QString& path, QByteArray* plain = nullptr);

// Writes a file of one record with one quoted field.
Status writeSingleField(const QString& path, const QByteArray& storedField);

} // namespace zarn
