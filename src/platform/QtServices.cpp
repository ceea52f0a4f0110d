/*
 * Supplies the Qt-backed platform services. These are modal boxes built on QMessageBox,
 * QInputDialog and QFileDialog, a progress window that appears only after half a second, a sound
 * player loaded from a module at the first cue, the desktop opener and a tray icon. There is also
 * a notifier that prefers the D-Bus notification service and falls back to the tray balloon.
 * installQtServices puts one of each into a Platform and hands the notifier a raw pointer to the
 * tray. Because notifier is declared after tray, it is destroyed first. NotificationActions keeps
 * the ids the service gave Zarn's shown notifications and calls back when one of them is opened.
 */
#include "platform/QtServices.h"

#include "platform/ModuleLoader.h"

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QIcon>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSystemTrayIcon>
#ifdef ZARN_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#endif
#include <algorithm>
#include <optional>

using namespace Qt::Literals::StringLiterals;

#ifndef ZARN_MODULE_FROM_BIN
// The library folder relative to the program's folder, used when the build defines no other.
#define ZARN_MODULE_FROM_BIN "../lib/zarn"
#endif

namespace zarn {

namespace {

// Every box is parented to the active window, so it stays above it and blocks it until answered.
class QtDialogs final : public Dialogs
{
public:
    // Only Information and Question are told apart; Critical and any other style value show the
    // critical box. Every one-button box answers Ok however it was closed.
    int messageBox(const QString& text, const QString& title, int style) override
    {
        QMessageBox box(QApplication::activeWindow());
        box.setWindowTitle(title);
        box.setText(text);
        if (style == MsgStyle::Information) {
            box.setIcon(QMessageBox::Information);
            box.setStandardButtons(QMessageBox::Ok);
            box.exec();
            return MsgAnswer::Ok;
        }
        if (style == MsgStyle::Question) {
            box.setIcon(QMessageBox::Question);
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton(QMessageBox::Yes);
            // Anything but the Yes button, including closing the box, answers No.
            return box.exec() == QMessageBox::Yes ? MsgAnswer::Yes : MsgAnswer::No;
        }
        box.setIcon(QMessageBox::Critical);
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
        return MsgAnswer::Ok;
    }

    // Cancel, Escape or closing the dialog give std::nullopt; accepting with an empty field gives
    // an empty string, which callers can tell apart from Cancel.
    std::optional<QString> inputBox(const QString& prompt, const QString& title, InputEcho echo,
                                    const QString& text) override
    {
        QInputDialog dialog(QApplication::activeWindow());
        dialog.setWindowTitle(title);
        dialog.setLabelText(prompt);
        dialog.setInputMode(QInputDialog::TextInput);
        dialog.setTextEchoMode(echo == InputEcho::Password ? QLineEdit::Password
                                                           : QLineEdit::Normal);
        dialog.setTextValue(text);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.textValue();
    }

    // Every button gets AcceptRole, so the answer comes only from which button was clicked, found
    // by its position in `added`.
    int choose(const QString& text, const QString& title, const QStringList& buttons) override
    {
        QMessageBox box(QApplication::activeWindow());
        box.setWindowTitle(title);
        box.setText(text);
        box.setIcon(QMessageBox::Question);
        QList<QAbstractButton*> added;
        for (const QString& caption : buttons)
            added.append(box.addButton(caption, QMessageBox::AcceptRole));
        // addButton with a caption makes a QPushButton, so the cast holds.
        if (!added.isEmpty())
            box.setDefaultButton(static_cast<QPushButton*>(added.first()));
        // Escape answers the last button, the one that cancels.
        if (!added.isEmpty())
            box.setEscapeButton(added.last());
        box.exec();
        // -1 when the clicked button is none of those added, for example when the list was empty.
        return int(added.indexOf(box.clickedButton()));
    }

    // Qt's own file boxes rather than the desktop's: the same on every
    // desktop, and keyboard-driven in the real-window tests.
    static QFileDialog::Options fileOptions() { return QFileDialog::DontUseNativeDialog; }

