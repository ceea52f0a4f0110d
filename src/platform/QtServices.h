#pragma once

#include "platform/Platform.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

namespace zarn {

// The desktop notification service's answers about Zarn's notifications:
// the default action of one of them ("Open") calls `open`.
class NotificationActions final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotificationActions)

public:
    explicit NotificationActions(std::function<void()> open);
    // The service shows a notification of Zarn's under `id`.
    void shown(uint id);

public Q_SLOTS:
    void actionInvoked(uint id, const QString& action);
    void notificationClosed(uint id, uint reason);

private:
    std::function<void()> m_open;
    QSet<uint> m_ids;
};

// Fills `platform` with the Qt-backed services the program runs on.
void installQtServices(Platform& platform);

} // namespace zarn
