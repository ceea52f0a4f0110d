/*
 * Moves records between the data books and exchange files. Exports read a book, turn its records
 * into bytes and write them through exportInSteps, which reports three steps of progress and stops
 * at any cancel. Long contact lists are formatted in two halves on two threads. Imports parse a
 * file into Incoming items and pass them to importInto, which is templated on a Kind struct saying
 * how a book keys, compares, decodes, renames and encodes its items. importInto asks its conflict
 * questions before locking the folder, then rereads the book under the lock and plans again with
 * the same answers. Replaced records go to the bin and identities are written beside the book
 * before the book is rewritten; task imports share the stored due dates with TaskKind::decode
 * through a file-scope pointer that is set only for the call.
 */
#include "interop/BookTransfer.h"

#include "address/AddressBook.h"
#include "interop/Csv.h"
#include "interop/LazyLibraries.h"
#include "interop/OutputFile.h"
#include "interop/TextCodec.h"
#include "interop/VCard.h"
#include "platform/Ansi.h"
#include "store/Bin.h"
#include "store/FieldCipher.h"
#include "store/FolderLock.h"
#include "store/RecordFile.h"
#include "todo/TaskFactsFile.h"
#include "todo/ToDoBook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <functional>
#include <thread>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

// ---------------------------------------------------------------- reading

ContactsRead readAllContacts(const QString& addressPath)
{
    // scanRecords calls the lambda once per record. Placeholder records are left out, and whatever
    // was appended stays in `out` even when the read reports an error.
    ContactsRead out;
    const ReadResult read = scanRecords(addressPath, AddressBook::kFieldCount, [&](qsizetype, const FieldView* r) {
        if (!AddressBook::isPlaceholder(r))
            out.contacts.append(AddressBook::contactOf(r));
    });
    out.error = read.error;
    return out;
}

MemosRead readAllMemos(const QString& memoPath)
{
    MemosRead out;
    // The memo placeholder is the record whose first field equals kDummy. Each memo keeps its
    // record index `i`, so a caller can name the stored record it came from.
    const ReadResult read = scanRecords(memoPath, MemoBook::kFieldCount, [&](qsizetype i, const FieldView* r) {
        if (r[0].text != QByteArrayView(kDummy))
            out.memos.append({decipherText(r[0].text), decipherText(r[1].text), i});
    });
    out.error = read.error;
    return out;
}

LogListing readAllLogEntries(const QString& logbookPath)
{
    LogListing out;
    const ReadResult read = scanRecords(logbookPath, LogBookFile::kFieldCount, [&](qsizetype i, const FieldView* r) {
        // The log book marks its placeholder in kMarkerField rather than field 0. Its first field
        // is read as plain ANSI text, while the entry text is deciphered.
        if (r[LogBookFile::kMarkerField].text != QByteArrayView(kDummy))
            out.entries.append({fromAnsi(r[0].text), decipherText(r[1].text), i});
    });
    out.error = read.error;
    return out;
}

// ---------------------------------------------------------------- files

std::optional<ContactFormat> contactFormatOf(const QString& fileName)
{
    // The suffix is lowercased first, so "Cards.VCF" is a vCard. A name with no suffix, or any
    // other suffix, gives nullopt, which lets the caller fall back to the content.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == u"vcf"_s || suffix == u"vcard"_s)
        return ContactFormat::VCard4;
    if (suffix == u"csv"_s)
        return ContactFormat::Csv;
    return std::nullopt;
}

ContactFormat contactFormatOf(const QString& fileName, QByteArrayView bytes)
{
    // The file name decides whenever its suffix is known; only an unknown suffix falls through to
    // the content check below.
    if (const std::optional<ContactFormat> byName = contactFormatOf(fileName))
        return *byName;
    // By the content: a vCard starts with its BEGIN line.
    const QByteArray head = toUtf8File(bytes.first(std::min<qsizetype>(bytes.size(), 4096))).trimmed().toUpper();
    // Only the first 4096 bytes are converted, trimmed and uppercased, so leading blanks and
    // "begin:vcard" still match. Anything else, an empty file included, is taken as CSV.
    return head.startsWith("BEGIN:VCARD") ? ContactFormat::VCard4 : ContactFormat::Csv;
}

Status writeExportFile(const QString& path, const QByteArray& bytes)
{
    // A single buffer is written as a list of one part.
    return writeExportFile(path, QList<QByteArray>{bytes});
}

Status writeExportFile(const QString& path, const QList<QByteArray>& parts)
{
    // Each part is written in order; the first write that fails returns false from the callback,
    // and writeOutputFile turns that into a failed Status.
    return writeOutputFile(path, [&parts](OutputFile& file) {
        for (const QByteArray& bytes : parts)
            if (!file.write(bytes))
                return false;
        return true;
    });
}

Status readImportFile(const QString& path, QByteArray& bytes)
{
    // Far beyond any address book or task list; a larger file is not one.
    constexpr qint64 kLargest = qint64(1) << 30;
    // The size is checked before readAll, so a file over the limit is never loaded. The limit is 1
    // << 30 bytes, which is 1 GiB.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Status::failure(u"\"%1\" cannot be read: %2"_s.arg(path, file.errorString()));
    if (file.size() > kLargest)
        return Status::failure(u"\"%1\" is too large to import (more than 1 GiB)."_s.arg(path));
    bytes = file.readAll();
    // A read can fail partway after the open succeeded, so the device error is checked again after
    // readAll.
    if (file.error() != QFileDevice::NoError)
        return Status::failure(u"\"%1\" cannot be read: %2"_s.arg(path, file.errorString()));
    return Status::success();
}

