#pragma once

#include "interop/Backup.h"
#include "store/Status.h"

#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QThread;

namespace zarn {

class ZARN_IFace;

// The account panel: the signed-in user changes their password, switches
// the protection of their data with their password on or off, and chooses
// after how many idle minutes the console signs them out. Every question
// goes through the platform's dialogs; errors go to the error panel.
// Escape closes it. Switching protection reseals every file, which takes a
// while: it runs beside the window, which shows its progress meanwhile.
class AccountPanel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountPanel)

public:
    AccountPanel(QWidget* frame, ZARN_IFace* console);
    ~AccountPanel() override;

    void B_Password_Click();
    void B_Protect_Click();
    void B_Idle_Click();
    void B_Close_Click();

    // Protection is being switched, or the password changed, right now.
    bool isBusy() const { return m_worker != nullptr; }
    // Some account panel is switching protection (nothing may sign the
    // user out under it).
    static bool anyBusy();

private:
    // What the switch did: the folder, and after switching on, the user's
    // earlier backups that held the data unprotected.
    struct SwitchOutcome
    {
        Status status = Status::success();
        PlainBackupsDropped backups;
    };
    void showState();
    // Runs `work` on a thread of its own while the panel shows `working`
    // and takes no click; `done` gets its outcome on the window's thread.
    void runBeside(const QString& working, std::function<Status()> work, std::function<void(const Status&)> done);
    void finishSwitch(bool switchedOn, const SwitchOutcome& outcome);

    ZARN_IFace* m_console;
    QLabel* m_state;
    QLabel* m_protect;
    QLabel* m_working;
    QProgressBar* m_progress;
    QThread* m_worker = nullptr;
};

} // namespace zarn
