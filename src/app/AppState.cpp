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

void setUserPaths(const QString& userName)
{
    AppState& s = appState();
    s.UserPath = s.UsersPath + u'/' + userName;
    s.TitleFile = s.UserPath + u"/title.dat"_s;
    s.ConfigFile = s.UserPath + u"/config.dat"_s;
    s.MemoFile = s.UserPath + u"/memo.dat"_s;
    s.AddressFile = s.UserPath + u"/address.dat"_s;
    s.TodoFile = s.UserPath + u"/todo.dat"_s;
    s.LogbookFile = s.UserPath + u"/logbook.dat"_s;
}

} // namespace zarn
