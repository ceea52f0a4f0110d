// The idle sign-out on the real console with the real record keepers: after
// the chosen idle time without input, an open record keeper closes with
// its edit in progress kept in the bin (and restorable from its bin view),
// open panels and questions go unanswered, and the sign-in form is back.

#include "FormFixture.h"
#include "RecordLines.h"

#include "address/AddressBook.h"
#include "address/AddressKeeper.h"
#include "app/AppState.h"
#include "app/BinPanel.h"
#include "app/Cipher.h"
#include "app/Cues.h"
#include "app/ErrorPanel.h"
#include "app/ImageButton.h"
#include "app/Keepers.h"
#include "app/RecordList.h"
#include "app/SignedIn.h"
#include "app/TextView.h"
#include "console/Console.h"
#include "console/IdleLogOff.h"
#include "console/ZARN_IFace.h"
#include "console/ZarnMain.h"
#include "logbook/LogBookFile.h"
#include "logbook/LogBookKeeper.h"
#include "memo/MemoBook.h"
#include "memo/MemoKeeper.h"
#include "store/Bin.h"
#include "todo/ToDoBook.h"
#include "todo/ToDoKeeper.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTextCursor>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace zarn;

namespace {

enum Keeper { MemoPad, AddressBookKeeper, ToDoList, LogBookKeeper };

} // namespace

class TestIdleLogOff final : public QObject, testing::EnvFixture
{
    Q_OBJECT

    ZarnMain* m_frame = nullptr;
    int m_signInShown = 0;
    std::unique_ptr<QProcess> m_otherProgram;

    IdleLogOff* idle() const { return m_frame->findChild<IdleLogOff*>(); }
    void later(int seconds) { m_env->doubles.clock->time = m_env->doubles.clock->time.addSecs(seconds); }
    QString folder() const { return m_env->path(u"USERS/alice"_s); }
    bool signedIn() const { return !signedInUser().isEmpty(); }

    void signIn()
    {
        m_env->signIn(u"alice"_s);
        m_env->addUser(u"alice"_s);
        readUserSettings();
        appState().IdleMinutes = 5;
        sessionHooks().prepareConsole();
        sessionHooks().showConsole();
        m_frame = consoleFrame();
    }
    QWidget* open(const char* button, const QString& caption)
    {
        QTest::mouseClick(m_frame->findChild<QWidget*>(QString::fromLatin1(button)), Qt::LeftButton);
        QWidget* form = openKeeperUnder(caption);
        if (!form)
            qFatal("no record keeper opened");
        return form;
    }
    template<class T = QWidget> static T* in(QWidget* form, const char* name)
    {
        T* w = form->findChild<T*>(QString::fromLatin1(name));
        if (!w)
            qFatal("no control %s", name);
        return w;
    }
    static void click(QWidget* form, const char* name) { QTest::mouseClick(in(form, name), Qt::LeftButton); }

