#include "users/UserRegistry.h"

#include "app/AppState.h"
#include "app/Cipher.h"
#include "platform/Clock.h"

#include <string_view>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

// Characters that a folder name cannot hold on the systems the data folder
// may be copied to, path separators first.
constexpr char16_t kForbidden[] = u"/\\:*?\"<>|";

QString registryTempPath(const char* fileName)
{
    return appState().UsersPath + u'/' + QLatin1String(fileName);
}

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

QString userName(const Record& record)
{
    return record.isEmpty() ? QString() : DecryptField(record.at(UserField::Name).text);
}

qsizetype findUser(const QList<Record>& records, const QString& name)
{
    for (qsizetype i = 0; i < records.size(); ++i)
        if (userName(records.at(i)) == name)
            return i;
    return -1;
}

ReadResult readUserRegistry()
{
    return readRecords(appState().UserFile, kUserFields);
}

Record newUserRecord(const QString& name, const QByteArray& passwordField, const QString& realName)
{
    const Clock& clock = *appState().platform.clock;
    return {Field::quotedText(EncryptField(name)), Field::quotedText(passwordField),
            Field::quotedText(EncryptField(realName)), Field::quotedText(EncryptField(clock.dateText())),
            Field::quotedText(EncryptField(clock.timeText()))};
}

Status recordSignIn(const QString& name, const QByteArray& newPasswordField)
{
    ReadResult registry = readUserRegistry();
    if (!registry.ok())
        return Status::failure(registry.error);
    const qsizetype first = findUser(registry.records, name);
    if (first < 0)
        return Status::failure(u"\"user.dat\" holds no record of %1."_s.arg(name));

    const Clock& clock = *appState().platform.clock;
    const QByteArray date = EncryptField(clock.dateText());
    const QByteArray time = EncryptField(clock.timeText());
    for (qsizetype i = first; i < registry.records.size(); ++i) {
        Record& r = registry.records[i];
        if (i != first && userName(r) != name)
            continue;
        r[UserField::Date] = Field::quotedText(date);
        r[UserField::Time] = Field::quotedText(time);
        if (i == first && !newPasswordField.isEmpty())
            r[UserField::Password] = Field::quotedText(newPasswordField);
    }
    return rewriteRecords(appState().UserFile, registryTempPath("users.tmp"), registry.records);
}

Status removeUserRecords(const QString& name)
{
    const ReadResult registry = readUserRegistry();
    if (!registry.ok())
        return Status::failure(registry.error);
    if (registry.missing)
        return Status::success();
    QList<Record> kept;
    kept.reserve(registry.records.size());
    for (const Record& r : registry.records)
        if (userName(r) != name)
            kept.append(r);
    return rewriteRecords(appState().UserFile, registryTempPath("user.tmp"), kept);
}

} // namespace zarn
