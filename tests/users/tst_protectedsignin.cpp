// Signing in to an account whose data is protected: the password typed
// opens the data key before anything of the account is read, the key is
// forgotten when the account is let go, and a key that does not open stops
// the sign-in with a message.

#include "LoginKit.h"

#include "app/AppState.h"
#include "app/Session.h"
#include "store/Password.h"
#include "store/Protection.h"
#include "store/Sealing.h"
#include "store/Settings.h"
#include "users/AccountLock.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace zarn;
using namespace zarn::testing;

class TestProtectedSignIn final : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<Login> m_form;
    QStringList m_hooks;

    void signInAs(const QString& name, const QString& password)
    {
        m_form = std::make_unique<Login>();
        m_form->show();
        m_form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        QVERIFY(clickUser(m_form.get(), name));
        QTest::keyClicks(control<QLineEdit>(m_form.get(), "E_Passwd"), password);
        clickControl(m_form.get(), "B_OK");
    }

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        setHashStrength(HashStrength::Minimum);
        m_hooks.clear();
        SessionHooks& hooks = sessionHooks();
        hooks = SessionHooks();
        hooks.prepareConsole = [this] { m_hooks.append(u"prepare"_s); };
        hooks.setTitleCaption = [this](const QString& caption) { m_hooks.append(u"title [%1]"_s.arg(caption)); };
        hooks.showConsole = [this] { m_hooks.append(u"show"_s); };
        m_env->write(u"user.dat"_s, userLine(u"bob"_s, u"bobs pw"_s, u"Bob Builder"_s));
        m_env->addUser(u"bob"_s);
        QVERIFY(writeSingleField(m_env->path(u"USERS/bob/title.dat"_s), EncryptField(u"Bob's Bridge"_s)).ok());
    }

    void cleanup()
    {
        m_form.reset();
        appState().accountLock.reset();
        lockFolder(m_env->path(u"USERS/bob"_s));
        sessionHooks() = SessionHooks();
        m_env.reset();
    }

    void theTypedPasswordOpensTheData()
    {
        const QString folder = m_env->path(u"USERS/bob"_s);
        QVERIFY(protectFolder(folder, u"bobs pw"_s).ok());
        lockFolder(folder);
        QVERIFY(sealing::looksSealed(m_env->read(u"USERS/bob/title.dat"_s)));

        signInAs(u"bob"_s, u"bobs pw"_s);
        QVERIFY(m_env->doubles.dialogs->calls.isEmpty());
        QCOMPARE(m_hooks, (QStringList{u"prepare"_s, u"title [  Bob's Bridge  ]"_s, u"show"_s}));
        QVERIFY(isUnlocked(folder));

        // Log-off, idle sign-out or exit: letting go of the account forgets
        // the key.
        appState().accountLock.reset();
        QVERIFY(!isUnlocked(folder));
    }

    // The verification hash matches, but the key file is wrapped for
    // another password (changed by hand, or restored from elsewhere).
    void aKeyThatDoesNotOpenStopsTheSignIn()
    {
        const QString folder = m_env->path(u"USERS/bob"_s);
        QVERIFY(protectFolder(folder, u"another pw"_s).ok());
        lockFolder(folder);

        signInAs(u"bob"_s, u"bobs pw"_s);
        const QStringList shown = dialogLog(*m_env->doubles.dialogs);
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().contains(u"does not unlock"_s), qPrintable(shown.first()));
        QVERIFY(m_hooks.isEmpty());
        QVERIFY(m_form->isVisible());
        QVERIFY(!isUnlocked(folder));
        QVERIFY(appState().SignedInUser.isEmpty());
        // The account was let go: another program may hold it now.
        AccountLock other(m_env->path(u"USERS"_s), u"bob"_s);
        QVERIFY(other.acquire().ok());
    }
};

QTEST_MAIN(TestProtectedSignIn)
#include "tst_protectedsignin.moc"