    // Opens the keeper and types into it as a user would.
    QWidget* startEdit(Keeper keeper)
    {
        switch (keeper) {
        case MemoPad: {
            QWidget* form = open("B_Memo", Caption::MemoPad);
            QTest::keyClicks(in(form, "MemoSubject"), u"Unsent letter"_s);
            QTest::keyClicks(in(form, "MemoText"), u"Dear Bo"_s);
            return form;
        }
        case AddressBookKeeper: {
            QWidget* form = open("B_Address", Caption::AddressBook);
            click(form, "B_New");
            QTest::keyClicks(in(form, "D_Name"), u"Zoe Angstrom"_s);
            QTest::keyClicks(in(form, "D_City"), u"Umea"_s);
            return form;
        }
        case ToDoList: {
            QWidget* form = open("B_Todo", Caption::ToDoList);
            click(form, "B_New");
            QTest::keyClicks(in(form, "D_Subject"), u"Dentist"_s);
            QTest::keyClicks(in(form, "D_ToDo"), u"Dear Bo"_s);
            return form;
        }
        case LogBookKeeper: {
            QWidget* form = open("B_LogBook", Caption::Logbook);
            click(form, "B_New");
            QTest::keyClicks(in(form, "LogText"), u"Dear Bo"_s);
            return form;
        }
        }
        return nullptr;
    }
    static BinKind kindOf(Keeper keeper)
    {
        return keeper == MemoPad ? BinKind::Memo
               : keeper == AddressBookKeeper ? BinKind::Contact
               : keeper == ToDoList ? BinKind::Task
                                    : BinKind::LogEntry;
    }
    // Whether the keeper's file holds the edit typed by startEdit().
    bool stored(Keeper keeper) const
    {
        switch (keeper) {
        case MemoPad:
            for (const MemoEntry& m : MemoBook(userFiles().memo).list().memos)
                if (m.subject == u"Unsent letter"_s && MemoBook(userFiles().memo).memo(m.record, m.subject).value->text == u"Dear Bo"_s)
                    return true;
            return false;
        case AddressBookKeeper:
            for (const ContactItem& c : AddressBook(userFiles().address).items(SortKey::FirstName).items)
                if (c.text == u"Zoe Angstrom"_s)
                    return AddressBook(userFiles().address).contactAt(c.record).value->city == u"Umea"_s;
            return false;
        case ToDoList:
            for (const TodoTask& t : ToDoBook(userFiles().todo).read().tasks)
                if (t.subject == u"Dentist"_s && t.text == u"Dear Bo"_s)
                    return true;
            return false;
        case LogBookKeeper:
            for (const LogEntry& e : LogBookFile(userFiles().logbook).list().entries)
                if (LogBookFile(userFiles().logbook).entry(e.record, e.title).value->text == u"Dear Bo"_s)
                    return true;
            return false;
        }
        return false;
    }
    // Another program copies `text`. Where the clipboard lives inside this
    // program (offscreen), that is a copy no Zarn window made; elsewhere a
    // program of its own copies, and holds it until the case ends.
    void copyElsewhere(const QString& text, QClipboard::Mode mode)
    {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (QGuiApplication::platformName() == u"offscreen"_s) {
            clipboard->setText(text, mode);
            return;
        }
        m_otherProgram = std::make_unique<QProcess>();
        m_otherProgram->start(QStringLiteral(CLIP_OWNER),
                              {mode == QClipboard::Selection ? u"selection"_s : u"clipboard"_s, text});
        QVERIFY(m_otherProgram->waitForReadyRead(10000));
        QTRY_COMPARE(clipboard->text(mode), text);
    }
    void expectSignedOut()
    {
        QVERIFY(!signedIn());
        QCOMPARE(m_signInShown, 1);
        QVERIFY(!m_frame->isVisible());
        QVERIFY(!anyKeeperOpen());
        QVERIFY(!currentSession());
        QVERIFY(m_frame->console()->isEnabled());
        QCOMPARE(statusText(), u"LCARS Ready"_s);
        // Nobody was asked anything.
        QCOMPARE(m_env->doubles.dialogs->calls.size(), 0);
    }

private Q_SLOTS:
    void initTestCase()
    {
        registerMemoKeeper();
        registerAddressKeeper();
        registerToDoKeeper();
        registerLogBookKeeper();
    }
    void init()
    {
        setUp();
        m_signInShown = 0;
        installConsole();
        sessionHooks().endProgram = [] {};
        sessionHooks().showSignIn = [this] { ++m_signInShown; };
        signIn();
        QVERIFY(m_frame);
        m_frame->show();
        QVERIFY(idle());
    }
    void cleanup()
    {
        if (m_otherProgram) {
            m_otherProgram->kill();
            m_otherProgram->waitForFinished();
            m_otherProgram.reset();
        }
        for (const QString& caption : {Caption::MemoPad, Caption::AddressBook, Caption::ToDoList, Caption::Logbook})
            setOpenKeeper(caption, nullptr);
        delete m_frame;
        tearDown();
    }

