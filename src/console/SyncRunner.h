#pragma once

#include "sync/SyncAccount.h"
#include "sync/SyncEngine.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

class QLabel;

namespace zarn {

// Runs the signed-in user's syncs with their server: at sign-in when the
// account says so, then every few minutes, and when the sync panel asks.
// One sync at a time, beside the window; its progress and result show in a
// small line of the console of its own ("SyncStatus"), never in the
// console's status caption, which other code reads. At log-off, idle
// sign-out and exit the running sync is cancelled and waited for (a few
// seconds at most) before the user's folder is locked.
//
// The server password comes from where it is kept (Credentials.h); when it
// is kept nowhere it is asked for once in a session, through the platform's
// input box, and held in memory until log-off.
class SyncRunner final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SyncRunner)

public:
    // Who started a sync: the panel's "Sync now" asks about an untrusted
    // certificate; the sign-in and the timer only say so.
    enum class Trigger { User, SignIn, Schedule };

    // `line` (if any) is the console's sync status line.
    explicit SyncRunner(QObject* parent = nullptr, QLabel* line = nullptr);
    ~SyncRunner() override;

    // The runner of the console, if there is one.
    static SyncRunner* instance();

    // Sign-in: the user's account is read, the timer set, and a sync
    // started when the account syncs at sign-in.
    void startSession();
    // Log-off, idle sign-out, exit: the running sync is cancelled and
    // waited for (at most `wait`); the timer stops; the password typed in
    // this session is forgotten.
    void endSession(std::chrono::milliseconds wait = std::chrono::seconds(8));
    bool inSession() const { return !m_folder.isEmpty(); }

    // The account was changed (the panel saved it): read it again and set
    // the timer anew.
    void reloadAccount();
    const SyncAccount& account() const { return m_account; }

    // Starts a sync; false (with the reason in the status line) when one
    // runs already, nobody is signed in or the account is not set up.
    bool syncNow(Trigger trigger);
    // Raises the running sync's cancel flag.
    void cancel();
    bool isRunning() const { return m_job != nullptr; }
    // Waits for the running sync to end, at most `wait`; true when none
    // runs afterwards.
    bool waitForIdle(std::chrono::milliseconds wait);

    // What the status line says now.
    QString statusText() const { return m_status; }
    // The last sync's outcome in this session.
    const std::optional<SyncOutcome>& lastOutcome() const { return m_last; }

    // The password typed in this session (kept in memory only), if any.
    bool hasSessionPassword() const { return m_sessionPassword.has_value(); }
    // The password the user typed for this session (kept nowhere else).
    void setSessionPassword(const QString& password);
    // The timer's period (0: no timer).
    int scheduleMinutes() const { return m_timer.isActive() ? m_timer.interval() / 60000 : 0; }

Q_SIGNALS:
    // The status line's text changed (progress, result).
    void statusChanged(const QString& text);
    // A sync ended; `trigger` says who started it.
    void finished(const zarn::SyncOutcome& outcome, zarn::SyncRunner::Trigger trigger);

private:
    struct Job;
    enum class Phase { Sync, NeedPassword };

    void launch(Trigger trigger, std::optional<QString> password);
    void jobDone(Phase phase);
    void finishSync(const SyncOutcome& outcome, Trigger trigger);
    void setStatus(const QString& text);
    void armTimer();
    void dropJob(bool waitForIt);

    QPointer<QLabel> m_line;
    QTimer m_timer;
    QString m_folder;
    SyncAccount m_account;
    std::shared_ptr<Job> m_job;
    std::optional<QString> m_sessionPassword;
    bool m_askedThisSession = false;
    QString m_status;
    std::optional<SyncOutcome> m_last;
};

} // namespace zarn

Q_DECLARE_METATYPE(zarn::SyncOutcome)
