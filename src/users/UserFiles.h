#pragma once

#include <QString>

namespace zarn {

// The files of one user's folder that the program reads and writes by
// name: the one place that spells them. (Files that belong to one book,
// such as its bin or its identity entries, are named by that book beside
// its own file.)
struct UserFiles
{
    QString folder;
    QString title;   // "title.dat"
    QString config;  // "config.dat"
    QString memo;    // "memo.dat"
    QString address; // "address.dat"
    QString todo;    // "todo.dat"
    QString logbook; // "logbook.dat"

    // The files in `folder`.
    static UserFiles in(const QString& folder);
};

// Where an installation keeps what it has: its data folder (the user
// registry "user.dat", the superuser's "zarn.set" and the users' folders
// under USERS) and its artwork, sounds and help. Made once at the start; the
// program folder holds both unless an installation says otherwise.
struct Installation
{
    QString dataPath;
    QString usersPath;    // <data>/USERS: the users' folders and the templates
    QString registryFile; // <data>/user.dat
    QString superuserFile; // <data>/zarn.set
    QString graphicsPath; // <assets>/GRAPHICS
    QString soundsPath;   // <assets>/SOUNDS
    QString helpFile;     // <assets>/help.md: the help F1 shows

    static Installation at(const QString& programFolder);
    static Installation at(const QString& dataPath, const QString& assetPath);

    // The folder of the user `name` (not checked: see userNameProblem).
    QString userFolder(const QString& name) const;
    UserFiles userFiles(const QString& name) const;
    // A template of USERS by its name ("conf.def", "title.def", ...).
    QString templateFile(const QString& name) const;
};

} // namespace zarn
