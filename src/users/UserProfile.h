#pragma once

#include "store/Settings.h"
#include "store/Status.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace zarn {

// A user's personal files beside the record books: the three settings in
// "config.dat" and the console title in "title.dat". The templates of USERS
// ("conf.def", "title.def") stand in for a missing or damaged file. A write
// holds the folder's lock. Needs no widgets.
class UserProfile
{
public:
    UserProfile(QString userPath, QString usersPath);

    QString settingsPath() const; // "config.dat"
    QString titlePath() const;    // "title.dat"

    // The settings as stored; a missing or damaged file reads as the
    // template; when that fails too `current` comes back as it is.
    SettingsFlags settings(SettingsFlags current) const;
    [[nodiscard]] Status saveSettings(const SettingsFlags& flags) const;

    // A choice kept in "config.dat" (KeptChoice), nullopt when there is none.
    std::optional<QByteArray> keptChoice(const QByteArray& kind, const QByteArray& key) const;
    // Keeps it there (an empty value forgets it).
    [[nodiscard]] Status keepChoice(const KeptChoice& choice) const;

    // The stored title field, the template's when "title.dat" holds none,
    // empty when neither does.
    QByteArray storedTitle() const;
    [[nodiscard]] Status saveTitle(const QByteArray& storedField) const;

private:
    // `write` under the folder's lock.
    Status underLock(const std::function<Status()>& write) const;

    QString m_userPath;
    QString m_usersPath;
};

} // namespace zarn
