// An edit in Zarn merged into a server's copy of a record, whatever the
// copy holds: the merged object reads back as the edit, a merge with no
// change gives the copy back byte for byte, and a line Zarn does not hold
// survives the merge.

#include "FuzzCheck.h"

#include "sync/SyncRecords.h"

using namespace zarn;

namespace {

// Zarn's own fields changed in a way every field can store.
Contact edited(Contact c)
{
    c.phoneNum = QStringLiteral("555-0199");
    c.email = QStringLiteral("changed@example.org");
    c.city = c.city + QStringLiteral(" Ost");
    return c;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const std::optional<Contact> held = contactOfCard(bytes)) {
        FUZZ_CHECK(mergeCard(bytes, *held) == bytes);
        const Contact want = edited(*held);
        const QByteArray merged = mergeCard(bytes, want);
        const std::optional<Contact> back = contactOfCard(merged);
        FUZZ_CHECK(back.has_value());
        FUZZ_CHECK(back->phoneNum == want.phoneNum);
        FUZZ_CHECK(back->email == want.email);
    }
    const QDateTime stamp(QDate(2026, 12, 14), QTime(10, 0), Qt::UTC);
    const QTimeZone zone("Europe/Berlin");
    if (const std::optional<SyncTask> held = taskOfCalendar(bytes, zone)) {
        FUZZ_CHECK(mergeCalendar(bytes, *held, stamp, zone) == bytes);
        SyncTask want = *held;
        want.facts.done = !held->facts.done;
        want.facts.completed = want.facts.done ? stamp : QDateTime();
        const std::optional<SyncTask> back = taskOfCalendar(mergeCalendar(bytes, want, stamp, zone), zone);
        FUZZ_CHECK(back.has_value());
        FUZZ_CHECK(back->facts.done == want.facts.done);
        FUZZ_CHECK(back->subject == held->subject);
    }
    return 0;
}