// ---------------------------------------------------------------- exports

QString exportCancelled()
{
    // The one message every export returns when its progress callback cancels it.
    return u"The export was cancelled."_s;
}

namespace {

// An export's three steps: the book read, the bytes made, the file
// written. `read` gives the error text of the reading (empty when it
// worked) and keeps what it read; `format` makes the bytes from it, in
// parts that the file holds one after the other.
Status exportInSteps(const QString& file, const Progress& progress, const std::function<QString()>& read,
                     const std::function<QList<QByteArray>()>& format)
{
    // Without a progress callback nothing is ever cancelled. With one, it is called as (done, 3)
    // before reading, after reading, after formatting and after writing.
    const auto goOn = [&](qint64 done) { return !progress || progress(done, 3); };
    if (!goOn(0))
        return Status::failure(exportCancelled());
    if (const QString error = read(); !error.isEmpty())
        return Status::failure(error);
    if (!goOn(1))
        return Status::failure(exportCancelled());
    const QList<QByteArray> parts = format();
    if (!goOn(2))
        return Status::failure(exportCancelled());
    // The value of the last goOn(3) is ignored because the file is already written at that point;
    // a cancel there cannot undo it.
    Status written = writeExportFile(file, parts);
    if (written.ok())
        (void)goOn(3);
    return written;
}

// The address book's records as views into its file's bytes (placeholder
// left out): an export formats their texts without copying them first.
struct StoredContacts
{
    // Owns the file's bytes, which the FieldView entries point into, so it must outlive every use
    // of `fields`.
    QByteArray bytes;
    std::vector<FieldView> fields; // ten per contact, in file order
    // For example, 50 contacts of ten fields each give 500 views, and at(3) points at views 30 to
    // 39.
    qsizetype count() const { return qsizetype(fields.size()) / AddressBook::kFieldCount; }
    const FieldView* at(qsizetype i) const { return fields.data() + i * AddressBook::kFieldCount; }
};

QString readStoredContacts(const QString& addressPath, StoredContacts& out)
{
    // A contact takes some 150 bytes of the file.
    out.fields.reserve(size_t(std::min<qint64>(QFileInfo(addressPath).size() / 128, 4'000'000))
                       * AddressBook::kFieldCount);
    const ReadResult read = scanRecords(addressPath, AddressBook::kFieldCount, [&](qsizetype, const FieldView* r) {
        if (!AddressBook::isPlaceholder(r))
            out.fields.insert(out.fields.end(), r, r + AddressBook::kFieldCount);
    }, &out.bytes);
    return read.error;
}

// The bytes of `count` items made by `part` (from, to, whether it is the
// first part), the halves of a long list made on two threads at once.
// Only for work that allocates next to nothing per item: it gains from the
// second core even where both threads share one heap.
QList<QByteArray> inTwoParts(qsizetype count, const std::function<QByteArray(qsizetype, qsizetype, bool)>& part)
{
    // A list of under 4000 items is made in one part on the calling thread. `first` is true only
    // for the part that starts at 0, which lets the CSV formatter write its header once.
    if (count < 4000)
        return {part(0, count, true)};
    // For 10001 items, middle is 5000: the helper makes [5000, 10001) while this thread makes [0,
    // 5000).
    const qsizetype middle = count / 2;
    QByteArray second;
    // The helper captures by reference; join() runs before returning, so `second` and `part`
    // outlive the thread. The parts come back in file order, first half first.
    std::thread helper([&] { second = part(middle, count, false); });
    QByteArray first = part(0, middle, true);
    helper.join();
    return {first, second};
}

} // namespace

Status exportContacts(const QString& addressPath, const QString& file, ContactFormat format, const Progress& progress,
                      const QDateTime& stamp, const std::function<QString(qsizetype)>& storedUid)
{
    // Both live in this frame so the read and format lambdas share them; exportInSteps always
    // calls the read lambda before the format lambda.
    StoredContacts read;
    RecordIdIndex ids;
    return exportInSteps(file, progress, [&] {
        // Identities are loaded only for vCard exports that got no storedUid callback. A CSV file
        // carries no UID, so it never needs them.
        if (format != ContactFormat::Csv && !storedUid) {
            // Each card carries its contact's identity, so another address
            // book updates it rather than adding it again.
            QString error;
            ids = AddressBook(addressPath).identities(&error);
            if (!error.isEmpty())
                return error;
        }
        return readStoredContacts(addressPath, read);
    }, [&] {
        // The UIDs that follow from the names count each name over the
        // whole book, whichever part its card is written in.
        const std::vector<int> repeats =
            format == ContactFormat::Csv ? std::vector<int>() : storedNameRepeats(read.at(0), read.count());
        // Stored UIDs come from the caller's storedUid when given, else from the identities loaded
        // above, else there are none (an empty function).
        const std::function<QString(qsizetype)> keptUid =
            storedUid ? storedUid
                      : ids.isEmpty() ? std::function<QString(qsizetype)>()
                                      : [&](qsizetype i) { return AddressBook::uidOf(ids, read.at(i)); };
        return inTwoParts(read.count(), [&](qsizetype from, qsizetype to, bool first) {
            if (format == ContactFormat::Csv)
                return formatStoredContactsCsv(read.at(from), to - from, first);
            QByteArray out;
            // About 340 bytes are reserved per card.
            out.reserve((to - from) * 340);
            StoredCardUids uids;
            // The part's local index i is offset by `from` for both the repeats and the stored
            // UIDs. For the second half of 10001, from is 5000, so local card 3 is book contact
            // 5003.
            uids.repeats = repeats.data() + from;
            if (keptUid)
                uids.stored = [&keptUid, from](qsizetype i) { return keptUid(from + i); };
            appendStoredVCards(out, read.at(from), to - from,
                               format == ContactFormat::VCard3 ? VCardVersion::V3 : VCardVersion::V4, stamp, uids);
            return out;
        });
    });
}

