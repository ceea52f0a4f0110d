#pragma once

#include "app/RecordList.h"
#include <QWidget>

class QLabel;
class QLineEdit;


namespace zarn {

// The sign-in form: lists the users, shows the selected user's real name
// and last sign-in, signs a user in, and makes and removes accounts. It
// is the one window while nobody is signed in, so closing it ends the
// program.
class Login final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Login)

public:
    explicit Login(QWidget* parent = nullptr);

    // Refills `Users` from "user.dat"; a missing, empty or unreadable file
    // leaves the list empty, a damaged line is left out.
    void UpdateUserList();

    // Shows the selected user's real name and last sign-in.
    void Users_Click();
    // Signs the selected user in with the typed password.
    void B_OK_Click();
    // Ends the program at once; nothing is saved.
    void B_Exit_Click();
    // Makes an account.
    void B_NewUser_Click();
    // Removes the selected account.
    void B_RemoveUser_Click();
    // The superuser sets a new password for the selected account (or, for
    // a protected one, may only remove it).
    void B_SetPassword_Click();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    RecordList* m_users = nullptr;
    QLineEdit* m_password = nullptr;
    QLabel* m_realName = nullptr;
    QLabel* m_lastOn = nullptr;
    bool m_signedIn = false;
};

// Installs the way back to the sign-in form (used by log-off).
void installSignIn();

// Loads the sign-in form and shows it; an open one is brought to the front
// instead of a second one.
void showSignIn();

} // namespace zarn
