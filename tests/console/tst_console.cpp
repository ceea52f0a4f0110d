#include "FormFixture.h"
#include "RecordLines.h"

#include "app/AppState.h"
#include "app/Cipher.h"
#include "app/Cues.h"
#include "app/ErrorPanel.h"
#include "app/FormKit.h"
#include "app/HoverScheme.h"
#include "app/ImageButton.h"
#include "app/Keepers.h"
#include "app/SignedIn.h"
#include "app/TextButton.h"
#include "address/AddressBook.h"
#include "console/Console.h"
#include "console/Panels.h"
#include "console/ZARN_IFace.h"
#include "console/ZarnMain.h"
#include "todo/ToDoBook.h"
#include "store/RecordFile.h"
#include "store/Settings.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include "app/RecordList.h"
#include "app/TextView.h"
#include <QMouseEvent>
#include <QPointer>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace zarn;
using zarn::testing::moveOver;

namespace {

// A contact with only the fields the console uses: names, e-mail, web site.
QByteArray contact(const QString& first, const QString& last, const QString& email = {},
                   const QString& web = {})
{
    // Fields three to eight stay empty, so the e-mail and web site land in the ninth and tenth
    // places of the record line.
    return testing::contactLine({first, last, {}, {}, {}, {}, {}, {}, email, web});
}

} // namespace

class TestConsole final : public QObject, testing::EnvFixture
{
    Q_OBJECT

    ZarnMain* m_frame = nullptr;
    // Counts calls to the endProgram hook set in init. Exit and closing the frame raise it to 1,
    // while log-off and any No answer must leave it at 0.
    int m_ended = 0;
    // Counts calls to the showSignIn hook. Log-off raises it, and so does tray message 514 while
    // nobody is signed in.
    int m_signInShown = 0;

    // Valid only once signIn has set m_frame.
    ZARN_IFace* console() const { return m_frame->console(); }
    // Searches the frame's descendants by object name and returns null when none matches. Several
    // cases rely on that null to check that a panel has gone.
    template<class T = QWidget> T* find(const char* name) const
    {
        return m_frame->findChild<T*>(QString::fromLatin1(name));
    }

    // Signs "alice" in the way the sign-in form does.
    void signIn()
    {
        // The steps run in the same order as on the sign-in form: register and sign in the user,
        // read the settings, prepare the console, set its caption, then show it. Only after that
        // is the frame pointer taken.
        m_env->addUser(u"alice"_s);
        m_env->signIn(u"alice"_s);
        readUserSettings();
        sessionHooks().prepareConsole();
        sessionHooks().setTitleCaption(readTitleCaption());
        sessionHooks().showConsole();
        m_frame = consoleFrame();
    }

private Q_SLOTS:
    // Each case gets a new environment. The counters are zeroed and the hooks replaced before
    // signIn, so every case starts counting from sign-in.
    void init()
    {
        setUp();
        m_ended = 0;
        m_signInShown = 0;
        installConsole();
        // The lambdas capture this and are installed again in each init, so they always count into
        // the current test object.
        sessionHooks().endProgram = [this] { ++m_ended; };
        sessionHooks().showSignIn = [this] { ++m_signInShown; };
        signIn();
        QVERIFY(m_frame);
    }
    void cleanup()
    {
        // The frame goes before tearDown, taking with it the console and every panel or form found
        // under it.
        delete m_frame;
        tearDown();
    }

    // The starting state after sign-in: window title and tray tip both read "ZARN V2.1", the
    // caption shows the default title padded with two spaces on each side, and sound starts on.
    void signInBuildsTheConsole()
    {
        QCOMPARE(m_frame->windowTitle(), u"ZARN V2.1"_s);
        QVERIFY(m_frame->isVisible());
        QCOMPARE(find<QLabel>("ZARNCaption")->text(), u"  ZARN Default Title  "_s);
        QCOMPARE(find<QLabel>("LCARS_Status")->text(), u"LCARS Ready"_s);
        QCOMPARE(find<ImageButton>("T_Sound")->bitmapName(), u"soundtoggle_on.bmp"_s);
        QCOMPARE(console()->geometry(), QRect(0, 0, 515, 450));
        QCOMPARE(find("NameList")->geometry(), QRect(111, 146, 185, 246));
        QCOMPARE(m_env->doubles.tray->tip(), u"ZARN V2.1"_s);
        // Signing in plays init.wav.
        QVERIFY(cues().contains(u"init.wav"_s));
    }

    void namesAndRemindersFollowTheFiles()
    {
        // Both files begin with their template lines. The expected name list holds only the three
        // contacts written after them, so the template yields no row.
        m_env->write(u"USERS/alice/address.dat"_s,
                     testing::templateBytes(u"address.def"_s) + contact(u"John"_s, u"Smith"_s)
                         + contact(QString(), u"Nobody"_s) + contact(u"Madonna"_s, QString()));
        // Priorities are written as text, so their parsing is tested. "1", "1.0" and "01" all
        // count as priority 1. "2", "10", "-2", "0" and "11" go under Other Tasks.
        m_env->write(u"USERS/alice/todo.dat"_s,
                     testing::templateBytes(u"todo.def"_s) + testing::taskLine(u"Paint"_s, u"fence"_s, "2")
                         + testing::taskLine(u"Bank"_s, u"call\r\nthem"_s, "1") + testing::taskLine(u"Ten"_s, u""_s, "10")
                         + testing::taskLine(u"Neg"_s, u"n"_s, "-2") + testing::taskLine(u"Zero"_s, u"z"_s, "0")
                         + testing::taskLine(u"One"_s, u"o"_s, "1.0") + testing::taskLine(u"Lead"_s, u"l"_s, "01")
                         + testing::taskLine(u"Eleven"_s, u"e"_s, "11"));
        console()->UpdateNameList();
        QStringList names;
        for (int i = 0; i < find<RecordList>("NameList")->count(); ++i)
            names.append(find<RecordList>("NameList")->text(i));
        // A missing name leaves its side of the joining space empty, giving " Nobody" and "Madonna
        // ". The rows are not in file order: John comes first in the file, but " Nobody" leads
        // here.
        QCOMPARE(names, (QStringList{u" Nobody"_s, u"John Smith"_s, u"Madonna "_s}));
        // Each task is written as its subject and a colon, then its text, then a blank line, all
        // joined with CRLF. Bank's text already holds a CRLF, so it spans two lines. Ten's empty
        // text leaves an empty line before the blank one. Each section keeps file order: Bank,
        // One, Lead, then Paint, Ten, Neg, Zero, Eleven.
        QCOMPARE(console()->remindersText(),
                 u"<-=PRIORITY 1=->\r\n\r\nBank:\r\ncall\r\nthem\r\n\r\nOne:\r\no\r\n\r\nLead:\r\nl\r\n\r\n"
                 "<-=Other Tasks=->\r\nPaint:\r\nfence\r\n\r\nTen:\r\n\r\n\r\nNeg:\r\nn\r\n\r\nZero:\r\nz\r\n\r\n"
                 "Eleven:\r\ne\r\n\r\n"_s);
        // The view shows that text, one line of it per line.
        const auto* view = find<TextView>("Reminders");
        QCOMPARE(view->toPlainText(), console()->remindersText());
        // The view shows one line more than there are CRLF pairs. For example, "a\r\nb" shows as
        // two lines.
        QCOMPARE(view->lineCount(), console()->remindersText().count(u"\r\n"_s) + 1);
    }

