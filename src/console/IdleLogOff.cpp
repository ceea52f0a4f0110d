#include "console/IdleLogOff.h"

#include "app/AppState.h"
#include "app/SignedIn.h"
#include "app/RecordKeeper.h"
#include "console/AccountPanel.h"
#include "console/Panels.h"
#include "platform/Clock.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QWidget>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

// How often the clock is looked at: the sign-out comes at most this late.
constexpr int kCheckEveryMs = 5000;

bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        return true;
    default:
        return false;
    }
}

} // namespace

IdleLogOff::IdleLogOff(QWidget* frame) : QObject(frame), m_frame(frame)
{
    setObjectName(u"IdleLogOff"_s);
    m_lastInput = now();
    qApp->installEventFilter(this);
    m_timer.setInterval(kCheckEveryMs);
    connect(&m_timer, &QTimer::timeout, this, &IdleLogOff::check);
    m_timer.start();
}

IdleLogOff::~IdleLogOff()
{
    qApp->removeEventFilter(this);
}

QDateTime IdleLogOff::now() const
{
    return platform().clock ? platform().clock->now() : QDateTime::currentDateTime();
}

void IdleLogOff::restart()
{
    m_lastInput = now();
}

bool IdleLogOff::eventFilter(QObject* watched, QEvent* event)
{
    if (isInput(event->type()))
        m_lastInput = now();
    return QObject::eventFilter(watched, event);
}

void IdleLogOff::check()
{
    const AppState& s = appState();
    if (s.IdleMinutes <= 0 || signedInUser().isEmpty() || !m_frame)
        return;
    const QDateTime at = now();
    // A clock set back counts from where it stands now.
    if (at < m_lastInput)
        m_lastInput = at;
    if (m_lastInput.secsTo(at) < qint64(s.IdleMinutes) * 60)
        return;
    signOut();
}

void IdleLogOff::signOut()
{
    // Switching protection on or off is not cut short; the sign-out follows
    // once it is done.
    if (AccountPanel::anyBusy())
        return;
    // A question nobody answers goes as its Cancel would; the sign-out runs
    // once the code that asked it has gone on.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        QTimer::singleShot(0, this, &IdleLogOff::check);
        return;
    }
    if (!closeRecordKeeperUnasked()) {
        // The edit could not be kept: the user stays signed in, and the
        // next idle time tries again.
        m_lastInput = now();
        return;
    }
    // The console's panels close unanswered.
    for (QWidget* child : m_frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->objectName().startsWith(u"ALERT_"_s) && child->isVisible())
            child->close();
    logOff(m_frame, nullptr, LogOffBy::IdleTime);
}

} // namespace zarn
