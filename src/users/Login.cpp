#include "users/Login.h"

#include "app/AppState.h"
#include "app/Artwork.h"
#include "app/Cipher.h"
#include "app/FormKit.h"
#include "app/ImageButton.h"
#include "app/Session.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/Twips.h"
#include "platform/WindowPlace.h"
#include "store/FileAccess.h"
#include "store/Password.h"
#include "store/Protection.h"
#include "users/AccountLock.h"
#include "users/SignInThrottle.h"
#include "users/Accounts.h"
#include "users/UserRegistry.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>

#include <future>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

QPointer<Login> g_openForm;

QFont loginFont()
{
    return formFont(u"MS Sans Serif"_s, 8.25);
}

QString waitText(const QString& name, qint64 seconds)
{
    const QString span = seconds >= 60 && seconds % 60 == 0
                             ? (seconds == 60 ? u"1 minute"_s : u"%1 minutes"_s.arg(seconds / 60))
                             : (seconds == 1 ? u"1 second"_s : u"%1 seconds"_s.arg(seconds));
    return u"Too many wrong passwords for \"%1\". Please wait %2 before the next try."_s.arg(name, span);
}

// A successful sign-in tells the user of the wrong passwords typed for
// their name since their last visit, then forgets them.
void reportFailedTries(const SignInThrottle& throttle, const QString& name)
{
    const SignInThrottle::Failures failed = throttle.failures(name);
    if (failed.count == 0)
        return;
    (void)throttle.forget(name);
    const QString when = u"%1 at %2"_s.arg(Clock::dateText(failed.last), Clock::timeText(failed.last));
    const QString text = failed.count == 1
        ? u"Since your last visit, a wrong password was typed once for \"%1\", on %2."_s.arg(name, when)
        : u"Since your last visit, a wrong password was typed %1 times for \"%2\", the last time on %3."_s
              .arg(failed.count)
              .arg(name, when);
    appState().platform.dialogs->messageBox(text, u"Failed sign-in tries"_s, MsgStyle::Information);
}

// Plain files found in a protected folder at the sign-in: never read, and
// said once, so that settings or a title that someone else put there do
// not go unnoticed.
void reportUnsealedFiles(const QString& userFolder)
{
    const QStringList planted = unsealedFiles(userFolder);
    if (planted.isEmpty())
        return;
    appState().platform.dialogs->messageBox(
        u"Your data is protected, but these files in your folder are not sealed: %1. Someone else put them "
        "there; Zarn did not read them and will not use them. A backup can bring yours back."_s
            .arg(planted.join(u", "_s)),
        u"Files not sealed"_s, MsgStyle::Critical);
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
    connect(newUser, &ImageButton::clicked, this, &Login::Image3_Click);
    connect(removeUser, &ImageButton::clicked, this, &Login::Image4_Click);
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
        appState().platform.dialogs->messageBox(u"The user list cannot be read. %1"_s.arg(registry.error),
                                                u"Error"_s, MsgStyle::Critical);
}

void Login::Users_Click()
{
    const QString name = currentText(m_users);
    const QList<Record> records = name.isEmpty() ? QList<Record>() : userRegistry().read().records;
    const qsizetype index = findUser(records, name);
    if (index < 0) {
        // Nothing chosen, or the record went meanwhile: show nobody.
        m_realName->clear();
        m_lastOn->clear();
        return;
    }
    const Record& r = records.at(index);
    m_realName->setText(DecryptField(r.at(UserField::RealName).text));
    m_lastOn->setText(DecryptField(r.at(UserField::Date).text) + u", "_s
                      + DecryptField(r.at(UserField::Time).text));
}