    void aRefreshReadsOnlyFilesThatChanged()
    {
        m_env->write(u"USERS/alice/address.dat"_s, testing::templateBytes(u"address.def"_s) + contact(u"John"_s, u"Smith"_s));
        console()->UpdateNameList();
        auto* names = find<RecordList>("NameList");
        // Choosing row 0 first lets the refresh show whether the list was refilled, since a refill
        // clears the selection.
        names->setCurrentRow(0);
        // Coming back with the files as they were: the rows stay, as a
        // refill would leave them, nothing chosen.
        console()->refreshLists();
        QCOMPARE(names->count(), 1);
        QCOMPARE(names->currentRow(), -1);
        // A save in between (a new file renamed into place) shows.
        QVERIFY(AddressBook(userFiles().address)
                    .save(Contact{u"Ann"_s, u"Other"_s, {}, {}, {}, {}, {}, {}, {}, {}}, SortKey::FirstName,
                          [](const QString& t) { return EncryptField(t); })
                    .status.ok());
        // The saved contact is picked up by the refresh. Ann Other lands at row 0, ahead of John
        // Smith.
        console()->refreshLists();
        QCOMPARE(names->count(), 2);
        QCOMPARE(names->text(0), u"Ann Other"_s);
        // So does a task appended to the to-do list.
        const QString before = console()->remindersText();
        // The task is stored with its fields passed through EncryptField, as the other saves in
        // this file do. It is given priority 1.
        QVERIFY(ToDoBook(userFiles().todo).save(u"Call"_s, u"now"_s, 1, [](const QString& t) {
                    return EncryptField(t);
                }).status.ok());
        console()->refreshLists();
        QVERIFY(console()->remindersText() != before);
        QVERIFY(console()->remindersText().contains(u"Call:\r\nnow"_s));
    }

    // Tasks that are due stand above the priorities, each section in the
    // priorities' style; done tasks are left out. The sections move on
    // with the clock even while the files stay as they are.
    void dueSectionsAboveThePriorities()
    {
        // Saves one task whose text is "t", with its due date, due time and done flag carried in
        // TaskFacts. A QVERIFY inside a lambda returns only from the lambda, so a failed save is
        // recorded but the case goes on.
        const auto save = [](const QString& subject, double priority, QDate date, QTime time, bool done = false) {
            TaskFacts facts;
            facts.dueDate = date;
            facts.dueTime = time;
            facts.done = done;
            QVERIFY(ToDoBook(userFiles().todo)
                        .save(subject, u"t"_s, priority, [](const QString& t) { return EncryptField(t); },
                              Overwrite::Allowed, facts)
                        .status.ok());
        };
        // The clock reads 21:30 on 1 December 2003. Yesterday, with a date only, is overdue.
        // Tonight at 22:00 is due today. Finished is overdue but done, so it is left out. Plain
        // has no date and stays under PRIORITY 1.
        m_env->doubles.clock->time = QDateTime(QDate(2003, 12, 1), QTime(21, 30));
        save(u"Plain"_s, 1, QDate(), QTime());
        save(u"Tonight"_s, 2, QDate(2003, 12, 1), QTime(22, 0));
        save(u"Yesterday"_s, 1, QDate(2003, 11, 30), QTime());
        save(u"Finished"_s, 1, QDate(2003, 11, 1), QTime(), true);
        console()->refreshLists();
        // Due dates print as month-day-year, with the time added only when one is set. Tonight has
        // priority 2 but appears only under Due Today, and Other Tasks stays empty, so a due task
        // is not listed again under its priority.
        QCOMPARE(console()->remindersText(),
                 u"<-=Overdue=->\r\n\r\nYesterday (due 11-30-2003):\r\nt\r\n\r\n"
                 "<-=Due Today=->\r\n\r\nTonight (due 12-01-2003 22:00):\r\nt\r\n\r\n"
                 "<-=PRIORITY 1=->\r\n\r\nPlain:\r\nt\r\n\r\n<-=Other Tasks=->\r\n"_s);

        // At exactly 22:00, Tonight moves to Overdue: a due moment equal to the clock counts as
        // past. The empty Due Today section is then dropped, while both priority headers still
        // print.
        m_env->doubles.clock->time = QDateTime(QDate(2003, 12, 1), QTime(22, 0));
        console()->refreshLists();
        QCOMPARE(console()->remindersText(),
                 u"<-=Overdue=->\r\n\r\nYesterday (due 11-30-2003):\r\nt\r\n\r\nTonight (due 12-01-2003 22:00):\r\nt\r\n\r\n"
                 "<-=PRIORITY 1=->\r\n\r\nPlain:\r\nt\r\n\r\n<-=Other Tasks=->\r\n"_s);
    }

    void copiedRemindersLeaveTheClipboard_data()
    {
        // The two columns select the way out through a confirmation panel, and whether the user
        // copied other text after the reminders.
        QTest::addColumn<QString>("leaving");
        QTest::addColumn<bool>("copiedSince"); // another text copied after the reminders
        QTest::newRow("log off") << u"B_LogOut"_s << false;
        QTest::newRow("exit") << u"B_Exit"_s << false;
        QTest::newRow("log off, something else copied since") << u"B_LogOut"_s << true;
    }
    void copiedRemindersLeaveTheClipboard()
    {
        QFETCH(QString, leaving);
        QFETCH(bool, copiedSince);
        m_env->write(u"USERS/alice/todo.dat"_s, testing::templateBytes(u"todo.def"_s) + testing::taskLine(u"Bank"_s, u"secret"_s, "1"));
        console()->UpdateNameList();
        auto* view = find<TextView>("Reminders");
        // Ctrl+C on the reminders view puts its text on the system clipboard, including the task
        // body "secret".
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        QClipboard* clipboard = QGuiApplication::clipboard();
        QVERIFY(clipboard->text().contains(u"secret"_s));
        if (copiedSince)
            clipboard->setText(u"the next person's own"_s);
        // The chosen button opens its confirmation panel, and Yes is clicked on it before the
        // clipboard is read again.
        QTest::mouseClick(find(leaving.toLatin1().constData()), Qt::LeftButton);
        QWidget* panel = find(leaving == u"B_Exit"_s ? "ALERT_ExitConf" : "ALERT_LogOffConf");
        QVERIFY(panel);
        QTest::mouseClick(panel->findChild<QWidget*>(u"B_YES"_s), Qt::LeftButton);
        // Leaving clears the clipboard only while it still holds the copied reminders. Text copied
        // since then is kept.
        QCOMPARE(clipboard->text(), copiedSince ? u"the next person's own"_s : QString());
    }

    void placeholderOnlyFilesGiveEmptyViews()
    {
        // Right after sign-in neither file has records. The list is empty and the reminders show
        // only the two section headers, each with its own line breaks.
        QCOMPARE(find<RecordList>("NameList")->count(), 0);
        QCOMPARE(console()->remindersText(), u"<-=PRIORITY 1=->\r\n\r\n<-=Other Tasks=->\r\n"_s);
        // Missing and damaged files read as empty.
        m_env->write(u"USERS/alice/todo.dat"_s, "\"cut");
        QFile::remove(userFiles().address);
        console()->UpdateNameList();
        QCOMPARE(console()->remindersText(), u"<-=PRIORITY 1=->\r\n\r\n<-=Other Tasks=->\r\n"_s);
    }

