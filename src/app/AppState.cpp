#include "app/AppState.h"

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {
std::unique_ptr<AppState> g_state = std::make_unique<AppState>();
}

AppState& appState()
{
    return *g_state;
}

AppState& resetAppState()
{
    g_state = std::make_unique<AppState>();
    return *g_state;
}

void setFolderPaths(const QString& appPath)
{
    setFolderPaths(appPath, appPath);
}

void setFolderPaths(const QString& dataPath, const QString& assetPath)
{
    AppState& s = appState();
    s.AppPath = dataPath;
    s.UsersPath = dataPath + u"/USERS"_s;
    s.GraphicsPath = assetPath + u"/GRAPHICS"_s;
    s.UserFile = dataPath + u"/user.dat"_s;
    s.SoundsPath = assetPath + u"/SOUNDS"_s;
}

UserPaths userPathsIn(const QString& userFolder)
{
    return {userFolder + u"/title.dat"_s,   userFolder + u"/config.dat"_s, userFolder + u"/memo.dat"_s,
            userFolder + u"/address.dat"_s, userFolder + u"/todo.dat"_s,   userFolder + u"/logbook.dat"_s};
}

void setUserPaths(const QString& userName)
{
    AppState& s = appState();
    s.UserPath = s.UsersPath + u'/' + userName;
    const UserPaths paths = userPathsIn(s.UserPath);
    s.TitleFile = paths.title;
    s.ConfigFile = paths.config;
    s.MemoFile = paths.memo;
    s.AddressFile = paths.address;
    s.TodoFile = paths.todo;
    s.LogbookFile = paths.logbook;
}

} // namespace zarn
