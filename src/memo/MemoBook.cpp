#include "memo/MemoBook.h"

#include "store/FieldCipher.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

bool isMemoOf(const Record& r, const QString& subject)
{
    return !isPlaceholder(r, 0) && decipheredEquals(r.at(0).text, subject);
}

} // namespace

MemoBook::MemoBook(QString dataPath, QString tempPath)
    : m_dataPath(std::move(dataPath))
    , m_tempPath(std::move(tempPath))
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

std::optional<MemoEntry> MemoBook::memo(qsizetype record, const QString& subject) const
{
    // One pass over views into the file: only the memo shown is deciphered.
    std::optional<MemoEntry> exact;
    std::optional<MemoEntry> first;
    (void)scanRecords(m_dataPath, kFieldCount, [&](qsizetype i, const FieldView* r) {
        if (exact || (first && i != record))
            return;
        if (r[0].text == QByteArrayView(kDummy) || !decipheredEquals(r[0].text, subject))
            return;
        MemoEntry entry{decipherText(r[0].text), decipherText(r[1].text), i};
        if (i == record)
            exact = std::move(entry);
        else if (!first)
            first = std::move(entry);
    });
    return exact ? exact : first;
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

    ReadResult read = readRecords(m_dataPath, kFieldCount);
    if (!read.ok())
        return {Outcome::Failed, Status::failure(read.error)};
    const bool found = std::any_of(read.records.cbegin(), read.records.cend(),
                                   [&subject](const Record& r) { return isMemoOf(r, subject); });

    // The subject is enciphered before the text.
    const QByteArray storedSubject = encipher(subject);
    const QByteArray storedText = encipher(text);
    const Record memo{Field::quotedText(storedSubject), Field::quotedText(storedText)};

    if (found) {
        // Replace in place; placeholders are dropped, every other record is
        // copied exactly as stored.
        QList<Record> out;
        out.reserve(read.records.size());
        for (Record& r : read.records) {
            if (isPlaceholder(r, 0))
                continue;
            out.append(decipheredEquals(r.at(0).text, subject) ? memo : std::move(r));
        }
        return {Outcome::Replaced, rewriteRecords(m_dataPath, m_tempPath, out)};
    }

    // A damaged file, or one that holds no record at all, is written back
    // whole: every readable record, the placeholder, and the new memo.
    if (read.damagedLines > 0 || (!read.missing && read.records.isEmpty())) {
        if (std::none_of(read.records.cbegin(), read.records.cend(),
                         [](const Record& r) { return isPlaceholder(r, 0); }))
            read.records.prepend(placeholder());
        read.records.append(memo);
        return {Outcome::Added, rewriteRecords(m_dataPath, m_tempPath, read.records)};
    }
    const Record dummy = placeholder();
    return {Outcome::Added, appendRecord(m_dataPath, memo, &dummy)};
}

Status MemoBook::remove(const QString& subject) const
{
    ReadResult read = readRecords(m_dataPath, kFieldCount);
    if (!read.ok())
        return Status::failure(read.error);
    QList<Record> out;
    out.reserve(read.records.size() + 1);
    out.append(placeholder());
    for (Record& r : read.records) {
        if (!isPlaceholder(r, 0) && !decipheredEquals(r.at(0).text, subject))
            out.append(std::move(r));
    }
    return rewriteRecords(m_dataPath, m_tempPath, out);
}

} // namespace zarn