    // A data file of the console that exists but cannot be read is
    // reported, by name: the address book as the name list is filled or as
    // a picked name is launched, the to-do list as the reminders are.
    void readFailureShowsInTheErrorPanel_data()
    {
        // Each row breaks one file by putting a folder at its path, then either refills the views
        // or launches the picked contact. It gives the message that must open the error and the
        // cues in the order they play.
        QTest::addColumn<QString>("file");      // made a folder
        QTest::addColumn<bool>("launching");    // else refilling the name list and reminders
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("cues");
        QTest::newRow("name list") << u"address.dat"_s << false << u"The addresses could not be read: "_s
                                   << QStringList{u"error.wav"_s};
        QTest::newRow("reminders") << u"todo.dat"_s << false << u"The tasks could not be read: "_s
                                   << QStringList{u"error.wav"_s};
        QTest::newRow("picked name launched") << u"address.dat"_s << true << u"The address could not be read: "_s
                                              << QStringList{u"processing.wav"_s, u"error.wav"_s};
    }
    void readFailureShowsInTheErrorPanel()
    {
        QFETCH(QString, file);
        QFETCH(bool, launching);
        QFETCH(QString, message);
        QFETCH(QStringList, cues);
        // Both files get one real record, so each view has content before the failure.
        m_env->write(u"USERS/alice/address.dat"_s,
                     testing::kContactPlaceholder + contact(u"Ann"_s, u"Lee"_s, u"ann@example.org"_s));
        m_env->write(u"USERS/alice/todo.dat"_s, testing::kTaskPlaceholder + testing::taskLine(u"Bank"_s, u"call"_s, "1"));
        console()->UpdateNameList();
        auto* names = find<RecordList>("NameList");
        // When launching, the row is picked while the file is still readable, so only the launch
        // itself meets the broken file.
        if (launching)
            testing::clickRow(names, 0);
        const QString path = m_env->path(u"USERS/alice/"_s + file);
        // The path still exists, but as a directory, which cannot be read as a file. A removed
        // file, by contrast, reads as empty, as the previous case shows.
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkdir(path));
        // Cues from setting up are dropped, so only the cues of the failing step are compared.
        forgetCues();
        if (launching)
            QTest::mouseClick(find("B_Email"), Qt::LeftButton);
        else
            console()->UpdateNameList();