    // Each keeper, an edit under way: after the idle time it is in the bin,
    // marked unsaved, the keeper is closed and the sign-in form is back;
    // signed in again, the bin view of that keeper puts it back.
    void anEditInProgressGoesToTheBin_data()
    {
        QTest::addColumn<int>("keeper");
        QTest::addColumn<QByteArray>("restoreFrom");
        QTest::addColumn<QString>("caption");
        QTest::newRow("memo pad") << int(MemoPad) << "B_Memo"_ba << Caption::MemoPad;
        QTest::newRow("address book") << int(AddressBookKeeper) << "B_Address"_ba << Caption::AddressBook;
        QTest::newRow("to-do list") << int(ToDoList) << "B_Todo"_ba << Caption::ToDoList;
        QTest::newRow("log book") << int(LogBookKeeper) << "B_LogBook"_ba << Caption::Logbook;
    }
    void anEditInProgressGoesToTheBin()
    {
        QFETCH(int, keeper);
        QFETCH(QByteArray, restoreFrom);
        QFETCH(QString, caption);
        const Keeper k = Keeper(keeper);
        QPointer<QWidget> form = startEdit(k);
        m_env->doubles.dialogs->calls.clear();

        later(5 * 60 - 1);
        idle()->check();
        QVERIFY(signedIn());
        QVERIFY(form->isVisible());
        later(1);
        idle()->check();
        expectSignedOut();
        QTRY_VERIFY(form.isNull());
        QVERIFY(!stored(k));
        const BinListing bin = Bin(folder()).list(kindOf(k));
        QCOMPARE(bin.items.size(), 1);
        QVERIFY(bin.items.first().unsaved);
        QCOMPARE(bin.items.first().when, m_env->doubles.clock->time);

        // Back in, the keeper's bin view shows it and puts it back.
        signIn();
        QWidget* again = open(restoreFrom.constData(), caption);
        click(again, "B_Bin");
        auto* binPanel = in<BinPanel>(again, "BinPanel");
        QVERIFY(binPanel->isVisible());
        QCOMPARE(binPanel->list()->count(), 1);
        QVERIFY(binPanel->list()->text(0).contains(u"  unsaved  "_s));
        testing::clickRow(binPanel->list(), 0);
        click(binPanel, "B_Restore");
        QCOMPARE(errorPanel() && errorPanel()->isVisible() ? errorPanel()->message() : QString(), QString());
        QVERIFY(stored(k));
        QVERIFY(Bin(folder()).list(kindOf(k)).items.isEmpty());
    }

    // What shows exactly what is stored needs no keeping.
    void anUnchangedMemoIsNotKept()
    {
        m_env->write(u"USERS/alice/memo.dat"_s, testing::kMemoPlaceholder + testing::memoLine(u"Plans"_s, u"Dawn"_s));
        QWidget* form = open("B_Memo", Caption::MemoPad);
        auto* list = in<RecordList>(form, "EntrySelect");
        testing::clickRow(list, 0);
        QCOMPARE(in<QLineEdit>(form, "MemoSubject")->text(), u"Plans"_s);
        m_env->doubles.dialogs->calls.clear();
        later(5 * 60);
        idle()->check();
        expectSignedOut();
        QVERIFY(!QFile::exists(Bin(folder()).path()));
    }

    // Any key or mouse action starts the idle time again; off never signs
    // anyone out.
    void inputKeepsTheUserSignedIn()
    {
        later(4 * 60);
        QTest::mouseMove(m_frame->console(), QPoint(30, 30));
        QTest::keyClick(m_frame->console(), Qt::Key_Shift);
        later(4 * 60);
        idle()->check();
        QVERIFY(signedIn());
        appState().IdleMinutes = 0;
        later(24 * 60 * 60);
        idle()->check();
        QVERIFY(signedIn());
        appState().IdleMinutes = 60;
        idle()->check();
        QVERIFY(!signedIn());
    }

