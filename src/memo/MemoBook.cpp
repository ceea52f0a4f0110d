#include "memo/MemoBook.h"

#include "store/FieldCipher.h"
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
                                    const Encipher& encipher) const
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
    const ReadResult read = image.read(m_dataPath, kFieldCount, [&](qsizetype, const FieldView* r) {
        if (r[0].text == QByteArrayView(kDummy)) {
            kinds.push_back('d');
            return;
        }
        ++listed;
        kinds.push_back(decipheredEquals(r[0].text, subject) ? 'm' : 'o');
    });
    if (!read.ok())
        return {Outcome::Failed, Status::failure(read.error)};
    const qsizetype records = image.size();
    const bool found = std::find(kinds.cbegin(), kinds.cend(), 'm') != kinds.cend();
    const bool hasPlaceholder = std::find(kinds.cbegin(), kinds.cend(), 'd') != kinds.cend();

    // The subject is enciphered before the text.
    const QByteArray storedSubject = encipher(subject);
    const QByteArray storedText = encipher(text);
    const Record memo{Field::quotedText(storedSubject), Field::quotedText(storedText)};
    // The row shows the subject as the file will give it back.
    const QString shown = decipherText(storedSubject);

    SaveResult result{found ? Outcome::Replaced : Outcome::Added};
    if (found) {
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
    if (result.status.ok())
        result.change.listedBefore = listed;
    return result;
}

MemoBook::RemoveResult MemoBook::remove(const QString& subject) const
{
    FolderLock lock;
    if (Status locked = lockForChange(lock, m_dataPath, m_tempPath); !locked.ok())
        return {std::move(locked)};
    QByteArray bytes;
    const ReadResult read = readFileBytes(m_dataPath, bytes);
    if (!read.ok())
        return {Status::failure(read.error)};
    qsizetype listed = 0;
    EditResult edit = editRecords(m_dataPath, m_tempPath, bytes, kFieldCount,
                                  [&](qsizetype, const FieldView* r) {
                                      if (r[0].text == QByteArrayView(kDummy))
                                          return RecordEdit::drop();
                                      ++listed;
                                      return decipheredEquals(r[0].text, subject) ? RecordEdit::drop()
                                                                                  : RecordEdit::keep();
                                  },
                                  {placeholder()});
    return {edit.status, edit.change(listed)};
}

} // namespace zarn
