// libsecret's headers (through GIO) use "signals" as a name: they come
// before anything of Qt that could define it as a keyword.
#include <libsecret/secret.h>

#include "sync/Credentials.h"

#include "store/Protection.h"
#include "store/RecordFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

// How long a call to the secret service may take before it is given up.
// A store may wait for the user to unlock the keyring; a missing or stuck
// service must not keep the sync waiting for ever.
constexpr std::chrono::seconds kServiceTimeout{20};
// How long the bus may take to say whether a secret service is there.
constexpr int kBusQueryMs = 3000;

const SecretSchema* passwordSchema()
{
    static const SecretSchema schema = {
        "org.zarn.SyncPassword",
        SECRET_SCHEMA_NONE,
        {
            {"zarn-folder", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SecretSchemaAttributeType(0)},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

// A GCancellable that cancels itself after a while, so that no call to
// the session bus hangs.
class Deadline
{
public:
    explicit Deadline(std::chrono::milliseconds after) : m_cancellable(g_cancellable_new())
    {
        m_timer = std::thread([this, after] {
            std::unique_lock lock(m_mutex);
            if (!m_done.wait_for(lock, after, [this] { return m_finished; }))
                g_cancellable_cancel(m_cancellable);
        });
    }
    ~Deadline()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_timer.join();
        g_object_unref(m_cancellable);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    GCancellable* cancellable() const { return m_cancellable; }

private:
    GCancellable* m_cancellable;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_timer;
};

QString messageOf(GError* error)
{
    const QString text = error ? QString::fromUtf8(error->message) : u"unknown error"_s;
    if (error)
        g_error_free(error);
    return text;
}

// Whether a secret service answers on the session bus: a name owner of
// "org.freedesktop.secrets", or a service the bus can start for it.
bool secretServiceAnswers()
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return false;
    Deadline deadline{std::chrono::milliseconds(kBusQueryMs)};
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, deadline.cancellable(), &error);
    if (!bus) {
        if (error)
            g_error_free(error);
        return false;
    }
    bool found = false;
    for (const char* method : {"NameHasOwner", "ListActivatableNames"}) {
        const bool hasOwner = qstrcmp(method, "NameHasOwner") == 0;
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
            hasOwner ? g_variant_new("(s)", "org.freedesktop.secrets") : nullptr,
            hasOwner ? G_VARIANT_TYPE("(b)") : G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE,
            kBusQueryMs, deadline.cancellable(), &error);
        if (!reply) {
            if (error)
                g_error_free(error);
            error = nullptr;
            continue;
        }
        if (hasOwner) {
            gboolean owned = FALSE;
            g_variant_get(reply, "(b)", &owned);
            found = owned;
        } else {
            GVariantIter* names = nullptr;
            const gchar* name = nullptr;
            g_variant_get(reply, "(as)", &names);
            while (!found && g_variant_iter_loop(names, "&s", &name))
                found = qstrcmp(name, "org.freedesktop.secrets") == 0;
            g_variant_iter_free(names);
        }
        g_variant_unref(reply);
        if (found)
            break;
    }
    g_object_unref(bus);
    return found;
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

// The password in the secret service.
Status storeInService(const QString& userFolder, const SyncAccount& account,
                      const QString& password)
{
    Deadline deadline(kServiceTimeout);
    QByteArray secret = password.toUtf8();
    const QByteArray label =
        u"Zarn sync password for %1 at %2"_s.arg(account.userName, account.server.host()).toUtf8();
    const QByteArray folder = folderKey(userFolder);
    const QByteArray server = serverKey(account);
    const QByteArray user = account.userName.toUtf8();
    GError* error = nullptr;
    const gboolean stored = secret_password_store_sync(
        passwordSchema(), SECRET_COLLECTION_DEFAULT, label.constData(), secret.constData(),
        deadline.cancellable(), &error, "zarn-folder", folder.constData(), "server",
        server.constData(), "user", user.constData(), nullptr);
    secret.fill('\0');
    if (!stored)
        return Status::failure(
            u"The desktop's keyring did not keep the password: %1"_s.arg(messageOf(error)));
    return Status::success();
}

std::optional<QString> lookupInService(const QString& userFolder, const SyncAccount& account)
{
    Deadline deadline(kServiceTimeout);
    const QByteArray folder = folderKey(userFolder);
    const QByteArray server = serverKey(account);
    const QByteArray user = account.userName.toUtf8();
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(
        passwordSchema(), deadline.cancellable(), &error, "zarn-folder", folder.constData(),
        "server", server.constData(), "user", user.constData(), nullptr);
    if (error)
        g_error_free(error);
    if (!secret)
        return std::nullopt;
    QString password = QString::fromUtf8(secret);
    secret_password_free(secret);
    return password;
}

void clearInService(const QString& userFolder, const SyncAccount& account)
{
    Deadline deadline(kServiceTimeout);
    const QByteArray folder = folderKey(userFolder);
    const QByteArray server = serverKey(account);
    const QByteArray user = account.userName.toUtf8();
    GError* error = nullptr;
    secret_password_clear_sync(passwordSchema(), deadline.cancellable(), &error, "zarn-folder",
                               folder.constData(), "server", server.constData(), "user",
                               user.constData(), nullptr);
    if (error)
        g_error_free(error);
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
    QFile::remove(sealedFilePath(userFolder));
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
