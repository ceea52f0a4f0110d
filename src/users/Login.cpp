#include "users/Login.h"

#include "app/AppState.h"
#include "app/Artwork.h"
#include "app/Cipher.h"
#include "app/FormKit.h"
#include "app/ImageButton.h"
#include "app/SignedIn.h"
#include "platform/Dialogs.h"
#include "platform/Twips.h"
#include "platform/WindowPlace.h"
#include "users/Accounts.h"
#include "users/SignIn.h"
#include "users/UserRegistry.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>

#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

QPointer<Login> g_openForm;

QFont loginFont()
{
    return formFont(u"MS Sans Serif"_s, 8.25);
}

} // namespace

Login::Login(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(u"Login"_s);
    setWindowTitle(u"ZARN v2.1 - Login"_s);
    setColors(this, Colors::Green);
    setFont(loginFont());
    setFixedSize(twips(4425), twips(2670));
    placeOnScreen(this, twipsPoint(4200, 4170));

    // Decoration first, so that everything else stands in front of it.
    // On a scaled screen, the pictures drawn at twice the size.
    const auto picture = [this](const QString& name, const QString& file, int left, int top,
                                int width, int height) {
        setArtwork(makePicture(this, name, file, left, top, width, height), file);
    };
    picture(u"Image1"_s, u"login_topbar.bmp"_s, 0, 0, 4425, 225);
    picture(u"Image2"_s, u"login_bottombar.bmp"_s, 0, 2430, 4425, 240);
    picture(u"Image5"_s, u"login_panel.bmp"_s, 0, 1035, 825, 1335);

    auto* frame = new QGroupBox(u"Users"_s, this);
    frame->setObjectName(u"Users_Frame"_s);
    frame->setGeometry(twipsRect(900, 300, 3405, 1575));
    setColors(frame, Colors::Green);
    // The caption sits on the frame's line, as the classic frame draws it;
    // the password box shows one "*" for each character typed.
    frame->setStyleSheet(u"QGroupBox { color: rgb(0,255,0); border: 1px solid rgb(128,128,128);"
                         " margin-top: 6px; }"
                         "QGroupBox::title { subcontrol-origin: margin; left: 6px; padding: 0 2px; }"
                         "QLineEdit { lineedit-password-character: 42; color: rgb(0,255,255);"
                         " background: black; border: 1px solid rgb(128,128,128); }"_s);

    m_users = makeList(frame, u"Users"_s, 105, 210, 2430, 1035, Colors::Orange, loginFont(), true);
    m_password = makeLineEdit(frame, u"E_Passwd"_s, 900, 1260, 2415, 285, Colors::Cyan, loginFont(), true);
    m_password->setEchoMode(QLineEdit::Password);
    // As wide as the room before the password box: the substituted font is
    // a little wider than the classic one.
    makeLabel(frame, u"Label3"_s, u"Password:"_s, 120, 1320, 780, 195, Colors::Green, loginFont());
    auto* newUser = new ImageButton(frame, u"Image3"_s, 2580, 480, 750, 240, u"login_new.bmp"_s);
    auto* removeUser = new ImageButton(frame, u"Image4"_s, 2580, 780, 750, 240, u"login_remove.bmp"_s);
    // The superuser's answer to a forgotten password, above the other two.
    auto* setPassword = new ImageButton(frame, u"B_SetPassword"_s, 2580, 180, 750, 240, u"login_password.bmp"_s);

    auto* ok = new ImageButton(this, u"B_OK"_s, 105, 345, 750, 300, u"login_ok.bmp"_s);
    auto* exit = new ImageButton(this, u"B_Exit"_s, 105, 690, 750, 300, u"login_exit.bmp"_s);

    makeLabel(this, u"Label1"_s, u"Real Name:"_s, 825, 1920, 870, 195, Colors::Green, loginFont(), Align::Right);
    m_realName = makeLabel(this, u"L_RealName"_s, QString(), 1740, 1920, 2550, 195, Colors::Yellow, loginFont());
    makeLabel(this, u"Label2"_s, u"Last On:"_s, 840, 2160, 855, 195, Colors::Green, loginFont(), Align::Right);
    m_lastOn = makeLabel(this, u"L_LastOn"_s, QString(), 1740, 2160, 2550, 195, Colors::Yellow, loginFont());

    // Read by screen readers: the box inside the "Users" frame is the
    // password box, not the frame.
    m_users->setAccessibleName(u"Users"_s);
    m_password->setAccessibleName(u"Password"_s);
    m_password->setAccessibleDescription(u"Return signs the chosen user in."_s);

    // Return on the list signs in as it does in the password box.
    m_users->installEventFilter(this);

    setTabOrder(m_users, m_password);
    setTabOrder(m_password, ok);
    setTabOrder(ok, exit);
    setTabOrder(exit, newUser);
    setTabOrder(newUser, removeUser);
    setTabOrder(removeUser, setPassword);
    m_users->setFocus();

    // A selection by mouse or keyboard shows that user.
    connect(m_users, &RecordList::itemSelectionChanged, this, &Login::Users_Click);
    connect(m_password, &QLineEdit::returnPressed, this, &Login::B_OK_Click);
    connect(ok, &ImageButton::clicked, this, &Login::B_OK_Click);
    connect(exit, &ImageButton::clicked, this, &Login::B_Exit_Click);
    connect(newUser, &ImageButton::clicked, this, &Login::B_NewUser_Click);
    connect(removeUser, &ImageButton::clicked, this, &Login::B_RemoveUser_Click);
    connect(setPassword, &ImageButton::clicked, this, &Login::B_SetPassword_Click);
    setPassword->setAccessibleDescription(
        u"For the superuser: a new password for the chosen user who forgot theirs."_s);

    UpdateUserList();
}