    // Qt returns an empty name on Cancel, which becomes std::nullopt.
    std::optional<QString> openFile(const QString& title, const QString& filter) override
    {
        const QString file = QFileDialog::getOpenFileName(QApplication::activeWindow(), title, QString(),
                                                          filter, nullptr, fileOptions());
        return file.isEmpty() ? std::nullopt : std::optional<QString>(file);
    }

    // An empty list is Cancel; there is no separate signal for it.
    QStringList openFiles(const QString& title, const QString& filter) override
    {
        return QFileDialog::getOpenFileNames(QApplication::activeWindow(), title, QString(), filter, nullptr,
                                             fileOptions());
    }

    // suggestedPath presets the folder and name shown in the box.
    std::optional<QString> saveFile(const QString& title, const QString& suggestedPath,
                                    const QString& filter) override
    {
        const QString file = QFileDialog::getSaveFileName(QApplication::activeWindow(), title, suggestedPath,
                                                          filter, nullptr, fileOptions());
        return file.isEmpty() ? std::nullopt : std::optional<QString>(file);
    }

    std::unique_ptr<ProgressWindow> progress(const QString& label, const QString& title) override;
};

// The half second counts from construction, that is, from the call to Dialogs::progress.
class QtProgressWindow final : public ProgressWindow
{
public:
    QtProgressWindow(const QString& label, const QString& title)
        : m_label(label), m_title(title)
    {
        m_clock.start();
    }

    // Until the dialog exists each step returns true at once, without processing any events.
    bool step(qint64 done, qint64 total) override
    {
        // Shown once the work has lasted half a second, and made here,
        // between two pieces of the work: never while a question that the
        // same work asks is open, which it would cover.
        if (!m_dialog && m_clock.elapsed() >= 500) {
            // The range is fixed at 0..100 and the parent is whatever window is active at that
            // moment.
            m_dialog = std::make_unique<QProgressDialog>(m_label, u"Cancel"_s, 0, 100, QApplication::activeWindow());
            m_dialog->setWindowTitle(m_title);
            m_dialog->setWindowModality(Qt::WindowModal);
            // Without these two settings, reaching 100 would reset and hide the dialog; the window
            // stays until this object goes.
            m_dialog->setAutoReset(false);
            m_dialog->setAutoClose(false);
            // Shown at once, since the half-second wait has already been done above.
            m_dialog->setMinimumDuration(0);
            m_dialog->show();
        }
        if (!m_dialog)
            return true;
        // Whole percents: the bar's range stays small for any count.
        m_dialog->setValue(total > 0 ? int(std::clamp<qint64>(done * 100 / total, 0, 100)) : 0);
        // Paints the bar and lets the click on Cancel through.
        QCoreApplication::processEvents();
        // False from the first step after Cancel is clicked, and on every step after that.
        return !m_dialog->wasCanceled();
    }

private:
    QString m_label;
    QString m_title;
    QElapsedTimer m_clock;
    // Destroying the object deletes the dialog, which removes the window.
    std::unique_ptr<QProgressDialog> m_dialog;
};

// Nothing is shown yet; the window only appears from a step() after half a second.
std::unique_ptr<ProgressWindow> QtDialogs::progress(const QString& label, const QString& title)
{
    return std::make_unique<QtProgressWindow>(label, title);
}

// The sound system lives in the module "zarn-sound" beside the program and
// is loaded at the first cue, so start-up does not pay for the audio
// libraries. Without the module the program stays silent.
class LazySoundPlayer final : public SoundPlayer
{
public:
    // m_loaded is set before the attempt, so a failed load is tried only once and the program
    // stays silent from then on.
    void play(const QString& filePath) override
    {
        if (!m_loaded) {
            m_loaded = true;
            QString problem;
            using Create = SoundPlayer* (*)();
            // The entry is zarn_create_sound_player, exported with C linkage by the sound module;
            // the player it returns is owned here.
            if (const auto create = reinterpret_cast<Create>(
                    moduleEntry(u"zarn-sound"_s, "zarn_create_sound_player", &problem)))
                m_player.reset(create());
            else
                qWarning("Sounds are off: %s", qPrintable(problem));
        }
        if (m_player)
            m_player->play(filePath);
    }

private:
    // True after the first play, whether or not the module loaded.
    bool m_loaded = false;
    // The module stays loaded for as long as the program runs.
    std::unique_ptr<SoundPlayer> m_player;
};

class QtShell final : public Shell
{
public:
    // Returns what QDesktopServices reports, so false means no handler took the address.
    bool open(const QUrl& target) override { return QDesktopServices::openUrl(target); }
};

class QtTrayIcon final : public TrayIcon
{
public:
    bool available() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }

