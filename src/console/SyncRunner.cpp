#include "console/SyncRunner.h"

#include "app/AppState.h"
#include "app/Keepers.h"
#include "app/SignedIn.h"
#include "console/ZARN_IFace.h"
#include "interop/FieldEncipher.h"
#include "platform/Dialogs.h"
#include "sync/Credentials.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QLabel>
#include <QMetaObject>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

QPointer<SyncRunner> g_runner;

// The console's line is small: the text in two lines at most, the second
// cut short with an ellipsis (the whole text is its tool tip, and the
// panel's status line).
QString twoLines(const QString& text, const QLabel* line)
{
    const QFontMetrics metrics(line->font());
    const int width = line->width();
    const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
    QString first;
    qsizetype i = 0;
    for (; i < words.size(); ++i) {
        const QString longer = first.isEmpty() ? words[i] : first + u' ' + words[i];
        if (!first.isEmpty() && metrics.horizontalAdvance(longer) > width)
            break;
        first = longer;
    }
    const QString rest = words.mid(i).join(u' ');
    return rest.isEmpty() ? first : first + u'\n' + metrics.elidedText(rest, Qt::ElideRight, width);
}

} // namespace

// One sync on its own thread. The thread owns a reference, so a sync that
// outlives its runner (it did not stop in time at the program's end) still
// has everything it uses; it reports to its runner only while `owner` is
// set, under the mutex the runner clears it under.
struct SyncRunner::Job
{
    std::atomic_bool cancel{false};
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    SyncRunner* owner = nullptr;
    bool progressPosted = false;
    SyncProgress progress;
    std::thread thread;

    Trigger trigger = Trigger::User;
    Phase phase = Phase::Sync;
    SyncOutcome outcome;
};

SyncRunner::SyncRunner(QObject* parent, QLabel* line) : QObject(parent), m_line(line)
{
    g_runner = this;
    m_timer.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { syncNow(Trigger::Schedule); });
}

SyncRunner::~SyncRunner()
{
    endSession(std::chrono::seconds(8));
}

SyncRunner* SyncRunner::instance()
{
    return g_runner;
}

void SyncRunner::startSession()
{
    if (userFiles().folder.isEmpty() || signedInUser().isEmpty())
        return;
    m_folder = userFiles().folder;
    m_sessionPassword.reset();
    m_askedThisSession = false;
    m_last.reset();
    QString unreadable;
    m_account = loadSyncAccount(m_folder, &unreadable);
    // A sync settings file that cannot be trusted is said, not used.
    setStatus(unreadable);
    armTimer();
    if (m_account.configured() && m_account.onSignIn)
        syncNow(Trigger::SignIn);
}

void SyncRunner::endSession(std::chrono::milliseconds wait)
{
    m_timer.stop();
    if (m_job) {
        m_job->cancel = true;
        const bool stopped = waitForIdle(wait);
        if (!stopped)
            qWarning("The sync did not stop in time; it is left to end on its own.");
        dropJob(stopped);
    }
    // Nothing of the session stays in memory.
    if (m_sessionPassword)
        m_sessionPassword->fill(u'\0');
    m_sessionPassword.reset();
    m_askedThisSession = false;
    m_folder.clear();
    m_account = SyncAccount();
    m_last.reset();
    setStatus(QString());
}

void SyncRunner::reloadAccount()
{
    if (!inSession())
        return;
    const SyncAccount before = m_account;
    m_account = loadSyncAccount(m_folder);
    // A password typed for another server or user is not this account's.
    if (before.server != m_account.server || before.userName != m_account.userName) {
        m_sessionPassword.reset();
        m_askedThisSession = false;
    }
    armTimer();
}

void SyncRunner::setSessionPassword(const QString& password)
{
    if (!inSession())
        return;
    if (password.isEmpty())
        m_sessionPassword.reset();
    else
        m_sessionPassword = password;
}

void SyncRunner::armTimer()
{
    m_timer.stop();
    if (inSession() && m_account.configured() && m_account.everyMinutes > 0) {
        m_timer.setInterval(std::chrono::minutes(m_account.everyMinutes));
        m_timer.start();
    }
}

bool SyncRunner::syncNow(Trigger trigger)
{
    if (m_job)
        return false;
    if (!inSession())
        return false;
    // The panel may have changed it since the session began.
    m_account = loadSyncAccount(m_folder);
    if (!m_account.configured()) {
        if (trigger == Trigger::User)
            setStatus(
                u"Sync is not set up: choose a server and an address book or task list first."_s);
        return false;
    }
    launch(trigger, m_sessionPassword);
    return true;
}

void SyncRunner::cancel()
{
    if (m_job) {
        m_job->cancel = true;
        setStatus(u"Cancelling the sync…"_s);
    }
}

bool SyncRunner::waitForIdle(std::chrono::milliseconds wait)
{
    if (!m_job)
        return true;
    std::unique_lock lock(m_job->mutex);
    return m_job->ended.wait_for(lock, wait, [this] { return m_job->done; });
}

