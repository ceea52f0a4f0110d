// Text in every script through every book's save and a fresh read.
#include "address/AddressBook.h"
#include "logbook/LogBookFile.h"
#include "memo/MemoBook.h"
#include "platform/TestDoubles.h"
#include "store/FieldCipher.h"
#include "store/RecordFile.h"
#include "todo/ToDoBook.h"
#include "users/UserProfile.h"
#include "users/UserRegistry.h"

#include "ScriptTexts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace zarn;

class TestTexts final : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Scripted random values and a fixed clock are the inputs encipherText draws on; initTestCase
    // sets the values before any slot runs.
    testing::ScriptedRandom m_random;
    testing::FixedClock m_clock;

    QString path(const QString& name) const { return m_dir.filePath(name); }
    QByteArray encipher(const QString& text) { return encipherText(text, m_random, m_clock); }
    // The books' save calls take the cipher as a function. The lambda captures this, so it must
    // not be kept beyond the test object's life.
    std::function<QByteArray(const QString&)> cipher()
    {
        return [this](const QString& text) { return encipher(text); };
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_random.values = {0.1, 0.6, 0.9, 0.3};
    }

    void everyBookKeepsEveryScript_data()
    {
        QTest::addColumn<QString>("text");
        // addScriptRows adds the script rows from ScriptTexts.h, and a seven-bit row is added
        // after them.
        addScriptRows();
        QTest::newRow("seven-bit") << u"Plain old text"_s;
    }
    void everyBookKeepsEveryScript()
    {
        QFETCH(QString, text);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        // The body repeats the text on two lines joined by CR LF, so each book must bring back a
        // field that holds a line end.
        const QString body = text + u"\r\n"_s + text;

        MemoBook memos(path(u"memo.dat"_s));
        QCOMPARE(memos.save(text, body, cipher()).outcome, MemoBook::Outcome::Added);
        const MemoListing memoList = memos.list();
        QVERIFY(memoList.error.isEmpty());
        const auto memo = std::find_if(memoList.memos.cbegin(), memoList.memos.cend(),
                                       [&](const MemoEntry& m) { return m.subject == text; });
        QVERIFY(memo != memoList.memos.cend());
        QCOMPARE(memos.memo(memo->record, text).value->text, body);

        // Every field of a contact, the two stored as typed among them.
        AddressBook contacts(path(u"address.dat"_s));
        // The row's tag is stored as the last name, so the listing entry can be found by the tag
        // at the start of its text.
        const Contact contact{text, tag, text + u" 1"_s, text, text, u"12345"_s, text.left(3), text.right(4),
                              text + u"@example.org"_s, u"https://example.org/"_s + text};
        QVERIFY(contacts.save(contact, SortKey::FirstName, cipher()).status.ok());
        const ContactListing listing = contacts.items(SortKey::LastName);
        const auto item = std::find_if(listing.items.cbegin(), listing.items.cend(),
                                       [&](const ContactItem& i) { return i.text.startsWith(tag); });
        QVERIFY(item != listing.items.cend());
        // The contact is read back by the record that the listing reports, not by its position in
        // the saved order.
        const Found<Contact> found = contacts.contactAt(item->record);
        QVERIFY(found.value);
        const Contact& read = *found.value;
        const QStringList want{contact.firstName, contact.lastName, contact.street, contact.city, contact.state,
                               contact.zipCode, contact.areaCode, contact.phoneNum, contact.email, contact.webSite};
        const QStringList got{read.firstName, read.lastName, read.street, read.city, read.state,
                              read.zipCode, read.areaCode, read.phoneNum, read.email, read.webSite};
        QCOMPARE(got, want);

        ToDoBook tasks(path(u"todo.dat"_s));
        QVERIFY(tasks.save(text, body, 2.5, cipher()).status.ok());
        const TodoTasks all = tasks.read();
        const auto task = std::find_if(all.tasks.cbegin(), all.tasks.cend(),
                                       [&](const TodoTask& t) { return t.subject == text; });
        QVERIFY(task != all.tasks.cend());
        QCOMPARE(task->text, body);

        LogBookFile log(path(u"logbook.dat"_s));
        QVERIFY(log.append(tag, body, cipher()).ok());
        QCOMPARE(log.entry(-1, tag).value->text, body);

        // Every stored byte is still a code a record file takes as it was.
        for (const QString& name : {u"memo.dat"_s, u"address.dat"_s, u"todo.dat"_s, u"logbook.dat"_s}) {
            QFile file(path(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            for (char c : bytes)
                QVERIFY2(static_cast<unsigned char>(c) >= 0x20 || c == '\r' || c == '\n' || c == 0x0E || c == 0x0F,
                         qPrintable(name));
        }
    }

    void titleAndRealNameKeepEveryScript()
    {
        const QString title = u"Μαρία's 控制台 🎛"_s;
        const QString realName = u"Zoë Ångström-Ивановa"_s;
        // The profile folder has to exist before UserProfile is built on it.
        QDir(m_dir.path()).mkpath(u"USERS/maria"_s);
        const UserProfile profile(path(u"USERS/maria"_s), path(u"USERS"_s));
        QVERIFY(profile.saveTitle(encipher(title)).ok());
        QCOMPARE(decipherText(profile.storedTitle()), title);

        // Each template is opened for writing only to create it empty before the account is added.
        for (const QString& name : {u"title.def"_s, u"conf.def"_s, u"memo.def"_s, u"address.def"_s, u"todo.def"_s,
                                   u"logbook.def"_s}) {
            QFile t(path(u"USERS/"_s + name));
            QVERIFY(t.open(QIODevice::WriteOnly));
        }
        const UserRegistry registry(m_dir.path(), path(u"user.dat"_s), path(u"USERS"_s));
        const Record record = UserRegistry::newRecord(u"zoe"_s, encipher(u"hash"_s), realName, u"12-14-2026"_s,
                                                      u"01:00:00"_s, cipher());
        QVERIFY(registry.addAccount(u"zoe"_s, record).ok());
        bool seen = false;
        // Scans user.dat with kUserFields fields. The first field is deciphered to find the login,
        // and the third is deciphered and compared with the real name.
        const ReadResult read = scanRecords(path(u"user.dat"_s), kUserFields, [&](qsizetype, const FieldView* r) {
            if (decipherText(r[0].text) == u"zoe"_s) {
                QCOMPARE(decipherText(r[2].text), realName);
                seen = true;
            }
        });
        QVERIFY(read.error.isEmpty());
        // seen guards against a scan that never reaches the new account and so never checks it.
        QVERIFY(seen);
    }
};

QTEST_GUILESS_MAIN(TestTexts)
#include "tst_texts.moc"
