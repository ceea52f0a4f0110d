#include "app/Cipher.h"

#include "app/AppState.h"
#include "store/FieldCipher.h"
#include "platform/Ansi.h"
#include "store/Password.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <future>

namespace zarn {

namespace {

// A password's hash is memory-hard on purpose: on the window's thread it
// runs beside it, and the window keeps painting meanwhile. What the user
// clicks or types waits until it is done, so no form is entered twice.
template<typename Work>
auto besideTheWindow(Work work) -> decltype(work())
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return work();
    auto done = std::async(std::launch::async, std::move(work));
    while (done.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return done.get();
}

} // namespace

QByteArray EncryptField(const QString& text)
{
    AppState& s = appState();
    return encipherText(text, *s.platform.random, *s.platform.clock);
}

QString DecryptField(QByteArrayView field)
{
    return decipherText(field);
}

QByteArray storedPasswordField(const QString& password)
{
    return storedPasswordField(password, AccountKind::Plain);
}

QByteArray storedPasswordField(const QString& password, AccountKind kind)
{
    const QString hash = besideTheWindow([&] { return hashPassword(password, kind); });
    if (hash.isEmpty())
        return QByteArray();
    return EncryptField(hash);
}

PasswordCheck checkPasswordField(QByteArrayView storedField, const QString& typed)
{
    const QString stored = DecryptField(storedField);
    return besideTheWindow([&] { return checkPassword(stored, typed); });
}

} // namespace zarn
