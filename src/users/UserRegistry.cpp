#include "users/UserRegistry.h"

#include "store/FieldCipher.h"
#include "store/FolderLock.h"
#include "store/Settings.h"
#include "users/AccountLock.h"
#include "users/UserFiles.h"
#include "users/UserFolder.h"

#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <string_view>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

// Characters that a folder name cannot hold on the systems the data folder
// may be copied to, path separators first.
constexpr char16_t kForbidden[] = u"/\\:*?\"<>|";

} // namespace

QString userNameProblem(const QString& name)
{
    if (name == u"."_s || name == u".."_s)
        return u"A user name cannot be \".\" or \"..\"."_s;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return u"A user name cannot hold control characters such as tabs."_s;
        // The cipher folds characters above code 127, so the stored name
        // would differ from the folder's name.
        if (c.unicode() > 0x7F)
            return u"A user name can hold only plain characters (codes up to 127): no accented letters or other special signs."_s;
        if (std::u16string_view(kForbidden).find(c.unicode()) != std::u16string_view::npos)
            return u"A user name cannot hold any of the characters / \\ : * ? \" < > |"_s;
    }
    if (name.startsWith(u' ') || name.endsWith(u' '))
        return u"A user name cannot begin or end with a blank."_s;
    // The registry's rewrites put their temporary files beside the user
    // folders; a folder of that name would make every later rewrite fail.
    for (const char* reserved : {"user.tmp", "users.tmp"})
        if (name.compare(QLatin1String(reserved), Qt::CaseInsensitive) == 0)
            return u"\"%1\" is a name the program uses for its own files. Please choose another user name."_s.arg(name);
    return QString();
}

QString newUserNameProblem(const QString& name)
{
    if (QString problem = userNameProblem(name); !problem.isEmpty())
        return problem;
    if (name.startsWith(u'.'))
        return u"A user name cannot begin with a dot."_s;
    return QString();
}

QString userName(const Record& record)
{
    return record.isEmpty() ? QString() : decipherText(record.at(UserField::Name).text);
}

Account Account::of(const Record& record)
{
    return {decipherText(record.at(UserField::Name).text), record.at(UserField::Password).text,
            decipherText(record.at(UserField::RealName).text), decipherText(record.at(UserField::Date).text),
            decipherText(record.at(UserField::Time).text)};
}

PasswordCheck Account::checkPassword(const QString& typed) const
{
    return checkPasswordField(passwordField, typed);
}

AccountLookup UserRegistry::find(const QString& name) const
{
    const ReadResult users = read();
    if (!users.ok())
        return {std::nullopt, true, users.error};
    const qsizetype index = findUser(users.records, name);
    if (index < 0)
        return {std::nullopt, false, u"\"user.dat\" holds no record of %1."_s.arg(name)};
    return {Account::of(users.records.at(index)), false, QString()};
}

qsizetype findUser(const QList<Record>& records, const QString& name)
{
    for (qsizetype i = 0; i < records.size(); ++i)
        if (userName(records.at(i)) == name)
            return i;
    return -1;
}

UserRegistry::UserRegistry(QString appPath, QString filePath, QString usersPath)
    : m_appPath(std::move(appPath))
    , m_filePath(std::move(filePath))
    , m_usersPath(std::move(usersPath))
{
}

UserRegistry::UserRegistry(const Installation& where)
    : UserRegistry(where.dataPath, where.registryFile, where.usersPath)
{
}

QString UserRegistry::superuserPath() const
{
    return Installation::at(m_appPath).superuserFile;
}

Status UserRegistry::lock(FolderLock& lock) const
{
    Status locked = lock.acquire(m_appPath);
    if (locked.ok()) {
        // What a crashed rewrite left goes.
        for (const char* temp : {"users.tmp", "user.tmp"})
            removeLeftover(usersPath() + u'/' + QLatin1String(temp));
        removeLeftover(superuserPath() + u".tmp"_s);
    }
    return locked;
}

ReadResult UserRegistry::read() const
{
    return readRecords(filePath(), kUserFields);
}

Record UserRegistry::newRecord(const QString& name, const QByteArray& passwordField, const QString& realName,
                               const QString& date, const QString& time, const Encipher& encipher)
{
    return {Field::quotedText(encipher(name)), Field::quotedText(passwordField),
            Field::quotedText(encipher(realName)), Field::quotedText(encipher(date)),
            Field::quotedText(encipher(time))};
}

