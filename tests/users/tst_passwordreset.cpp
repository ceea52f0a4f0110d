// The superuser and a forgotten password: an unprotected account gets a
// new password; a protected one can only be removed, since nobody but its
// user can open its data.

#include "LoginKit.h"

#include "app/AppState.h"
#include "app/SignedIn.h"
#include "store/Password.h"
#include "store/Protection.h"
#include "store/Settings.h"

#include <QAccessible>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace zarn;
using namespace zarn::testing;

namespace {

// The superuser password that init stores in zarn.set. The "wrong superuser password" row differs
// from it only by the case of its first letter, and it still expects the error, so the comparison
// has to be case-sensitive.
const QString kSuperuser = u"Root pw 1"_s;

// Each helper builds one line in the form dialogLog is expected to give. The bracketed suffix is
// compared as written, together with the title and text.
QString askSuperuser() { return u"Password? Enter the Superuser password. [hidden]"_s; }
QString askNew(const QString& name) { return u"Password? Please enter the new password for %1. [hidden]"_s.arg(name); }
QString askVerify() { return u"Password Verification? Please verify the same password. [hidden]"_s; }
QString error(const QString& text) { return u"Error! %1 [16]"_s.arg(text); }
QString protectedQuestion(const QString& name)
{
    // QString::arg replaces every occurrence of the lowest-numbered marker, so both %1 become the
    // account name.
    return u"Forgotten Password! The data of \"%1\" is protected with its own password. Without that password nobody "
           "can read it, the superuser included, and a new password cannot bring it back.\n\nThe account can only be "
           "removed, with all its data. Remove \"%1\" now? [36]"_s.arg(name);
}

} // namespace

class TestPasswordReset final : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnv> m_env;
    // The form is built in init after the files are written, and cleanup destroys it before the
    // environment.
    std::unique_ptr<Login> m_form;

    // This queues replies on the dialog double before the click that asks for them. Text prompts
    // take inputs in order and questions take answers in order. A std::nullopt input stands for
    // cancelling that prompt.
    void script(const Answers& inputs, const QList<int>& answers = {})
    {
        for (const auto& input : inputs)
            m_env->doubles.dialogs->inputs.enqueue(input);
        for (int answer : answers)
            m_env->doubles.dialogs->answers.enqueue(answer);
    }
    // Reads user.dat again on every call, so it sees what the reset wrote. It returns an empty
    // array when the user is no longer listed, for example after removal.
    QByteArray passwordField(const QString& name) const
    {
        const ReadResult users = readRecords(m_env->path(u"user.dat"_s), kUserFields);
        const qsizetype at = findUser(users.records, name);
        return at < 0 ? QByteArray() : users.records.at(at).at(UserField::Password).text;
    }
    bool signsInWith(const QString& name, const QString& password) const
    {
        // Only the matches flag of the check is used.
        return checkPasswordField(passwordField(name), password).matches;
    }
    void resetFor(const QString& name)
    {
        // A failing QVERIFY here returns only from this helper. The failure is recorded, but the
        // calling test goes on.
        QVERIFY(clickUser(m_form.get(), name));
        clickControl(m_form.get(), "B_SetPassword");
    }

