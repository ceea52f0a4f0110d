// The console's lists read beside the sign-in's password check: taken only
// when they are what reading the files now would give.

#include "RecordLines.h"
#include "TestEnv.h"

#include "console/EarlyRead.h"
#include "store/Protection.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace zarn;

// Each case gets a fresh environment with the user bob, whose address file holds two contacts and
// whose to-do file holds two tasks.
class TestEarlyRead final : public QObject
{
    Q_OBJECT

    std::unique_ptr<testing::TestEnv> m_env;
    QString m_folder;
    // The fixed time given to both the begin and the take; the clock row moves it back sixty
    // seconds to get a take earlier than the read.
    const QDateTime m_now{QDate(2025, 3, 4), QTime(9, 0)};

    QString address() const { return m_folder + u"/address.dat"_s; }
    QString todo() const { return m_folder + u"/todo.dat"_s; }

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<testing::TestEnv>();
        m_folder = m_env->addUser(u"bob"_s);
        m_env->write(u"USERS/bob/address.dat"_s,
                     testing::templateBytes(u"address.def"_s)
                         + testing::contactLine({u"Zoe"_s, u"Young"_s, {}, {}, {}, {}, {}, {}, {}, {}})
                         + testing::contactLine({u"Adam"_s, u"Ant"_s, {}, {}, {}, {}, {}, {}, {}, {}}));
        // Zoe is written before Adam, so the FirstName listing the read is compared against is not
        // plain file order; Bank carries priority "1" and is expected among priorityOne.
        m_env->write(u"USERS/bob/todo.dat"_s, testing::templateBytes(u"todo.def"_s)
                                                  + testing::taskLine(u"Bank"_s, u"pay"_s, "1")
                                                  + testing::taskLine(u"Cat"_s, u"feed"_s, "2"));
    }

    void cleanup()
    {
        // A read begun but never taken, as in the rows that must be refused, is dropped before the
        // folder is locked and the environment that holds the files goes away.
        dropEarlyRead();
        lockFolder(m_folder);
        m_env.reset();
    }

    void theReadIsWhatTheFilesGive()
    {
        beginEarlyRead(m_folder, m_now);
        // The take comes 150 ms after the begin, so a clock that has moved forward a little still
        // gives the read.
        std::optional<EarlyRead> read = takeEarlyRead(address(), todo(), m_now.addMSecs(150));
        QVERIFY(read);
        const ContactListing names = AddressBook(address()).items(SortKey::FirstName);
        // The count is checked first because the loop below only walks the entries that the fresh
        // listing has.
        QCOMPARE(read->contacts.items.size(), 2);
        for (qsizetype i = 0; i < names.items.size(); ++i) {
            QCOMPARE(read->contacts.items.at(i).text, names.items.at(i).text);
            QCOMPARE(read->contacts.items.at(i).record, names.items.at(i).record);
        }
        // The reminders are worked out afresh at the same time the read was begun with.
        const Reminders reminders = ToDoBook(todo()).reminders(m_now);
        QVERIFY(read->reminders.priorityOne.contains(u"Bank"_s));
        QCOMPARE(read->reminders.priorityOne, reminders.priorityOne);
        QCOMPARE(read->reminders.other, reminders.other);
        // Taken once.
        QVERIFY(!takeEarlyRead(address(), todo(), m_now));
    }

    void nothingIsTakenThatWouldDiffer_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("contact added after the read") << u"address"_s;
        QTest::newRow("task added after the read") << u"todo"_s;
        QTest::newRow("another user's files") << u"other user"_s;
        QTest::newRow("the clock went back") << u"clock"_s;
    }
    void nothingIsTakenThatWouldDiffer()
    {
        QFETCH(QString, change);
        beginEarlyRead(m_folder, m_now);
        QTest::qWait(50); // a read of four records has ended by now
        // The path and the time start as the read was begun; each row then changes exactly one of
        // the address file, the to-do file, the address path or the time.
        QString addressPath = address();
        QDateTime now = m_now;
        if (change == u"address")
            m_env->write(u"USERS/bob/address.dat"_s,
                         m_env->read(u"USERS/bob/address.dat"_s)
                             + testing::contactLine({u"New"_s, u"One"_s, {}, {}, {}, {}, {}, {}, {}, {}}));
        else if (change == u"todo")
            m_env->write(u"USERS/bob/todo.dat"_s,
                         m_env->read(u"USERS/bob/todo.dat"_s) + testing::taskLine(u"Dog"_s, u"walk"_s, "1"));
        else if (change == u"other user")
            addressPath = m_env->addUser(u"carol"_s) + u"/address.dat"_s;
        else
            now = m_now.addSecs(-60);
        // Whichever of the four things changed, the take must give nothing.
        QVERIFY(!takeEarlyRead(addressPath, todo(), now));
    }

    // Its key comes only with the password: nothing is read before.
    void aProtectedFolderIsNotReadEarly()
    {
        // The protection has to succeed, or the refused take below would prove nothing.
        QVERIFY(protectFolder(m_folder, u"pw"_s).ok());
        beginEarlyRead(m_folder, m_now);
        QVERIFY(!takeEarlyRead(address(), todo(), m_now));
    }
};

QTEST_MAIN(TestEarlyRead)
#include "tst_earlyread.moc"
