// The user's bin: what deletes and replaces keep, and what a damaged,
// missing or unwritable bin does.
#include "memo/MemoBook.h"
#include "platform/TestDoubles.h"
#include "store/Bin.h"
#include "store/FieldCipher.h"
#include "store/RecordFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace zarn;

class TestBin final : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    testing::ScriptedRandom m_random;
    testing::FixedClock m_clock;

    QString path(const QString& name) const { return m_dir->filePath(name); }
    MemoBook::Encipher cipher()
    {
        return [this](const QString& text) { return encipherText(text, m_random, m_clock); };
    }
    static QByteArray bytesOf(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    // A delete keeps the memo as stored; the bin lists it, the memo comes
    // back from it exactly, and taking it out leaves the bin empty.
    void deletedMemoComesBack()
    {
        MemoBook memos(path(u"memo.dat"_s));
        QCOMPARE(memos.save(u"Рецепт 🍰"_s, u"мука\r\nсахар"_s, cipher()).outcome, MemoBook::Outcome::Added);
        const MemoBook::RemoveResult removed = memos.remove(u"Рецепт 🍰"_s);
        QVERIFY(removed.status.ok());
        QVERIFY(!removed.binId.isEmpty());
        const Bin bin(m_dir->path());
        const BinListing listing = bin.list();
        QVERIFY(listing.ok());
        QCOMPARE(listing.items.size(), 1);
        const BinItem& item = listing.items.first();
        QCOMPARE(item.id, removed.binId);
        QCOMPARE(item.kind, BinKind::Memo);
        QVERIFY(!item.replaced);
        QCOMPARE(MemoBook::binLabel(item), u"Рецепт 🍰"_s);
        QVERIFY(memos.list().memos.isEmpty());

        QCOMPARE(memos.restore(item, cipher(), Overwrite::Refused).outcome, MemoBook::Outcome::Added);
        QCOMPARE(memos.memo(-1, u"Рецепт 🍰"_s).value->text, u"мука\r\nсахар"_s);
        QVERIFY(bin.remove(item).ok());
        QVERIFY(bin.list().items.isEmpty());
        // A restore onto a memo of the same subject needs leave to replace.
        QCOMPARE(memos.restore(item, cipher(), Overwrite::Refused).outcome, MemoBook::Outcome::Exists);
    }

    // Damaged lines are skipped and a missing bin is an empty one; lines
    // another program wrote with an unknown kind or date are left out.
    void damagedOrMissingBinReadsWhatItCan()
    {
        const Bin bin(m_dir->path());
        QVERIFY(bin.list().ok());
        QVERIFY(bin.list().items.isEmpty());
        QVERIFY(bin.keep(BinKind::Task, false, {{Field::quotedText("KL"), Field::quotedText("KM"), Field::bare("3")}},
                         u"id-1"_s).ok());
        QFile file(bin.path());
        QVERIFY(file.open(QIODevice::Append));
        file.write("\"cut short,\r\n\"id-2\",\"spaceship\",\"deleted\",\"2026-12-01 10:00:00\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n");
        file.close();
        QVERIFY(bin.keep(BinKind::Memo, true, {{Field::quotedText("KL"), Field::quotedText("KM")}}, u"id-3"_s).ok());
        const BinListing listing = bin.list();
        QVERIFY(listing.ok());
        QCOMPARE(listing.items.size(), 2);
        QCOMPARE(listing.items.at(0).id, u"id-3"_s); // newest first
        QCOMPARE(listing.items.at(1).fields.at(2).text, "3"_ba);
        QVERIFY(bin.remove(u"id-1"_s).ok());
        QCOMPARE(bin.list().items.size(), 1);
    }

    // The bin keeps the newest 500 entries or those of the last 90 days,
    // whichever is more.
    void pruneKeepsFiveHundredOrNinetyDays_data()
    {
        QTest::addColumn<int>("oldEntries");    // 100 days old
        QTest::addColumn<int>("recentEntries"); // a day old
        QTest::addColumn<int>("kept");
        QTest::newRow("few entries stay however old") << 300 << 0 << 300;
        QTest::newRow("old ones beyond 500 go") << 550 << 100 << 500;
        QTest::newRow("recent ones all stay") << 50 << 600 << 600;
    }
    void pruneKeepsFiveHundredOrNinetyDays()
    {
        QFETCH(int, oldEntries);
        QFETCH(int, recentEntries);
        QFETCH(int, kept);
        const Bin bin(m_dir->path());
        const QDateTime now(QDate(2026, 12, 14), QTime(12, 0));
        const Record memo{Field::quotedText("KL"), Field::quotedText("KM")};
        for (int i = 0; i < oldEntries; ++i)
            QVERIFY(bin.keep(BinKind::Memo, false, {memo}, u"old-%1"_s.arg(i), now.addDays(-100).addSecs(i)).ok());
        for (int i = 0; i < recentEntries; ++i)
            QVERIFY(bin.keep(BinKind::Memo, false, {memo}, u"new-%1"_s.arg(i), now.addDays(-1).addSecs(i)).ok());
        QVERIFY(bin.prune(now).ok());
        const BinListing listing = bin.list();
        QCOMPARE(listing.items.size(), kept);
        // What stays is the newest.
        if (recentEntries > 0)
            QCOMPARE(listing.items.first().id, u"new-%1"_s.arg(recentEntries - 1));
    }

    // A bin that cannot be written stops the delete: nothing leaves the
    // file that the bin did not take. A rewrite that fails after the bin
    // took the memo takes it out of the bin again.
    void unwritableBinOrFailedRewriteLosesNothing()
    {
        MemoBook memos(path(u"memo.dat"_s));
        QCOMPARE(memos.save(u"Keep"_s, u"me"_s, cipher()).outcome, MemoBook::Outcome::Added);
        const QByteArray before = bytesOf(path(u"memo.dat"_s));
        QVERIFY(QDir(m_dir->path()).mkdir(u"bin.dat"_s));
        QVERIFY(!memos.remove(u"Keep"_s).status.ok());
        QCOMPARE(bytesOf(path(u"memo.dat"_s)), before);
        QVERIFY(QDir(m_dir->path()).rmdir(u"bin.dat"_s));

        QVERIFY(QDir(m_dir->path()).mkdir(u"memo.tmp"_s));
        QVERIFY(!memos.remove(u"Keep"_s).status.ok());
        QCOMPARE(bytesOf(path(u"memo.dat"_s)), before);
        QVERIFY(Bin(m_dir->path()).list().items.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestBin)
#include "tst_bin.moc"