    // The icon is made on the first add, with this object as its Qt parent; later calls reuse it
    // and only update the image and tip.
    void add(const QString& tip, const QString& iconPath) override
    {
        if (!m_icon) {
            m_icon = new QSystemTrayIcon(this);
            QObject::connect(m_icon, &QSystemTrayIcon::activated, this,
                             [this](QSystemTrayIcon::ActivationReason reason) {
                                 // A single click and a double click both count as a left-button
                                 // release, and the context request counts as a right-button
                                 // release; other reasons emit nothing.
                                 if (reason == QSystemTrayIcon::Trigger
                                     || reason == QSystemTrayIcon::DoubleClick)
                                     Q_EMIT mouseMessage(TrayMessage::LeftButtonUp);
                                 else if (reason == QSystemTrayIcon::Context)
                                     Q_EMIT mouseMessage(TrayMessage::RightButtonUp);
                             });
        }
        m_icon->setIcon(QIcon(iconPath));
        m_icon->setToolTip(tip);
        m_icon->show();
    }

    // Only hides the icon, so a later add shows the same object again and present() turns false
    // meanwhile.
    void remove() override
    {
        if (m_icon)
            m_icon->hide();
    }

    bool present() const override { return m_icon && m_icon->isVisible(); }
    QString tip() const override { return m_icon ? m_icon->toolTip() : QString(); }

    // False when the icon was never added, is hidden, or the system cannot show balloons.
    bool showMessage(const QString& title, const QString& text) override
    {
        if (!present() || !QSystemTrayIcon::supportsMessages())
            return false;
        m_icon->showMessage(title, text, QSystemTrayIcon::Information);
        return true;
    }

private:
    QSystemTrayIcon* m_icon = nullptr;
};

} // namespace

// `open` is called for each notification of Zarn's that is opened; it may be empty.
NotificationActions::NotificationActions(std::function<void()> open)
    : m_open(std::move(open))
{
}

// Called when the reply to Notify arrives with the id the service gave.
void NotificationActions::shown(uint id)
{
    m_ids.insert(id);
}

// "default" is the action key that Notify registers for "Open"; other actions and ids never
// recorded are ignored.
void NotificationActions::actionInvoked(uint id, const QString& action)
{
    // Only Zarn's own notifications: every program's pass on this bus.
    if (action == u"default"_s && m_ids.contains(id) && m_open)
        m_open();
}

void NotificationActions::notificationClosed(uint id, uint)
{
    // The close reason is not used; the id is only forgotten so the set does not grow.
    m_ids.remove(id);
}

namespace {

// The desktop's notification service where the session has one (asked
// without waiting for its answer, so the window never blocks), else the
// notification-area icon's message. The notification names Zarn's desktop
// entry, so the desktop shows it as Zarn's, and where the service offers
// actions, opening it (its default action, "Open") raises the console.
class QtNotifier final : public Notifier
{
public:
    // `tray` may be null, and then the fallback always reports false.
    explicit QtNotifier(TrayIcon* tray) : m_tray(tray) {}

