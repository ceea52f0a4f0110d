// The backup reader: an archive is either read, holding only plain files
// with safe names for one account, or refused with a reason, never both.

#include "FuzzCheck.h"

#include "interop/Backup.h"

using namespace zarn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const BackupContents backup = readBackup(fuzz::scratchFile(bytes));
    if (!backup.ok()) {
        FUZZ_CHECK(backup.files.isEmpty());
        FUZZ_CHECK(backup.accountRecord.isEmpty());
        return 0;
    }
    // What a restore would write stays inside the user's folder.
    FUZZ_CHECK(!backup.user.isEmpty());
    FUZZ_CHECK(!backup.user.contains(QLatin1Char('/')) && backup.user != QLatin1String("..")
               && backup.user != QLatin1String("."));
    for (const auto& [name, content] : backup.files) {
        FUZZ_CHECK(!name.isEmpty());
        FUZZ_CHECK(!name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')));
        FUZZ_CHECK(name != QLatin1String("..") && name != QLatin1String("."));
    }
    return 0;
}
