#include "todo/DueWatch.h"

#include "app/AppState.h"
#include "app/SignedIn.h"
#include "app/Cues.h"
#include "app/FormKit.h"
#include "platform/Twips.h"
#include "todo/ToDoBook.h"

#include <QLabel>
#include <QMouseEvent>
#include <QWidget>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

// The timer never waits longer than a day: a changed system clock or a
// machine that slept is caught up with by the next day at the latest.
constexpr qint64 kLongestWait = 24LL * 60 * 60 * 1000;
// A reminder names at most this many tasks, then how many more there are.
constexpr qsizetype kNamedInOne = 8;

QDateTime clockNow()
{
    const Clock* clock = platform().clock.get();
    return clock ? clock->now() : QDateTime();
}

// A label that closes its panel when clicked, like the panels' YES and NO.
class ClickLabel final : public QLabel
{
public:
    using QLabel::QLabel;
    std::function<void()> clicked;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && clicked)
            clicked();
    }
};

} // namespace

QString dueTitle(qsizetype count, bool whileAway)
{
    if (whileAway)
        return count == 1 ? u"A task fell due while you were away"_s
                          : u"%1 tasks fell due while you were away"_s.arg(count);
    return count == 1 ? u"A task is due"_s : u"%1 tasks are due"_s.arg(count);
}

QString dueLines(const QList<TodoTask>& tasks)
{
    QStringList lines;
    for (qsizetype i = 0; i < tasks.size() && i < kNamedInOne; ++i) {
        const TodoTask& t = tasks.at(i);
        // A subject of megabytes is named by its start.
        const QString subject = t.subject.size() > 80 ? t.subject.left(80) + u'\u2026' : t.subject;
        lines.append(subject + u" (due "_s + t.facts.dueText() + u')');
    }
    if (tasks.size() > kNamedInOne)
        lines.append(u"and %1 more"_s.arg(tasks.size() - kNamedInOne));
    return lines.join(u'\n');
}

DueWatch::DueWatch(QObject* parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    // A coarse timer may be late by a twentieth of its wait: minutes, for a
    // task due hours ahead.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &DueWatch::check);
}

void DueWatch::start()
{
    m_timer.stop();
    m_user = signedInUser();
    m_todoPath = userFiles().todo;
    if (m_user.isEmpty() || m_todoPath.isEmpty()) {
        stop();
        return;
    }
    const QDateTime now = clockNow();
    const DueScan scan = ToDoBook(m_todoPath).dueScan(now, m_zone);
    if (!scan.due.isEmpty())
        remind(scan.due, true);
    arm(now, scan.next);
}

void DueWatch::stop()
{
    m_timer.stop();
    m_user.clear();
    m_todoPath.clear();
    m_wakeAt = QDateTime();
    if (m_panel)
        m_panel->deleteLater();
}

void DueWatch::rearm()
{
    if (!isWatching())
        return;
    check();
}

void DueWatch::check()
{
    const AppState& s = appState();
    // Another user signed in, or nobody: this watch has nothing to say.
    if (m_user.isEmpty() || signedInUser() != m_user || userFiles().todo != m_todoPath) {
        stop();
        return;
    }
    const QDateTime now = clockNow();
    const DueScan scan = ToDoBook(m_todoPath).dueScan(now, m_zone);
    if (!scan.due.isEmpty())
        remind(scan.due, false);
    arm(now, scan.next);
    // The console's reminders move on with the clock (due today becomes
    // overdue, a new day begins); it redraws them if they are out of date.
    if (s.consoleActivated && s.console && s.console->isEnabled() && s.console->isVisible())
        s.consoleActivated();
}

void DueWatch::arm(const QDateTime& now, const QDateTime& next)
{
    if (!now.isValid()) {
        m_timer.stop();
        return;
    }
    const QDateTime here = now.toTimeZone(m_zone);
    QDateTime wake = QDateTime(here.date().addDays(1), QTime(0, 0), m_zone);
    if (next.isValid() && next < wake)
        wake = next;
    m_wakeAt = wake;
    const qint64 wait = std::clamp<qint64>(now.msecsTo(wake), 0, kLongestWait);
    m_timer.start(int(wait));
}

void DueWatch::remind(const QList<TodoTask>& tasks, bool whileAway)
{
    const QString title = dueTitle(tasks.size(), whileAway);
    const QString text = dueLines(tasks);
    PlayCue(u"question"_s);
    Notifier* notifier = platform().notifier.get();
    if (!notifier || !notifier->notify(title, text))
        showInWindow(title, text);
    // Noted, so the same due moment is not reminded of again; should the
    // note fail, the worst is a second reminder at the next sign-in.
    if (const Status noted = ToDoBook(m_todoPath).markReminded(tasks); !noted.ok())
        qWarning("The reminder could not be noted: %s", qPrintable(noted.message()));
}

void DueWatch::showInWindow(const QString& title, const QString& text)
{
    // Where the desktop shows no notifications: a panel inside the frame,
    // where the confirmation panels stand, that stays until it is clicked.
    QWidget* frame = appState().frame;
    if (!frame)
        return;
    if (m_panel)
        delete m_panel;
    auto* panel = new QWidget(frame);
    m_panel = panel;
    setupChildForm(panel, u"ALERT_Due"_s, 6075, 1035);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->move(twips(1650), 0);
    QLabel* message = makeLabel(panel, u"Label1"_s, title + u'\n' + text, 105, 60, 5100, 915, Colors::Orange,
                                formFont(u"Arial"_s, 9.75, true), Align::Left, false, true);
    message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* ok = new ClickLabel(panel);
    ok->setObjectName(u"B_OK"_s);
    ok->setText(u"OK"_s);
    ok->setFont(formFont(u"Arial"_s, 20.25));
    setColors(ok, Colors::Red);
    ok->setGeometry(twipsRect(5325, 240, 660, 480));
    ok->setAlignment(Qt::AlignCenter);
    ok->setCursor(Qt::PointingHandCursor);
    ok->clicked = [panel] { panel->close(); };
    panel->setAccessibleName(title);
    answerKeys(panel, {{Qt::Key_Return, [panel] { panel->close(); }}, {Qt::Key_Escape, [panel] { panel->close(); }}});
    panel->show();
    panel->raise();
}

DueWatch& dueWatch()
{
    static DueWatch* watch = new DueWatch;
    return *watch;
}

} // namespace zarn
