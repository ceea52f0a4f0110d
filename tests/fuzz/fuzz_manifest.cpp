// The manifest of a protected folder, as it reads once opened: whatever it
// accepts, it writes back to the same manifest.

#include "FuzzCheck.h"

#include "store/Sealing.h"

using namespace zarn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<sealing::Manifest> manifest = sealing::Manifest::parse(bytes);
    if (!manifest)
        return 0;
    for (const auto& [name, shape] : manifest->sealed)
        FUZZ_CHECK(shape.fileId.size() == sealing::kFileIdBytes && !name.isEmpty());
    const std::optional<sealing::Manifest> again = sealing::Manifest::parse(manifest->format());
    FUZZ_CHECK(again.has_value() && *again == *manifest);
    return 0;
}