void SyncRunner::dropJob(bool finished)
{
    std::shared_ptr<Job> job = std::move(m_job);
    if (!job)
        return;
    {
        std::lock_guard lock(job->mutex);
        job->owner = nullptr;
    }
    if (finished)
        job->thread.join();
    else
        job->thread.detach();
}

void SyncRunner::launch(Trigger trigger, std::optional<QString> password)
{
    auto job = std::make_shared<Job>();
    job->owner = this;
    job->trigger = trigger;
    m_job = job;
    setStatus(u"Syncing…"_s);

    SyncRequest request;
    request.userFolder = m_folder;
    request.account = m_account;
    request.encipher = bulkEncipher();
    job->thread = std::thread([job, request = std::move(request),
                               password = std::move(password)]() mutable {
        const auto report = [&job](Phase phase) {
            std::lock_guard lock(job->mutex);
            job->phase = phase;
            job->done = true;
            if (SyncRunner* owner = job->owner)
                QMetaObject::invokeMethod(
                    owner,
                    [owner, job] {
                        if (owner->m_job == job)
                            owner->jobDone(job->phase);
                    },
                    Qt::QueuedConnection);
            job->ended.notify_all();
        };
        // Asking the keyring may wait on the session bus: here, not in
        // the window's thread.
        if (!password)
            password = storedServerPassword(request.userFolder, request.account);
        if (!password) {
            report(Phase::NeedPassword);
            return;
        }
        request.password = *password;
        password->fill(u'\0');
        request.cancel = &job->cancel;
        request.progress = [&job](const SyncProgress& progress) {
            std::lock_guard lock(job->mutex);
            job->progress = progress;
            // One progress event waits in the window's queue at a time:
            // the latest step is shown, however fast they come.
            if (job->progressPosted || !job->owner)
                return;
            job->progressPosted = true;
            SyncRunner* owner = job->owner;
            QMetaObject::invokeMethod(
                owner,
                [owner, job] {
                    if (owner->m_job != job)
                        return;
                    SyncProgress now;
                    {
                        std::lock_guard lock(job->mutex);
                        now = job->progress;
                        job->progressPosted = false;
                    }
                    if (job->cancel)
                        return;
                    owner->setStatus(
                        now.total > 0 ? u"%1 %2 of %3"_s.arg(now.step).arg(now.done).arg(now.total)
                                      : now.step);
                },
                Qt::QueuedConnection);
        };
        if (job->cancel) {
            job->outcome.error = DavError::Cancelled;
            job->outcome.message = u"cancelled"_s;
        } else {
            job->outcome = runSync(request);
        }
        request.password.fill(u'\0');
        report(Phase::Sync);
    });
}

void SyncRunner::jobDone(Phase phase)
{
    const std::shared_ptr<Job> job = m_job;
    dropJob(true);
    const Trigger trigger = job->trigger;
    if (phase == Phase::NeedPassword) {
        if (job->cancel) {
            setStatus(u"Sync cancelled."_s);
            return;
        }
        // Asked once a session unasked; "Sync now" asks whenever it has
        // no password.
        if (trigger != Trigger::User && m_askedThisSession) {
            setStatus(u"Not synced: the server password is not kept. \"Sync now\" asks for it."_s);
            return;
        }
        m_askedThisSession = true;
        const std::optional<QString> typed = platform().dialogs->inputBox(
            u"The password of %1 at %2 (kept only until you sign out):"_s.arg(
                m_account.userName, m_account.server.host()),
            u"Sync"_s, InputEcho::Password);
        if (!typed || typed->isEmpty()) {
            setStatus(u"Not synced: no server password."_s);
            return;
        }
        m_sessionPassword = *typed;
        launch(trigger, m_sessionPassword);
        return;
    }
    finishSync(job->outcome, trigger);
}

void SyncRunner::finishSync(const SyncOutcome& outcome, Trigger trigger)
{
    m_last = outcome;
    if (outcome.error == DavError::Unauthorized && m_sessionPassword) {
        // The typed password is wrong: the next sync asks again.
        m_sessionPassword.reset();
        m_askedThisSession = false;
    }
    QString text = outcome.summary();
    if (outcome.error == DavError::Certificate && trigger != Trigger::User)
        text += u" Open Sync to check the server's certificate."_s;
    setStatus(text);
    if (outcome.tasksChanged)
        noteRecordsChanged(RecordBook::Tasks);
    if (outcome.contactsChanged || outcome.tasksChanged) {
        // The console's lists follow; an open record keeper is left as the
        // user works in it, and the console looks again when it closes.
        if (auto* console = qobject_cast<ZARN_IFace*>(appState().console.data());
            console && !anyKeeperOpen())
            console->refreshLists();
    }
    Q_EMIT finished(outcome, trigger);
}

void SyncRunner::setStatus(const QString& text)
{
    m_status = text;
    if (m_line) {
        m_line->setText(twoLines(text, m_line));
        m_line->setToolTip(text);
        m_line->setAccessibleDescription(text.isEmpty() ? u"No sync in this session."_s : text);
    }
    Q_EMIT statusChanged(text);
}

} // namespace zarn