    bool notify(const QString& title, const QString& text) override
    {
#ifdef ZARN_HAVE_DBUS
        QDBusConnection bus = QDBusConnection::sessionBus();
        // With no session bus, or no notification service registered on it, the tray balloon is
        // used instead.
        if (bus.isConnected() && bus.interface()
            && bus.interface()->isServiceRegistered(u"org.freedesktop.Notifications"_s).value()) {
            QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, u"Notify"_s);
            QStringList actions;
            // Without action support the list stays empty and the notification cannot be opened.
            if (offersActions(bus))
                actions << u"default"_s << u"Open"_s;
            // ZARN_APP_ID from the build names the desktop entry the notification belongs to.
            const QVariantMap hints{{u"desktop-entry"_s, QString::fromUtf8(ZARN_APP_ID)}};
            // Notify's arguments in order: app name, replaces-id 0 for a new notification, icon
            // name, summary, body, actions, hints, and -1 for the server's default timeout.
            call << u"Zarn"_s << uint(0) << u"appointment-soon"_s << title << text << actions << hints << int(-1);
            // Does not wait, so true is returned even if the call later fails.
            const QDBusPendingCall pending = bus.asyncCall(call);
            // The id only matters when opening is listened for, so no watcher is made otherwise.
            if (m_actions) {
                // Parented to m_actions, so a watcher whose reply never comes goes with it.
                auto* watcher = new QDBusPendingCallWatcher(pending, m_actions.get());
                QObject::connect(watcher, &QDBusPendingCallWatcher::finished, m_actions.get(),
                                 [actions = m_actions.get()](QDBusPendingCallWatcher* w) {
                                     const QDBusPendingReply<uint> reply = *w;
                                     // An error reply records no id, and that notification cannot
                                     // open the console.
                                     if (reply.isValid())
                                         actions->shown(reply.value());
                                     w->deleteLater();
                                 });
            }
            return true;
        }
#endif
        // The fallback path, also taken in builds without D-Bus.
        return m_tray && m_tray->showMessage(title, text);
    }

private:
#ifdef ZARN_HAVE_DBUS
    static inline const QString kService = u"org.freedesktop.Notifications"_s;
    static inline const QString kPath = u"/org/freedesktop/Notifications"_s;

    // Asked once (briefly, at the first notification): whether the service
    // shows actions; if so, Zarn listens for its notifications' opening.
    bool offersActions(QDBusConnection& bus)
    {
        // The first answer holds for the rest of the run; m_actions exists only when actions were
        // found.
        if (m_askedCapabilities)
            return bool(m_actions);
        m_askedCapabilities = true;
        constexpr int kAnswerWithinMs = 500;
        // Blocks the window for at most 500 ms on the first notification.
        const QDBusMessage reply = bus.call(
            QDBusMessage::createMethodCall(kService, kPath, kService, u"GetCapabilities"_s), QDBus::Block,
            kAnswerWithinMs);
        // An error, a timeout, or a list without "actions" answers false, and because the question
        // is not asked again, actions stay off for good.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()
            || !reply.arguments().constFirst().toStringList().contains(u"actions"_s))
            return false;
        // `opened` is read at the moment of opening, so it may be set after the first
        // notification.
        m_actions = std::make_unique<NotificationActions>([this] {
            if (opened)
                opened();
        });
        // These signals come for every program's notifications, which is why actionInvoked checks
        // the recorded ids.
        bus.connect(kService, kPath, kService, u"ActionInvoked"_s, m_actions.get(),
                    SLOT(actionInvoked(uint, QString)));
        bus.connect(kService, kPath, kService, u"NotificationClosed"_s, m_actions.get(),
                    SLOT(notificationClosed(uint, uint)));
        return true;
    }

    bool m_askedCapabilities = false;
    std::unique_ptr<NotificationActions> m_actions;
#endif
    TrayIcon* m_tray;
};

} // namespace

// Replaces whatever services `platform` held before.
void installQtServices(Platform& platform)
{
    platform.dialogs = std::make_unique<QtDialogs>();
    platform.sound = std::make_unique<LazySoundPlayer>();
    platform.shell = std::make_unique<QtShell>();
    platform.tray = std::make_unique<QtTrayIcon>();
    platform.clock = std::make_unique<SystemClock>();
    platform.random = std::make_unique<SystemRandom>();
    platform.notifier = std::make_unique<QtNotifier>(platform.tray.get());
}

} // namespace zarn