private Q_SLOTS:
    // Qt calls init before every test function and before every data row, so each row starts from
    // untouched files.
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        sessionHooks() = SessionHooks();
        // Any path that would end the program fails the test instead.
        sessionHooks().endProgram = [] { QFAIL("the program must not end"); };
        QVERIFY(writeSingleField(m_env->path(u"zarn.set"_s), storedPasswordField(kSuperuser)).ok());
        m_env->write(u"user.dat"_s, userLine(u"alice"_s, u"forgotten"_s, u"Alice"_s) + userLine(u"bob"_s, u"pw"_s));
        m_env->addUser(u"alice"_s);
        m_env->addUser(u"bob"_s);
        m_form = std::make_unique<Login>();
        m_form->show();
        // Clicks only reach the form once its window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    }
    void cleanup()
    {
        // The form is released before the hooks and the environment it uses.
        m_form.reset();
        sessionHooks() = SessionHooks();
        m_env.reset();
    }

    void theButtonSitsWithTheOtherSuperuserControl()
    {
        auto* button = control<ImageButton>(m_form.get(), "B_SetPassword");
        QVERIFY(button);
        // The button must share a parent with Image4.
        QCOMPARE(button->parentWidget(), control<QWidget>(m_form.get(), "Image4")->parentWidget());
        QVERIFY(!button->accessibleDescription().isEmpty());
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
        QVERIFY(iface);
        QCOMPARE(iface->text(QAccessible::Name), u"New password"_s);
        QCOMPARE(iface->role(), QAccessible::Button);
    }

    // The answers, the dialogue, and what signs in afterwards; the other
    // account's record stays byte for byte.
    void anUnprotectedAccountGetsANewPassword_data()
    {
        QTest::addColumn<Answers>("answers");
        QTest::addColumn<QStringList>("dialogue");
        QTest::addColumn<QString>("signsIn");
        QTest::newRow("set") << Answers{kSuperuser, u"fresh"_s, u"fresh"_s}
                             << QStringList{askSuperuser(), askNew(u"alice"_s), askVerify(),
                                            u"Password! \"alice\" signs in with the new password from now on. [64]"_s}
                             << u"fresh"_s;
        // A wrong superuser password stops the flow before any new-password prompt, so alice keeps
        // "forgotten".
        QTest::newRow("wrong superuser password")
            << Answers{u"root pw 1"_s} << QStringList{askSuperuser(), error(u"Sorry, wrong password"_s)} << u"forgotten"_s;
        // A mismatch shows an error and asks for the new password again. The nullopt cancels that
        // second prompt, so verification is not asked again and nothing is written.
        QTest::newRow("mismatch, asked again, then cancelled")
            << Answers{kSuperuser, u"one"_s, u"two"_s, std::nullopt}
            << QStringList{askSuperuser(), askNew(u"alice"_s), askVerify(),
                           error(u"Passwords do not match, please re-enter."_s), askNew(u"alice"_s)}
            << u"forgotten"_s;
        // Empty entries are rejected only after verification, and then both prompts repeat.
        QTest::newRow("empty, asked again")
            << Answers{kSuperuser, u""_s, u""_s, u"x"_s, u"x"_s}
            << QStringList{askSuperuser(), askNew(u"alice"_s), askVerify(), error(u"You must enter a password."_s),
                           askNew(u"alice"_s), askVerify(),
                           u"Password! \"alice\" signs in with the new password from now on. [64]"_s}
            << u"x"_s;
    }
    void anUnprotectedAccountGetsANewPassword()
    {
        QFETCH(Answers, answers);
        QFETCH(QStringList, dialogue);
        QFETCH(QString, signsIn);
        // Bob's line is captured before the reset so the test can prove it is left unchanged.
        const QByteArray bobLine = linesOf(m_env->read(u"user.dat"_s)).at(1);
        script(answers);
        resetFor(u"alice"_s);
        QCOMPARE(dialogLog(*m_env->doubles.dialogs), dialogue);
        QVERIFY(signsInWith(u"alice"_s, signsIn));
        // The old password still works only in the rows where nothing was changed.
        QCOMPARE(signsInWith(u"alice"_s, u"forgotten"_s), signsIn == u"forgotten"_s);
        // The stored field must decrypt to a hash, not to the plain password.
        QVERIFY(isPasswordHash(DecryptField(passwordField(u"alice"_s))));
        QCOMPARE(linesOf(m_env->read(u"user.dat"_s)).at(1), bobLine);
        // Resetting an unprotected account keeps the files in its folder.
        QVERIFY(QFile::exists(m_env->path(u"USERS/alice/memo.dat"_s)));
    }

    // A protected account: the program says its data cannot be recovered
    // and offers removal only; No keeps it as it was.
    void aProtectedAccountCanOnlyBeRemoved_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("No keeps it") << MsgAnswer::No;
        QTest::newRow("Yes removes it") << MsgAnswer::Yes;
    }
    void aProtectedAccountCanOnlyBeRemoved()
    {
        QFETCH(int, answer);
        const QString folder = m_env->path(u"USERS/alice"_s);
        // The folder is protected with alice's current password and then locked, which makes it
        // the protected case.
        QVERIFY(protectFolder(folder, u"forgotten"_s).ok());
        lockFolder(folder);
        const QByteArray registry = m_env->read(u"user.dat"_s);
        // One input answers the superuser prompt and one answer goes to the removal question. No
        // new-password prompt follows.
        script({kSuperuser}, {answer});
        resetFor(u"alice"_s);
        QCOMPARE(dialogLog(*m_env->doubles.dialogs), (QStringList{askSuperuser(), protectedQuestion(u"alice"_s)}));
        if (answer == MsgAnswer::No) {
            QCOMPARE(m_env->read(u"user.dat"_s), registry);
            QVERIFY(isProtected(folder));
            // Answering No leaves user.dat, the protection and the list exactly as they were.
            QCOMPARE(listedUsers(m_form.get()), (QStringList{u"alice"_s, u"bob"_s}));
        } else {
            // Answering Yes removes the folder and the list entry, and bob can still sign in.
            QVERIFY(!QFile::exists(folder));
            QCOMPARE(listedUsers(m_form.get()), QStringList{u"bob"_s});
            QVERIFY(signsInWith(u"bob"_s, u"pw"_s));
        }
    }

    void nothingChosenSaysSo()
    {
        // With no user selected, the only dialog is the hint to choose one.
        clickControl(m_form.get(), "B_SetPassword");
        QCOMPARE(dialogLog(*m_env->doubles.dialogs),
                 QStringList{u"Oops! Please choose the user who forgot the password in the list first. [16]"_s});
    }

    // While the account is signed in in another program it is left alone.
    void anAccountInUseIsLeftAlone()
    {
        AccountHolder other;
        // The other holder signs alice in from the same directory. The in-use message comes only
        // after the superuser password has been accepted.
        QVERIFY(other.start(m_env->dir.path(), u"alice"_s));
        const QByteArray registry = m_env->read(u"user.dat"_s);
        script({kSuperuser});
        resetFor(u"alice"_s);
        QCOMPARE(dialogLog(*m_env->doubles.dialogs), (QStringList{askSuperuser(), inUseMessage(u"alice"_s)}));
        QCOMPARE(m_env->read(u"user.dat"_s), registry);
    }
};

// The moc include below is required because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestPasswordReset)
#include "tst_passwordreset.moc"