Status UserRegistry::addAccount(const QString& name, const Record& record) const
{
    if (const QString problem = newUserNameProblem(name); !problem.isEmpty())
        return Status::failure(problem);
    FolderLock held;
    if (Status locked = lock(held); !locked.ok())
        return locked;
    const ReadResult registry = read();
    // An unreadable registry leaves the name free; the append then reports
    // what is wrong with the file.
    if (findUser(registry.records, name) >= 0)
        return Status::failure(u"That username is already taken."_s);
    // What stands at the build name is a leftover of a creation cut short,
    // and goes, unless it is an account's folder (an older version allowed
    // names with a leading dot), or cannot be told from one.
    const QString building = userFolderBuildName(name);
    if (findUser(registry.records, building) >= 0)
        return Status::failure(u"The folder \"%1\" in USERS, where it would be built, belongs to "
                               u"the account \"%1\"."_s.arg(building));
    if (!registry.ok() && QFileInfo::exists(usersPath() + u'/' + building)
        && !isMarkedUserFolder(usersPath(), building))
        return Status::failure(registry.error);
    // The folder first, marked, then the record, then the mark goes: a
    // program killed on the way leaves either no record (and at most a
    // marked folder, which is no account and goes here the next time) or
    // the record with its whole folder.
    const QString folder = usersPath() + u'/' + name;
    if (isMarkedUserFolder(usersPath(), name)) {
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(folder).toStdString()), ec);
    }
    if (Status made = makeUserFolder(usersPath(), name, true); !made.ok())
        return made;
    if (Status appended = appendRecord(filePath(), record); !appended.ok()) {
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(folder).toStdString()), ec);
        return appended;
    }
    // A mark left behind by a failure here is harmless: the record is in.
    QFile::remove(folder + u'/' + QLatin1String(kCreatingMark));
    return syncFolder(folder);
}

Status UserRegistry::recordSignIn(const QString& name, const QByteArray& storedDate, const QByteArray& storedTime,
                                  const QByteArray& newPasswordField) const
{
    FolderLock held;
    if (Status locked = lock(held); !locked.ok())
        return locked;
    ReadResult registry = read();
    if (!registry.ok())
        return Status::failure(registry.error);
    const qsizetype first = findUser(registry.records, name);
    if (first < 0)
        return Status::failure(u"\"user.dat\" holds no record of %1."_s.arg(name));

    for (qsizetype i = first; i < registry.records.size(); ++i) {
        Record& r = registry.records[i];
        if (i != first && userName(r) != name)
            continue;
        r[UserField::Date] = Field::quotedText(storedDate);
        r[UserField::Time] = Field::quotedText(storedTime);
        if (i == first && !newPasswordField.isEmpty())
            r[UserField::Password] = Field::quotedText(newPasswordField);
    }
    return rewriteRecords(filePath(), usersPath() + u"/users.tmp"_s, registry.records);
}

Status UserRegistry::storePasswordField(const QString& name, const QByteArray& passwordField) const
{
    if (passwordField.isEmpty())
        return Status::failure(u"The password could not be protected (out of memory)."_s);
    FolderLock held;
    if (Status locked = lock(held); !locked.ok())
        return locked;
    ReadResult registry = read();
    if (!registry.ok())
        return Status::failure(registry.error);
    const qsizetype first = findUser(registry.records, name);
    if (first < 0)
        return Status::failure(u"\"user.dat\" holds no record of %1."_s.arg(name));
    registry.records[first][UserField::Password] = Field::quotedText(passwordField);
    return rewriteRecords(filePath(), usersPath() + u"/users.tmp"_s, registry.records);
}

Status UserRegistry::removeRecords(const QString& name) const
{
    const ReadResult registry = read();
    if (!registry.ok())
        return Status::failure(registry.error);
    if (registry.missing)
        return Status::success();
    QList<Record> kept;
    kept.reserve(registry.records.size());
    for (const Record& r : registry.records)
        if (userName(r) != name)
            kept.append(r);
    return rewriteRecords(filePath(), usersPath() + u"/user.tmp"_s, kept);
}

UserRegistry::Removal UserRegistry::removeAccount(const QString& name) const
{
    FolderLock held;
    if (const Status locked = lock(held); !locked.ok())
        return {false, locked.message()};
    // A name that cannot name a folder (written into "user.dat" by hand)
    // never becomes a path: only its records go.
    if (name.isEmpty() || !userNameProblem(name).isEmpty()) {
        if (const Status removed = removeRecords(name); !removed.ok())
            return {false, u"The account \"%1\" was not removed: %2"_s.arg(name, removed.message())};
        return {true, QString()};
    }
    // Nobody may be working in the folder that goes.
    AccountLock signedIn(usersPath(), name);
    if (const Status free = signedIn.acquire(); !free.ok())
        return {false, free.message()};

    UserFolderRemoval folder;
    if (const Status begun = folder.begin(usersPath(), name); !begun.ok())
        return {false, begun.message()};
    if (const Status removed = removeRecords(name); !removed.ok()) {
        QString text = u"The account \"%1\" was not removed: %2"_s.arg(name, removed.message());
        if (const Status back = folder.undo(); !back.ok())
            text += u'\n' + back.message();
        return {false, text};
    }
    if (const Status deleted = folder.finish(); !deleted.ok())
        return {true, u"The account \"%1\" was removed. %2"_s.arg(name, deleted.message())};
    return {true, QString()};
}

std::optional<QByteArray> UserRegistry::superuserField() const
{
    return readFirstField(superuserPath());
}

Status UserRegistry::storeSuperuserField(const QByteArray& storedField) const
{
    FolderLock held;
    if (Status locked = lock(held); !locked.ok())
        return locked;
    return writeSingleField(superuserPath(), storedField);
}

} // namespace zarn