void Login::UpdateUserList()
{
    const ReadResult registry = userRegistry().read();
    QList<ListEntry> entries;
    entries.reserve(registry.records.size());
    for (qsizetype i = 0; i < registry.records.size(); ++i)
        entries.append({userName(registry.records.at(i)), i});
    fillList(m_users, std::move(entries), true);
    if (!registry.ok())
        platform().dialogs->messageBox(u"The user list cannot be read. %1"_s.arg(registry.error),
                                                u"Error"_s, MsgStyle::Critical);
}

void Login::Users_Click()
{
    const QString name = currentText(m_users);
    const AccountLookup found = name.isEmpty() ? AccountLookup() : userRegistry().find(name);
    if (!found.account) {
        // Nothing chosen, or the record went meanwhile: show nobody.
        m_realName->clear();
        m_lastOn->clear();
        return;
    }
    m_realName->setText(found.account->realName);
    m_lastOn->setText(found.account->lastDate + u", "_s + found.account->lastTime);
}

void Login::B_OK_Click()
{
    if (currentRecord(m_users) < 0) {
        platform().dialogs->messageBox(
            u"Please choose your user name in the list first, then type your password."_s, u"Oops"_s,
            MsgStyle::Critical);
        m_users->setFocus();
        return;
    }
    Dialogs& dialogs = *platform().dialogs;
    // One program at a time works in an account's files; a new sign-in of
    // this program lets go of the account it held before.
    dropSession();
    // The console's lists are read while the password is checked, and
    // dropped unless the sign-in completes.
    SessionHooks& hooks = sessionHooks();
    const SignIn door(installation(), *platform().random, *platform().clock);
    SignInResult result = door.signIn(currentText(m_users), m_password->text(),
                                      {hooks.signInStarted, hooks.signInEnded});
    if (!result.session) {
        dialogs.messageBox(result.refusal.text, result.refusal.title, MsgStyle::Critical);
        return;
    }
    const auto endWatch = qScopeGuard([&hooks] {
        if (hooks.signInEnded)
            hooks.signInEnded();
    });
    beginSession(std::move(result.session));
    readUserSettings();
    if (hooks.prepareConsole)
        hooks.prepareConsole();
    const QString caption = readTitleCaption();
    if (hooks.setTitleCaption)
        hooks.setTitleCaption(caption);
    for (const SignInMessage& notice : result.notices)
        dialogs.messageBox(notice.text, notice.title, notice.critical ? MsgStyle::Critical : MsgStyle::Information);

    m_signedIn = true;
    if (hooks.showConsole)
        hooks.showConsole();
    close();
}

void Login::B_Exit_Click()
{
    hide();
    endProgram();
}

void Login::B_NewUser_Click()
{
    if (createAccount())
        UpdateUserList();
}

void Login::B_RemoveUser_Click()
{
    // An account with an empty name can be chosen and removed too.
    if (currentRecord(m_users) < 0)
        return;
    if (removeAccount(currentText(m_users)))
        UpdateUserList();
}

void Login::B_SetPassword_Click()
{
    if (currentRecord(m_users) < 0) {
        platform().dialogs->messageBox(u"Please choose the user who forgot the password in the list first."_s,
                                                u"Oops"_s, MsgStyle::Critical);
        m_users->setFocus();
        return;
    }
    if (resetPassword(currentText(m_users)))
        UpdateUserList();
}

bool Login::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_users && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            B_OK_Click();
            return true;
        }
        // With nobody chosen, the first arrow key chooses the row the list
        // stands on (the first, after a refill), as a user expects; the
        // view itself would only move on from it.
        const bool moves = key == Qt::Key_Down || key == Qt::Key_Up || key == Qt::Key_Home
                           || key == Qt::Key_End || key == Qt::Key_PageDown || key == Qt::Key_PageUp;
        if (moves && currentRecord(m_users) < 0 && m_users->count() > 0) {
            const int row = key == Qt::Key_End ? m_users->count() - 1 : qMax(0, m_users->currentRow());
            m_users->setCurrentRow(qMin(row, m_users->count() - 1));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Login::closeEvent(QCloseEvent* event)
{
    event->accept();
    // Nobody is signed in: the program must not go on running unseen.
    if (!m_signedIn)
        endProgram();
}

void installSignIn()
{
    sessionHooks().showSignIn = [] { showSignIn(); };
}

void showSignIn()
{
    if (!g_openForm) {
        g_openForm = new Login;
        g_openForm->setAttribute(Qt::WA_DeleteOnClose);
    }
    g_openForm->show();
    g_openForm->raise();
    g_openForm->activateWindow();
}

} // namespace zarn