        testing::expectReadError(message, file);
        QCOMPARE(this->cues(), cues);
        // The shell double received nothing, including in the launching row.
        QVERIFY(m_env->doubles.shell->opened.isEmpty());
        // What could be read is still shown; what could not is empty.
        QCOMPARE(names->count(), file == u"address.dat"_s && !launching ? 0 : 1);
        QCOMPARE(console()->remindersText().contains(u"Bank:"_s), file != u"todo.dat"_s);
    }

    void recordKeeperOpensAndCloses()
    {
        forgetCues();
        QTest::mouseClick(find("B_Memo"), Qt::LeftButton);
        // Opening a record keeper plays comp1.wav, puts the keeper's name in the status, disables
        // the console, and places the form at (110, 120). The form is found by its caption as
        // object name.
        QCOMPARE(cues(), QStringList{u"comp1.wav"_s});
        QCOMPARE(statusText(), u"Memo Pad"_s);
        QVERIFY(anyKeeperOpen());
        QVERIFY(!console()->isEnabled());
        QWidget* form = m_frame->findChild<QWidget*>(u"Memo Pad"_s);
        QVERIFY(form);
        QCOMPARE(form->pos(), QPoint(110, 120));

        // Blocked while a record keeper is open: no cue, nothing changes.
        forgetCues();
        // While the memo pad is open, each of these calls returns without a cue or a status
        // change, and the memo pad stays the open keeper.
        console()->openRecordKeeper(Caption::AddressBook);
        console()->B_LogOut_Click();
        console()->B_Exit_Click();
        QVERIFY(cues().isEmpty());
        QCOMPARE(statusText(), u"Memo Pad"_s);

        // The form's own Close button re-enables the console and restores the ready status.
        QTest::mouseClick(form->findChild<QWidget*>(u"B_Close"_s), Qt::LeftButton);
        QVERIFY(!anyKeeperOpen());
        QVERIFY(console()->isEnabled());
        QCOMPARE(statusText(), u"LCARS Ready"_s);
    }

    void logOffSavesSettingsAndReturnsToSignIn()
    {
        // Turning animation off first makes the saved settings differ from the starting 111.
        QTest::mouseClick(find("T_Animation"), Qt::LeftButton);
        QTest::mouseClick(find("B_LogOut"), Qt::LeftButton);
        auto* panel = find<LogOffPanel>("ALERT_LogOffConf");
        QVERIFY(panel);
        QCOMPARE(panel->pos(), QPoint(110, 0));
        QCOMPARE(panel->findChild<QLabel*>(u"Label1"_s)->text(), u"Are you sure you wish to log off?"_s);
        QCOMPARE(statusText(), u"Awaiting Input"_s);
        QVERIFY(!console()->isEnabled());
        forgetCues();
        QTest::mouseClick(panel->findChild<QWidget*>(u"B_YES"_s), Qt::LeftButton);
        // config.dat holds one digit per toggle, in the order animation, sound, deletion question.
        // The three saving cases show this: animation off gives 011, sound off 101, deletion
        // question off 110.
        QCOMPARE(m_env->read(u"USERS/alice/config.dat"_s), "011\r\n"_ba);
        QCOMPARE(cues(), QStringList{u"processing.wav"_s});
        QCOMPARE(m_signInShown, 1);
        // The frame is hidden, not destroyed, and the console is re-enabled and set back to ready
        // for the next sign-in.
        QVERIFY(!m_frame->isVisible());
        QVERIFY(console()->isEnabled());
        QCOMPARE(statusText(), u"LCARS Ready"_s);
        // Log-off ends the session but not the program. The user is cleared, the tray icon stays
        // and the end hook is not called.
        QVERIFY(signedInUser().isEmpty());
        QCOMPARE(m_env->doubles.tray->removes, 0); // the icon stays
        QCOMPARE(m_ended, 0);

        // While nobody is signed in the icon brings back the sign-in form,
        // never the last user's console.
        m_env->doubles.tray->send(514);
        QCOMPARE(m_signInShown, 2);
        QVERIFY(!m_frame->isVisible());
    }

    void noOnEitherPanelGoesBack_data()
    {
        QTest::addColumn<bool>("exitPanel");
        QTest::newRow("log off") << false;
        QTest::newRow("exit") << true;
    }
    void noOnEitherPanelGoesBack()
    {
        QFETCH(bool, exitPanel);
        // Either panel is opened with its button, then No is clicked on it.
        QTest::mouseClick(find(exitPanel ? "B_Exit" : "B_LogOut"), Qt::LeftButton);
        QWidget* panel = find(exitPanel ? "ALERT_ExitConf" : "ALERT_LogOffConf");
        QVERIFY(panel);
        QTest::mouseClick(panel->findChild<QWidget*>(u"B_NO"_s), Qt::LeftButton);
        // The panel may be removed later rather than at once, so the check polls until it has
        // gone.
        QTRY_VERIFY(!find(exitPanel ? "ALERT_ExitConf" : "ALERT_LogOffConf"));
        QVERIFY(console()->isEnabled());
        QCOMPARE(statusText(), u"LCARS Ready"_s);
        QCOMPARE(m_ended, 0);
        QVERIFY(m_frame->isVisible());
    }

    // Return, Enter and Y answer Yes. Escape and N answer No. Any other key leaves the panel open.
    void thePanelsAnswerTheKeys_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("yes");
        QTest::newRow("log off, Return") << u"B_LogOut"_s << int(Qt::Key_Return) << true;
        QTest::newRow("log off, Y") << u"B_LogOut"_s << int(Qt::Key_Y) << true;
        QTest::newRow("log off, Escape") << u"B_LogOut"_s << int(Qt::Key_Escape) << false;
        QTest::newRow("log off, N") << u"B_LogOut"_s << int(Qt::Key_N) << false;
        QTest::newRow("exit, Enter") << u"B_Exit"_s << int(Qt::Key_Enter) << true;
        QTest::newRow("exit, Escape") << u"B_Exit"_s << int(Qt::Key_Escape) << false;
        QTest::newRow("log off, another key does nothing") << u"B_LogOut"_s << int(Qt::Key_A) << false;
    }
    void thePanelsAnswerTheKeys()
    {
        QFETCH(QString, button);
        QFETCH(int, key);
        QFETCH(bool, yes);
        const bool exitPanel = button == u"B_Exit"_s;
        const char* panelName = exitPanel ? "ALERT_ExitConf" : "ALERT_LogOffConf";
        // The window is made active and the check waits until the panel holds the focus. The key
        // is then sent to whatever widget has the focus.
        m_frame->activateWindow();
        QTest::mouseClick(find(button.toLatin1().constData()), Qt::LeftButton);
        QWidget* panel = find(panelName);
        QVERIFY(panel);
        QTRY_VERIFY(panel->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        // An unbound key neither closes the panel nor changes the waiting status.
        if (key == Qt::Key_A) {
            QVERIFY(find(panelName));
            QCOMPARE(statusText(), u"Awaiting Input"_s);
            return;
        }
        if (exitPanel && yes) {
            // The program ends here; the panel goes with it.
            QCOMPARE(m_ended, 1);
            return;
        }
        // In the remaining rows the panel goes. Yes on log-off shows sign-in once and clears the
        // user. No keeps alice signed in with sign-in never shown.
        QTRY_VERIFY(!find(panelName));
        QCOMPARE(m_ended, 0);
        QCOMPARE(m_signInShown, yes ? 1 : 0);
        QCOMPARE(signedInUser().isEmpty(), yes && !exitPanel);
    }

    void exitPlaysItsCueFirstAndEndsWithoutUnload()
    {
        QTest::mouseClick(find("T_DelConf"), Qt::LeftButton);
        QTest::mouseClick(find("B_Exit"), Qt::LeftButton);
        forgetCues();
        // Cues are dropped after the panel opens, so only the cue of answering Yes is compared.
        QTest::mouseClick(find<QWidget>("ALERT_ExitConf")->findChild<QWidget*>(u"B_YES"_s), Qt::LeftButton);
        QCOMPARE(cues(), QStringList{u"processing.wav"_s});
        QCOMPARE(m_env->read(u"USERS/alice/config.dat"_s), "110\r\n"_ba);
        QCOMPARE(m_env->doubles.tray->removes, 1); // the frame's unload did not run as well
        QCOMPARE(m_ended, 1);
    }

    // Closing the window also saves. With sound off the line is 101. The icon is removed once and
    // the program ends.
    void closingTheFrameSavesAndEnds()
    {
        appState().SoundOn = false;
        m_frame->close();
        QCOMPARE(m_env->read(u"USERS/alice/config.dat"_s), "101\r\n"_ba);
        QCOMPARE(m_env->doubles.tray->removes, 1);
        QCOMPARE(m_ended, 1);
    }

    void minimiseAndTrayMessages()
    {
        appState().SoundOn = false;
        forgetCues();
        QTest::mouseClick(find("B_Minimize"), Qt::LeftButton);
        // The frame hides and the tray icon remains present.
        QCOMPARE(cues(), QStringList{u"minimize.wav"_s}); // plays with sound off
        QVERIFY(!m_frame->isVisible());
        QVERIFY(m_env->doubles.tray->isPresent);
        // Messages 517 and 512 leave the frame hidden. Only 514 brings it back, and because alice
        // is still signed in, it shows the console rather than sign-in.
        m_env->doubles.tray->send(517);
        m_env->doubles.tray->send(512);
        QVERIFY(!m_frame->isVisible());
        m_env->doubles.tray->send(514);
        QVERIFY(m_frame->isVisible());
        QCOMPARE(m_signInShown, 0);
    }

    void togglesFlipFlagsPicturesAndCues_data()
    {
        // Turning sound off plays nothing even though sound was on before. The other toggles play
        // toggle.wav only while sound is on.
        QTest::addColumn<QString>("toggle");
        QTest::addColumn<bool>("soundBefore");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QStringList>("cues");
        QTest::newRow("sound off is silent") << u"T_Sound"_s << true << u"soundtoggle_off.bmp"_s << QStringList{};
        QTest::newRow("animation, sound on") << u"T_Animation"_s << true << u"anitoggle_off.bmp"_s
                                             << QStringList{u"toggle.wav"_s};
        QTest::newRow("animation, sound off") << u"T_Animation"_s << false << u"anitoggle_off.bmp"_s << QStringList{};
        QTest::newRow("deletion, sound on") << u"T_DelConf"_s << true << u"delconf_off.bmp"_s
                                            << QStringList{u"toggle.wav"_s};
    }
    void togglesFlipFlagsPicturesAndCues()
    {
        QFETCH(QString, toggle);
        QFETCH(bool, soundBefore);
        QFETCH(QString, picture);
        QFETCH(QStringList, cues);
        appState().SoundOn = soundBefore;
        forgetCues();
        auto* button = m_frame->findChild<ImageButton*>(toggle);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(button->bitmapName(), picture);
        QCOMPARE(this->cues(), cues);
        // The config file changes only at log-off, exit or close.
        QCOMPARE(m_env->read(u"USERS/alice/config.dat"_s), "111\r\n"_ba);
    }

    // Switching sound on from off sets the flag and plays toggle.wav, the reverse of the silent
    // sound-off row above.
    void soundOnPlaysTheToggleCue()
    {
        appState().SoundOn = false;
        forgetCues();
        console()->T_Sound_Click();
        QVERIFY(appState().SoundOn);
        QCOMPARE(cues(), QStringList{u"toggle.wav"_s});
    }

    void titlePanelStoresTheTrimmedText_data()
    {
        // Both a new title and an empty one must be stored and shown.
        QTest::addColumn<QString>("typed");
        QTest::newRow("new title") << u"Alice's Console"_s;
        QTest::newRow("empty title") << QString();
    }
    void titlePanelStoresTheTrimmedText()
    {
        QFETCH(QString, typed);
        forgetCues();
        // Clicking the caption opens the title panel with the current title, without the caption's
        // padding, in its box.
        console()->ZARNCaption_Click();
        auto* panel = find<TitlePanel>("ALERT_SetTitle");
        QVERIFY(panel);
        auto* box = panel->findChild<QLineEdit*>(u"NewCaption"_s);
        QCOMPARE(box->text(), u"ZARN Default Title"_s);
        // Opening the panel plays type.wav first, then question.wav.
        QCOMPARE(cues(), (QStringList{u"type.wav"_s, u"question.wav"_s}));
        QCOMPARE(statusText(), u"Awaiting Input"_s);
        QVERIFY(!console()->isEnabled());
        box->setText(typed);
        panel->B_OK_Click();
        QCOMPARE(find<QLabel>("ZARNCaption")->text(), u"  "_s + typed + u"  "_s);
        // The title file's first field is the encrypted title, one byte longer than the text. For
        // the empty title it is a single byte.
        const QByteArray field = readFirstField(userFiles().title).value();
        QCOMPARE(field.size(), typed.size() + 1);
        QCOMPARE(DecryptField(field), typed);
        QVERIFY(console()->isEnabled());
        QCOMPARE(statusText(), u"LCARS Ready"_s);
        // readTitleCaption returns the padded caption, so the next sign-in shows the same title.
        QCOMPARE(readTitleCaption(), u"  "_s + typed + u"  "_s);
    }

    void quickLaunch_data()
    {
        // The record column chooses among rows that show the same name, by the record behind each
        // row. The opened column is the exact fully encoded URL the shell double must receive.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("record"); // the chosen row's record; -1: any row of `entry`
        QTest::addColumn<bool>("opens");  // what the desktop's opener answers
        QTest::addColumn<QString>("opened"); // empty: nothing opened
        QTest::addColumn<QStringList>("cues");
        const QStringList ok{u"processing.wav"_s};
        const QStringList refused{u"processing.wav"_s, u"error.wav"_s};
        // The two John Smith lines are told apart by their addresses: record 1 has first@, record
        // 2 has second@.
        QTest::newRow("the first of two rows of one name") << u"B_Email"_s << u"John Smith"_s << 1 << true
                                                           << u"mailto:first@example.org"_s << ok;
        QTest::newRow("the second of two rows of one name") << u"B_Email"_s << u"John Smith"_s << 2 << true
                                                            << u"mailto:second@example.org"_s << ok;
        // The "?" and "=" in Eve's address are percent-encoded, so they stay part of the mailto
        // path instead of starting a query.
        QTest::newRow("address encoded") << u"B_Email"_s << u"Eve Evil"_s << -1 << true
                                         << u"mailto:eve@example.org%3Fattach%3D/etc/passwd"_s << ok;
        QTest::newRow("web gets a scheme") << u"B_Website"_s << u"John Smith"_s << 1 << true
                                           << u"http://www.example.org"_s << ok;
        // A contact with no web site, or with a file: site, gets no launch. processing.wav is
        // followed by error.wav.
        QTest::newRow("no web site refused") << u"B_Website"_s << u"John Smith"_s << 2 << true << QString()
                                             << refused;
        QTest::newRow("web other scheme refused") << u"B_Website"_s << u"Eve Evil"_s << -1 << true << QString()
                                                  << refused;
        QTest::newRow("empty last name") << u"B_Email"_s << u"Madonna "_s << -1 << true << u"mailto:m@example.org"_s
                                         << ok;
        QTest::newRow("empty first name") << u"B_Email"_s << u" Nobody"_s << -1 << true << u"mailto:n@example.org"_s
                                          << ok;
        // With no row chosen, only error.wav plays.
        QTest::newRow("nothing selected") << u"B_Email"_s << QString() << -1 << true << QString()
                                          << QStringList{u"error.wav"_s};
        // The shell double reports failure. The URL was still handed over once, and an error panel
        // reports it.
        QTest::newRow("the opener fails") << u"B_Email"_s << u"Eve Evil"_s << -1 << false
                                          << u"mailto:eve@example.org%3Fattach%3D/etc/passwd"_s << refused;
    }
    void quickLaunch()
    {
        QFETCH(QString, button);
        QFETCH(QString, entry);
        QFETCH(int, record);
        QFETCH(bool, opens);
        QFETCH(QString, opened);
        QFETCH(QStringList, cues);
        m_env->write(u"USERS/alice/address.dat"_s,
                     testing::templateBytes(u"address.def"_s)
                         + contact(u"John"_s, u"Smith"_s, u"first@example.org"_s, u"www.example.org"_s)
                         + contact(u"John"_s, u"Smith"_s, u"second@example.org"_s)
                         + contact(u"Eve"_s, u"Evil"_s, u"eve@example.org?attach=/etc/passwd"_s,
                                       u"file:///etc/passwd"_s)
                         + contact(u"Madonna"_s, QString(), u"m@example.org"_s)
                         + contact(QString(), u"Nobody"_s, u"n@example.org"_s));
        console()->UpdateNameList();
        auto* list = find<RecordList>("NameList");
        // Tries each row showing the entry until one stands for the requested record. With -1 the
        // first matching row is kept.
        if (!entry.isEmpty()) {
            const QList<int> rows = list->findRows(entry);
            QVERIFY(!rows.isEmpty());
            // The row that stands for the record asked for.
            for (int row : rows) {
                list->setCurrentRow(row);
                if (record < 0 || currentRecord(list) == record)
                    break;
            }
            QVERIFY(record < 0 || currentRecord(list) == record);
        }
        // Sets what the shell double answers when the button opens its target.
        m_env->doubles.shell->opens = opens;
        forgetCues();
        QTest::mouseClick(m_frame->findChild<QWidget*>(button), Qt::LeftButton);
        QCOMPARE(this->cues(), cues);
        const auto& urls = m_env->doubles.shell->opened;
        if (opened.isEmpty()) {
            QVERIFY(urls.isEmpty());
        } else {
            QCOMPARE(urls.size(), 1);
            QCOMPARE(urls.first().toString(QUrl::FullyEncoded), opened);
        }
        // A target that no program opened is reported, not lost.
        QCOMPARE(errorPanel() != nullptr, !opens);
        if (!opens)
            QVERIFY2(errorPanel()->message().contains(u"could open"_s), qPrintable(errorPanel()->message()));
    }

    void hoverLightsOneButtonAtATime_data()
    {
        // Each row names the widgets the pointer crosses in turn, the buttons expected to be lit
        // afterwards, and how many moveover.wav cues play. A lit button shows a picture ending in
        // _cyan.bmp.
        QTest::addColumn<QStringList>("moves");
        QTest::addColumn<QStringList>("lit");
        QTest::addColumn<int>("cues");
        QTest::newRow("onto a button") << QStringList{u"B_Memo"_s} << QStringList{u"B_Memo"_s} << 1;
        QTest::newRow("within one button, one cue") << QStringList{u"B_Memo"_s, u"B_Memo"_s, u"B_Memo"_s}
                                                    << QStringList{u"B_Memo"_s} << 1;
        // Going from the to-do button to the data button lights only the data button and plays a
        // second cue.
        QTest::newRow("the data button") << QStringList{u"B_Todo"_s, u"B_Data"_s} << QStringList{u"B_Data"_s} << 2;
        QTest::newRow("straight onto another") << QStringList{u"B_Memo"_s, u"B_Todo"_s} << QStringList{u"B_Todo"_s} << 2;
        // Moving from a button onto a widget of neither kind keeps the light on the first move and
        // clears it on the second.
        QTest::newRow("first neutral move keeps it") << QStringList{u"B_Exit"_s, u"NameList"_s}
                                                     << QStringList{u"B_Exit"_s} << 1;
        QTest::newRow("second neutral move restores it") << QStringList{u"B_Exit"_s, u"NameList"_s, u"Image1"_s}
                                                         << QStringList{} << 1;
        // B_Website and ZARNCaption neither light up nor clear the light. B_LogOut stays lit and
        // no second cue plays.
        QTest::newRow("neither role") << QStringList{u"B_LogOut"_s, u"B_Website"_s, u"ZARNCaption"_s}
                                      << QStringList{u"B_LogOut"_s} << 1;
    }
    void hoverLightsOneButtonAtATime()
    {
        QFETCH(QStringList, moves);
        QFETCH(QStringList, lit);
        QFETCH(int, cues);
        forgetCues();
        for (const QString& name : moves)
            moveOver(m_frame->findChild<QWidget*>(name));
        QStringList litNow;
        // Only these seven buttons are checked for a cyan picture.
        for (const char* name : {"B_Memo", "B_Address", "B_Todo", "B_LogBook", "B_Data", "B_LogOut", "B_Exit"}) {
            auto* b = find<ImageButton>(name);
            if (b->bitmapName().endsWith(u"_cyan.bmp"_s))
                litNow.append(QString::fromLatin1(name));
        }
        QCOMPARE(litNow, lit);
        QCOMPARE(this->cues().count(u"moveover.wav"_s), cues);
    }

    void hoverIsOffWithoutAnimationOrWithAnOpenRecordKeeper()
    {
        // With animation off, the pointer leaves B_Memo in its ltblue picture.
        appState().AnimationOn = false;
        moveOver(find("B_Memo"));
        QCOMPARE(find<ImageButton>("B_Memo")->bitmapName(), u"memobutton_ltblue.bmp"_s);
        appState().AnimationOn = true;
        // The local widget is registered as the open memo pad and unregistered before it goes out
        // of scope. This way no pointer to a destroyed widget stays registered.
        QWidget keeper;
        setOpenKeeper(Caption::MemoPad, &keeper);
        moveOver(find("B_Memo"));
        QCOMPARE(find<ImageButton>("B_Memo")->bitmapName(), u"memobutton_ltblue.bmp"_s);
        QVERIFY(!cues().contains(u"moveover.wav"_s));
        setOpenKeeper(Caption::MemoPad, nullptr);
    }

    // While a record keeper is open the console waits: its buttons are
    // drawn dimmed and the pointer lights none of them; closed, they are
    // drawn as before.
    void aWaitingConsoleShowsItsButtonsDimmed()
    {
        // Gives the average gray level, 0 to 255, of the area the named widget covers in a grab of
        // the console. For example, a 2 by 1 area with grays 100 and 50 averages 75.
        const auto brightness = [this](const char* name) {
            const QImage picture = console()->grab(find(name)->geometry()).toImage();
            qint64 sum = 0;
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x)
                    sum += qGray(picture.pixel(x, y));
            return double(sum) / (picture.width() * picture.height());
        };
        // The buttons with their pictures, as the program shows them.
        {
            // The buttons then load their pictures from the program's GRAPHICS folder.
            Installation where = installation();
            where.graphicsPath = QStringLiteral(ZARN_PROGRAM_DIR "/GRAPHICS");
            setInstallation(where);
        }
        const QList<const char*> buttons{"B_Memo", "B_Address", "B_Data", "B_LogOut", "T_Sound", "B_Email"};
        QList<double> before;
        for (const char* name : buttons) {
            auto* button = find<ImageButton>(name);
            const QString picture = button->bitmapName();
            // Each picture is cleared and set again, so it is loaded after the folder change.
            button->setBitmap(QString());
            button->setBitmap(picture);
            before.append(brightness(name));
            // Each button must draw something, averaging above gray 10, before dimming is
            // measured.
            QVERIFY2(before.last() > 10, name);
        }
        console()->openRecordKeeper(Caption::MemoPad);
        QWidget* form = openKeeperUnder(Caption::MemoPad);
        QVERIFY(form);
        for (qsizetype i = 0; i < buttons.size(); ++i)
            QVERIFY2(brightness(buttons[i]) < 0.6 * before[i], buttons[i]);
        forgetCues();
        moveOver(find("B_Address"));
        // Hovering while waiting neither lights the button nor plays a cue.
        QCOMPARE(find<ImageButton>("B_Address")->bitmapName(), u"addressbutton_ltblue.bmp"_s);
        QVERIFY(!cues().contains(u"moveover.wav"_s));
        QTest::mouseClick(form->findChild<QWidget*>(u"B_Close"_s), Qt::LeftButton);
        QVERIFY(console()->isEnabled());
        for (qsizetype i = 0; i < buttons.size(); ++i)
            QVERIFY2(brightness(buttons[i]) > 0.9 * before[i], buttons[i]);
    }

    void panelTextButtonsTurnGreenAndRed()
    {
        // The panel's words are labels coloured through their WindowText palette entry.
        console()->B_Exit_Click();
        QWidget* panel = find("ALERT_ExitConf");
        auto* yes = panel->findChild<QLabel*>(u"B_YES"_s);
        auto* no = panel->findChild<QLabel*>(u"B_NO"_s);
        const auto color = [](QLabel* l) { return l->palette().color(QPalette::WindowText); };
        moveOver(yes);
        QCOMPARE(color(yes), QColor(0, 255, 0));
        // Moving onto the panel itself, off the word, turns Yes back to red.
        moveOver(panel, true);
        QCOMPARE(color(yes), QColor(255, 0, 0));
        moveOver(no);
        QCOMPARE(color(no), QColor(0, 255, 0));
        QCOMPARE(color(yes), QColor(255, 0, 0));
    }

    void shortcutsPressTheConsoleButtons_data()
    {
        // Keys for keepers set the status to the keeper's name. Keys for panels set Awaiting Input
        // and open the named panel. Toggle keys keep LCARS Ready and only flip their toggle.
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QString>("status");      // the status caption after the key
        QTest::addColumn<QString>("panel");       // the panel it opens, if any
        QTest::addColumn<QString>("toggle");      // the toggle it flips, if any
        QTest::newRow("Alt+M memo pad") << QKeySequence(u"Alt+M"_s) << u"Memo Pad"_s << QString() << QString();
        QTest::newRow("Alt+A address book") << QKeySequence(u"Alt+A"_s) << u"Address Book"_s << QString() << QString();
        QTest::newRow("Alt+T to-do list") << QKeySequence(u"Alt+T"_s) << u"ToDo List"_s << QString() << QString();
        QTest::newRow("Alt+B log book") << QKeySequence(u"Alt+B"_s) << u"Logbook"_s << QString() << QString();
        QTest::newRow("Alt+I data panel") << QKeySequence(u"Alt+I"_s) << u"Awaiting Input"_s << u"ALERT_Data"_s << QString();
        QTest::newRow("Alt+U account panel") << QKeySequence(u"Alt+U"_s) << u"Awaiting Input"_s << u"ALERT_Account"_s << QString();
        QTest::newRow("Alt+Y sync panel") << QKeySequence(u"Alt+Y"_s) << u"Awaiting Input"_s << u"ALERT_Sync"_s << QString();
        QTest::newRow("Alt+L log out") << QKeySequence(u"Alt+L"_s) << u"Awaiting Input"_s << u"ALERT_LogOffConf"_s << QString();
        QTest::newRow("Ctrl+Q exit") << QKeySequence(u"Ctrl+Q"_s) << u"Awaiting Input"_s << u"ALERT_ExitConf"_s << QString();
        QTest::newRow("F2 title") << QKeySequence(Qt::Key_F2) << u"Awaiting Input"_s << u"ALERT_SetTitle"_s << QString();
        QTest::newRow("Alt+S sounds") << QKeySequence(u"Alt+S"_s) << u"LCARS Ready"_s << QString() << u"T_Sound"_s;
        QTest::newRow("Alt+N lighting") << QKeySequence(u"Alt+N"_s) << u"LCARS Ready"_s << QString() << u"T_Animation"_s;
        QTest::newRow("Alt+D delete question") << QKeySequence(u"Alt+D"_s) << u"LCARS Ready"_s << QString() << u"T_DelConf"_s;
    }
    void shortcutsPressTheConsoleButtons()
    {
        QFETCH(QKeySequence, keys);
        QFETCH(QString, status);
        QFETCH(QString, panel);
        QFETCH(QString, toggle);
        m_frame->activateWindow();
        // The keys are sent only once the frame is confirmed active.
        QVERIFY(QTest::qWaitForWindowActive(m_frame));
        auto* image = toggle.isEmpty() ? nullptr : find<ImageButton>(toggle.toLatin1().constData());
        // The toggle's state before the key is kept, so the flip is checked in either direction.
        const bool wasOn = image && image->isChecked();
        QTest::keySequence(m_frame, keys);
        QCOMPARE(statusText(), status);
        if (!panel.isEmpty())
            QVERIFY(find(panel.toLatin1().constData()));
        if (image)
            QCOMPARE(image->isChecked(), !wasOn);
        // The description names the key, for screen readers.
        for (ImageButton* button : console()->findChildren<ImageButton*>())
            QVERIFY2(button->accessibleDescription().contains(u"Shortcut: "_s), qPrintable(button->objectName()));

        // While a record keeper or a panel waits, the console's keys do
        // nothing.
        if (status != u"LCARS Ready"_s) {
            const QString before = statusText();
            QTest::keySequence(m_frame, QKeySequence(u"Alt+A"_s));
            QTest::keySequence(m_frame, QKeySequence(u"Alt+S"_s));
            QCOMPARE(statusText(), before);
            // Sound stays on because Alt+S was ignored.
            QCOMPARE(find<ImageButton>("T_Sound")->isChecked(), true);
        }
        // Clears the keeper registered under the status text, leaving none open when the case
        // ends.
        setOpenKeeper(status, nullptr);
    }

    void escapeOnTheTitlePanelKeepsTheTitle()
    {
        m_frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_frame));
        // Reads the title file's raw bytes, or an empty array when it cannot be opened. The
        // non-empty check below makes the final equality meaningful.
        const auto titleBytes = [] {
            QFile f(userFiles().title);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const QByteArray before = titleBytes();
        QVERIFY(!before.isEmpty());
        QTest::keyClick(m_frame, Qt::Key_F2);
        auto* box = find<QLineEdit>("NewCaption");
        QVERIFY(box);
        // F2 opens the title panel with the focus in its caption box.
        QTRY_COMPARE(QApplication::focusWidget(), box);
        QCOMPARE(QAccessible::queryAccessibleInterface(box)->text(QAccessible::Name), u"New caption text"_s);
        QTest::keyClicks(box, u"Not this"_s);
        // Escape throws away the typed text. The panel goes, and both the caption and the file
        // keep the old title.
        QTest::keyClick(box, Qt::Key_Escape);
        QTRY_VERIFY(!find("ALERT_SetTitle"));
        QCOMPARE(find<QLabel>("ZARNCaption")->text(), u"  ZARN Default Title  "_s);
        QCOMPARE(titleBytes(), before);
        QVERIFY(console()->isEnabled());
        QCOMPARE(statusText(), u"LCARS Ready"_s);
    }

    void tabVisitsTheControlsInReadingOrder()
    {
        m_frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_frame));
        // Starting at B_Memo, 18 Tab presses must visit every control in this order and wrap back
        // to B_Memo.
        find("B_Memo")->setFocus(Qt::TabFocusReason);
        const QStringList order{u"B_Memo"_s, u"B_Address"_s, u"B_Todo"_s, u"B_LogBook"_s,
                                u"B_Data"_s, u"B_Search"_s, u"B_Account"_s, u"B_Sync"_s, u"NameList"_s, u"B_Email"_s, u"B_Website"_s, u"Reminders"_s,
                                u"T_Sound"_s, u"T_Animation"_s, u"T_DelConf"_s,
                                u"B_Minimize"_s, u"B_LogOut"_s, u"B_Exit"_s, u"B_Memo"_s};
        QStringList visited{QApplication::focusWidget()->objectName()};
        for (qsizetype i = 1; i < order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited.append(QApplication::focusWidget()->objectName());
        }
        QCOMPARE(visited, order);
        // The button with the keyboard's focus shows a mark; Space presses it.
        auto* memo = find<ImageButton>("B_Memo");
        // The button is grabbed with the focus and again without it. The two pictures must differ.
        const QImage marked = memo->grab().toImage();
        memo->clearFocus();
        QVERIFY(memo->grab().toImage() != marked);
        memo->setFocus(Qt::TabFocusReason);
        // Space on the focused memo button opens the memo pad, just as a click does.
        QTest::keyClick(memo, Qt::Key_Space);
        QCOMPARE(statusText(), u"Memo Pad"_s);
        setOpenKeeper(statusText(), nullptr);
    }

    // The panels' red words are buttons: Tab visits them in reading order
    // (the fields of the sync panel among them), Space and Return press
    // the one with the focus, a screen reader reads each as a button named
    // by its word, and each shows the letter of its key underlined.
    void panelWordsAreButtonsOfTheKeyboard_data()
    {
        // order is the Tab sequence, ending on B_Close. letters[i] is the underlined letter of
        // order[i], empty for none. key is what presses Close at the end. The sync panel's fields
        // are not TextButtons, so their letters are skipped.
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QStringList>("letters"); // underlined, "" for none
        QTest::addColumn<int>("key");
        QTest::newRow("data, Space") << u"ALERT_Data"_s
                                     << QStringList{u"B_Export"_s, u"B_Import"_s, u"B_Backup"_s, u"B_Restore"_s, u"B_Close"_s}
                                     << QStringList{u"E"_s, u"I"_s, u"B"_s, u"R"_s, u""_s} << int(Qt::Key_Space);
        QTest::newRow("account, Return") << u"ALERT_Account"_s
                                         << QStringList{u"B_Password"_s, u"B_Protect"_s, u"B_Idle"_s, u"B_Close"_s}
                                         << QStringList{u"w"_s, u"P"_s, u"I"_s, u""_s} << int(Qt::Key_Return);
        QTest::newRow("sync, Space")
            << u"ALERT_Sync"_s
            << QStringList{u"Server"_s, u"UserName"_s, u"B_Find"_s, u"Password"_s, u"AddressBooks"_s, u"TaskLists"_s,
                           u"OnSignIn"_s, u"Every"_s, u"B_Save"_s, u"B_SyncNow"_s, u"B_CancelSync"_s, u"B_Close"_s}
            << QStringList{u""_s, u""_s, u"F"_s, u""_s, u""_s, u""_s, u""_s, u""_s, u""_s, u""_s, u"C"_s, u""_s}
            << int(Qt::Key_Space);
    }
    void panelWordsAreButtonsOfTheKeyboard()
    {
        QFETCH(QString, panel);
        QFETCH(QStringList, order);
        QFETCH(QStringList, letters);
        QFETCH(int, key);
        m_frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_frame));
        if (panel == u"ALERT_Data"_s)
            console()->B_Data_Click();
        else if (panel == u"ALERT_Account"_s)
            console()->B_Account_Click();
        else
            console()->B_Sync_Click();
        // The QPointer becomes null if the panel is deleted, so the final check holds whether
        // Close deletes the panel or only hides it.
        QPointer<QWidget> shown = find(panel.toLatin1().constData());
        QVERIFY(shown);
        // The panel takes the focus, or gives it to its first field.
        QTRY_VERIFY(shown->hasFocus() || shown->isAncestorOf(QApplication::focusWidget()));
        // If the panel itself took the focus, one Tab moves it to the first field, so the walk
        // starts on order[0].
        if (shown->hasFocus())
            QTest::keyClick(shown, Qt::Key_Tab);
        QStringList visited{QApplication::focusWidget()->objectName()};
        for (qsizetype i = 1; i < order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited.append(QApplication::focusWidget()->objectName());
        }
        QCOMPARE(visited, order);
        for (qsizetype i = 0; i < order.size(); ++i) {
            auto* button = shown->findChild<TextButton*>(order[i]);
            // Widgets that are not TextButtons, such as the sync fields, skip the button checks.
            if (!button)
                continue;
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
            QCOMPARE(int(iface->role()), int(QAccessible::Button));
            QCOMPARE(iface->text(QAccessible::Name), button->text());
            QVERIFY(iface->state().focusable);
            // A negative index means no letter is underlined. Otherwise it picks a character of
            // the text; for example, index 2 compares the text's third character.
            const int at = button->mnemonicIndex();
            QCOMPARE(at < 0 ? QString() : QString(button->text().at(at)), letters[i]);
        }
        // The focus is on Close: the key presses it, and the panel goes.
        QCOMPARE(QApplication::focusWidget()->objectName(), u"B_Close"_s);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QTRY_VERIFY(shown.isNull() || !shown->isVisible());
        QCOMPARE(statusText(), u"LCARS Ready"_s);
        QVERIFY(console()->isEnabled());
    }

    // An action's button pressed from the keyboard does what a click does:
    // the password change asks for the current password.
    void aFocusedPanelButtonActsOnSpace()
    {
        // Space on the focused password button starts the password change, which shows as one call
        // on the dialog double.
        console()->B_Account_Click();
        QWidget* panel = find("ALERT_Account");
        QVERIFY(panel);
        QWidget* password = panel->findChild<QWidget*>(u"B_Password"_s);
        password->setFocus(Qt::TabFocusReason);
        QTest::keyClick(password, Qt::Key_Space);
        QCOMPARE(m_env->doubles.dialogs->calls.size(), 1);
        // A letter goes on to the panel, which has no use for this one.
        QTest::keyClick(password, Qt::Key_X);
        QCOMPARE(m_env->doubles.dialogs->calls.size(), 1);
        QVERIFY(panel->isVisible());
    }

    void screenReadersSeeButtonsTogglesAndReminders_data()
    {
        // Each row is a control with its expected accessible role and name. The image buttons are
        // Buttons, the three toggles CheckBoxes, the name list a List and the reminders
        // EditableText.
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("name");
        QTest::newRow("memo") << u"B_Memo"_s << int(QAccessible::Button) << u"Memo"_s;
        QTest::newRow("address") << u"B_Address"_s << int(QAccessible::Button) << u"Address"_s;
        QTest::newRow("to-do") << u"B_Todo"_s << int(QAccessible::Button) << u"ToDo List"_s;
        QTest::newRow("log book") << u"B_LogBook"_s << int(QAccessible::Button) << u"Log Book"_s;
        QTest::newRow("data") << u"B_Data"_s << int(QAccessible::Button) << u"Data in and out"_s;
        QTest::newRow("account") << u"B_Account"_s << int(QAccessible::Button) << u"Account"_s;
        QTest::newRow("sync") << u"B_Sync"_s << int(QAccessible::Button) << u"Sync"_s;
        QTest::newRow("log out") << u"B_LogOut"_s << int(QAccessible::Button) << u"Log out"_s;
        QTest::newRow("exit") << u"B_Exit"_s << int(QAccessible::Button) << u"Exit Zarn"_s;
        QTest::newRow("trayconize") << u"B_Minimize"_s << int(QAccessible::Button) << u"Trayconize"_s;
        QTest::newRow("e-mail") << u"B_Email"_s << int(QAccessible::Button) << u"E-Mail"_s;
        QTest::newRow("web site") << u"B_Website"_s << int(QAccessible::Button) << u"Web site"_s;
        QTest::newRow("sounds") << u"T_Sound"_s << int(QAccessible::CheckBox) << u"Sound effects"_s;
        QTest::newRow("lighting") << u"T_Animation"_s << int(QAccessible::CheckBox) << u"Button lighting"_s;
        QTest::newRow("delete question") << u"T_DelConf"_s << int(QAccessible::CheckBox) << u"Delete confirmation"_s;
        QTest::newRow("contacts") << u"NameList"_s << int(QAccessible::List) << u"Contacts"_s;
        QTest::newRow("reminders") << u"Reminders"_s << int(QAccessible::EditableText) << u"Reminders"_s;
    }
    void screenReadersSeeButtonsTogglesAndReminders()
    {
        QFETCH(QString, control);
        QFETCH(int, role);
        QFETCH(QString, name);
        QWidget* w = find(control.toLatin1().constData());
        QVERIFY(w);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        QVERIFY(iface);
        QCOMPARE(int(iface->role()), role);
        QCOMPARE(iface->text(QAccessible::Name), name);
        if (role == QAccessible::CheckBox) {
            // Its state follows the setting, also when switched by the
            // screen reader's own action.
            auto* toggle = qobject_cast<ImageButton*>(w);
            QVERIFY(iface->state().checkable);
            QCOMPARE(bool(iface->state().checked), toggle->isChecked());
            const bool before = toggle->isChecked();
            // The screen reader's toggle action flips both the checked state and the picture,
            // whose name holds "_on" when switched on.
            iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
            QCOMPARE(bool(iface->state().checked), !before);
            QCOMPARE(toggle->bitmapName().contains(u"_on"_s), !before);
        }
        if (control == u"Reminders"_s) {
            QAccessibleTextInterface* text = iface->textInterface();
            QVERIFY(text);
            QVERIFY(iface->state().readOnly);
            // The whole text read through the text interface must hold both section headers and
            // equal the Value the interface reports.
            const QString all = text->text(0, text->characterCount());
            QVERIFY2(all.contains(u"<-=PRIORITY 1=->"_s) && all.contains(u"<-=Other Tasks=->"_s),
                     qPrintable(all));
            QCOMPARE(iface->text(QAccessible::Value), all);
        }
    }
};

// QTEST_MAIN creates the application object and runs each private slot as a test, with the _data
// slots feeding rows to their cases. The moc include supplies the meta-object code for this class,
// which is declared in a .cpp file.
QTEST_MAIN(TestConsole)
#include "tst_console.moc"