Status exportTasks(const QString& todoPath, const QString& file, const QDateTime& stamp, const Progress& progress)
{
    // The iCalendar library is checked before anything is read; its problem text is returned as
    // the failure message.
    if (QString problem = lazyLibraryProblem(LazyLibrary::ICalendar); !problem.isEmpty())
        return Status::failure(problem);
    TodoTasks read;
    // The read lambda stores the tasks in `read` for the format lambda and returns only the error
    // text.
    return exportInSteps(file, progress, [&] { read = ToDoBook(todoPath).read(); return read.error; },
                         [&] { return QList<QByteArray>{formatICalTasks(read.tasks, stamp)}; });
}

Status exportMemos(const QString& memoPath, const QString& file, const Progress& progress)
{
    MemosRead read;
    return exportInSteps(file, progress, [&] { read = readAllMemos(memoPath); return read.error; },
                         [&] { return QList<QByteArray>{formatMemosMarkdown(read.memos)}; });
}

Status exportLogBook(const QString& logbookPath, const QString& file, const Progress& progress)
{
    LogListing read;
    return exportInSteps(file, progress, [&] { read = readAllLogEntries(logbookPath); return read.error; },
                         [&] { return QList<QByteArray>{formatLogBookMarkdown(read.entries)}; });
}

// ---------------------------------------------------------------- imports

