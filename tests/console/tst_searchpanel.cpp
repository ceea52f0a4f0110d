// The console's search panel: results as the user types, opening a result
// in its record keeper, and results that follow the files.

#include "FormFixture.h"
#include "RecordLines.h"

#include "address/AddressKeeper.h"
#include "app/AppState.h"
#include "app/Cues.h"
#include "app/Keepers.h"
#include "app/RecordList.h"
#include "app/SignedIn.h"
#include "console/Console.h"
#include "console/SearchPanel.h"
#include "console/ZARN_IFace.h"
#include "console/ZarnMain.h"
#include "logbook/LogBookKeeper.h"
#include "memo/MemoBook.h"
#include "memo/MemoKeeper.h"
#include "store/TextCode.h"
#include "todo/ToDoKeeper.h"

#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace zarn;

namespace {

// A text as an enciphered field stores it, characters beyond 7 bits as
// shift sequences.
QByteArray stored(const QString& text)
{
    // The first byte is the key. Each following byte is the encoded character plus the key, held
    // in a char so that the sum wraps.
    const int key = testing::kDrawnKey;
    QByteArray out(1, char(key));
    for (char c : encodeText(text, StoredCodes::SevenBit))
        out.append(char(c + key));
    return out;
}

// Joins the fields with commas and ends the record with CRLF: {a, b} gives "a,b\r\n", and an empty
// list gives just "\r\n".
QByteArray line(std::initializer_list<QByteArray> fields)
{
    QByteArray out;
    for (const QByteArray& f : fields)
        out += (out.isEmpty() ? "" : ",") + f;
    return out + "\r\n";
}

// Puts the enciphered bytes inside double quotes, as a quoted field of a record line.
QByteArray quoted(const QString& text)
{
    return '"' + stored(text) + '"';
}

} // namespace

// Each test starts from a console signed in as alice over four data files written by init(). Tests
// drive the search panel by keys and clicks and read its rows and the opened keeper's fields;
// cleanup() forgets the search index before the frame goes.
class TestSearchPanel final : public QObject, testing::EnvFixture
{
    Q_OBJECT

    ZarnMain* m_frame = nullptr;

