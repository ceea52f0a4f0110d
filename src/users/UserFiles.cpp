/*
 * Builds every path by joining a base folder and a fixed name; nothing here touches the disk or
 * checks a name.
 */
#include "users/UserFiles.h"

using namespace Qt::Literals::StringLiterals;

namespace zarn {

UserFiles UserFiles::in(const QString& folder)
{
    return {folder,
            folder + u"/title.dat"_s,
            folder + u"/config.dat"_s,
            folder + u"/memo.dat"_s,
            folder + u"/address.dat"_s,
            folder + u"/todo.dat"_s,
            folder + u"/logbook.dat"_s};
}

Installation Installation::at(const QString& programFolder)
{
    // One folder serves as both the data path and the asset path.
    return at(programFolder, programFolder);
}

Installation Installation::at(const QString& dataPath, const QString& assetPath)
{
    return {dataPath,
            dataPath + u"/USERS"_s,
            dataPath + u"/user.dat"_s,
            dataPath + u"/zarn.set"_s,
            assetPath + u"/GRAPHICS"_s,
            assetPath + u"/SOUNDS"_s,
            assetPath + u"/help.md"_s};
}

QString Installation::userFolder(const QString& name) const
{
    // The name is appended as it stands, so a '/' or '..' in it would lead outside USERS.
    return usersPath + u'/' + name;
}

UserFiles Installation::userFiles(const QString& name) const
{
    return UserFiles::in(userFolder(name));
}

QString Installation::templateFile(const QString& name) const
{
    // Built the same way as userFolder, so templates and user folders share one set of names in
    // USERS.
    return usersPath + u'/' + name;
}

} // namespace zarn
