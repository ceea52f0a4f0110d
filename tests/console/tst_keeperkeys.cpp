// The record keepers from the keyboard alone and their Close, on the real
// console with the real record keepers: the focus is where the next key
// goes, every action has its key, and nothing typed is lost when a keeper
// is closed (CLOSE or Escape asks Save / Discard / Cancel).

#include "FormFixture.h"
#include "RecordLines.h"

#include "address/AddressBook.h"
#include "address/AddressKeeper.h"
#include "app/AppState.h"
#include "app/Cues.h"
#include "app/ErrorPanel.h"
#include "app/FormKit.h"
#include "app/ImageButton.h"
#include "app/Keepers.h"
#include "app/RecordList.h"
#include "app/SignedIn.h"
#include "console/Console.h"
#include "console/ZarnMain.h"
#include "logbook/LogBookFile.h"
#include "logbook/LogBookKeeper.h"
#include "memo/MemoBook.h"
#include "memo/MemoKeeper.h"
#include "store/Bin.h"
#include "todo/ToDoBook.h"
#include "todo/ToDoKeeper.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace zarn;
using testing::DialogCall;

namespace {

enum Keeper { MemoPad, AddressBookKeeper, ToDoList, LogBookKeeper };

// What a test needs to know of each keeper.
struct KeeperFacts
{
    const char* button;    // its console button
    QString caption;
    const char* list;      // its record list
    const char* firstBox;  // where a new record begins
    const char* shownBox;  // where a chosen record shows its name or text
    BinKind kind;
};

KeeperFacts facts(Keeper keeper)
{
    switch (keeper) {
    case MemoPad:
        return {"B_Memo", Caption::MemoPad, "EntrySelect", "MemoSubject", "MemoSubject", BinKind::Memo};
    case AddressBookKeeper:
        return {"B_Address", Caption::AddressBook, "AddressList", "D_Name", "D_Name", BinKind::Contact};
    case ToDoList:
        return {"B_Todo", Caption::ToDoList, "ToDoEntries", "D_Subject", "D_Subject", BinKind::Task};
    case LogBookKeeper:
        break;
    }
    return {"B_LogBook", Caption::Logbook, "LogList", "LogText", "LogText", BinKind::LogEntry};
}

void addKeeperRows(const QList<Keeper>& keepers, const std::function<void(const char*, Keeper)>& add)
{
    static const char* const kNames[] = {"memo pad", "address book", "to-do list", "log book"};
    for (Keeper k : keepers)
        add(kNames[k], k);
}

// The text of a line box or a text box.
QString textOf(const QWidget* box)
{
    if (const auto* line = qobject_cast<const QLineEdit*>(box))
        return line->text();
    if (const auto* text = qobject_cast<const QPlainTextEdit*>(box))
        return text->toPlainText();
    return {};
}

} // namespace

class TestKeeperKeys final : public QObject, testing::EnvFixture
{
    Q_OBJECT

    ZarnMain* m_frame = nullptr;

    void signIn()
    {
        m_env->signIn(u"alice"_s);
        m_env->addUser(u"alice"_s);
        readUserSettings();
        sessionHooks().prepareConsole();
        sessionHooks().showConsole();
        m_frame = consoleFrame();
    }
    QString folder() const { return m_env->path(u"USERS/alice"_s); }
    testing::ScriptedDialogs* dialogs() const { return m_env->doubles.dialogs; }

    template<class T = QWidget> T* in(QWidget* parent, const char* name) const
    {
        T* w = parent->findChild<T*>(QString::fromLatin1(name));
        if (!w)
            qFatal("no control %s", name);
        return w;
    }
    static QWidget* focus() { return QApplication::focusWidget(); }

