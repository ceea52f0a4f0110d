#pragma once

#include <QObject>
#include <QString>

namespace zarn {

// The notification-area icon. Mouse actions on it arrive as the classic
// mouse message numbers.
namespace TrayMessage {
inline constexpr int MouseMove = 512;
inline constexpr int LeftButtonUp = 514;
inline constexpr int RightButtonUp = 517;
} // namespace TrayMessage

class TrayIcon : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~TrayIcon() override;

    // False where the desktop has no notification area; the frame is then
    // minimised instead of hidden.
    virtual bool available() const = 0;
    virtual void add(const QString& tip, const QString& iconPath) = 0;
    virtual void remove() = 0;
    virtual bool present() const = 0;
    virtual QString tip() const = 0;
    // Shows a message beside the icon, where the desktop can; false where
    // it cannot (no icon, or no messages on this desktop).
    virtual bool showMessage(const QString& title, const QString& text) { return false; }

Q_SIGNALS:
    void mouseMessage(int message);
};

} // namespace zarn
