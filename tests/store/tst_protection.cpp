// A user's data protected with their password: sealed files that hold no
// readable text, keys that open only with the password, damage and swaps
// reported rather than read, switching on and off without losing a record,
// the password change in two phases, and backups that stay sealed.

#include "../interop/InteropKit.h"

#include "address/AddressBook.h"
#include "interop/Backup.h"
#include "interop/BookTransfer.h"
#include "logbook/LogBookFile.h"
#include "memo/MemoBook.h"
#include "store/Bin.h"
#include "store/Protection.h"
#include "store/Sealing.h"
#include "store/Settings.h"
#include "todo/ToDoBook.h"
#include "users/UserProfile.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cctype>

#include <unistd.h>

using namespace zarn;
using namespace zarn::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

const QString kPassword = u"correct horse"_s;

// Words that stand in no template and no program text: found in a file,
// they can only have come from what the user typed.
const QStringList kWords = {
    u"Zanzibarmemo"_s, u"Quixoticnote"_s, u"Fernandofirst"_s, u"Ottolenghilast"_s, u"Wisteriastreet"_s,
    u"Kalamazoocity"_s, u"Yukonstate"_s, u"98765"_s, u"321"_s, u"5550199"_s, u"jules@verne.example"_s,
    u"www.nautilus.example"_s, u"Marmalade task"_s, u"Gooseberry task text"_s, u"Hyacinth log entry"_s,
    u"Pelican title"_s, u"Kumquat deleted memo"_s, u"Tamarind deleted text"_s,
};

Contact contact()
{
    return {kWords[2], kWords[3], kWords[4], kWords[5], kWords[6], kWords[7], kWords[8], kWords[9], kWords[10], kWords[11]};
}

struct Folder
{
    QString path;
    QString file(const QString& name) const { return path + u'/' + name; }
    QString memo() const { return file(u"memo.dat"_s); }
    QString address() const { return file(u"address.dat"_s); }
    QString todo() const { return file(u"todo.dat"_s); }
    QString logbook() const { return file(u"logbook.dat"_s); }
    QString title() const { return file(u"title.dat"_s); }
};

// Every book of `f` gets the words: a memo, a contact, a task, a log entry,
// the title, and a memo that goes to the bin.
void fillBooks(const Folder& f)
{
    const Encipher enc = fixedKeyEncipher();
    QVERIFY(MemoBook(f.memo()).save(kWords[0], kWords[1], enc).status.ok());
    QVERIFY(MemoBook(f.memo()).save(kWords[16], kWords[17], enc).status.ok());
    QVERIFY(MemoBook(f.memo()).remove(kWords[16]).status.ok());
    QVERIFY(AddressBook(f.address()).save(contact(), SortKey::FirstName, enc).status.ok());
    QVERIFY(ToDoBook(f.todo()).save(kWords[12], kWords[13], 2, enc).status.ok());
    QVERIFY(LogBookFile(f.logbook()).append(u"05-06-2024 12:00:00"_s, kWords[14], enc).ok());
    QVERIFY(UserProfile(f.path, QString()).saveTitle(enc(kWords[15])).ok());
}

// What the books read back, as one text: equal texts, equal data.
QString readBooks(const Folder& f, QString* error = nullptr)
{
    QStringList out;
    QStringList errors;
    const MemosRead memos = readAllMemos(f.memo());
    errors << memos.error;
    for (const MemoEntry& m : memos.memos)
        out << u"memo "_s + m.subject + u'|' + m.text;
    const ContactsRead contacts = readAllContacts(f.address());
    errors << contacts.error;
    for (const Contact& c : contacts.contacts)
        out << u"contact "_s + QStringList{c.firstName, c.lastName, c.street, c.city, c.state, c.zipCode, c.areaCode,
                                          c.phoneNum, c.email, c.webSite}.join(u'|');
    const TodoTasks tasks = ToDoBook(f.todo()).read();
    errors << tasks.error;
    for (const TodoTask& t : tasks.tasks)
        out << u"task "_s + t.subject + u'|' + t.text + u'|' + QString::number(t.priority);
    const LogListing log = readAllLogEntries(f.logbook());
    errors << log.error;
    for (const LogEntry& e : log.entries)
        out << u"log "_s + e.title + u'|' + e.text;
    const BinListing bin = Bin(f.path).list();
    errors << bin.error;
    for (const BinItem& item : bin.items)
        out << u"bin "_s + decipherText(item.fields.value(0).text) + u'|' + decipherText(item.fields.value(1).text);
    out << u"title "_s + decipherText(UserProfile(f.path, QString()).storedTitle());
    errors.removeAll(QString());
    if (error)
        *error = errors.join(u"; "_s);
    return out.join(u'\n');
}

QMap<QString, QByteArray> folderBytes(const QString& path)
{
    QMap<QString, QByteArray> out;
    for (const QString& name : QDir(path).entryList(QDir::Files | QDir::Hidden))
        out.insert(name, readFile(path + u'/' + name));
    return out;
}

