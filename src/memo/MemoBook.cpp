#include "memo/MemoBook.h"

#include "store/FieldCipher.h"
#include "store/Bin.h"
#include "store/FolderLock.h"

#include <algorithm>
#include <vector>


using namespace Qt::Literals::StringLiterals;

namespace zarn {

MemoBook::MemoBook(QString dataPath)
    : m_dataPath(std::move(dataPath))
    , m_tempPath(folderOf(m_dataPath) + u"/memo.tmp"_s)
{
}

Record MemoBook::placeholder()
{
    return {Field::quotedText(kDummy), Field::quotedText(kDummy)};
}

bool MemoBook::holdsForbiddenSequence(const QString& text)
{
    return text.contains(u"\","_s);
}

MemoListing MemoBook::list() const
{
    // Only the subjects are needed: they are taken from views into the
    // file's bytes.
    MemoListing listing;
    const ReadResult read = scanRecords(m_dataPath, kFieldCount, [&listing](qsizetype i, const FieldView* r) {
        if (r[0].text != QByteArrayView(kDummy))
            listing.memos.append({decipherText(r[0].text), QString(), i});
    });
    listing.error = read.error;
    return listing;
}

Found<MemoEntry> MemoBook::memo(qsizetype record, const QString& subject) const
{
    // Views into the file, up to the memo shown: only it is deciphered.
    std::optional<MemoEntry> exact;
    std::optional<MemoEntry> first;
    const ReadResult read = scanRecordsUntil(m_dataPath, kFieldCount, [&](qsizetype i, const FieldView* r) {
        if (first && i > record)
            return false; // the record is not the memo: the first with its subject stands in
        if (r[0].text == QByteArrayView(kDummy) || !decipheredEquals(r[0].text, subject))
            return true;
        MemoEntry entry{decipherText(r[0].text), decipherText(r[1].text), i};
        if (i == record) {
            exact = std::move(entry);
            return false;
        }
        if (!first)
            first = std::move(entry);
        return true;
    });
    return {exact ? exact : first, read.error};
}

MemoBook::SaveResult MemoBook::save(const QString& subject, const QString& text,
                                    const Encipher& encipher, Overwrite overwrite) const
{
    if (subject.isEmpty())
        return {Outcome::EmptySubject};
    if (holdsForbiddenSequence(text))
        return {Outcome::ForbiddenInText};
    if (holdsForbiddenSequence(subject))
        return {Outcome::ForbiddenInSubject};
    FolderLock lock;
    if (Status locked = lockForChange(lock, m_dataPath, m_tempPath); !locked.ok())
        return {Outcome::Failed, std::move(locked)};

    // One pass over views into the file: which records are memos with this
    // subject? The rewrite then copies every other line without a second
    // look at it.
    RecordFileImage image;
    std::vector<char> kinds; // 'd' placeholder, 'm' a memo with this subject, 'o' any other
    qsizetype listed = 0;
    QList<Record> replaced; // views into the image, for the bin
    const ReadResult read = image.read(m_dataPath, kFieldCount, [&](qsizetype, const FieldView* r) {
        if (r[0].text == QByteArrayView(kDummy)) {
            kinds.push_back('d');
            return;
        }
        ++listed;
        const bool same = decipheredEquals(r[0].text, subject);
        kinds.push_back(same ? 'm' : 'o');
        if (same)
            replaced.append(sharedRecord(r, kFieldCount));
    });
    if (!read.ok())
        return {Outcome::Failed, Status::failure(read.error)};
    const qsizetype records = image.size();
    const bool found = !replaced.isEmpty();
    if (found && overwrite == Overwrite::Refused)
        return {Outcome::Exists};
    const bool hasPlaceholder = std::find(kinds.cbegin(), kinds.cend(), 'd') != kinds.cend();

    // The subject is enciphered before the text.
    const QByteArray storedSubject = encipher(subject);
    const QByteArray storedText = encipher(text);
    const Record memo{Field::quotedText(storedSubject), Field::quotedText(storedText)};
    // The row shows the subject as the file will give it back.
    const QString shown = decipherText(storedSubject);

    SaveResult result{found ? Outcome::Replaced : Outcome::Added};
    BinKeeping bin(m_dataPath);
    if (found) {
        if (Status kept = bin.keep(BinKind::Memo, true, replaced, result.binId); !kept.ok())
            return {Outcome::Failed, std::move(kept)};
        // Replace in place; placeholders are dropped, every other record is
        // copied exactly as stored.
        EditResult edit = image.rewrite(m_dataPath, m_tempPath, [&](qsizetype i) {
            switch (kinds[size_t(i)]) {
            case 'd':
                return RecordEdit::drop();
            case 'm':
                return RecordEdit::replace(memo);
            default:
                return RecordEdit::keep();
            }
        });
        result.status = edit.status;
        if (edit.status.ok()) {
            for (qsizetype i = 0; i < records; ++i)
                if (kinds[size_t(i)] == 'm')
                    result.change.written.append({shown, edit.newIndex.at(i)});
        }
        result.change.newIndex = std::move(edit.newIndex);
    } else if (read.damagedLines > 0 || (!read.missing && records == 0)) {
        // A damaged file, or one that holds no record at all, is written
        // back whole: every readable record, the placeholder, and the new
        // memo.
        const QList<Record> head = hasPlaceholder ? QList<Record>{} : QList<Record>{placeholder()};
        EditResult edit = image.rewrite(m_dataPath, m_tempPath, [](qsizetype) { return RecordEdit::keep(); },
                                        head, {memo});
        result.status = edit.status;
        result.change.newIndex = std::move(edit.newIndex);
        result.change.written.append({shown, records + head.size()});
    } else {
        const Record dummy = placeholder();
        result.status = appendRecord(m_dataPath, memo, &dummy);
        result.change.newIndex = RecordChange::unchanged(records);
        result.change.written.append({shown, records == 0 ? 1 : records});
    }
    bin.settle(result.status);
    if (result.status.ok())
        result.change.listedBefore = listed;
    return result;
}

MemoBook::SaveResult MemoBook::restore(const BinItem& item, const Encipher& encipher, Overwrite overwrite) const
{
    return save(decipherText(item.fields.value(0).text), decipherText(item.fields.value(1).text), encipher, overwrite);
}

QString MemoBook::binLabel(const BinItem& item)
{
    return decipherText(item.fields.value(0).text);
}

MemoBook::RemoveResult MemoBook::remove(const QString& subject) const
{
    FolderLock lock;
    if (Status locked = lockForChange(lock, m_dataPath, m_tempPath); !locked.ok())
        return {std::move(locked)};
    // One pass finds the memos that go (kept for the bin as views into the
    // image); the rewrite then drops them and every placeholder.
    RecordFileImage image;
    std::vector<bool> keep;
    QList<Record> removed;
    qsizetype listed = 0;
    const ReadResult read = image.read(m_dataPath, kFieldCount, [&](qsizetype, const FieldView* r) {
        if (r[0].text == QByteArrayView(kDummy)) {
            keep.push_back(false);
            return;
        }
        ++listed;
        const bool same = decipheredEquals(r[0].text, subject);
        keep.push_back(!same);
        if (same)
            removed.append(sharedRecord(r, kFieldCount));
    });
    if (!read.ok())
        return {Status::failure(read.error)};
    RemoveResult result;
    BinKeeping bin(m_dataPath);
    if (Status kept = bin.keep(BinKind::Memo, false, removed, result.binId); !kept.ok())
        return {std::move(kept)};
    EditResult edit = image.rewrite(m_dataPath, m_tempPath,
                                    [&](qsizetype i) { return keep[size_t(i)] ? RecordEdit::keep() : RecordEdit::drop(); },
                                    {placeholder()});
    bin.settle(edit.status);
    result.status = edit.status;
    result.change = edit.change(listed);
    return result;
}

} // namespace zarn
