/*
 * Reads and writes one user's settings and title files, falling back to the templates conf.def and
 * title.def in USERS. Every write goes through underLock(). It holds the user folder's lock,
 * clears the temporary files a crashed save left and only then runs the write. Reads take no lock.
 */
#include "users/UserProfile.h"

#include "store/FolderLock.h"
#include "store/RecordFile.h"
#include "users/UserFiles.h"

using namespace Qt::Literals::StringLiterals;

namespace zarn {

UserProfile::UserProfile(QString userPath, QString usersPath)
    : m_userPath(std::move(userPath))
    , m_usersPath(std::move(usersPath))
{
}

QString UserProfile::settingsPath() const
{
    return UserFiles::in(m_userPath).config;
}

QString UserProfile::titlePath() const
{
    return UserFiles::in(m_userPath).title;
}

SettingsFlags UserProfile::settings(SettingsFlags current) const
{
    (void)readSettingsFile(settingsPath(), m_usersPath + u"/conf.def"_s, current);
    return current;
}

Status UserProfile::underLock(const std::function<Status()>& write) const
{
    FolderLock lock;
    if (Status locked = lock.acquire(m_userPath); !locked.ok())
        return locked;
    // What a crashed save left goes.
    removeLeftover(settingsPath() + u".tmp"_s);
    // Both leftovers go whichever file is about to be written, so a save of either one clears
    // both.
    removeLeftover(titlePath() + u".tmp"_s);
    return write();
}

Status UserProfile::saveSettings(const SettingsFlags& flags) const
{
    return underLock([&] { return saveSettingsFile(settingsPath(), flags); });
}

std::optional<QByteArray> UserProfile::keptChoice(const QByteArray& kind, const QByteArray& key) const
{
    return readKeptChoice(settingsPath(), kind, key);
}

Status UserProfile::keepChoice(const KeptChoice& choice) const
{
    return underLock([&] { return saveKeptChoice(settingsPath(), m_usersPath + u"/conf.def"_s, choice); });
}

QByteArray UserProfile::storedTitle() const
{
    auto field = readFirstField(titlePath());
    // When title.dat yields no field, the template's field is used; the result is an empty array
    // when neither yields one.
    if (!field)
        field = readFirstField(m_usersPath + u"/title.def"_s);
    return field.value_or(QByteArray());
}

Status UserProfile::saveTitle(const QByteArray& storedField) const
{
    return underLock([&] { return writeSingleField(titlePath(), storedField); });
}

} // namespace zarn