    // A bin that cannot be written keeps the user signed in with the edit
    // still in its form, and says why; nothing is lost.
    void anEditThatCannotBeKeptKeepsTheUserIn()
    {
        QVERIFY(QDir().mkpath(Bin(folder()).path())); // a folder where the bin would be written
        QPointer<QWidget> form = startEdit(MemoPad);
        later(5 * 60);
        idle()->check();
        QVERIFY(signedIn());
        QCOMPARE(m_signInShown, 0);
        QVERIFY(form && form->isVisible());
        QCOMPARE(in<QLineEdit>(form, "MemoSubject")->text(), u"Unsent letter"_s);
        QVERIFY(errorPanel() && errorPanel()->isVisible());
        QVERIFY(errorPanel()->message().startsWith(u"Your edit could not be kept in the bin, so you are still signed in"_s));
        // The idle time starts again rather than trying every few seconds.
        later(4 * 60);
        idle()->check();
        QVERIFY(signedIn());
    }

    // A question box nobody answers is closed as its Cancel would close
    // it, and the sign-out follows.
    void aQuestionNobodyAnswersIsClosed()
    {
        QDialog question(m_frame);
        question.setModal(true);
        question.show();
        QTRY_COMPARE(QApplication::activeModalWidget(), &question);
        later(5 * 60);
        idle()->check();
        QVERIFY(!question.isVisible());
        QCOMPARE(question.result(), int(QDialog::Rejected));
        QTRY_VERIFY(!signedIn());
        QCOMPARE(m_signInShown, 1);
    }

    // A panel waiting for an answer goes unanswered, the question of the
    // log-off panel included; the settings are saved and Zarn's text leaves
    // the clipboard as at any log-off.
    void openPanelsCloseAndTheClipboardIsCleared_data()
    {
        QTest::addColumn<QByteArray>("button");
        QTest::addColumn<QString>("panel");
        QTest::newRow("log-off question") << "B_LogOut"_ba << u"ALERT_LogOffConf"_s;
        QTest::newRow("data panel") << "B_Data"_ba << u"ALERT_Data"_s;
        QTest::newRow("account panel") << "B_Account"_ba << u"ALERT_Account"_s;
        QTest::newRow("sync panel") << "B_Sync"_ba << u"ALERT_Sync"_s;
    }
    void openPanelsCloseAndTheClipboardIsCleared()
    {
        QFETCH(QByteArray, button);
        QFETCH(QString, panel);
        m_env->write(u"USERS/alice/todo.dat"_s,
                     testing::templateBytes(u"todo.def"_s) + testing::taskLine(u"Bank"_s, u"secret"_s, "1"));
        m_frame->console()->UpdateNameList();
        QTest::keyClick(m_frame->findChild<TextView*>(u"Reminders"_s), Qt::Key_C, Qt::ControlModifier);
        QVERIFY(QGuiApplication::clipboard()->text().contains(u"secret"_s));
        appState().SoundOn = false;
        QTest::mouseClick(m_frame->findChild<QWidget*>(QString::fromLatin1(button)), Qt::LeftButton);
        QPointer<QWidget> open = m_frame->findChild<QWidget*>(panel);
        QVERIFY(open && open->isVisible());
        m_env->doubles.dialogs->calls.clear();
        later(5 * 60);
        idle()->check();
        expectSignedOut();
        QTRY_VERIFY(open.isNull());
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
        QCOMPARE(m_env->read(u"USERS/alice/config.dat"_s), "101,5\r\n"_ba);
    }

