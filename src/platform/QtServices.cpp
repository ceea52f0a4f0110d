#include "platform/QtServices.h"

#include <QApplication>
#include <QAudioDevice>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QInputDialog>
#include <QLineEdit>
#include <QMediaDevices>
#include <QMessageBox>
#include <QPointer>
#include <QSoundEffect>
#include <QSystemTrayIcon>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

class QtDialogs final : public Dialogs
{
public:
    int messageBox(const QString& text, const QString& title, int style) override
    {
        QMessageBox box(QApplication::activeWindow());
        box.setWindowTitle(title);
        box.setText(text);
        if (style == MsgStyle::Question) {
            box.setIcon(QMessageBox::Question);
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton(QMessageBox::Yes);
            return box.exec() == QMessageBox::Yes ? MsgAnswer::Yes : MsgAnswer::No;
        }
        box.setIcon(QMessageBox::Critical);
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
        return MsgAnswer::Ok;
    }

    std::optional<QString> inputBox(const QString& prompt, const QString& title,
                                    InputEcho echo) override
    {
        QInputDialog dialog(QApplication::activeWindow());
        dialog.setWindowTitle(title);
        dialog.setLabelText(prompt);
        dialog.setInputMode(QInputDialog::TextInput);
        dialog.setTextEchoMode(echo == InputEcho::Password ? QLineEdit::Password
                                                           : QLineEdit::Normal);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.textValue();
    }
};

// One preloaded effect per file; playing never waits. Without an audio
// output nothing is loaded and nothing plays.
class QtSoundPlayer final : public SoundPlayer
{
public:
    void play(const QString& filePath) override
    {
        // Asking for the audio outputs starts the sound system: done at the
        // first cue, not at start-up.
        if (!m_hasOutput)
            m_hasOutput = !QMediaDevices::audioOutputs().isEmpty();
        if (!*m_hasOutput || !QFileInfo::exists(filePath))
            return;
        if (m_current && m_current->isPlaying())
            m_current->stop();
        QSoundEffect* effect = m_effects.value(filePath);
        if (!effect) {
            effect = new QSoundEffect(&m_owner);
            effect->setSource(QUrl::fromLocalFile(filePath));
            m_effects.insert(filePath, effect);
        }
        effect->play();
        m_current = effect;
    }

private:
    std::optional<bool> m_hasOutput;
    QObject m_owner;
    QHash<QString, QSoundEffect*> m_effects;
    QPointer<QSoundEffect> m_current;
};

class QtShell final : public Shell
{
public:
    void open(const QUrl& target) override { QDesktopServices::openUrl(target); }
};

class QtTrayIcon final : public TrayIcon
{
public:
    bool available() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }

    void add(const QString& tip, const QString& iconPath) override
    {
        if (!m_icon) {
            m_icon = new QSystemTrayIcon(this);
            QObject::connect(m_icon, &QSystemTrayIcon::activated, this,
                             [this](QSystemTrayIcon::ActivationReason reason) {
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

    void remove() override
    {
        if (m_icon)
            m_icon->hide();
    }

    bool present() const override { return m_icon && m_icon->isVisible(); }
    QString tip() const override { return m_icon ? m_icon->toolTip() : QString(); }

private:
    QSystemTrayIcon* m_icon = nullptr;
};

} // namespace

void installQtServices(Platform& platform)
{
    platform.dialogs = std::make_unique<QtDialogs>();
    platform.sound = std::make_unique<QtSoundPlayer>();
    platform.shell = std::make_unique<QtShell>();
    platform.tray = std::make_unique<QtTrayIcon>();
    platform.clock = std::make_unique<SystemClock>();
    platform.random = std::make_unique<SystemRandom>();
}

} // namespace zarn