// The key file is random bytes written as hexadecimal: a short run of
// digits turns up in it now and then, so only words that hexadecimal
// cannot spell are looked for there.
bool spelledByChance(const QString& fileName, const QString& word)
{
    return fileName == protectionKeyFileName()
           && std::all_of(word.begin(), word.end(), [](QChar c) { return isxdigit(c.unicode()) != 0; });
}

// The words found in the folder's files, plain or as the field cipher
// stores them.
QStringList wordsFound(const QString& path)
{
    const Encipher enc = fixedKeyEncipher();
    QStringList found;
    const QMap<QString, QByteArray> files = folderBytes(path);
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        for (const QString& word : kWords) {
            if (spelledByChance(it.key(), word))
                continue;
            if (it.value().contains(word.toUtf8()) || it.value().contains(enc(word)))
                found << it.key() + u": "_s + word;
        }
    return found;
}

// The frames of a sealed file: where each begins and its size.
QList<std::pair<qsizetype, qsizetype>> frames(const QByteArray& bytes)
{
    QList<std::pair<qsizetype, qsizetype>> out;
    qsizetype pos = sealing::kHeaderSize;
    while (pos + sealing::kFrameOverhead <= bytes.size()) {
        const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + pos);
        const qsizetype length = qsizetype(p[0] | p[1] << 8 | p[2] << 16 | quint32(p[3]) << 24);
        out.append({pos, sealing::kFrameOverhead + length});
        pos += sealing::kFrameOverhead + length;
    }
    return out;
}

struct Run
{
    int exitCode = -1;
    QString err;
};

