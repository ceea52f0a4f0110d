/*
 * Looks for a module's library in ZARN_MODULE_DIR if set, then the program's folder, then a folder
 * relative to it that the build names, and resolves one entry point from it.
 */
#include "platform/ModuleLoader.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QStringList>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

QFunctionPointer moduleEntry(const QString& name, const char* entry, QString* problem)
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    QStringList places;
    if (const QString dir = qEnvironmentVariable("ZARN_MODULE_DIR"); !dir.isEmpty())
        places.append(dir);
    places << programFolder << programFolder + u'/' + QString::fromUtf8(ZARN_MODULE_FROM_BIN);
    // Never unloaded: the program holds the module's objects until it ends.
    QLibrary library;
    for (const QString& place : std::as_const(places)) {
        library.setFileName(place + u'/' + name);
        // The first place where the library loads wins; later places are not tried.
        if (library.load())
            break;
    }
    // When no place loaded, resolve fails too, and errorString reports the last failure.
    const QFunctionPointer found = library.resolve(entry);
    if (!found && problem)
        *problem = library.errorString();
    return found;
}

} // namespace zarn
