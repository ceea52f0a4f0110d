#pragma once

// Shared by the sign-in and account tests: registry lines, the named
// controls of the real form, and a readable log of the dialogue.

#include "TestEnv.h"

#include "app/Cipher.h"
#include "app/FormKit.h"
#include "app/ImageButton.h"
#include "store/RecordFile.h"
#include "users/Login.h"
#include "users/UserRegistry.h"

#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include "app/RecordList.h"
#include <QTest>
#include <optional>

namespace zarn::testing {

// Scripted input-box answers; std::nullopt is Cancel.
using Answers = QList<std::optional<QString>>;

inline QByteArray registryLine(const QString& name, const QByteArray& passwordField,
                               const QString& realName, const QString& date, const QString& time)
{
    return formatRecord({Field::quotedText(EncryptField(name)), Field::quotedText(passwordField),
                         Field::quotedText(EncryptField(realName)), Field::quotedText(EncryptField(date)),
                         Field::quotedText(EncryptField(time))});
}

// A registry line as account creation writes it: the password hashed.
inline QByteArray userLine(const QString& name, const QString& password,
                           const QString& realName = QString(),
                           const QString& date = QStringLiteral("01-02-2003"),
                           const QString& time = QStringLiteral("04:05:06"))
{
    return registryLine(name, storedPasswordField(password), realName, date, time);
}

// The lines of a file, each with its line end.
inline QList<QByteArray> linesOf(const QByteArray& bytes)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype lf = bytes.indexOf('\n', start);
        if (lf < 0)
            lf = bytes.size() - 1;
        lines.append(bytes.mid(start, lf - start + 1));
        start = lf + 1;
    }
    return lines;
}

inline Record parsedLine(const QByteArray& line)
{
    Record r;
    QByteArray body = line;
    while (body.endsWith('\n') || body.endsWith('\r'))
        body.chop(1);
    parseRecord(body, kUserFields, r);
    return r;
}

template <typename T>
T* control(QWidget* form, const char* name)
{
    return form->findChild<T*>(QString::fromLatin1(name));
}

inline void clickControl(QWidget* form, const char* name)
{
    QWidget* w = control<QWidget>(form, name);
    QTEST_ASSERT(w);
    QTest::mouseClick(w, Qt::LeftButton);
}

// Clicks the item `name` of the user list; false when it is not listed.
inline bool clickUser(QWidget* form, const QString& name)
{
    auto* list = control<RecordList>(form, "Users");
    const QList<int> found = list->findRows(name);
    if (found.size() != 1)
        return false;
    clickRow(list, found.first());
    return list->currentRow() == found.first() && list->isSelected(found.first());
}

// Chooses the user list's row built from registry record `record` (also
// one whose name is empty); false when there is none.
inline bool chooseRecord(QWidget* form, qsizetype record)
{
    auto* list = control<RecordList>(form, "Users");
    for (int row = 0; row < list->count(); ++row) {
        list->setCurrentRow(row);
        if (currentRecord(list) == record)
            return true;
    }
    return false;
}

inline QStringList listedUsers(QWidget* form)
{
    auto* list = control<RecordList>(form, "Users");
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        names.append(list->text(i));
    return names;
}

// Every question asked, in order: "Title? prompt" for an input box (with
// " [hidden]" when it hides what is typed), "Title! text [style]" for a
// message box.
inline QStringList dialogLog(const ScriptedDialogs& dialogs)
{
    QStringList log;
    for (const DialogCall& c : dialogs.calls) {
        if (c.kind == DialogCall::Input)
            log.append(QStringLiteral("%1? %2%3%4").arg(c.title, c.text,
                                                        c.echo == InputEcho::Password ? QStringLiteral(" [hidden]") : QString(),
                                                        c.initial.isEmpty() ? QString() : QStringLiteral(" [%1]").arg(c.initial)));
        else
            log.append(QStringLiteral("%1! %2 [%3]").arg(c.title, c.text).arg(c.style));
    }
    return log;
}

// Every entry below `root`, folders marked with a trailing "/", links with
// " -> target"; links are not followed.
inline QStringList tree(const QString& root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        QString entry = QDir(root).relativeFilePath(path);
        if (info.isSymLink())
            entry += QStringLiteral(" -> ") + info.symLinkTarget();
        else if (info.isDir())
            entry += u'/';
        entries.append(entry);
    }
    entries.sort();
    return entries;
}

// Another running program that holds an account, as the program of a user
// who is signed in does.
class AccountHolder
{
public:
    ~AccountHolder() { crash(); }

    // False when the other program could not take the account.
    bool start(const QString& programFolder, const QString& name)
    {
        m_process.start(QStringLiteral(ZARN_DRIVER), {QStringLiteral("hold"), programFolder, name});
        if (!m_process.waitForStarted() || !m_process.waitForReadyRead(10000))
            return false;
        return m_process.readAllStandardOutput().startsWith("saved ");
    }

    // Ends the other program without letting go of anything.
    void crash()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

private:
    QProcess m_process;
};

inline QString inUseMessage(const QString& name)
{
    return QStringLiteral("Error! The account \"%1\" is in use: it is signed in in another running Zarn. Log out there first. [16]")
        .arg(name);
}

} // namespace zarn::testing

Q_DECLARE_METATYPE(zarn::testing::Answers)
