/*
 * Keeps the process-wide session hooks, ends the program through the installed hook or Qt's exit,
 * and reads or writes the user's settings flags and title caption through the shared app state.
 */
#include "app/Session.h"

#include "app/AppState.h"
#include "app/Cipher.h"
#include "store/Settings.h"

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
    // Tests install endProgram so the process is not exited under them. Without it, the event loop
    // exits with code 0.
    if (sessionHooks().endProgram)
        sessionHooks().endProgram();
    else
        QCoreApplication::exit(0);
}

bool SaveSettings()
{
    AppState& s = appState();
    // An empty path writes nothing and returns false without any message.
    if (s.ConfigFile.isEmpty())
        return false;
    const Status saved = saveSettingsFile(s.ConfigFile, {s.AnimationOn, s.SoundOn, s.DelConfOn});
    if (!saved.ok() && s.platform.dialogs) {
        s.platform.dialogs->messageBox(u"Your settings could not be saved: %1"_s.arg(saved.message()),
                                       u"Error"_s, MsgStyle::Critical);
    }
    return saved.ok();
}

void readUserSettings()
{
    AppState& s = appState();
    SettingsFlags flags{s.AnimationOn, s.SoundOn, s.DelConfOn};
    readSettingsFile(s.ConfigFile, s.UsersPath + u"/conf.def"_s, flags);
    s.AnimationOn = flags.animation;
    s.SoundOn = flags.sound;
    s.DelConfOn = flags.delConf;
}

QString readTitleCaption()
{
    AppState& s = appState();
    auto field = readFirstField(s.TitleFile);
    if (!field)
        field = readFirstField(s.UsersPath + u"/title.def"_s);
    // When neither file yields a field, an empty byte array is decrypted.
    return u"  "_s + DecryptField(field.value_or(QByteArray())) + u"  "_s;
}

} // namespace zarn
