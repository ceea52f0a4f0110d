#pragma once

#include "store/Status.h"

#include <QString>
#include <filesystem>

namespace zarn {

// The six templates of USERS and the user files made from them, in the
// order in which a new account copies them.
struct TemplateCopy
{
    const char* templateName;
    const char* fileName;
};
inline constexpr TemplateCopy kTemplateCopies[] = {
    {"title.def", "title.dat"},     {"memo.def", "memo.dat"}, {"address.def", "address.dat"},
    {"todo.def", "todo.dat"},       {"logbook.def", "logbook.dat"}, {"conf.def", "config.dat"},
};

// The mark of a folder that an account creation is still making: made
// first, taken away once the account's record is in "user.dat". A marked
// folder whose name has no record is what a creation that was cut short
// left; the next creation of that name takes it away.
inline constexpr char kCreatingMark[] = ".creating";

// Where a marked folder for `name` is made whole before it is renamed into
// place: ".<name>.new", a name no new account can have.
QString userFolderBuildName(const QString& name);

// Makes the folder `usersPath`/`name` and copies the templates into it
// byte for byte. All or nothing: a folder of that name that exists already
// is left alone and reported; after any later failure the new folder is
// gone again. With `marked`, the folder carries kCreatingMark from its
// first moment until the caller takes it away.
Status makeUserFolder(const QString& usersPath, const QString& name, bool marked = false);

// Whether `usersPath`/`name` is a folder a creation left marked.
bool isMarkedUserFolder(const QString& usersPath, const QString& name);

// Takes a user's folder away in two steps, so that the registry can be
// rewritten in between and the removal stays all or nothing: begin() checks
// the folder and moves it aside, finish() deletes it for good, undo() puts
// it back.
class UserFolderRemoval
{
public:
    // Succeeds when the folder was moved aside or when there is no folder to
    // remove (none exists, or the name cannot name one). Refuses anything
    // that is not exactly `usersPath`/`name` as a real folder: a symbolic
    // link, a file, a path that leads elsewhere.
    Status begin(const QString& usersPath, const QString& name);

    // Deletes the folder and all it holds (leftover temporary files too).
    // Symbolic links inside are removed themselves, never followed.
    Status finish();

    // Moves the folder back to its place.
    Status undo();

private:
    std::filesystem::path m_folder;
    std::filesystem::path m_aside;
};

} // namespace zarn
