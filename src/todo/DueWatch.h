#pragma once

#include "todo/TodoTasks.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimeZone>
#include <QTimer>

namespace zarn {

// Reminds the signed-in user of tasks as they fall due. One timer, set to
// the next moment that matters (the next due moment, or the start of the
// next day, when the console's reminders are drawn anew); nothing runs in
// between. At sign-in the tasks that fell due while the user was away are
// reminded of once, together. Each due moment is reminded of once: the
// facts file notes it, so neither a later sign-in nor another run reminds
// of it again. Nothing runs while nobody is signed in, and a watch started
// for one user never reminds another.
class DueWatch final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DueWatch)

public:
    explicit DueWatch(QObject* parent = nullptr);

    // At sign-in: watches the signed-in user's tasks.
    void start();
    // At log-off: forgets them; the timer stops.
    void stop();
    // The tasks changed (a save, a delete, an import): the next moment is
    // looked up anew.
    void rearm();
    // The timer's work: reminds of every task whose moment has come, then
    // sets the timer again.
    void check();

    bool isWatching() const { return !m_user.isEmpty(); }
    bool isArmed() const { return m_timer.isActive(); }
    // When the timer fires next (invalid when it is not set).
    QDateTime wakeAt() const { return m_timer.isActive() ? m_wakeAt : QDateTime(); }
    int interval() const { return m_timer.interval(); }

    // Tests set the zone the due moments are read in; the program uses the
    // system's.
    void setTimeZone(const QTimeZone& zone) { m_zone = zone; }

private:
    void remind(const QList<TodoTask>& tasks, bool whileAway);
    void arm(const QDateTime& now, const QDateTime& next);
    void showInWindow(const QString& title, const QString& text);

    QTimer m_timer;
    QString m_user;
    QString m_todoPath;
    QDateTime m_wakeAt;
    QTimeZone m_zone = QTimeZone::systemTimeZone();
    QPointer<QWidget> m_panel;
};

// The program's one watch.
DueWatch& dueWatch();

// How a reminder reads: the title and the lines of one notification.
QString dueTitle(qsizetype count, bool whileAway);
QString dueLines(const QList<TodoTask>& tasks);

} // namespace zarn