void Login::B_OK_Click()
{
    if (currentRecord(m_users) < 0) {
        appState().platform.dialogs->messageBox(
            u"Please choose your user name in the list first, then type your password."_s, u"Oops"_s,
            MsgStyle::Critical);
        m_users->setFocus();
        return;
    }
    const QString name = currentText(m_users);
    AppState& s = appState();
    Dialogs& dialogs = *s.platform.dialogs;

    const UserRegistry users = userRegistry();
    const ReadResult registry = users.read();
    if (!registry.ok()) {
        dialogs.messageBox(u"The user list cannot be read. %1"_s.arg(registry.error), u"Error"_s,
                           MsgStyle::Critical);
        return;
    }
    // A user removed since the list was filled has no password to match.
    const qsizetype index = findUser(registry.records, name);
    const QString typed = m_password->text();
    // Guessing is slowed down before any password is checked.
    const SignInThrottle throttle(s.AppPath, s.UsersPath);
    if (const qint64 wait = throttle.secondsToWait(name, s.platform.clock->now()); wait > 0) {
        dialogs.messageBox(waitText(name, wait), u"Oops"_s, MsgStyle::Critical);
        return;
    }
    // A protected account's data key is unwrapped beside the password
    // check: both are memory-hard, and two cores do them at once. Nothing
    // of it is kept unless the sign-in gets as far as finishing it.
    const bool safeName = index >= 0 && !name.isEmpty() && userNameProblem(name).isEmpty();
    PendingUnlock unlock(safeName ? s.UsersPath + u'/' + name : QString(), typed);
    // One program at a time works in an account's files; a new sign-in of
    // this program lets go of the account it held before. The account's
    // lock is taken beside the check as well (its file goes to disk, which
    // takes a while); a wrong password lets go of it at once.
    s.accountLock.reset();
    std::future<std::pair<std::unique_ptr<AccountLock>, Status>> locking;
    if (safeName)
        locking = std::async(std::launch::async, [usersPath = s.UsersPath, name] {
            auto lock = std::make_unique<AccountLock>(usersPath, name);
            Status held = lock->acquire();
            return std::pair{std::move(lock), std::move(held)};
        });
    // The console's lists are read meanwhile too, and dropped unless the
    // sign-in completes.
    SessionHooks& hooks = sessionHooks();
    if (safeName && hooks.signInStarted)
        hooks.signInStarted(s.UsersPath + u'/' + name);
    bool ended = false;
    const auto endSignIn = [&hooks, &ended] {
        if (!std::exchange(ended, true) && hooks.signInEnded)
            hooks.signInEnded();
    };
    const auto atEnd = qScopeGuard(endSignIn);
    // A sign-in that goes no further lets go of both before it says why.
    const auto letGo = [&locking, &endSignIn] {
        locking = {};
        endSignIn();
    };
    const PasswordCheck check = index < 0
                                    ? PasswordCheck{}
                                    : checkPasswordField(registry.records.at(index).at(UserField::Password).text, typed);
    if (check.damaged) {
        letGo();
        dialogs.messageBox(kDamagedHash.arg(name), u"Error"_s, MsgStyle::Critical);
        return;
    }
    if (!check.matches) {
        letGo();
        QString text = u"Invalid Password!"_s;
        const QDateTime now = s.platform.clock->now();
        // Should the count not be written, this try is not counted; the
        // sign-in itself is not refused for it.
        if (throttle.recordFailure(name, now).ok())
            if (const qint64 wait = throttle.secondsToWait(name, now); wait > 0)
                text += u"\n\n"_s + waitText(name, wait);
        dialogs.messageBox(text, u"Oops"_s, MsgStyle::Critical);
        return;
    }
    // A name written into "user.dat" by hand is checked as one typed at
    // account creation is, before it becomes a path.
    const QString problem = name.isEmpty() ? u"A user name cannot be empty."_s : userNameProblem(name);
    if (!problem.isEmpty()) {
        letGo();
        dialogs.messageBox(u"The account \"%1\" cannot sign in, because its name cannot name a folder. %2 "
                           "The superuser can remove the account."_s.arg(name, problem),
                           u"Error"_s, MsgStyle::Critical);
        return;
    }
    auto [accountLock, held] = locking.get();
    if (!held.ok()) {
        letGo();
        dialogs.messageBox(held.message(), u"Error"_s, MsgStyle::Critical);
        return;
    }
    s.accountLock = std::move(accountLock);

    s.CurrentRealName = m_realName->text();
    setUserPaths(name);
    // A user's folder that is a link would send the account's files
    // elsewhere.
    if (const Status real = checkRealFolder(s.UserPath); !real.ok()) {
        s.accountLock.reset();
        dialogs.messageBox(real.message(), u"Error"_s, MsgStyle::Critical);
        return;
    }
    // Protected data opens with the password just typed, before anything
    // of the account is read.
    if (const Status unlocked = unlock.finish(check.protectedAccount ? KnownProtection::Protected
                                                                     : KnownProtection::Unknown);
        !unlocked.ok()) {
        s.accountLock.reset();
        dialogs.messageBox(unlocked.message(), u"Error"_s, MsgStyle::Critical);
        return;
    }
    s.SignedInUser = name;
    readUserSettings();
    if (hooks.prepareConsole)
        hooks.prepareConsole();
    const QString caption = readTitleCaption();
    if (hooks.setTitleCaption)
        hooks.setTitleCaption(caption);

    // The sign-in's own rewrite also replaces an older plain password by
    // its hash. The registry stays whole if the rewrite fails (it replaces
    // the file atomically); the user's work is not at risk, so the sign-in
    // goes on and only the stamp (and the upgrade) waits for the next one.
    // A protected folder whose entry does not say so yet (protected by an
    // older version, or a switch whose last step a crash cut short) gets
    // its hash bound to the protection now.
    const bool protectedNow = isProtected(s.UserPath);
    const QByteArray upgraded = check.needsUpgrade || protectedNow != check.protectedAccount
                                    ? storedPasswordField(typed, protectedNow ? AccountKind::Protected
                                                                              : AccountKind::Plain)
                                    : QByteArray();
    const Clock& clock = *s.platform.clock;
    const QByteArray date = EncryptField(clock.dateText());
    const QByteArray time = EncryptField(clock.timeText());
    if (const Status recorded = users.recordSignIn(name, date, time, upgraded); !recorded.ok()) {
        dialogs.messageBox(
            u"You are signed in, but the time of this sign-in could not be recorded in \"user.dat\". %1"_s
                .arg(recorded.message()),
            u"Error"_s, MsgStyle::Critical);
    }

    reportFailedTries(throttle, name);
    reportUnsealedFiles(s.UserPath);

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

void Login::Image3_Click()
{
    if (createAccount())
        UpdateUserList();
}

void Login::Image4_Click()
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
        appState().platform.dialogs->messageBox(u"Please choose the user who forgot the password in the list first."_s,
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
