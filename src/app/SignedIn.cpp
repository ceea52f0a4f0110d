/*
 * Holds the one signed-in Session in the app state and routes the rest through it: the user's
 * name, real name, files, profile and settings all come from currentSession(), with empty values
 * while nobody is signed in. A session is set by beginSession, and startSession hands it to every
 * registered follower before calling its start. endSession lets it end with a reason before it is
 * released, while dropSession releases it without ending it.
 */
#include "app/SignedIn.h"

#include "app/AppState.h"
#include "app/Cipher.h"
#include "users/AccountLock.h"
#include "users/UserProfile.h"
#include "users/UserRegistry.h"

#include <QCoreApplication>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

SessionHooks& sessionHooks()
{
    static SessionHooks hooks;
    return hooks;
}

void endProgram()
{
    if (sessionHooks().endProgram)
        sessionHooks().endProgram();
    else
        QCoreApplication::exit(0);
}

Session* currentSession()
{
    return appState().session.get();
}

void beginSession(std::unique_ptr<Session> session)
{
    appState().session = std::move(session);
}

QString signedInUser()
{
    const Session* session = currentSession();
    return session ? session->userName() : QString();
}

QString signedInRealName()
{
    const Session* session = currentSession();
    return session ? session->realName() : QString();
}

const UserFiles& userFiles()
{
    // A static empty UserFiles lets callers hold a reference whether or not anyone is signed in.
    static const UserFiles none;
    const Session* session = currentSession();
    return session ? session->files() : none;
}

void endSession(SessionEnd reason)
{
    AppState& s = appState();
    // The session ends before it is reset, so its end runs while the app state still holds it.
    if (s.session)
        s.session->end(reason);
    s.session.reset();
}

void onSessionStart(std::function<void(Session&)> follow)
{
    sessionHooks().sessionStarts.push_back(std::move(follow));
}

void startSession()
{
    Session* session = currentSession();
    // hasStarted keeps a second call from handing the session to the followers twice.
    if (!session || session->hasStarted())
        return;
    // Followers are handed the session before start, so whatever they connect to its signals is in
    // place when it starts.
    for (const auto& follow : sessionHooks().sessionStarts)
        follow(*session);
    session->start();
}

void noteRecordsChanged(RecordBook book)
{
    if (Session* session = currentSession())
        session->noteRecordsChanged(book);
}

void dropSession()
{
    appState().session.reset();
}

UserRegistry userRegistry()
{
    return UserRegistry(installation());
}

UserProfile userProfile()
{
    if (const Session* session = currentSession())
        return session->profile();
    // With nobody signed in, this is a profile with an empty user name over the installation's
    // users path.
    return UserProfile(QString(), installation().usersPath);
}

bool SaveSettings()
{
    AppState& s = appState();
    // Nothing is saved while nobody is signed in.
    if (!currentSession())
        return false;
    const Status saved = userProfile().saveSettings({s.AnimationOn, s.SoundOn, s.DelConfOn, s.IdleMinutes});
    // A platform without dialogs gets no message, only the false return.
    if (!saved.ok() && platform().dialogs) {
        platform().dialogs->messageBox(u"Your settings could not be saved: %1"_s.arg(saved.message()),
                                       u"Error"_s, MsgStyle::Critical);
    }
    return saved.ok();
}

void readUserSettings()
{
    AppState& s = appState();
    // The idle sign-out is the user's own: nobody else's carries over.
    const SettingsFlags flags = userProfile().settings({s.AnimationOn, s.SoundOn, s.DelConfOn, 0});
    s.AnimationOn = flags.animation;
    s.SoundOn = flags.sound;
    s.DelConfOn = flags.delConf;
    s.IdleMinutes = flags.idleMinutes;
}

QString readTitleCaption()
{
    return u"  "_s + DecryptField(userProfile().storedTitle()) + u"  "_s;
}

} // namespace zarn