namespace {

// How each book names, compares, reads and writes its records.
struct ContactKind
{
    using Item = Contact;
    static constexpr int kFields = AddressBook::kFieldCount;
    static QString nounOne() { return u"contact"_s; }
    static QString nounMany() { return u"contacts"_s; }
    static QString bookName() { return u"the address book"_s; }
    static constexpr BinKind kBin = BinKind::Contact;
    // The NUL between the names keeps first "A b" with last "c" apart from first "A" with last "b
    // c", which joining with a space would make equal.
    static QString key(const Contact& c) { return c.firstName + QChar(u'\0') + c.lastName; }
    static QString shownKey(const Contact& c) { return c.displayName().trimmed(); }
    // The one-line summary of a contact shown on each side of a conflict question: the name, then
    // each non-empty detail.
    static QString describe(const Contact& c)
    {
        QStringList parts{c.displayName().trimmed()};
        for (const QString& p : {c.street, c.city, c.state, c.zipCode, combinedPhone(c.areaCode, c.phoneNum),
                                 c.email, c.webSite})
            if (!p.isEmpty())
                parts.append(p);
        return parts.join(u", "_s);
    }
    static bool same(const Contact& a, const Contact& b) { return sameContact(a, b); }
    static bool isPlaceholder(const FieldView* r) { return AddressBook::isPlaceholder(r); }
    static Contact decode(const FieldView* r) { return AddressBook::contactOf(r); }
    static void rename(Contact& c, int n)
    {
        // The number goes at the end of the last name; an empty last name becomes "(2)", "(3)" and
        // so on. With the UID cleared, importInto gives the renamed copy an identity of its own.
        c.lastName = c.lastName.isEmpty() ? u"(%1)"_s.arg(n) : c.lastName + u" (%1)"_s.arg(n);
        c.uid.clear(); // a record of its own
    }
    static Record encode(const Contact& c, const Encipher& encipher) { return AddressBook::record(c, encipher); }
    static Record placeholder() { return AddressBook::placeholder(); }
    // Identities beside the book.
    static constexpr bool kIdentities = true;
    static RecordIds identities(const QString& path) { return RecordIds::ofAddressBook(path); }
    static QString uidOf(const Contact& c) { return c.uid; }
    // Looks up the stored identity of a record by its first two fields, as stored.
    static QString storedUid(const RecordIdIndex& ids, const Record& r) { return ids.uidOf(r.at(0).text, r.at(1).text); }
    static RecordIds::Entry identityEntry(const Record& r, const QByteArray& uid) { return AddressBook::identityEntry(r, uid); }
};

// A task as the import compares it: the record's subject, text and priority, plus the due date and
// done state kept outside the record.
struct TaskItem
{
    QString subject;
    QString text;
    double priority = 0;
    TaskFacts facts;
    QString uid = {};
};

// The due dates and done states of the tasks a task import reads, by
// subject (they live beside the file, not in its records).
const QHash<QString, TaskFacts>* g_storedTaskFacts = nullptr;

QString firstLine(const QString& text)
{
    // Cuts at the first CR, then at 60 characters plus an ellipsis: a 75-character line becomes 61
    // characters.
    const qsizetype end = text.indexOf(u'\r');
    const QString line = end < 0 ? text : text.left(end);
    return line.size() > 60 ? line.left(60) + u"…"_s : line;
}

struct TaskKind
{
    using Item = TaskItem;
    static constexpr int kFields = ToDoBook::kFieldCount;
    static QString nounOne() { return u"task"_s; }
    static QString nounMany() { return u"tasks"_s; }
    static QString bookName() { return u"the to-do list"_s; }
    static constexpr BinKind kBin = BinKind::Task;
    static QString key(const TaskItem& t) { return t.subject; }
    static QString shownKey(const TaskItem& t) { return t.subject; }
    static QString describe(const TaskItem& t)
    {
        return u"(%1) %2: %3"_s.arg(priorityText(t.priority).trimmed(), t.subject, firstLine(t.text));
    }
    static bool same(const TaskItem& a, const TaskItem& b)
    {
        // The due date and done state take part too, so a task whose due date changed counts as a
        // conflict and not as unchanged.
        return a.subject == b.subject && a.text == b.text && a.priority == b.priority
               && a.facts.dueKey() == b.facts.dueKey() && a.facts.done == b.facts.done;
    }
    static bool isPlaceholder(const FieldView* r) { return r[0].text == QByteArrayView(kDummy); }
    static TaskItem decode(const FieldView* r)
    {
        // The priority field may be stored quoted or bare; either form is read back into a Field
        // before storedPriority parses it.
        TaskItem item{decipherText(r[0].text), decipherText(r[1].text),
                      storedPriority(r[2].quoted ? Field::quotedText(r[2].text.toByteArray()) : Field::bare(r[2].text.toByteArray())),
                      {}};
        if (g_storedTaskFacts)
            item.facts = g_storedTaskFacts->value(item.subject);
        return item;
    }
    static void rename(TaskItem& t, int n)
    {
        t.subject += u" (%1)"_s.arg(n);
        t.uid.clear(); // a record of its own
    }
    static constexpr bool kIdentities = true;
    static RecordIds identities(const QString& path) { return RecordIds::ofToDoList(path); }
    static QString uidOf(const TaskItem& t) { return t.uid; }
    static QString storedUid(const RecordIdIndex& ids, const Record& r) { return ToDoBook::uidOf(ids, r.at(0).text, r.at(1).text); }
    static RecordIds::Entry identityEntry(const Record& r, const QByteArray& uid)
    {
        return ToDoBook::identityEntry(r.at(0).text, r.at(1).text, uid);
    }
    static Record encode(const TaskItem& t, const Encipher& encipher)
    {
        // The subject is enciphered before the text, as the to-do list does.
        const QByteArray subject = encipher(t.subject);
        const QByteArray text = encipher(t.text);
        // Only the subject and text are enciphered; the priority is written as a bare field.
        return {Field::quotedText(subject), Field::quotedText(text), Field::bare(priorityField(t.priority))};
    }
    static Record placeholder() { return ToDoBook::placeholder(); }
};

// A memo as the import compares it: subject and text.
struct MemoItem
{
    QString subject;
    QString text;
};

struct MemoKind
{
    using Item = MemoItem;
    static constexpr int kFields = MemoBook::kFieldCount;
    static QString nounOne() { return u"memo"_s; }
    static QString nounMany() { return u"memos"_s; }
    static QString bookName() { return u"the memo pad"_s; }
    static constexpr BinKind kBin = BinKind::Memo;
    static QString key(const MemoItem& m) { return m.subject; }
    static QString shownKey(const MemoItem& m) { return m.subject; }
    static QString describe(const MemoItem& m) { return m.subject + u": "_s + firstLine(m.text); }
    static bool same(const MemoItem& a, const MemoItem& b) { return a.subject == b.subject && a.text == b.text; }
    static bool isPlaceholder(const FieldView* r) { return r[0].text == QByteArrayView(kDummy); }
    static MemoItem decode(const FieldView* r) { return {decipherText(r[0].text), decipherText(r[1].text)}; }
    // False compiles the identity block of importInto out for memos, so MemoKind needs no identity
    // functions.
    static constexpr bool kIdentities = false;
    static void rename(MemoItem& m, int n) { m.subject += u" (%1)"_s.arg(n); }
    static Record encode(const MemoItem& m, const Encipher& encipher)
    {
        const QByteArray subject = encipher(m.subject);
        const QByteArray text = encipher(m.text);
        return {Field::quotedText(subject), Field::quotedText(text)};
    }
    static Record placeholder() { return MemoBook::placeholder(); }
};

// An item to import with the line of the file it came from, used in conflict questions and error
// messages.
template<typename Item>
struct Incoming
{
    Item item;
    int line = 0;
};

// The book's records as read: each record's key and item, by index.
template<typename Kind>
struct Stored
{
    // A key can belong to several stored records, so it maps to every index that has it.
    QHash<QString, QList<qsizetype>> byKey;
    QHash<qsizetype, typename Kind::Item> items;
    bool hasPlaceholder = false;
    int damagedLines = 0;
    // The stored records of the keys the file names (`incoming`, when
    // given), as stored: a replace keeps them in the bin. They share the
    // bytes of the file as read.
    const QList<Incoming<typename Kind::Item>>* incoming = nullptr;
    QHash<qsizetype, Record> records;

