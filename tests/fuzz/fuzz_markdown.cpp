// The memo importer: memos or an error, never both; Zarn's own Markdown of
// the memos it read reads back as the same memos.

#include "FuzzCheck.h"

#include "interop/Markdown.h"

using namespace zarn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const bool markdown : {true, false}) {
        const ParsedMemos parsed = parseMemoFile(bytes, QStringLiteral("fuzzed.md"), markdown);
        if (!parsed.ok()) {
            FUZZ_CHECK(parsed.memos.isEmpty());
            continue;
        }
        QList<MemoEntry> memos;
        for (const IncomingMemo& m : parsed.memos) {
            FUZZ_CHECK(!m.subject.isEmpty());
            memos.append({m.subject, m.text, -1});
        }
        const ParsedMemos again = parseMemoFile(formatMemosMarkdown(memos), QStringLiteral("again.md"), true);
        FUZZ_CHECK(again.ok());
        FUZZ_CHECK(again.memos.size() == memos.size());
        for (qsizetype i = 0; i < memos.size(); ++i) {
            FUZZ_CHECK(again.memos.at(i).subject == memos.at(i).subject);
            FUZZ_CHECK(again.memos.at(i).text == memos.at(i).text);
        }
    }
    return 0;
}
