#pragma once

#include <QWidget>

namespace zarn {

class ZARN_IFace;

// The frame: the one top-level window while a user is signed in. It holds
// the console and every panel and record keeper as borderless children,
// keeps the notification-area icon, and brings itself back from there.
class ZarnMain final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ZarnMain)

public:
    ZarnMain();

    ZARN_IFace* console() const { return m_console; }

    // A mouse action on the notification-area icon, as its message number.
    void trayMessage(int message);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void restoreSize();
    ZARN_IFace* m_console;
    bool m_busy = false;
};

} // namespace zarn