    // Called once per record, in file order. A placeholder only sets hasPlaceholder and is neither
    // keyed nor counted.
    void visit(qsizetype index, const FieldView* r)
    {
        if (Kind::isPlaceholder(r)) {
            hasPlaceholder = true;
            return;
        }
        typename Kind::Item item = Kind::decode(r);
        QString key = Kind::key(item);
        // Records are kept only when `incoming` is set and the file names the key; the unlocked
        // first pass leaves `incoming` null and keeps none.
        if (incoming && wanted().contains(key))
            records.insert(index, sharedRecord(r, Kind::kFields));
        byKey[std::move(key)].append(index);
        items.insert(index, std::move(item));
    }

private:
    // The keys the file names, made at the first stored record: an import
    // into an empty book needs none.
    const QSet<QString>& wanted()
    {
        // Built once, on the first stored record visited; `incoming` must be set before then.
        if (!m_wantedMade) {
            m_wanted.reserve(incoming->size());
            for (const auto& in : *incoming)
                m_wanted.insert(Kind::key(in.item));
            m_wantedMade = true;
        }
        return m_wanted;
    }
    QSet<QString> m_wanted;
    bool m_wantedMade = false;
};

// What happens to an incoming item whose key is already taken by a different item.
enum class Action { Replace, AddAsNew, Skip };

// The answers given so far, kept when the plan is made again under the
// lock, so nobody is asked twice.
struct Answers
{
    // Keyed by the item's index in `incoming`, which is the same on both passes, so the pass under
    // the lock finds each answer again.
    QHash<qsizetype, Action> byIncoming;
    // Set by an "all" choice; it then decides every later conflict without asking.
    std::optional<Action> forAll;
};

template<typename Kind>
struct Plan
{
    using Item = typename Kind::Item;
    // Several stored records with one key all map to the same item.
    QHash<qsizetype, qsizetype> replaced; // stored record -> index into `items`
    QList<qsizetype> appended;            // indices into `items`, in order
    QList<Item> items;                    // what will be written
    ImportReport report;
    QString error; // set when cancelled or not answerable
};

// Walks the incoming items in order, sorting each into added, unchanged, skipped, added as new or
// replaced, and fills `answers` as it asks.
template<typename Kind>
Plan<Kind> makePlan(const Stored<Kind>& stored, const QList<Incoming<typename Kind::Item>>& incoming,
                    const ImportOptions& options, Answers& answers)
{
    using Item = typename Kind::Item;
    Plan<Kind> plan;
    // Where each key stands now: in stored records (all replaced together)
    // or as an item this import adds.
    struct Slot
    {
        qsizetype item = -1;             // index into plan.items, when this import wrote the key
        bool appended = false;           // that item goes at the end
        QList<qsizetype> storedRecords;  // the stored records of the key
        int line = 0;                    // the file's line of the item
    };
    QHash<QString, Slot> placed;
    placed.reserve(incoming.size());
    plan.items.reserve(incoming.size());
    plan.appended.reserve(incoming.size());
    // A key counts as taken if it is stored or was placed by this import, so a renamed copy
    // clashes with neither.
    auto taken = [&](const QString& key) { return stored.byKey.contains(key) || placed.contains(key); };

    for (qsizetype i = 0; i < incoming.size(); ++i) {
        // Progress is checked every 4096 items against incoming.size() * 2: planning is the first
        // half of the work, and encoding in importInto is the second.
        if (options.progress && (i % 4096) == 0 && !options.progress(i, incoming.size() * 2)) {
            plan.error = u"The import was cancelled; nothing was changed."_s;
            return plan;
        }
        Item item = incoming.at(i).item;
        const QString key = Kind::key(item);
        auto slot = placed.find(key);
        const auto storedIt = stored.byKey.constFind(key);
        // A key new both to the book and to this import is simply appended.
        if (slot == placed.end() && storedIt == stored.byKey.constEnd()) {
            plan.items.append(std::move(item));
            plan.appended.append(plan.items.size() - 1);
            placed.insert(key, {plan.items.size() - 1, true, {}, incoming.at(i).line});
            ++plan.report.added;
            continue;
        }
        // A conflict: with what this import already put there, or with the
        // stored record.
        const bool inFile = slot != placed.end() && slot->item >= 0;
        // A conflict is compared with the item this import placed for the key when there is one,
        // otherwise with the first stored record of that key.
        const Item& current = inFile ? plan.items.at(slot->item) : stored.items.value(storedIt->first());
        // An identical item is counted as unchanged and writes nothing.
        if (Kind::same(current, item)) {
            ++plan.report.unchanged;
            continue;
        }
        Action action;
        // A fixed policy always wins; the saved answers and the question are used only by the
        // remaining policy, asking.
        if (options.policy == ConflictPolicy::Replace) {
            action = Action::Replace;
        } else if (options.policy == ConflictPolicy::AddAsNew) {
            action = Action::AddAsNew;
        } else if (options.policy == ConflictPolicy::Skip) {
            action = Action::Skip;
        } else if (answers.forAll) {
            action = *answers.forAll;
        } else if (answers.byIncoming.contains(i)) {
            action = answers.byIncoming.value(i);
        } else {
            ImportConflict conflict{Kind::shownKey(item), Kind::describe(current), Kind::describe(item),
                                    incoming.at(i).line, inFile};
            // Without an ask callback the whole import fails, naming the line, before anything is
            // changed.
            if (!options.ask) {
                plan.error = u"Line %1: \"%2\" is already in %3 and would be replaced; say whether to replace, add as new or skip such %4."_s
                                 .arg(incoming.at(i).line)
                                 .arg(Kind::shownKey(item), Kind::bookName(), Kind::nounMany());
                return plan;
            }
            switch (options.ask(conflict)) {
            case ConflictChoice::Replace: action = Action::Replace; break;
            case ConflictChoice::AddAsNew: action = Action::AddAsNew; break;
            case ConflictChoice::Skip: action = Action::Skip; break;
            // The comma sets both the action and forAll, so no later conflict of this import is
            // asked.
            case ConflictChoice::ReplaceAll: action = Action::Replace, answers.forAll = action; break;
            case ConflictChoice::AddAllAsNew: action = Action::AddAsNew, answers.forAll = action; break;
            case ConflictChoice::SkipAll: action = Action::Skip, answers.forAll = action; break;
            case ConflictChoice::Cancel:
            default:
                plan.error = u"The import was cancelled; nothing was changed."_s;
                return plan;
            }
            // The answer is recorded by index so the plan made under the lock reuses it.
            answers.byIncoming.insert(i, action);
        }
        switch (action) {
        case Action::Skip:
            ++plan.report.skipped;
            break;
        case Action::AddAsNew: {
            // Each try renames a fresh copy of the item with the next number, starting at 2: memo
            // "Plan", with "Plan (2)" already stored, becomes "Plan (3)".
            int n = 2;
            Item renamed = item;
            Kind::rename(renamed, n);
            while (taken(Kind::key(renamed))) {
                renamed = item;
                Kind::rename(renamed, ++n);
            }
            plan.items.append(std::move(renamed));
            plan.appended.append(plan.items.size() - 1);
            placed.insert(Kind::key(plan.items.last()), {plan.items.size() - 1, true, {}, incoming.at(i).line});
            ++plan.report.added;
            ++plan.report.addedAsNew;
            break;
        }
        case Action::Replace:
            // A second item in the file with a key the file already placed overwrites that item,
            // so one record is written for the key; the overwritten one is counted as skipped.
            if (inFile) {
                // The file's later record takes the earlier one's place.
                plan.items[slot->item] = std::move(item);
                ++plan.report.skipped;
            } else {
                // Every stored record with this key maps to this one item, and each of them is
                // rewritten with it.
                plan.items.append(std::move(item));
                const qsizetype at = plan.items.size() - 1;
                for (qsizetype record : *storedIt)
                    plan.replaced.insert(record, at);
                Slot s;
                s.item = at;
                s.storedRecords = *storedIt;
                s.line = incoming.at(i).line;
                placed.insert(key, s);
                ++plan.report.replaced;
            }
            break;
        }
    }
    return plan;
}

// Imports `incoming` into the book at dataPath. `base` carries what parsing already skipped and
// lost; `written`, when given, receives the items written.
template<typename Kind>
ImportOutcome importInto(const QString& dataPath, const QString& tempPath,
                         const QList<Incoming<typename Kind::Item>>& incoming, ImportReport base,
                         const Encipher& encipher, const ImportOptions& options,
                         QList<typename Kind::Item>* written = nullptr)
{
    // The questions are asked before the folder is locked, so no other
    // writer waits on a question. Under the lock the file is read again and
    // the plan made anew with the answers given; should the file have
    // changed meanwhile, only what is new is asked.
    Answers answers;
    // Only asking with a callback needs the unlocked pass; the other policies never ask a
    // question.
    if (options.policy == ConflictPolicy::Ask && options.ask) {
        Stored<Kind> stored;
        const ReadResult read = scanRecords(dataPath, Kind::kFields,
                                            [&](qsizetype i, const FieldView* r) { stored.visit(i, r); });
        if (!read.ok())
            return ImportOutcome::failure(read.error);
        // This first plan is thrown away; only the answers it filled in are kept.
        const Plan<Kind> first = makePlan<Kind>(stored, incoming, options, answers);
        if (!first.error.isEmpty())
            return ImportOutcome::failure(first.error);
    }
    FolderLock lock;
    if (Status locked = lockForChange(lock, dataPath, tempPath); !locked.ok())
        return ImportOutcome::failure(locked.message());
    // The image keeps the file as read under the lock, which rewrite uses later, and setting
    // `incoming` copies the records that may be replaced for the bin.
    RecordFileImage image;
    Stored<Kind> stored;
    stored.incoming = &incoming;
    const ReadResult read = image.read(dataPath, Kind::kFields, [&](qsizetype i, const FieldView* r) { stored.visit(i, r); });
    if (!read.ok())
        return ImportOutcome::failure(read.error);
    Plan<Kind> plan = makePlan<Kind>(stored, incoming, options, answers);
    if (!plan.error.isEmpty())
        return ImportOutcome::failure(plan.error);

    // The parse step's skipped count is added, and its losses become the report's losses.
    ImportReport report = plan.report;
    report.skipped += base.skipped;
    report.losses = base.losses;
    if (read.damagedLines > 0) {
        report.losses.append(read.damagedLines == 1
                                 ? u"1 damaged line of %1 could not be read and was left out"_s.arg(QFileInfo(dataPath).fileName())
                                 : u"%1 damaged lines of %2 could not be read and were left out"_s.arg(read.damagedLines)
                                       .arg(QFileInfo(dataPath).fileName()));
    }
    // When nothing is added or replaced, the bin, the identities and the book are left untouched.
    if (plan.appended.isEmpty() && plan.replaced.isEmpty())
        return ImportOutcome::success(report); // nothing to write

    // Every record written is enciphered once, in the file's order.
    QList<Record> records(plan.items.size());
    QList<bool> encoded(plan.items.size(), false);
    qsizetype done = 0;
    // Encoding is memoized, so an item that replaces several stored records is enciphered only
    // once.
    auto encode = [&](qsizetype at) -> const Record& {
        if (!encoded[at]) {
            records[at] = Kind::encode(plan.items.at(at), encipher);
            encoded[at] = true;
        }
        return records[at];
    };
    QList<Record> tail;
    tail.reserve(plan.appended.size());
    const qsizetype total = plan.items.size();
    // The replacements first, in record order, then the additions.
    QList<qsizetype> replacedRecords = plan.replaced.keys();
    // The hash's keys come in no order, so they are sorted to encipher in record order.
    std::sort(replacedRecords.begin(), replacedRecords.end());
    for (qsizetype r : std::as_const(replacedRecords))
        encode(plan.replaced.value(r));
    for (qsizetype at : std::as_const(plan.appended)) {
        tail.append(encode(at));
        // Progress continues from `total` toward total * 2. A cancel here happens before the bin,
        // the identities or the book are touched.
        if (options.progress && (++done % 4096) == 0 && !options.progress(total + done, total * 2))
            return ImportOutcome::failure(u"The import was cancelled; nothing was changed."_s);
    }
    // What the import replaces goes to the bin, as a save's replace does.
    QList<Record> binned;
    // Each replaced stored record goes to the bin as it was stored, in record order.
    for (qsizetype r : std::as_const(replacedRecords))
        binned.append(stored.records.value(r));
    BinKeeping bin(dataPath);
    // Kept before the book changes. Every later exit calls settle with its Status, so the bin
    // entry follows whether the import succeeded.
    if (Status kept = bin.keep(Kind::kBin, true, binned, report.binId); !kept.ok())
        return ImportOutcome::failure(kept.message());
    if constexpr (Kind::kIdentities) {
        // Each record written has an identity: the one the file gave it,
        // else that of the record it replaces, else a new one. They go
        // beside the book first (an entry that names no record yet is
        // ignored).
        const RecordIds file = Kind::identities(dataPath);
        // A temporary identities file left by an earlier write is removed before the identities
        // are loaded.
        removeLeftover(file.tempPath());
        QString idError;
        const RecordIdIndex ids = loadRecordIds(file, &idError);
        if (!idError.isEmpty()) {
            const Status failed = Status::failure(idError);
            bin.settle(failed);
            return ImportOutcome::failure(idError);
        }
        QHash<qsizetype, QString> uids; // item -> identity
        // An item replacing several records takes the identity of the first of them, in record
        // order.
        for (qsizetype r : std::as_const(replacedRecords)) {
            const qsizetype at = plan.replaced.value(r);
            if (!uids.contains(at))
                uids.insert(at, Kind::storedUid(ids, stored.records.value(r)));
        }
        std::vector<RecordIds::Entry> entries;
        // The identity is the one the imported item came with, else the one of the record it
        // replaces, else a new one; it is enciphered like the record.
        const auto name = [&](qsizetype at) {
            QString uid = Kind::uidOf(plan.items.at(at));
            if (uid.isEmpty())
                uid = uids.value(at);
            entries.push_back(Kind::identityEntry(records[at], encipher(uid.isEmpty() ? newRecordUid() : uid)));
        };
        // An item mapped from several stored records is named only once.
        QSet<qsizetype> named;
        for (qsizetype r : std::as_const(replacedRecords))
            if (const qsizetype at = plan.replaced.value(r); !named.contains(at)) {
                named.insert(at);
                name(at);
            }
        for (qsizetype at : std::as_const(plan.appended))
            name(at);
        // The identities are appended before the book is rewritten; a failure here settles the bin
        // as failed and leaves the book as it was.
        if (Status written = file.append(entries); !written.ok()) {
            bin.settle(written);
            return ImportOutcome::failure(written.message());
        }
    }
    // A placeholder is written at the top only when the file had none.
    const QList<Record> head = stored.hasPlaceholder ? QList<Record>{} : QList<Record>{Kind::placeholder()};
    // For each stored record, its replacement if it has one, else the record is kept; the added
    // records follow as the tail.
    const EditResult edit = image.rewrite(dataPath, tempPath, [&](qsizetype i) {
        const auto it = plan.replaced.constFind(i);
        return it == plan.replaced.constEnd() ? RecordEdit::keep() : RecordEdit::replace(records[*it]);
    }, head, tail);
    bin.settle(edit.status);
    if (!edit.status.ok())
        return ImportOutcome::failure(edit.status.message());
    // The written items are handed out only once the rewrite has succeeded.
    if (written)
        *written = std::move(plan.items);
    return ImportOutcome::success(report);
}

// The start of a report: the losses and skips of the parse step.
ImportReport baseReport(const Losses& losses, int skipped)
{
    ImportReport r;
    r.losses = losses.lines();
    r.skipped = skipped;
    return r;
}

// Puts the file's name before a parse error, such as "cards.vcf: ...".
QString inFile(const QString& file, const QString& error)
{
    return u"%1: %2"_s.arg(QFileInfo(file).fileName(), error);
}

} // namespace