    // The path of one of alice's data files in the test environment.
    QString userFile(const QString& name) const { return m_env->path(u"USERS/alice/"_s + name); }
    // Truncates and rewrites the file. A failing QVERIFY here returns only from this helper, so
    // the calling test carries on.
    void write(const QString& name, const QByteArray& bytes)
    {
        QFile f(userFile(name));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(bytes), bytes.size());
    }

    // Is null once the panel has been deleted; the tests rely on this to see that it closed.
    SearchPanel* panel() const { return m_frame->findChild<SearchPanel*>(u"ALERT_Search"_s); }
    QLineEdit* box() const { return panel()->findChild<QLineEdit*>(u"SearchText"_s); }
    QListView* results() const { return panel()->findChild<QListView*>(u"SearchResults"_s); }
    // The display text of every row in order, the group headings included.
    QStringList rows() const
    {
        QStringList out;
        const QAbstractItemModel* model = results()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            out.append(model->index(row, 0).data().toString());
        return out;
    }
    // Waits for a panel closed earlier to be deleted first; otherwise the checks after Ctrl+F
    // could find the old panel.
    void openPanel()
    {
        QTRY_VERIFY(!panel()); // one closed before has gone
        QTest::keyClick(m_frame->console(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(panel());
        QVERIFY(panel()->isVisible());
    }
    // Clears the box and sends each character as a keystroke, so the search runs as it does when
    // the user types.
    void type(const QString& text)
    {
        box()->clear();
        QTest::keyClicks(box(), text);
    }
    // Looks at the first open keeper in the order memo, address, to-do, log book. A missing keeper
    // or field gives a marker text, so QCOMPARE prints what went wrong.
    QString field(const char* name) const
    {
        QWidget* form = nullptr;
        for (const QString& caption : {Caption::MemoPad, Caption::AddressBook, Caption::ToDoList, Caption::Logbook})
            if ((form = openKeeperUnder(caption)))
                break;
        if (!form)
            return u"<no record keeper open>"_s;
        if (auto* line = form->findChild<QLineEdit*>(QString::fromLatin1(name)))
            return line->text();
        if (auto* box = form->findChild<QPlainTextEdit*>(QString::fromLatin1(name)))
            return box->toPlainText();
        return u"<no field %1>"_s.arg(QString::fromLatin1(name));
    }
    // Clicks Close on each open keeper, then waits until none is open.
    void closeRecordKeeper()
    {
        for (const QString& caption : {Caption::MemoPad, Caption::AddressBook, Caption::ToDoList, Caption::Logbook})
            if (QWidget* form = openKeeperUnder(caption))
                QTest::mouseClick(form->findChild<QWidget*>(u"B_Close"_s), Qt::LeftButton);
        QTRY_VERIFY(!anyKeeperOpen());
    }

private Q_SLOTS:
    void initTestCase()
    {
        registerMemoKeeper();
        registerAddressKeeper();
        registerToDoKeeper();
        registerLogBookKeeper();
    }

    // The four data files are written after sign-in and before the console is prepared.
    void init()
    {
        setUp();
        installConsole();
        sessionHooks().endProgram = [] {};
        m_env->addUser(u"alice"_s);
        m_env->signIn(u"alice"_s);
        readUserSettings();
        // A placeholder line comes first. The first memo is built by hand, with CRLF and letters
        // beyond 7 bits in its text; two more memos share one subject.
        write(u"memo.dat"_s, testing::kMemoPlaceholder + line({quoted(u"Shopping"_s), quoted(u"milk\r\nbread, Café Müller"_s)})
                                 + testing::memoLine(u"Twice"_s, u"first copy"_s)
                                 + testing::memoLine(u"Twice"_s, u"second copy"_s));
        // The second contact is built by hand; two of its fields are bare "" with no key byte, the
        // others quoted texts, some of them empty.
        write(u"address.dat"_s,
              testing::kContactPlaceholder
                  + testing::contactLine({u"John"_s, u"Smith"_s, u"1 Main St"_s, u"Springfield"_s, u"IL"_s, u"62701"_s,
                                          u"217"_s, u"555-0100"_s, u"john@example.com"_s, u"example.com"_s})
                  + line({quoted(u"Jürgen"_s), quoted(u"Müller"_s), quoted(u"Hauptstraße 5"_s), quoted(u"München"_s),
                          quoted({}), quoted({}), "\"\"", "\"\"", quoted({}), quoted({})}));
        // The last field of each task appears in the results as "( 2)" or "( 1)".
        write(u"todo.dat"_s, testing::kTaskPlaceholder + testing::taskLine(u"Paint"_s, u"the fence white"_s, "2")
                                 + line({quoted(u"Bank"_s), quoted(u"pay Müller"_s), "1"}));
        // Two entries share one time stamp, so only the order of the results tells them apart.
        write(u"logbook.dat"_s, testing::logLine(u"05-06-2024 12:00:00"_s, u"dummy"_s)
                                    + testing::logLine(u"05-06-2024 13:00:00"_s, u"fence painted"_s)
                                    + testing::logLine(u"05-06-2024 13:00:00"_s, u"fence painted again"_s));
        sessionHooks().prepareConsole();
        sessionHooks().showConsole();
        m_frame = consoleFrame();
        QVERIFY(m_frame);
        // Shortcuts need the window active.
        m_frame->activateWindow();
        // Ctrl+F in openPanel() reaches the console only through the active window.
        QVERIFY(QTest::qWaitForWindowActive(m_frame));
    }

    void cleanup()
    {
        forgetSearchIndex();
        delete m_frame;
        tearDown();
    }

    // Opening the panel disables the console and changes the status text; Escape closes the panel
    // and restores both. The second half checks that Ctrl+F opens the panel again after it has
    // closed.
    void opensFromTheButtonAndCtrlFAndEscapeCloses()
    {
        QTest::mouseClick(m_frame->findChild<QWidget*>(u"B_Search"_s), Qt::LeftButton);
        QVERIFY(panel());
        // The focus may be on no widget at all, which is also accepted.
        QVERIFY(box()->hasFocus() || QApplication::focusWidget() == nullptr);
        QVERIFY(!m_frame->console()->isEnabled());
        QCOMPARE(statusText(), u"Awaiting Input"_s);
        QTest::keyClick(box(), Qt::Key_Escape);
        QTRY_VERIFY(!panel());
        QVERIFY(m_frame->console()->isEnabled());
        QCOMPARE(statusText(), u"LCARS Ready"_s);

        openPanel();
        QTest::keyClick(box(), Qt::Key_Escape);
        QTRY_VERIFY(!panel());
    }

    void resultsAppearAsTheUserTypesGroupedByRecordKeeper()
    {
        openPanel();
        // "muller" finds "Müller" in a memo, a contact and a task. The memo's CRLF shows as a
        // space, and each group's heading carries its count.
        type(u"muller"_s);
        QCOMPARE(rows(), (QStringList{
                             u"<-=Memos: 1=->"_s,
                             u"Shopping — milk bread, Café Müller"_s,
                             u"<-=Contacts: 1=->"_s,
                             u"Jürgen Müller"_s,
                             u"<-=Tasks: 1=->"_s,
                             u"( 1) Bank — pay Müller"_s,
                         }));
        type(u"fence"_s);
        QCOMPARE(rows(), (QStringList{
                             u"<-=Tasks: 1=->"_s,
                             u"( 2) Paint — the fence white"_s,
                             u"<-=Log Book: 2=->"_s,
                             u"05-06-2024 13:00:00 — fence painted"_s,
                             u"05-06-2024 13:00:00 — fence painted again"_s,
                         }));
        // With no match there are no rows at all, not even headings.
        type(u"no such words"_s);
        QCOMPARE(rows(), QStringList{});
    }

    void returnOpensTheChosenRecord_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("downs"); // Down presses from the box
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("fieldName");
        QTest::addColumn<QString>("shown");
        // "downs" counts the Down presses made from the search box before Return. The expected
        // memo text has CRLF shown as "\n", and "5550100" has to find "555-0100".
        QTest::newRow("memo") << u"bread"_s << 0 << u"Memo Pad"_s << u"MemoText"_s << u"milk\nbread, Café Müller"_s;
        QTest::newRow("second of two memos with one subject")
            << u"twice copy"_s << 2 << u"Memo Pad"_s << u"MemoText"_s << u"second copy"_s;
        QTest::newRow("contact by its phone without the dash")
            << u"5550100"_s << 0 << u"Address Book"_s << u"D_Street"_s << u"1 Main St"_s;
        QTest::newRow("task") << u"white"_s << 0 << u"ToDo List"_s << u"D_ToDo"_s << u"the fence white"_s;
        QTest::newRow("second of two log entries with one title")
            << u"painted"_s << 2 << u"Logbook"_s << u"LogText"_s << u"fence painted again"_s;
    }

    void returnOpensTheChosenRecord()
    {
        QFETCH(QString, query);
        QFETCH(int, downs);
        QFETCH(QString, status);
        QFETCH(QString, fieldName);
        QFETCH(QString, shown);
        openPanel();
        type(query);
        for (int i = 0; i < downs; ++i)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : box(), Qt::Key_Down);
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : box(), Qt::Key_Return);
        QTRY_VERIFY(!panel());
        QVERIFY(anyKeeperOpen());
        QCOMPARE(statusText(), status);
        QCOMPARE(field(fieldName.toLatin1().constData()), shown);
        // The console stays disabled while the record keeper is open.
        QVERIFY(!m_frame->console()->isEnabled()); // it waits for the record keeper
        closeRecordKeeper();
    }

    void aDoubleClickOpensTheRecord()
    {
        openPanel();
        type(u"copy"_s);
        // Row 0 is the Memos heading and row 1 "Twice — first copy", so row 2 is the second copy.
        const QModelIndex second = results()->model()->index(2, 0);
        QCOMPARE(second.data().toString(), u"Twice — second copy"_s);
        // A double click as the mouse makes it: a click, then the second press.
        const QPoint at = results()->visualRect(second).center();
        QTest::mouseClick(results()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(results()->viewport(), Qt::LeftButton, {}, at);
        QTRY_VERIFY(!panel());
        QCOMPARE(field("MemoText"), u"second copy"_s);
        closeRecordKeeper();
    }

    void resultsFollowSavesAndDeletes()
    {
        openPanel();
        type(u"cheese"_s);
        QCOMPARE(rows(), QStringList{});
        // A memo saved meanwhile (by another program: the next keystroke sees it).
        QVERIFY(MemoBook(userFile(u"memo.dat"_s)).save(u"Dairy"_s, u"cheese"_s, [](const QString& t) {
            return stored(t);
        }).status.ok());
        // The Space makes the query "cheese ", and the new memo is found.
        QTest::keyClick(box(), Qt::Key_Space);
        QCOMPARE(rows(), (QStringList{u"<-=Memos: 1=->"_s, u"Dairy — cheese"_s}));

        // Deleted in the memo pad opened from the result.
        QTest::keyClick(box(), Qt::Key_Return);
        QTRY_VERIFY(!panel());
        QVERIFY(anyKeeperOpen());
        // With the delete confirmation off, B_Delete deletes the memo without asking first.
        appState().DelConfOn = false;
        QTest::mouseClick(openKeeperUnder(Caption::MemoPad)->findChild<QWidget*>(u"B_Delete"_s), Qt::LeftButton);
        closeRecordKeeper();
        openPanel();
        type(u"cheese"_s);
        // After the delete, a new panel finds no memo with "cheese".
        QCOMPARE(rows(), QStringList{});
    }
};

// Builds the test's main(), which runs each private slot with its data rows.
QTEST_MAIN(TestSearchPanel)
#include "tst_searchpanel.moc"