    // A key pressed where the focus is, as a person presses it.
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* target = focus();
        QVERIFY2(target, "nothing has the focus");
        QTest::keyClick(target, key, modifiers);
    }
    static void type(const QString& text)
    {
        QWidget* target = focus();
        QVERIFY2(target, "nothing has the focus");
        QTest::keyClicks(target, text);
    }

    // Opens the keeper from the console with the keys alone: its button
    // reached (as by Tab) and pressed with Space.
    QWidget* openByKeys(Keeper keeper)
    {
        auto* button = in<ImageButton>(m_frame, facts(keeper).button);
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Space);
        return openKeeperUnder(facts(keeper).caption);
    }

    // One stored record, so the list holds exactly one row.
    void storeOne(Keeper keeper) const
    {
        switch (keeper) {
        case MemoPad:
            testing::writeFile(userFiles().memo, testing::kMemoPlaceholder + testing::memoLine(u"Groceries"_s, u"tea"_s));
            return;
        case AddressBookKeeper:
            testing::writeFile(userFiles().address,
                               testing::kContactPlaceholder
                                   + testing::contactLine({u"Ada"_s, u"Lovelace"_s, u"1 Analytical Row"_s,
                                                           u"London"_s, QString(), QString(), QString(), QString(),
                                                           QString(), QString()}));
            return;
        case ToDoList:
            testing::writeFile(userFiles().todo, testing::kTaskPlaceholder + testing::taskLine(u"Groceries"_s, u"tea"_s, "2"));
            return;
        case LogBookKeeper:
            testing::writeFile(userFiles().logbook,
                               testing::kLogPlaceholder + testing::logLine(u"11-30-2003 08:00:00"_s, u"tea"_s));
            return;
        }
    }
    // What the one stored record shows in the keeper's box.
    static QString storedShows(Keeper keeper)
    {
        switch (keeper) {
        case AddressBookKeeper:
            return u"Ada Lovelace"_s;
        case LogBookKeeper:
            return u"tea"_s;
        case MemoPad:
        case ToDoList:
            break;
        }
        return u"Groceries"_s;
    }

    // Begins a new record with the keys and types it: "Unsent letter" /
    // "Zoe Angstrom" / "Dentist" where a record begins, "Dear Bo" in the
    // text (the city for a contact); the typing ends in a line box, but in
    // the log book, which has none.
    void typeNewRecord(Keeper keeper, QWidget* form)
    {
        if (keeper == MemoPad) {
            press(Qt::Key_N, Qt::ControlModifier);
            QCOMPARE(focus(), in(form, "MemoSubject"));
            in(form, "MemoText")->setFocus(Qt::TabFocusReason);
            type(u"Dear Bo"_s);
            in(form, "MemoSubject")->setFocus(Qt::BacktabFocusReason);
            type(u"Unsent letter"_s);
            return;
        }
        press(Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(focus(), in(form, facts(keeper).firstBox));
        switch (keeper) {
        case AddressBookKeeper:
            type(u"Zoe Angstrom"_s);
            in(form, "D_City")->setFocus(Qt::TabFocusReason);
            type(u"Umea"_s);
            return;
        case ToDoList:
            type(u"Dentist"_s);
            in(form, "D_ToDo")->setFocus(Qt::TabFocusReason);
            type(u"Dear Bo"_s);
            in(form, "D_Priority")->setFocus(Qt::BacktabFocusReason);
            type(u"3"_s);
            return;
        case LogBookKeeper:
            type(u"Dear Bo"_s);
            return;
        case MemoPad:
            break;
        }
    }
    // What the record typeNewRecord() typed shows in the keeper's box.
    static QString savedShows(Keeper keeper)
    {
        switch (keeper) {
        case MemoPad:
            return u"Unsent letter"_s;
        case AddressBookKeeper:
            return u"Zoe Angstrom"_s;
        case ToDoList:
            return u"Dentist"_s;
        case LogBookKeeper:
            break;
        }
        return u"Dear Bo"_s;
    }
    static QString questionFor(Keeper keeper)
    {
        switch (keeper) {
        case MemoPad:
            return u"Save the changes to the memo \"Unsent letter\"?"_s;
        case AddressBookKeeper:
            return u"Save the changes to the contact \"Zoe Angstrom\"?"_s;
        case ToDoList:
            return u"Save the changes to the task \"Dentist\"?"_s;
        case LogBookKeeper:
            break;
        }
        return u"Save the changes to the log entry for 12-01-2003 21:30:00?"_s;
    }
    // Whether the keeper's file holds the record typed by typeNewRecord().
    static bool stored(Keeper keeper)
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
    QList<DialogCall> questions() const { return dialogs()->callsOf(DialogCall::Choice); }
    QList<BinItem> binned(Keeper keeper) const { return Bin(folder()).list(facts(keeper).kind).items; }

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
        installConsole();
        sessionHooks().endProgram = [] {};
        sessionHooks().showSignIn = [] {};
        signIn();
        QVERIFY(m_frame);
        m_frame->show();
        m_frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_frame));
    }
    void cleanup()
    {
        for (const QString& caption : {Caption::MemoPad, Caption::AddressBook, Caption::ToDoList, Caption::Logbook})
            setOpenKeeper(caption, nullptr);
        delete m_frame;
        tearDown();
    }

    // Open, NEW, type, save, close: no mouse at all. Opening puts the keys
    // in the list, NEW in the box where a record begins, a save back in the
    // list at the saved record, Close back on the console button.
    void aRecordIsWrittenWithTheKeysAlone_data()
    {
        QTest::addColumn<int>("keeper");
        addKeeperRows({MemoPad, AddressBookKeeper, ToDoList, LogBookKeeper},
                      [](const char* name, Keeper k) { QTest::newRow(name) << int(k); });
    }
    void aRecordIsWrittenWithTheKeysAlone()
    {
        QFETCH(int, keeper);
        const Keeper k = Keeper(keeper);
        QPointer<QWidget> form = openByKeys(k);
        QVERIFY(form);
        auto* list = in<RecordList>(form, facts(k).list);
        QCOMPARE(focus(), list);
        typeNewRecord(k, form);
        // Return saves from a line box; the log book's text box takes
        // Ctrl+Return (Return there starts a new line).
        if (k == LogBookKeeper) {
            press(Qt::Key_Return);
            QVERIFY(!stored(k));
            QTest::keyClick(focus(), Qt::Key_Backspace);
            press(Qt::Key_Return, Qt::ControlModifier);
        } else {
            QVERIFY(qobject_cast<QLineEdit*>(focus()));
            press(Qt::Key_Return);
        }
        QCOMPARE(errorPanel() && errorPanel()->isVisible() ? errorPanel()->message() : QString(), QString());
        QVERIFY(stored(k));
        QCOMPARE(focus(), list);
        QVERIFY(list->currentRow() >= 0);
        QCOMPARE(currentRecord(list), -1);
        // Return opens the saved record, which the list stands on.
        press(Qt::Key_Return);
        QCOMPARE(currentRecord(list), list->record(list->currentRow()));
        QCOMPARE(textOf(in(form, facts(k).shownBox)), savedShows(k));

        // NEW again: the keys go where a record begins, also after a save.
        press(Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(focus(), in(form, facts(k).firstBox));

        // Nothing typed: Escape closes unasked, and the keys are back on
        // the console button.
        press(Qt::Key_Escape);
        QVERIFY(questions().isEmpty());
        QVERIFY(!anyKeeperOpen());
        QCOMPARE(focus(), in(m_frame, facts(k).button));
        QTRY_VERIFY(form.isNull());
    }

    // The only record of a list of one opens with Return (and Space): the
    // list stands on it, unchosen, when it takes the focus.
    void theOnlyRecordOpensWithReturnOrSpace_data()
    {
        QTest::addColumn<int>("keeper");
        QTest::addColumn<int>("key");
        addKeeperRows({MemoPad, AddressBookKeeper, ToDoList, LogBookKeeper}, [](const char* name, Keeper k) {
            QTest::newRow((QLatin1String(name) + u" Return"_s).toLatin1().constData()) << int(k) << int(Qt::Key_Return);
            QTest::newRow((QLatin1String(name) + u" Space"_s).toLatin1().constData()) << int(k) << int(Qt::Key_Space);
        });
    }
    void theOnlyRecordOpensWithReturnOrSpace()
    {
        QFETCH(int, keeper);
        QFETCH(int, key);
        const Keeper k = Keeper(keeper);
        storeOne(k);
        QWidget* form = openByKeys(k);
        QVERIFY(form);
        auto* list = in<RecordList>(form, facts(k).list);
        QCOMPARE(list->count(), 1);
        QCOMPARE(focus(), list);
        // Taking the focus shows nothing yet.
        QCOMPARE(textOf(in(form, facts(k).shownBox)), QString());
        QVERIFY(!cues().contains(u"display.wav"_s));
        forgetCues();
        press(Qt::Key(key));
        QCOMPARE(currentRecord(list), list->record(0));
        QCOMPARE(textOf(in(form, facts(k).shownBox)), storedShows(k));
        // Shown once.
        QCOMPARE(cues().count(u"display.wav"_s), 1);
    }

    // Delete deletes the chosen record, with the confirmation as DELETE
    // asks it; in a box being typed in it deletes a character.
    void deleteDeletesTheChosenRecord_data()
    {
        QTest::addColumn<int>("keeper");
        addKeeperRows({MemoPad, AddressBookKeeper, ToDoList},
                      [](const char* name, Keeper k) { QTest::newRow(name) << int(k); });
    }
    void deleteDeletesTheChosenRecord()
    {
        QFETCH(int, keeper);
        const Keeper k = Keeper(keeper);
        storeOne(k);
        appState().DelConfOn = true;
        QWidget* form = openByKeys(k);
        QVERIFY(form);
        auto* list = in<RecordList>(form, facts(k).list);
        press(Qt::Key_Return);
        // No: nothing goes.
        dialogs()->answers.enqueue(MsgAnswer::No);
        press(Qt::Key_Delete);
        QCOMPARE(dialogs()->callsOf(DialogCall::Message).size(), 1);
        QCOMPARE(dialogs()->callsOf(DialogCall::Message).first().title, u"Delete Confirmation"_s);
        QCOMPARE(list->count(), 1);
        // Yes: the record goes from the file and the list.
        dialogs()->answers.enqueue(MsgAnswer::Yes);
        press(Qt::Key_Delete);
        QCOMPARE(list->count(), 0);
        QCOMPARE(binned(k).size(), 1);
        QVERIFY(!binned(k).first().unsaved);

        // In a box being typed in, Delete is the text's.
        press(Qt::Key_N, Qt::ControlModifier);
        QWidget* box = focus();
        QCOMPARE(box, in(form, facts(k).firstBox));
        type(u"ab"_s);
        press(Qt::Key_Home);
        press(Qt::Key_Delete);
        QCOMPARE(textOf(box), u"b"_s);
        QCOMPARE(dialogs()->callsOf(DialogCall::Message).size(), 2);
    }

    // CLOSE or Escape with an edit not stored asks; each answer does what
    // it says. The address book and the log book disable CLOSE while an
    // edit is under way: there Escape asks.
    void closeAsksAboutAnUnsavedEdit_data()
    {
        QTest::addColumn<int>("keeper");
        QTest::addColumn<bool>("byEscape");
        QTest::addColumn<int>("answer");
        const QStringList answers{u"Save"_s, u"Discard"_s, u"Cancel"_s, u"box closed"_s};
        addKeeperRows({MemoPad, AddressBookKeeper, ToDoList, LogBookKeeper}, [&](const char* name, Keeper k) {
            for (const bool byEscape : {true, false}) {
                if (!byEscape && (k == AddressBookKeeper || k == LogBookKeeper))
                    continue;
                for (int answer = 0; answer < answers.size(); ++answer) {
                    const QString row = u"%1, %2, %3"_s.arg(QLatin1String(name), byEscape ? u"Escape"_s : u"CLOSE"_s,
                                                             answers.at(answer));
                    QTest::newRow(row.toLatin1().constData()) << int(k) << byEscape << (answer == 3 ? -1 : answer);
                }
            }
        });
    }
    void closeAsksAboutAnUnsavedEdit()
    {
        QFETCH(int, keeper);
        QFETCH(bool, byEscape);
        QFETCH(int, answer);
        const Keeper k = Keeper(keeper);
        QPointer<QWidget> form = openByKeys(k);
        QVERIFY(form);
        typeNewRecord(k, form);
        QWidget* typedIn = focus();
        const QString typed = textOf(typedIn);
        forgetCues();
        dialogs()->choices.enqueue(answer);
        if (byEscape)
            press(Qt::Key_Escape);
        else
            QTest::mouseClick(in(form, "B_Close"), Qt::LeftButton);

        QCOMPARE(questions().size(), 1);
        const DialogCall question = questions().first();
        QCOMPARE(question.text, questionFor(k));
        QCOMPARE(question.title, u"Unsaved Changes"_s);
        QCOMPARE(question.options, (QStringList{u"Save"_s, u"Discard"_s, u"Cancel"_s}));
        QCOMPARE(cues().value(0), u"question.wav"_s);
        switch (answer) {
        case 0: // Save: stored as OK or UPDATE stores it, and closed
            QVERIFY(stored(k));
            QVERIFY(binned(k).isEmpty());
            QVERIFY(!anyKeeperOpen());
            QTRY_VERIFY(form.isNull());
            break;
        case 1: // Discard: kept in the bin as unsaved, and closed
            QVERIFY(!stored(k));
            QCOMPARE(binned(k).size(), 1);
            QVERIFY(binned(k).first().unsaved);
            QVERIFY(!anyKeeperOpen());
            QTRY_VERIFY(form.isNull());
            break;
        default: // Cancel: back to the edit, everything kept
            QVERIFY(!stored(k));
            QVERIFY(binned(k).isEmpty());
            QVERIFY(anyKeeperOpen());
            QVERIFY(form && form->isVisible());
            QCOMPARE(textOf(typedIn), typed);
            break;
        }
    }

    // A form that shows what is stored closes without a question: a record
    // chosen (and, where there is EDIT, opened for editing unchanged), or a
    // new one with nothing typed.
    void anUnchangedFormClosesUnasked_data()
    {
        QTest::addColumn<int>("keeper");
        QTest::addColumn<bool>("byEscape");
        addKeeperRows({MemoPad, AddressBookKeeper, ToDoList, LogBookKeeper}, [](const char* name, Keeper k) {
            QTest::newRow((QLatin1String(name) + u", Escape"_s).toLatin1().constData()) << int(k) << true;
            QTest::newRow((QLatin1String(name) + u", CLOSE"_s).toLatin1().constData()) << int(k) << false;
        });
    }
    void anUnchangedFormClosesUnasked()
    {
        QFETCH(int, keeper);
        QFETCH(bool, byEscape);
        const Keeper k = Keeper(keeper);
        storeOne(k);
        QPointer<QWidget> form = openByKeys(k);
        QVERIFY(form);
        press(Qt::Key_Return);
        QCOMPARE(textOf(in(form, facts(k).shownBox)), storedShows(k));
        // With CLOSE the edit is left as it is shown; Escape tries the
        // edit opened unchanged (NEW in the log book).
        if (byEscape && k != MemoPad) {
            press(k == LogBookKeeper ? Qt::Key_N : Qt::Key_E, Qt::ControlModifier);
            QCOMPARE(focus(), in(form, facts(k).firstBox));
        }
        if (byEscape)
            press(Qt::Key_Escape);
        else
            QTest::mouseClick(in(form, "B_Close"), Qt::LeftButton);
        QVERIFY(questions().isEmpty());
        QVERIFY(!anyKeeperOpen());
        QVERIFY(binned(k).isEmpty());
        QTRY_VERIFY(form.isNull());
    }

    // A save the keeper refuses leaves the form open with the edit.
    void aRefusedSaveKeepsTheFormOpen_data()
    {
        QTest::addColumn<int>("keeper");
        QTest::addColumn<QString>("error");
        QTest::newRow("memo without a subject") << int(MemoPad) << QString();
        QTest::newRow("contact without a name") << int(AddressBookKeeper) << u"You must provide a name."_s;
        QTest::newRow("task with a bad due date") << int(ToDoList) << u"\"someday\" is not a due date."_s;
    }
    void aRefusedSaveKeepsTheFormOpen()
    {
        QFETCH(int, keeper);
        QFETCH(QString, error);
        const Keeper k = Keeper(keeper);
        QPointer<QWidget> form = openByKeys(k);
        QVERIFY(form);
        press(Qt::Key_N, Qt::ControlModifier);
        QWidget* box = in(form, k == MemoPad ? "MemoText" : k == AddressBookKeeper ? "D_City" : "D_Due");
        box->setFocus(Qt::TabFocusReason);
        type(k == ToDoList ? u"someday"_s : u"Umea"_s);
        if (k == ToDoList) {
            in(form, "D_Subject")->setFocus(Qt::TabFocusReason);
            type(u"Dentist"_s);
        }
        dialogs()->choices.enqueue(0);
        press(Qt::Key_Escape);
        QCOMPARE(questions().size(), 1);
        QVERIFY(anyKeeperOpen());
        QVERIFY(form && form->isVisible());
        QCOMPARE(textOf(box), k == ToDoList ? u"someday"_s : u"Umea"_s);
        if (error.isEmpty()) {
            QVERIFY(!errorPanel() || !errorPanel()->isVisible());
        } else {
            QVERIFY(errorPanel() && errorPanel()->isVisible());
            QVERIFY2(errorPanel()->message().startsWith(error), qPrintable(errorPanel()->message()));
        }
    }

    // A task whose due date alone was changed holds an edit too: asked
    // about, and kept in the bin with the date.
    void aChangedDueDateIsAnEdit()
    {
        storeOne(ToDoList);
        QWidget* form = openByKeys(ToDoList);
        QVERIFY(form);
        press(Qt::Key_Return);
        press(Qt::Key_E, Qt::ControlModifier);
        in(form, "D_Due")->setFocus(Qt::TabFocusReason);
        type(u"12-24-2026"_s);
        dialogs()->choices.enqueue(1);
        press(Qt::Key_Escape);
        QCOMPARE(questions().size(), 1);
        QCOMPARE(questions().first().text, u"Save the changes to the task \"Groceries\"?"_s);
        QVERIFY(!anyKeeperOpen());
        const QList<BinItem> kept = binned(ToDoList);
        QCOMPARE(kept.size(), 1);
        QVERIFY(kept.first().unsaved);
        QCOMPARE(binFacts(kept.first()).dueDate, QDate(2026, 12, 24));
    }

    // Every key is shown on its button: in the tooltip and the accessible
    // description.
    void eachKeyIsShownOnItsButton_data()
    {
        QTest::addColumn<int>("keeper");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("keys");
        QTest::newRow("memo: update") << int(MemoPad) << u"B_Update"_s << u"Return, Ctrl+Return"_s;
        QTest::newRow("memo: clear") << int(MemoPad) << u"B_Clear"_s << u"Ctrl+N"_s;
        QTest::newRow("memo: delete") << int(MemoPad) << u"B_Delete"_s << u"Delete"_s;
        QTest::newRow("memo: close") << int(MemoPad) << u"B_Close"_s << u"Esc"_s;
        QTest::newRow("memo: undo") << int(MemoPad) << u"B_Undo"_s << u"Ctrl+Z"_s;
        QTest::newRow("memo: bin") << int(MemoPad) << u"B_Bin"_s << u"Ctrl+B"_s;
        QTest::newRow("address: edit") << int(AddressBookKeeper) << u"B_Edit"_s << u"Ctrl+E"_s;
        QTest::newRow("address: OK") << int(AddressBookKeeper) << u"B_OK"_s << u"Return, Ctrl+Return"_s;
        QTest::newRow("to-do: new") << int(ToDoList) << u"B_New"_s << u"Ctrl+N"_s;
        QTest::newRow("to-do: edit") << int(ToDoList) << u"B_Edit"_s << u"Ctrl+E"_s;
        QTest::newRow("log book: new") << int(LogBookKeeper) << u"B_New"_s << u"Ctrl+N"_s;
        QTest::newRow("log book: bin") << int(LogBookKeeper) << u"B_Bin"_s << u"Ctrl+B"_s;
    }
    void eachKeyIsShownOnItsButton()
    {
        QFETCH(int, keeper);
        QFETCH(QString, button);
        QFETCH(QString, keys);
        QWidget* form = openByKeys(Keeper(keeper));
        QVERIFY(form);
        auto* b = form->findChild<ImageButton*>(button);
        QVERIFY(b);
        QCOMPARE(b->toolTip(), u"%1 (%2)"_s.arg(b->caption(), keys));
        QVERIFY2(b->accessibleDescription().endsWith(u" Shortcut: %1."_s.arg(keys)), qPrintable(b->accessibleDescription()));
    }

    // Ctrl+B shows the bin, Escape takes it away and leaves the keeper
    // open; Ctrl+Z puts back what the last delete took.
    void binAndUndoKeys()
    {
        storeOne(MemoPad);
        appState().DelConfOn = false;
        QWidget* form = openByKeys(MemoPad);
        QVERIFY(form);
        auto* list = in<RecordList>(form, "EntrySelect");
        press(Qt::Key_Return);
        press(Qt::Key_Delete);
        QCOMPARE(list->count(), 0);
        press(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(list->count(), 1);
        press(Qt::Key_B, Qt::ControlModifier);
        QWidget* bin = in(form, "BinPanel");
        QVERIFY(bin->isVisible());
        press(Qt::Key_Escape);
        QVERIFY(!bin->isVisible());
        QVERIFY(anyKeeperOpen());
    }
};

QTEST_MAIN(TestKeeperKeys)
#include "tst_keeperkeys.moc"