    // Text copied in a record keeper with its text boxes' own Copy (the
    // clipboard) or by selecting it with the mouse (the selection, PRIMARY,
    // where the platform has one) leaves with the session: at log-off, at
    // the idle sign-out and at exit. What another program copied since
    // stays.
    void copiesInARecordKeeperLeaveWithTheSession_data()
    {
        QTest::addColumn<QByteArray>("box");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("copiedSince");
        const int clipboard = QClipboard::Clipboard;
        const int selection = QClipboard::Selection;
        QTest::newRow("subject copied, log off") << "MemoSubject"_ba << clipboard << u"log off"_s << false;
        QTest::newRow("text copied, idle sign-out") << "MemoText"_ba << clipboard << u"idle"_s << false;
        QTest::newRow("text copied, exit") << "MemoText"_ba << clipboard << u"exit"_s << false;
        QTest::newRow("copied elsewhere since, log off") << "MemoSubject"_ba << clipboard << u"log off"_s << true;
        QTest::newRow("subject selected, log off") << "MemoSubject"_ba << selection << u"log off"_s << false;
        QTest::newRow("text selected, idle sign-out") << "MemoText"_ba << selection << u"idle"_s << false;
        QTest::newRow("text selected, exit") << "MemoText"_ba << selection << u"exit"_s << false;
        QTest::newRow("selected elsewhere since, idle sign-out") << "MemoText"_ba << selection << u"idle"_s << true;
    }
    void copiesInARecordKeeperLeaveWithTheSession()
    {
        QFETCH(QByteArray, box);
        QFETCH(int, mode);
        QFETCH(QString, ending);
        QFETCH(bool, copiedSince);
        const auto where = QClipboard::Mode(mode);
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (where == QClipboard::Selection && !clipboard->supportsSelection())
            QSKIP("This platform has no selection (PRIMARY); tst_idlelogoff_x11 runs these cases on an X server.");
        clipboard->clear(where);
        m_env->write(u"USERS/alice/memo.dat"_s,
                     testing::kMemoPlaceholder + testing::memoLine(u"Plans"_s, u"Lighthouse at dawn"_s));
        QWidget* form = open("B_Memo", Caption::MemoPad);
        testing::clickRow(in<RecordList>(form, "EntrySelect"), 0);
        QWidget* edit = in(form, box.constData());
        if (where == QClipboard::Clipboard) {
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
        } else if (auto* line = qobject_cast<QLineEdit*>(edit)) {
            // A double click ends with the button let go, when a text box
            // hands its selection over.
            QTest::mouseDClick(line, Qt::LeftButton, {}, line->rect().center());
            QTest::mouseRelease(line, Qt::LeftButton, {}, line->rect().center());
        } else {
            auto* text = qobject_cast<QPlainTextEdit*>(edit);
            QVERIFY(text);
            QTextCursor at(text->document());
            at.setPosition(2);
            QTest::mouseDClick(text->viewport(), Qt::LeftButton, {}, text->cursorRect(at).center());
        }
        const QString copied = clipboard->text(where);
        QVERIFY2(!copied.isEmpty() && (u"Plans Lighthouse at dawn"_s).contains(copied), qPrintable(copied));
        const QString elsewhere = u"the next person's own"_s;
        if (copiedSince)
            copyElsewhere(elsewhere, where);

        m_env->doubles.dialogs->calls.clear();
        if (ending == u"idle"_s) {
            later(5 * 60);
            idle()->check();
            expectSignedOut();
        } else {
            click(form, "B_Close");
            QTRY_VERIFY(!anyKeeperOpen());
            const bool exit = ending == u"exit"_s;
            QTest::mouseClick(m_frame->findChild<QWidget*>(exit ? u"B_Exit"_s : u"B_LogOut"_s), Qt::LeftButton);
            QWidget* panel = m_frame->findChild<QWidget*>(exit ? u"ALERT_ExitConf"_s : u"ALERT_LogOffConf"_s);
            QVERIFY(panel);
            QTest::mouseClick(panel->findChild<QWidget*>(u"B_YES"_s), Qt::LeftButton);
        }
        QCOMPARE(clipboard->text(where), copiedSince ? elsewhere : QString());
    }
};

QTEST_MAIN(TestIdleLogOff)
#include "tst_idlelogoff.moc"