ImportOutcome importContacts(const QString& addressPath, const ParsedContacts& parsed, const Encipher& encipher,
                             const ImportOptions& options)
{
    // A failed parse is returned as it is, before the book is read.
    if (!parsed.ok())
        return ImportOutcome::failure(parsed.error);
    QList<Incoming<Contact>> incoming;
    incoming.reserve(parsed.contacts.size());
    for (const IncomingContact& c : parsed.contacts)
        incoming.append({c.contact, c.line});
    return importInto<ContactKind>(addressPath, AddressBook(addressPath).tempPath(), incoming,
                                   baseReport(parsed.losses, parsed.skipped), encipher, options);
}

ImportOutcome importTasks(const QString& todoPath, const ParsedTasks& parsed, const Encipher& encipher,
                          const ImportOptions& options)
{
    if (!parsed.ok())
        return ImportOutcome::failure(parsed.error);
    QList<Incoming<TaskItem>> incoming;
    incoming.reserve(parsed.tasks.size());
    bool anyFacts = false;
    for (const IncomingTask& t : parsed.tasks) {
        // A single priority too large to store fails the whole import before anything is read or
        // locked.
        if (!isStorablePriority(t.priority))
            return ImportOutcome::failure(u"Line %1: the priority is too large to store."_s.arg(t.line));
        incoming.append({{t.subject, t.text, t.priority, t.facts, t.uid}, t.line});
        anyFacts = anyFacts || !t.facts.isEmpty();
    }
    // The stored tasks' facts take part in telling a task that is already
    // there from one that changed; a list without any reads none.
    const ToDoBook book(todoPath);
    // The stored facts are read only when the facts file exists; without it every stored task has
    // none.
    const bool factsKept = QFileInfo::exists(TaskFactsFile(todoPath).path());
    QHash<QString, TaskFacts> stored;
    if (factsKept) {
        const TodoTasks read = book.listing();
        for (const TodoTask& t : read.tasks)
            if (!t.facts.isEmpty())
                stored.insert(t.subject, t.facts);
    }
    // Points at a local map, so it is reset to nullptr right after the call.
    g_storedTaskFacts = &stored;
    QList<TaskItem> written;
    ImportOutcome outcome = importInto<TaskKind>(todoPath, book.tempPath(), incoming,
                                                 baseReport(parsed.losses, parsed.skipped), encipher, options,
                                                 &written);
    g_storedTaskFacts = nullptr;
    // The facts are left alone when the import failed, wrote nothing, or when neither the file nor
    // the list had any facts.
    if (!outcome.ok() || written.isEmpty() || (!anyFacts && !factsKept))
        return outcome;
    // The tasks written take the facts they came with (and those that came
    // without lose any a replaced task had).
    QHash<QString, TaskFacts> bySubject;
    // Keyed by subject, so of two written tasks with one subject the later one's facts are kept.
    for (const TaskItem& t : std::as_const(written))
        bySubject.insert(t.subject, t.facts);
    // A failure here does not fail the import; it is reported among the losses, because the
    // records are already written.
    if (const Status attached = book.attachFacts(bySubject); !attached.ok())
        outcome.report->losses.append(u"the due dates and done states could not be kept: "_s + attached.message());
    return outcome;
}

