#pragma once

#include <QWidget>

namespace zarn {

class ZARN_IFace;

// The data panel: the signed-in user's books out to files and in from
// them, and the one-file backup of the user's data and its restore. Every
// question and file box goes through the platform's dialogs; errors go to
// the error panel. Escape closes it.
class ALERT_Data final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ALERT_Data)

public:
    ALERT_Data(QWidget* frame, ZARN_IFace* console);

    void B_Export_Click();
    void B_Import_Click();
    void B_Backup_Click();
    void B_Restore_Click();
    void B_Close_Click();

private:
    ZARN_IFace* m_console;
};

// The rotating backup of the signed-in user, made at log-off and at exit
// while the account is still held. A failure is reported on standard error
// and stops nothing.
void keepRotatingBackup();

} // namespace zarn
