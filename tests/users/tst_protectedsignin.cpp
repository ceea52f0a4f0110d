// Signing in to an account whose data is protected: the password typed
// opens the data key before anything of the account is read, the key is
// forgotten when the account is let go, and a key that does not open stops
// the sign-in with a message.

#include "LoginKit.h"

#include "app/AppState.h"
#include "app/Cipher.h"
#include "app/SignedIn.h"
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
        dropSession();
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
        dropSession();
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
        QVERIFY(signedInUser().isEmpty());
        // The account was let go: another program may hold it now.
        AccountLock other(m_env->path(u"USERS"_s), u"bob"_s);
        QVERIFY(other.acquire().ok());
    }

    QString storedHash(const QString& name) const
    {
        const ReadResult users = userRegistry().read();
        const qsizetype index = findUser(users.records, name);
        return index < 0 ? QString() : DecryptField(users.records.at(index).at(UserField::Password).text);
    }

    // An account protected before entries were bound to their protection:
    // its first sign-in binds the entry and gives the folder its manifest.
    void anOlderProtectedEntryIsBoundAtSignIn()
    {
        const QString folder = m_env->path(u"USERS/bob"_s);
        QVERIFY(protectFolder(folder, u"bobs pw"_s).ok());
        lockFolder(folder);
        QVERIFY(QFile::remove(folder + u"/manifest.dat"_s)); // as an older version left it
        QVERIFY(!isProtectedAccountHash(storedHash(u"bob"_s)));

        signInAs(u"bob"_s, u"bobs pw"_s);
        QVERIFY(m_env->doubles.dialogs->calls.isEmpty());
        QVERIFY(isProtectedAccountHash(storedHash(u"bob"_s)));
        QVERIFY(sealing::looksSealed(m_env->read(u"USERS/bob/manifest.dat"_s)));
        QVERIFY(checkPassword(storedHash(u"bob"_s), u"bobs pw"_s).matches);
    }

    // Settings someone else put into a protected folder in the clear: the
    // sign-in says so, naming the file, and neither reads nor seals it.
    void plantedPlainSettingsAreSaidAndNotUsed()
    {
        const QString folder = m_env->path(u"USERS/bob"_s);
        QVERIFY(protectFolder(folder, u"bobs pw"_s).ok());
        lockFolder(folder);
        m_env->write(u"USERS/bob/config.dat"_s, "000,5\r\n");

        signInAs(u"bob"_s, u"bobs pw"_s);
        QVERIFY(!signedInUser().isEmpty());
        const QStringList shown = dialogLog(*m_env->doubles.dialogs);
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().contains(u"config.dat"_s) && shown.first().contains(u"not sealed"_s),
                 qPrintable(shown.first()));
        QCOMPARE(m_env->read(u"USERS/bob/config.dat"_s), QByteArray("000,5\r\n"));
        QVERIFY(appState().IdleMinutes != 5);
    }

    // The key file of a protected account taken away: the sign-in stops
    // with a message and writes nothing; an entry whose protection mark was
    // taken away as well does not match the password any more.
    void aMissingKeyFileStopsTheSignInAndWritesNothing()
    {
        const QString folder = m_env->path(u"USERS/bob"_s);
        QVERIFY(protectFolder(folder, u"bobs pw"_s).ok());
        lockFolder(folder);
        signInAs(u"bob"_s, u"bobs pw"_s);
        QVERIFY(isProtectedAccountHash(storedHash(u"bob"_s)));
        dropSession();
        signedInUser().clear();
        m_hooks.clear();

        QVERIFY(QFile::remove(folder + u"/key.dat"_s));
        const QByteArray title = m_env->read(u"USERS/bob/title.dat"_s);
        const QByteArray registry = m_env->read(u"user.dat"_s);
        signInAs(u"bob"_s, u"bobs pw"_s);
        QStringList shown = dialogLog(*m_env->doubles.dialogs);
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().contains(u"key.dat"_s), qPrintable(shown.first()));
        QVERIFY(m_hooks.isEmpty());
        QVERIFY(signedInUser().isEmpty());
        QCOMPARE(m_env->read(u"USERS/bob/title.dat"_s), title);
        QCOMPARE(m_env->read(u"user.dat"_s), registry);

        // The mark taken out of the entry: the hash no longer matches.
        const QString hash = storedHash(u"bob"_s);
        QVERIFY(userRegistry()
                    .storePasswordField(u"bob"_s, EncryptField(hash.sliced(hash.indexOf(u"$argon2id$"_s))))
                    .ok());
        m_env->doubles.dialogs->calls.clear();
        signInAs(u"bob"_s, u"bobs pw"_s);
        shown = dialogLog(*m_env->doubles.dialogs);
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().contains(u"Invalid Password!"_s), qPrintable(shown.first()));
        QVERIFY(signedInUser().isEmpty());
        QCOMPARE(m_env->read(u"USERS/bob/title.dat"_s), title);
    }
};

QTEST_MAIN(TestProtectedSignIn)
#include "tst_protectedsignin.moc"