ImportOutcome importMemos(const QString& memoPath, const ParsedMemos& parsed, const Encipher& encipher,
                          const ImportOptions& options)
{
    if (!parsed.ok())
        return ImportOutcome::failure(parsed.error);
    QList<Incoming<MemoItem>> incoming;
    incoming.reserve(parsed.memos.size());
    for (const IncomingMemo& m : parsed.memos)
        incoming.append({{m.subject, m.text}, m.line});
    return importInto<MemoKind>(memoPath, MemoBook(memoPath).tempPath(), incoming,
                                baseReport(parsed.losses, parsed.skipped), encipher, options);
}

ImportOutcome importContactsFile(const QString& addressPath, const QString& file, const Encipher& encipher,
                                 const ImportOptions& options)
{
    QByteArray bytes;
    if (const Status read = readImportFile(file, bytes); !read.ok())
        return ImportOutcome::failure(read.message());
    // The format comes from the suffix, then from the content; anything that is not a vCard is
    // read as CSV.
    const ParsedContacts parsed =
        contactFormatOf(file, bytes) == ContactFormat::Csv ? parseContactsCsv(bytes) : parseVCards(bytes);
    if (!parsed.ok())
        return ImportOutcome::failure(inFile(file, parsed.error));
    return importContacts(addressPath, parsed, encipher, options);
}

