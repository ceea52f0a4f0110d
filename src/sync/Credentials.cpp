#include "sync/Credentials.h"

#include "store/Protection.h"
#include "store/RecordFile.h"
#include "sync/SyncModule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>


using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

// Whether a secret service answers on the session bus (asked in the sync
// module, which is loaded for it; never without a session bus).
bool secretServiceAnswers()
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return false;
    SyncModule* module = syncModule();
    return module && module->keyringAnswers();
}

QByteArray folderKey(const QString& userFolder)
{
    const QFileInfo info(userFolder);
    const QString canonical = info.canonicalFilePath();
    return (canonical.isEmpty() ? info.absoluteFilePath() : canonical).toUtf8();
}

QByteArray serverKey(const SyncAccount& account)
{
    return account.server.toString(QUrl::FullyEncoded).toUtf8();
}

// What the password is kept under in the secret service.
KeyringEntry entryOf(const QString& userFolder, const SyncAccount& account)
{
    return {folderKey(userFolder), serverKey(account), account.userName.toUtf8(),
            u"Zarn sync password for %1 at %2"_s.arg(account.userName, account.server.host()).toUtf8()};
}

// The password in the secret service (only asked once it answers, so the
// module is loaded).
Status storeInService(const QString& userFolder, const SyncAccount& account, const QString& password)
{
    const QString problem = syncModule()->keyringStore(entryOf(userFolder, account), password);
    return problem.isEmpty() ? Status::success() : Status::failure(problem);
}

std::optional<QString> lookupInService(const QString& userFolder, const SyncAccount& account)
{
    return syncModule()->keyringLookup(entryOf(userFolder, account));
}

void clearInService(const QString& userFolder, const SyncAccount& account)
{
    syncModule()->keyringClear(entryOf(userFolder, account));
}

// The password sealed in the user's protected folder: "syncpass.dat",
// which names the server and user it belongs to, each value base64 so
// that no character of a password can break a line.
QString sealedFilePath(const QString& userFolder)
{
    return QDir(userFolder).filePath(u"syncpass.dat"_s);
}

bool folderSeals(const QString& userFolder)
{
    return isProtected(userFolder) && isUnlocked(userFolder);
}

Status storeSealed(const QString& userFolder, const SyncAccount& account, const QString& password)
{
    // Never in the clear: only a folder whose files are sealed takes it.
    if (!folderSeals(userFolder))
        return Status::failure(
            u"Your data is not protected, so the password is not kept in your folder."_s);
    QByteArray secret = password.toUtf8();
    QByteArray content = "server=" + serverKey(account).toBase64() +
                         "\r\nuser=" + account.userName.toUtf8().toBase64() +
                         "\r\npassword=" + secret.toBase64() + "\r\n";
    secret.fill('\0');
    const Status written = overwriteFile(sealedFilePath(userFolder), content);
    content.fill('\0');
    return written;
}

std::optional<QString> lookupSealed(const QString& userFolder, const SyncAccount& account)
{
    if (!folderSeals(userFolder))
        return std::nullopt;
    QByteArray bytes;
    const ReadResult read = readFileBytes(sealedFilePath(userFolder), bytes);
    if (!read.ok() || read.missing)
        return std::nullopt;
    QByteArray server, user, password;
    bool hasPassword = false;
    for (const QByteArray& line : bytes.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        const qsizetype eq = trimmed.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = trimmed.left(eq);
        const QByteArray value = QByteArray::fromBase64(trimmed.mid(eq + 1));
        if (key == "server") {
            server = value;
        } else if (key == "user") {
            user = value;
        } else if (key == "password") {
            password = value;
            hasPassword = true;
        }
    }
    bytes.fill('\0');
    // A password kept for another server or user is not this account's.
    if (!hasPassword || server != serverKey(account) || user != account.userName.toUtf8())
        return std::nullopt;
    QString text = QString::fromUtf8(password);
    password.fill('\0');
    return text;
}

void removeSealed(const QString& userFolder)
{
    removeRecordFile(sealedFilePath(userFolder));
}

} // namespace

SecretPlace secretPlaceFor(const QString& userFolder)
{
    if (secretServiceAnswers())
        return SecretPlace::SecretService;
    if (folderSeals(userFolder))
        return SecretPlace::ProtectedFolder;
    return SecretPlace::Nowhere;
}

Status storeServerPassword(const QString& userFolder, const SyncAccount& account,
                           const QString& password, SecretPlace* where)
{
    if (where)
        *where = SecretPlace::Nowhere;
    if (password.isEmpty()) {
        forgetServerPassword(userFolder, account);
        return Status::success();
    }
    QString serviceProblem;
    if (secretServiceAnswers()) {
        const Status stored = storeInService(userFolder, account, password);
        if (stored.ok()) {
            // One place only: an older sealed copy goes.
            removeSealed(userFolder);
            if (where)
                *where = SecretPlace::SecretService;
            return stored;
        }
        serviceProblem = stored.message();
        qWarning("%s", qPrintable(serviceProblem));
    }
    if (folderSeals(userFolder)) {
        const Status stored = storeSealed(userFolder, account, password);
        if (stored.ok() && where)
            *where = SecretPlace::ProtectedFolder;
        return stored;
    }
    if (!serviceProblem.isEmpty())
        return Status::failure(serviceProblem);
    // Nowhere to keep it: it is asked for at each sync.
    return Status::success();
}

std::optional<QString> storedServerPassword(const QString& userFolder, const SyncAccount& account)
{
    if (secretServiceAnswers())
        if (std::optional<QString> found = lookupInService(userFolder, account))
            return found;
    return lookupSealed(userFolder, account);
}

void forgetServerPassword(const QString& userFolder, const SyncAccount& account)
{
    if (secretServiceAnswers())
        clearInService(userFolder, account);
    // Only a readable (unlocked) file is ours to take away; a locked
    // protected folder keeps it until it is opened again.
    if (!isProtected(userFolder) || isUnlocked(userFolder))
        removeSealed(userFolder);
}

} // namespace zarn
