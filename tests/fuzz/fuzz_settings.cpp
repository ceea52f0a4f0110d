// The one-line files and the registry: the settings field, "title.dat" and
// "zarn.set" readers, and "user.dat" read as the sign-in form reads it.

#include "FuzzCheck.h"

#include "store/RecordFile.h"
#include "store/Settings.h"
#include "users/UserRegistry.h"

#include <QCoreApplication>

using namespace zarn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    // Settings: only 0 and 1 change a flag; what is written reads back.
    SettingsFlags flags{true, false, true};
    applySettingsField(bytes, flags);
    SettingsFlags again;
    applySettingsField(settingsText(flags), again);
    FUZZ_CHECK(again.animation == flags.animation && again.sound == flags.sound && again.delConf == flags.delConf);

    // The first field of a one-line file is the first field of the first
    // record a one-field read finds.
    const QString path = fuzz::scratchFile(bytes);
    const std::optional<QByteArray> first = readFirstField(path);
    if (first) {
        FUZZ_CHECK(!first->contains('\n'));
    }

    // The registry: every name is checked before it could be a path.
    const ReadResult registry = readRecords(path, kUserFields);
    FUZZ_CHECK(registry.ok());
    for (const Record& r : registry.records) {
        const QString name = userName(r);
        const QString problem = userNameProblem(name);
        if (problem.isEmpty() && !name.isEmpty()) {
            FUZZ_CHECK(!name.contains(QLatin1Char('/')) && name != QStringLiteral("..") && name != QStringLiteral("."));
        }
        FUZZ_CHECK(findUser(registry.records, name) >= 0);
    }
    return 0;
}