ImportOutcome importContactsCsvFile(const QString& addressPath, const QString& file, const CsvMapping& mapping,
                                    const Encipher& encipher, const ImportOptions& options)
{
    QByteArray bytes;
    if (const Status read = readImportFile(file, bytes); !read.ok())
        return ImportOutcome::failure(read.message());
    // The caller's mapping always reads the file as CSV, whatever its suffix.
    const ParsedContacts parsed = parseContactsCsv(bytes, mapping);
    if (!parsed.ok())
        return ImportOutcome::failure(inFile(file, parsed.error));
    return importContacts(addressPath, parsed, encipher, options);
}

ImportOutcome importTasksFile(const QString& todoPath, const QString& file, const Encipher& encipher,
                              const ImportOptions& options)
{
    QByteArray bytes;
    if (const Status read = readImportFile(file, bytes); !read.ok())
        return ImportOutcome::failure(read.message());
    const ParsedTasks parsed = parseICalTasks(bytes);
    if (!parsed.ok())
        return ImportOutcome::failure(inFile(file, parsed.error));
    return importTasks(todoPath, parsed, encipher, options);
}

ImportOutcome importMemoFiles(const QString& memoPath, const QStringList& files, const Encipher& encipher,
                              const ImportOptions& options)
{
    ParsedMemos all;
    for (const QString& file : files) {
        QByteArray bytes;
        if (const Status read = readImportFile(file, bytes); !read.ok())
            return ImportOutcome::failure(read.message());
        const QString suffix = QFileInfo(file).suffix().toLower();
        // Only .md and .markdown are read as Markdown; every other file is parsed as plain text.
        const bool markdown = suffix == u"md"_s || suffix == u"markdown"_s;
        ParsedMemos parsed = parseMemoFile(bytes, QFileInfo(file).fileName(), markdown);
        if (!parsed.ok())
            return ImportOutcome::failure(inFile(file, parsed.error));
        // All files are merged into one import, so a file that cannot be read or parsed stops the
        // import before any memo is written.
        all.memos += parsed.memos;
        all.losses.merge(parsed.losses);
        all.skipped += parsed.skipped;
    }
    return importMemos(memoPath, all, encipher, options);
}

} // namespace zarn
