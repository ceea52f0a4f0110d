#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>

namespace zarn {

// Signs the user out after the idle time they chose (AppState::IdleMinutes)
// without a key or a mouse action anywhere in the program: an open record
// keeper closes as its Close does, with an edit in progress kept in the bin;
// open panels and questions go unanswered; then the log-off, without its
// question. Time is the platform clock's, looked at every few seconds.
class IdleLogOff final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IdleLogOff)

public:
    explicit IdleLogOff(QWidget* frame);
    ~IdleLogOff() override;

    // The idle time counts from now (a sign-in).
    void restart();
    // Signs the user out when the idle time is over; the timer calls it,
    // and tests after moving the scripted clock.
    void check();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QDateTime now() const;
    void signOut();

    QPointer<QWidget> m_frame;
    QDateTime m_lastInput;
    QTimer m_timer;
};

} // namespace zarn