// The program's command line, without a terminal: what it asks comes from
// standard input.
Run runZarn(const QStringList& args, const QByteArray& input)
{
    QProcess p;
    p.setChildProcessModifier([] { ::setsid(); });
    p.start(QStringLiteral(ZARN_EXECUTABLE), args);
    p.write(input);
    p.closeWriteChannel();
    Run r;
    if (!p.waitForFinished(60000))
        return r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

class TestProtection : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestInstallation> m_install;
    Folder m_alice;

private slots:
    void init()
    {
        m_install = std::make_unique<TestInstallation>();
        QVERIFY(m_install->addUser(u"alice"_s, kPassword));
        m_alice = {m_install->userFolder(u"alice"_s)};
    }

    void cleanup()
    {
        lockFolder(m_alice.path);
        m_install.reset();
    }

    void protectedFolderHoldsNoTextOfAnyField()
    {
        fillBooks(m_alice);
        const QString plainRead = readBooks(m_alice);
        QVERIFY(!wordsFound(m_alice.path).isEmpty()); // the check sees them while plain
        QVERIFY(!isProtected(m_alice.path));

        QVERIFY(protectFolder(m_alice.path, kPassword).ok());
        QVERIFY(isProtected(m_alice.path));
        QVERIFY(isUnlocked(m_alice.path));
        QCOMPARE(wordsFound(m_alice.path), QStringList());
        QCOMPARE(readBooks(m_alice), plainRead);

        // Written while protected: every kind of write seals (rewrites,
        // appends, the bin, the title).
        removeRecordFile(m_alice.memo());
        removeRecordFile(m_alice.logbook());
        removeRecordFile(m_alice.file(u"bin.dat"_s));
        fillBooks(m_alice);
        QVERIFY(LogBookFile(m_alice.logbook()).append(u"05-06-2024 12:00:01"_s, kWords[14], fixedKeyEncipher()).ok());
        QCOMPARE(wordsFound(m_alice.path), QStringList());

        const QMap<QString, QByteArray> files = folderBytes(m_alice.path);
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            const bool plainByDesign = it.key() == u"key.dat"_s;
            QVERIFY2(plainByDesign != sealing::looksSealed(it.value()), qPrintable(it.key()));
        }

        // Locked, nothing reads, nothing is written, and nothing of it shows
        // through the books.
        const QString unlockedRead = readBooks(m_alice);
        lockFolder(m_alice.path);
        QString error;
        const QString lockedRead = readBooks(m_alice, &error);
        QVERIFY(error.contains(u"protected"_s));
        for (const QString& word : kWords)
            QVERIFY2(!lockedRead.contains(word), qPrintable(word));
        const QByteArray memoBefore = readFile(m_alice.memo());
        QVERIFY(!MemoBook(m_alice.memo()).save(u"Other"_s, u"text"_s, fixedKeyEncipher()).status.ok());
        QVERIFY(!LogBookFile(m_alice.logbook()).append(u"05-06-2024 12:00:02"_s, u"x"_s, fixedKeyEncipher()).ok());
        QVERIFY(!appendRecord(m_alice.file(u"bin.dat"_s), {Field::quotedText("x")}).ok());
        QCOMPARE(readFile(m_alice.memo()), memoBefore);

        QVERIFY(unlockFolder(m_alice.path, kPassword).ok());
        QCOMPARE(readBooks(m_alice), unlockedRead);
    }

    // A choice kept in the settings (the columns chosen for a CSV file) is
    // sealed with them: it reads back while the folder is open, saving the
    // flags keeps it, and while the folder is locked it is neither read
    // nor written over.
    void keptChoicesAreSealedWithTheSettings()
    {
        QVERIFY(protectFolder(m_alice.path, kPassword).ok());
        const UserProfile profile(m_alice.path, m_install->usersPath());
        const QByteArray columns = "0=first,1=last,2=" + kWords[4].toUtf8();
        QVERIFY(profile.keepChoice({"csv-columns", "header", columns}).ok());
        const QByteArray raw = readFile(m_alice.file(u"config.dat"_s));
        QVERIFY(sealing::looksSealed(raw));
        QVERIFY(!raw.contains("csv-columns") && !raw.contains(kWords[4].toUtf8()));
        QCOMPARE(profile.keptChoice("csv-columns", "header").value(), columns);
        QVERIFY(profile.saveSettings({true, false, true, 15}).ok());
        QCOMPARE(profile.keptChoice("csv-columns", "header").value(), columns);
        QCOMPARE(profile.settings({}).idleMinutes, 15);

        lockFolder(m_alice.path);
        const QByteArray sealed = readFile(m_alice.file(u"config.dat"_s));
        QVERIFY(!profile.keptChoice("csv-columns", "header"));
        QVERIFY(!profile.keepChoice({"csv-columns", "other", "0=skip"}).ok());
        QCOMPARE(readFile(m_alice.file(u"config.dat"_s)), sealed);
        QVERIFY(unlockFolder(m_alice.path, kPassword).ok());
        QCOMPARE(profile.keptChoice("csv-columns", "header").value(), columns);
        QVERIFY(!profile.keptChoice("csv-columns", "other"));
    }

    void wrongPasswordOpensNothing_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("empty") << QString();
        QTest::newRow("other letter case") << u"Correct horse"_s;
        QTest::newRow("trailing blank") << kPassword + u' ';
        QTest::newRow("prefix") << u"correct"_s;
        QTest::newRow("another") << u"battery staple"_s;
    }

    void wrongPasswordOpensNothing()
    {
        QFETCH(QString, typed);
        fillBooks(m_alice);
        const QString plainRead = readBooks(m_alice);
        QVERIFY(protectFolder(m_alice.path, kPassword).ok());
        lockFolder(m_alice.path);
        const QMap<QString, QByteArray> before = folderBytes(m_alice.path);

        QVERIFY(!unlockFolder(m_alice.path, typed).ok());
        QVERIFY(!isUnlocked(m_alice.path));
        QVERIFY(!unprotectFolder(m_alice.path, typed).ok());
        QVERIFY(!protectFolder(m_alice.path, typed).ok());
        QVERIFY(!addPasswordWrap(m_alice.path, typed, u"mine now"_s).ok());
        QVERIFY(!dropOtherWraps(m_alice.path, typed).ok());
        QVERIFY(!isUnlocked(m_alice.path));
        QCOMPARE(folderBytes(m_alice.path), before);

        QVERIFY(unlockFolder(m_alice.path, kPassword).ok());
        QCOMPARE(readBooks(m_alice), plainRead);
    }

    // A memo pad of three frames (one rewrite, two appends), damaged in one
    // way each: the damage is reported, nothing garbled is read, and no
    // write goes over it. A last part cut short after its append was done
    // is damage too (the manifest knows it); one that a crash cut during
    // the append reads (appendAddsOneFrameAndLeavesTheRest).
    void damageIsReportedNotRead_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("byte flipped in the first part") << u"flip-first"_s;
        QTest::newRow("byte flipped in a tag") << u"flip-tag"_s;
        QTest::newRow("byte flipped in the header") << u"flip-header"_s;
        QTest::newRow("length changed") << u"flip-length"_s;
        QTest::newRow("two parts swapped") << u"swap-frames"_s;
        QTest::newRow("part from an older version") << u"older-frame"_s;
        QTest::newRow("last part dropped, first repeated") << u"repeat-frame"_s;
        QTest::newRow("log book put in its place") << u"other-file"_s;
        QTest::newRow("another user's memo pad") << u"other-user"_s;
        QTest::newRow("last part cut short") << u"cut"_s;
    }

    void damageIsReportedNotRead()
    {
        QFETCH(QString, damage);
        const Encipher enc = fixedKeyEncipher();
        QVERIFY(protectFolder(m_alice.path, kPassword).ok());
        QVERIFY(MemoBook(m_alice.memo()).save(u"First"_s, u"one"_s, enc).status.ok());
        const QByteArray older = readFile(m_alice.memo());
        QVERIFY(MemoBook(m_alice.memo()).save(u"First"_s, u"one again"_s, enc).status.ok()); // a rewrite
        QVERIFY(MemoBook(m_alice.memo()).save(u"Second"_s, u"two"_s, enc).status.ok());      // an append
        QVERIFY(MemoBook(m_alice.memo()).save(u"Third"_s, u"three"_s, enc).status.ok());     // an append
        QVERIFY(LogBookFile(m_alice.logbook()).append(u"05-06-2024 12:00:00"_s, u"entry"_s, enc).ok());
        QByteArray bytes = readFile(m_alice.memo());
        const auto parts = frames(bytes);
        QCOMPARE(parts.size(), 3);
        QCOMPARE(parts.last().first + parts.last().second, bytes.size());

        if (damage == u"flip-first"_s) {
            bytes[parts[0].first + sealing::kFrameHead + 3] ^= 0x01;
        } else if (damage == u"flip-tag"_s) {
            bytes[parts[1].first + parts[1].second - 6] ^= 0x40;
        } else if (damage == u"flip-header"_s) {
            bytes[20] ^= 0x01; // the file id
        } else if (damage == u"flip-length"_s) {
            bytes[parts[1].first] ^= 0x02;
        } else if (damage == u"swap-frames"_s) {
            const QByteArray second = bytes.mid(parts[1].first, parts[1].second);
            const QByteArray third = bytes.mid(parts[2].first, parts[2].second);
            bytes = bytes.left(parts[1].first) + third + second;
        } else if (damage == u"older-frame"_s) {
            const auto old = frames(older);
            bytes = bytes.left(sealing::kHeaderSize) + older.mid(old[0].first, old[0].second)
                    + bytes.mid(parts[1].first);
        } else if (damage == u"repeat-frame"_s) {
            bytes = bytes.left(parts[2].first) + bytes.mid(parts[0].first, parts[0].second);
        } else if (damage == u"other-file"_s) {
            bytes = readFile(m_alice.logbook());
        } else if (damage == u"other-user"_s) {
            QVERIFY(m_install->addUser(u"bob"_s, kPassword));
            const Folder bob{m_install->userFolder(u"bob"_s)};
            QVERIFY(protectFolder(bob.path, kPassword).ok());
            QVERIFY(MemoBook(bob.memo()).save(u"First"_s, u"one"_s, enc).status.ok());
            bytes = readFile(bob.memo());
            lockFolder(bob.path);
        } else if (damage == u"cut"_s) {
            bytes.chop(7);
        }
        writeFile(m_alice.memo(), bytes);

        const ReadResult read = readRecords(m_alice.memo(), MemoBook::kFieldCount);
        // Whatever is read is exactly what was written, nothing garbled.
        const QStringList written = {u"dummy"_s, u"First"_s, u"Second"_s, u"Third"_s};
        for (const Record& r : read.records) {
            const QString subject = r.at(0).text == "dummy" ? u"dummy"_s : decipherText(r.at(0).text);
            QVERIFY2(written.contains(subject), qPrintable(subject));
        }
        QVERIFY2(!read.ok(), "the damage went unnoticed");
        QVERIFY2(read.error.contains(u"memo.dat"_s), qPrintable(read.error));
        QVERIFY(!MemoBook(m_alice.memo()).list().error.isEmpty());
        // Kept for a repair from a backup: no save goes over it.
        QVERIFY(!MemoBook(m_alice.memo()).save(u"Fourth"_s, u"four"_s, enc).status.ok());
        QCOMPARE(readFile(m_alice.memo()), bytes);
    }

    void appendAddsOneFrameAndLeavesTheRest()
    {
        const Encipher enc = fixedKeyEncipher();
        QVERIFY(protectFolder(m_alice.path, kPassword).ok());
        const LogBookFile log(m_alice.logbook());
        QVERIFY(log.append(u"05-06-2024 12:00:00"_s, u"first"_s, enc).ok());
        const QByteArray before = readFile(m_alice.logbook());
        const Record entry{Field::quotedText("05-06-2024 12:00:01"), Field::quotedText(enc(u"second"_s))};
        QVERIFY(log.append(u"05-06-2024 12:00:01"_s, u"second"_s, enc).ok());
        const QByteArray after = readFile(m_alice.logbook());
        QVERIFY(after.startsWith(before));
        QCOMPARE(after.size() - before.size(), sealing::kFrameOverhead + formatRecord(entry).size());
        QCOMPARE(frames(after).size(), frames(before).size() + 1);
        const LogListing listed = log.list();
        QCOMPARE(listed.entries.size(), 2);
        QCOMPARE(log.entry(listed.entries.last().record, listed.entries.last().title).value->text, u"second"_s);

        // A crash that cut an append short: the next append (as the bin
        // makes them) drops the cut part and goes on from the last whole
        // frame.
        writeFile(m_alice.logbook(), after + QByteArray("\x20\x00\x00\x00\x03", 5));
        QCOMPARE(readRecords(m_alice.logbook(), LogBookFile::kFieldCount).damagedLines, 1);
        const Record third{Field::quotedText("05-06-2024 12:00:02"), Field::quotedText(enc(u"third"_s))};
        QVERIFY(appendRecord(m_alice.logbook(), third).ok());
        const QByteArray mended = readFile(m_alice.logbook());
        QVERIFY(mended.startsWith(after));
        QCOMPARE(mended.size() - after.size(), sealing::kFrameOverhead + formatRecord(third).size());
        const ReadResult again = readRecords(m_alice.logbook(), LogBookFile::kFieldCount);
        QVERIFY(again.ok());
        QCOMPARE(again.damagedLines, 0);
        QCOMPARE(again.records.size(), 4); // the placeholder and three entries
    }

    void switchingOnAndOffKeepsEveryByte()
    {
        fillBooks(m_alice);
        const QMap<QString, QByteArray> plain = folderBytes(m_alice.path);
        const QString plainRead = readBooks(m_alice);

        QVERIFY(protectFolder(m_alice.path, kPassword).ok());
        // Switched on again: nothing changes, nothing is sealed twice.
        const QMap<QString, QByteArray> sealed = folderBytes(m_alice.path);
        QVERIFY(protectFolder(m_alice.path, kPassword).ok());
        QCOMPARE(folderBytes(m_alice.path), sealed);

        QVERIFY(unprotectFolder(m_alice.path, kPassword).ok());
        QVERIFY(!isProtected(m_alice.path));
        QVERIFY(!isUnlocked(m_alice.path));
        QCOMPARE(folderBytes(m_alice.path), plain);
        QCOMPARE(readBooks(m_alice), plainRead);
        // Off once more: nothing to do.
        QVERIFY(unprotectFolder(m_alice.path, kPassword).ok());
        QCOMPARE(folderBytes(m_alice.path), plain);
    }

    // A switch cut short leaves plain and sealed files side by side: the
    // next unlock seals the plain files the switch recorded, by their
    // bytes, and no other.
    void unlockFinishesASwitchCutShort()
    {
        fillBooks(m_alice);
        const QString plainRead = readBooks(m_alice);
        const QByteArray plainMemo = readFile(m_alice.memo());
        const QByteArray plainTodo = readFile(m_alice.todo());
        QVERIFY(protectFolder(m_alice.path, kPassword).ok());
        // As the switch left it when it had not reached the memo pad yet;
        // the task list changed behind its back since.
        writeFile(m_alice.memo(), plainMemo);
        writeFile(m_alice.todo(), plainTodo + "\"planted\",\"task\",1\r\n");
        sealing::Manifest manifest = *sealing::heldManifest(m_alice.path);
        manifest.converting[u"memo.dat"_s] = sealing::plainDigest(plainMemo);
        manifest.converting[u"todo.dat"_s] = sealing::plainDigest(plainTodo);
        sealing::holdManifest(m_alice.path, manifest);
        QVERIFY(sealing::saveManifest(m_alice.path).ok());
        lockFolder(m_alice.path);

        QVERIFY(unlockFolder(m_alice.path, kPassword).ok());
        QVERIFY(sealing::looksSealed(readFile(m_alice.memo())));
        QVERIFY(!sealing::looksSealed(readFile(m_alice.todo())));
        QVERIFY(sealing::heldManifest(m_alice.path)->converting.empty());
        QVERIFY(readAllMemos(m_alice.memo()).error.isEmpty());
        QVERIFY(ToDoBook(m_alice.todo()).read().error.contains(u"todo.dat"_s));
        QStringList words = wordsFound(m_alice.path);
        QCOMPARE(words, QStringList({u"todo.dat: Marmalade task"_s, u"todo.dat: Gooseberry task text"_s}));
    }

    void unprotectedAccountsKeepTheirBytes()
    {
        // The legacy installation's files, written by another program; a
        // protected user in the same process changes nothing for them.
        QVERIFY(protectFolder(m_alice.path, kPassword).ok());
        QTemporaryDir dir;
        const QString legacy = dir.path() + u"/alice"_s;
        QDir().mkpath(legacy);
        const QDir from(QStringLiteral(ZARN_FIXTURES "/legacy-install/USERS/alice"));
        for (const QString& name : from.entryList(QDir::Files))
            QVERIFY(QFile::copy(from.filePath(name), legacy + u'/' + name));
        const QMap<QString, QByteArray> before = folderBytes(legacy);
        QVERIFY(!isProtected(legacy));
        QVERIFY(unlockFolder(legacy, u"anything"_s).ok()); // nothing to open
        QVERIFY(!isUnlocked(legacy));

        const Folder f{legacy};
        const MemosRead memos = readAllMemos(f.memo());
        QVERIFY(memos.error.isEmpty());
        QVERIFY(!memos.memos.isEmpty());
        QCOMPARE(folderBytes(legacy), before);

        // A save appends the record as it always did, byte for byte.
        const Encipher enc = fixedKeyEncipher();
        QVERIFY(LogBookFile(f.logbook()).append(u"05-06-2024 12:00:00"_s, u"plain"_s, enc).ok());
        const QByteArray expected = before.value(u"logbook.dat"_s)
            + formatRecord({Field::quotedText("05-06-2024 12:00:00"), Field::quotedText(enc(u"plain"_s))});
        QCOMPARE(readFile(f.logbook()), expected);
        QVERIFY(!sealing::looksSealed(readFile(f.memo())));
    }

    void passwordChangeInTwoPhases()
    {
        fillBooks(m_alice);
        const QString plainRead = readBooks(m_alice);
        QVERIFY(protectFolder(m_alice.path, kPassword).ok());
        const auto recordFiles = [this] {
            QMap<QString, QByteArray> files = folderBytes(m_alice.path);
            files.remove(u"key.dat"_s);
            return files;
        };
        const QMap<QString, QByteArray> sealed = recordFiles();
        // What a backup made before the change holds.
        const QByteArray oldKeyFile = readFile(m_alice.file(u"key.dat"_s));
        const auto opens = [this, &plainRead](const QString& password) {
            lockFolder(m_alice.path);
            const bool opened = unlockFolder(m_alice.path, password).ok();
            const bool reads = opened && readBooks(m_alice) == plainRead;
            lockFolder(m_alice.path);
            return reads;
        };
        const QString next = u"new password"_s;

        // Phase one: both passwords open the key. (An unlock now, after a
        // crash, would finish the change with the password it was given.)
        QVERIFY(!addPasswordWrap(m_alice.path, u"wrong"_s, next).ok());
        QVERIFY(addPasswordWrap(m_alice.path, kPassword, next).ok());
        QVERIFY(checkKeyFile(readFile(m_alice.file(u"key.dat"_s)), kPassword).ok());
        QVERIFY(checkKeyFile(readFile(m_alice.file(u"key.dat"_s)), next).ok());
        // Tried again after a crash: still the same two.
        const QByteArray twoWraps = readFile(m_alice.file(u"key.dat"_s));
        QVERIFY(addPasswordWrap(m_alice.path, kPassword, next).ok());
        QCOMPARE(readFile(m_alice.file(u"key.dat"_s)), twoWraps);

        // Phase two: only the kept one, and the data moves to a new key.
        QVERIFY(!dropOtherWraps(m_alice.path, u"wrong"_s).ok());
        QVERIFY(dropOtherWraps(m_alice.path, next).ok());
        QVERIFY(!readFile(m_alice.file(u"key.dat"_s)).contains("next "));
        QVERIFY(opens(next));
        QVERIFY(!opens(kPassword));
        const QMap<QString, QByteArray> resealed = recordFiles();
        for (auto it = sealed.cbegin(); it != sealed.cend(); ++it)
            if (it.key() != u"manifest.dat"_s)
                QVERIFY2(resealed.value(it.key()).mid(8, sealing::kKeyIdBytes) != it.value().mid(8, sealing::kKeyIdBytes),
                         qPrintable(it.key()));

        // A change back, kept at the old one in phase two: the new goes.
        QVERIFY(addPasswordWrap(m_alice.path, next, u"third"_s).ok());
        QVERIFY(dropOtherWraps(m_alice.path, next).ok());
        QVERIFY(opens(next));
        QVERIFY(!opens(u"third"_s));

        // The old password with a copy of the old key file (from a backup
        // made before the change) opens nothing written after it.
        const QByteArray newKeyFile = readFile(m_alice.file(u"key.dat"_s));
        QVERIFY(unlockFolder(m_alice.path, next).ok());
        QVERIFY(MemoBook(m_alice.memo()).save(u"After"_s, u"written after the change"_s, fixedKeyEncipher()).status.ok());
        lockFolder(m_alice.path);
        writeFile(m_alice.file(u"key.dat"_s), oldKeyFile);
        if (unlockFolder(m_alice.path, kPassword).ok()) {
            const MemosRead memos = readAllMemos(m_alice.memo());
            QVERIFY(!memos.error.isEmpty());
            for (const MemoEntry& m : memos.memos)
                QVERIFY(m.subject != u"After"_s);
        }
        lockFolder(m_alice.path);
        writeFile(m_alice.file(u"key.dat"_s), newKeyFile);
        QVERIFY(unlockFolder(m_alice.path, next).ok());
        QVERIFY(readAllMemos(m_alice.memo()).error.isEmpty());
        lockFolder(m_alice.path);

        // An unprotected folder has no key to re-wrap.
        QVERIFY(m_install->addUser(u"bob"_s, kPassword));
        const QString bob = m_install->userFolder(u"bob"_s);
        QVERIFY(addPasswordWrap(bob, kPassword, next).ok());
        QVERIFY(dropOtherWraps(bob, next).ok());
        QVERIFY(!isProtected(bob));
    }

    void keyFileChangedByHandIsRefused()
    {
        QVERIFY(protectFolder(m_alice.path, kPassword).ok());
        lockFolder(m_alice.path);
        const QString keyPath = m_alice.file(u"key.dat"_s);
        const QByteArray key = readFile(keyPath);
        // Turning the switch off without the key: the tag gives it away.
        QByteArray turned = key;
        turned.replace("state on ", "state off ");
        writeFile(keyPath, turned);
        QVERIFY(!unlockFolder(m_alice.path, kPassword).ok());
        // Limits that would make an unlock take hours are not used at all.
        QByteArray slow = key;
        const qsizetype at = slow.indexOf("argon2id13 ") + 11;
        slow.insert(at, "9999");
        writeFile(keyPath, slow);
        QVERIFY(!unlockFolder(m_alice.path, kPassword).ok());
        writeFile(keyPath, key);
        QVERIFY(unlockFolder(m_alice.path, kPassword).ok());
    }

    void exportsAndImportsGoThroughTheSeal()
    {
        fillBooks(m_alice);
        QVERIFY(protectFolder(m_alice.path, kPassword).ok());
        QTemporaryDir out;
        const QString md = out.filePath(u"memos.md"_s);
        QVERIFY(exportMemos(m_alice.memo(), md).ok());
        QVERIFY(readFile(md).contains(kWords[1].toUtf8()));
        const QString vcf = out.filePath(u"contacts.vcf"_s);
        QVERIFY(exportContacts(m_alice.address(), vcf, ContactFormat::VCard4).ok());
        QVERIFY(readFile(vcf).contains(kWords[4].toUtf8()));

        const QString note = out.filePath(u"Imported.md"_s);
        writeFile(note, "# Nectarine import\n\nBody of the Nectarine note\n");
        const ImportOutcome imported = importMemoFiles(m_alice.memo(), {note}, fixedKeyEncipher(), {});
        QVERIFY2(imported.ok(), qPrintable(imported.error));
        QVERIFY(sealing::looksSealed(readFile(m_alice.memo())));
        QVERIFY(!readFile(m_alice.memo()).contains("Nectarine"));
        bool found = false;
        for (const MemoEntry& m : readAllMemos(m_alice.memo()).memos)
            found = found || m.text.contains(u"Body of the Nectarine note"_s);
        QVERIFY(found);

        // Locked: no export gives anything away.
        lockFolder(m_alice.path);
        QVERIFY(!exportMemos(m_alice.memo(), out.filePath(u"locked.md"_s)).ok());
        QVERIFY(!readFile(out.filePath(u"locked.md"_s)).contains(kWords[1].toUtf8()));
    }

    void protectedBackupStaysSealedAndNeedsThePassword()
    {
        fillBooks(m_alice);
        const QString plainRead = readBooks(m_alice);
        QVERIFY(protectFolder(m_alice.path, kPassword).ok());
        QTemporaryDir out;
        const QString archive = out.filePath(u"alice.tar.gz"_s);
        QVERIFY(backupUser(m_install->path(), u"alice"_s, archive).ok());

        const BackupContents backup = readBackup(archive);
        QVERIFY2(backup.ok(), qPrintable(backup.error));
        const Encipher enc = fixedKeyEncipher();
        bool hasKey = false;
        for (const auto& [name, bytes] : backup.files) {
            hasKey = hasKey || name == u"key.dat"_s;
            if (name != u"key.dat"_s && name != u"config.dat"_s)
                QVERIFY2(sealing::looksSealed(bytes), qPrintable(name));
            for (const QString& word : kWords)
                QVERIFY2(spelledByChance(name, word) || (!bytes.contains(word.toUtf8()) && !bytes.contains(enc(word))),
                         qPrintable(name + u' ' + word));
        }
        QVERIFY(hasKey);

        // Into a fresh installation: not without the password, not with a
        // wrong one, and nothing is made meanwhile.
        TestInstallation fresh;
        QVERIFY(!restoreBackup(fresh.path(), backup, {}).status.ok());
        RestoreOptions wrong;
        wrong.askPassword = [](const QString&) { return std::optional<QString>(u"guess"_s); };
        QVERIFY(!restoreBackup(fresh.path(), backup, wrong).status.ok());
        RestoreOptions cancel;
        cancel.askPassword = [](const QString&) { return std::optional<QString>(); };
        QVERIFY(!restoreBackup(fresh.path(), backup, cancel).status.ok());
        QCOMPARE(fresh.registry().read().records.size(), 0);
        QVERIFY(!QFileInfo::exists(fresh.userFolder(u"alice"_s)));

        RestoreOptions right;
        QStringList asked;
        right.askPassword = [&asked](const QString& prompt) {
            asked << prompt;
            return std::optional<QString>(kPassword);
        };
        const RestoreResult restored = restoreBackup(fresh.path(), backup, right);
        QVERIFY2(restored.status.ok(), qPrintable(restored.status.message()));
        QCOMPARE(asked.size(), 1);
        const Folder copy{fresh.userFolder(u"alice"_s)};
        QCOMPARE(wordsFound(copy.path), QStringList());
        QVERIFY(unlockFolder(copy.path, kPassword).ok());
        QCOMPARE(readBooks(copy), plainRead);
        lockFolder(copy.path);
    }

    void commandLineOpensAndRestoresProtectedData()
    {
        fillBooks(m_alice);
        const QString plainRead = readBooks(m_alice);
        QVERIFY(protectFolder(m_alice.path, kPassword).ok());
        lockFolder(m_alice.path);
        const QByteArray typed = kPassword.toUtf8() + '\n';
        QTemporaryDir out;
        const QString md = out.filePath(u"memos.md"_s);
        Run r = runZarn({u"export"_s, u"--user"_s, u"alice"_s, u"--memos"_s, md, u"--data"_s, m_install->path(),
                         u"--password-stdin"_s}, typed);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY(readFile(md).contains(kWords[1].toUtf8()));
        const QString archive = out.filePath(u"alice.tar.gz"_s);
        r = runZarn({u"backup"_s, u"--user"_s, u"alice"_s, archive, u"--data"_s, m_install->path(), u"--password-stdin"_s},
                    typed);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));

        TestInstallation fresh;
        r = runZarn({u"restore"_s, archive, u"--data"_s, fresh.path(), u"--password-stdin"_s}, "a guess\n");
        QVERIFY(r.exitCode != 0);
        QVERIFY(!QFileInfo::exists(fresh.userFolder(u"alice"_s)));
        r = runZarn({u"restore"_s, archive, u"--data"_s, fresh.path(), u"--password-stdin"_s}, typed);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const Folder copy{fresh.userFolder(u"alice"_s)};
        QCOMPARE(wordsFound(copy.path), QStringList());
        QVERIFY(unlockFolder(copy.path, kPassword).ok());
        QCOMPARE(readBooks(copy), plainRead);
        lockFolder(copy.path);

        // An account with another password: its own first, then the
        // backup's, each a line of standard input.
        TestInstallation other;
        QVERIFY(other.addUser(u"alice"_s, u"other one"_s));
        r = runZarn({u"restore"_s, archive, u"--yes"_s, u"--data"_s, other.path(), u"--password-stdin"_s},
                    "other one\n" + typed);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY(!unlockFolder(other.userFolder(u"alice"_s), kPassword).ok());
        QVERIFY(unlockFolder(other.userFolder(u"alice"_s), u"other one"_s).ok());
        QCOMPARE(readBooks(Folder{other.userFolder(u"alice"_s)}), plainRead);
        lockFolder(other.userFolder(u"alice"_s));
    }

    // Restored into an account that has another password now: the backup's
    // password opens it, the account's own wraps it from then on, and
    // nothing of the account's files sealed with its old key is left.
    void protectedBackupIntoAnAccountWithAnotherPassword()
    {
        fillBooks(m_alice);
        const QString plainRead = readBooks(m_alice);
        QVERIFY(protectFolder(m_alice.path, kPassword).ok());
        QTemporaryDir out;
        const QString archive = out.filePath(u"alice.tar.gz"_s);
        QVERIFY(backupUser(m_install->path(), u"alice"_s, archive).ok());

        TestInstallation other;
        QVERIFY(other.addUser(u"alice"_s, u"other one"_s));
        const Folder there{other.userFolder(u"alice"_s)};
        QVERIFY(protectFolder(there.path, u"other one"_s).ok());
        QVERIFY(MemoBook(there.memo()).save(u"Local"_s, u"local memo"_s, fixedKeyEncipher()).status.ok());
        QVERIFY(appendRecord(there.file(u"bin.dat"_s), Record(14, Field::quotedText("x"))).ok());
        lockFolder(there.path);

        RestoreOptions options;
        QStringList answers{kPassword, u"wrong"_s};
        options.askPassword = [&answers](const QString&) { return std::optional<QString>(answers.takeFirst()); };
        options.confirm = [](const QString&) { return true; };
        QVERIFY(!restoreBackup(other.path(), readBackup(archive), options).status.ok());
        QVERIFY(unlockFolder(there.path, u"other one"_s).ok()); // left as it was
        QCOMPARE(readAllMemos(there.memo()).memos.size(), 1);
        lockFolder(there.path);

        answers = QStringList{kPassword, u"other one"_s};
        const RestoreResult restored = restoreBackup(other.path(), readBackup(archive), options);
        QVERIFY2(restored.status.ok(), qPrintable(restored.status.message()));
        QVERIFY(!unlockFolder(there.path, kPassword).ok());
        QVERIFY(unlockFolder(there.path, u"other one"_s).ok());
        QString error;
        QCOMPARE(readBooks(there, &error), plainRead);
        QCOMPARE(error, QString());
    }
};

QTEST_GUILESS_MAIN(TestProtection)
#include "tst_protection.moc"
