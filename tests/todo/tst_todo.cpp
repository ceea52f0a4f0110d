#include "FormFixture.h"
#include "RecordLines.h"

#include "app/AppState.h"
#include "app/SignedIn.h"
#include "app/Cipher.h"
#include "app/Cues.h"
#include "app/ErrorPanel.h"
#include "app/FormKit.h"
#include "app/ImageButton.h"
#include "app/Keepers.h"
#include "platform/Twips.h"
#include "store/RecordFile.h"
#include "todo/ToDo.h"
#include "store/Bin.h"
#include "todo/ToDoBook.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace zarn;
using zarn::testing::kTaskPlaceholder;
using zarn::testing::PriorityField;
using zarn::testing::taskLine;

namespace {

// The three boxes read together so a test can compare a shown task field by field; priority is the
// box text as it stands, e.g. " 1" with its leading blank, not the number.
struct Shown
{
    QString subject;
    QString text;
    QString priority;
};

} // namespace

// The FormFixture base supplies m_form, m_env and the helpers used below (open, click, control,
// listTexts, pickRow, cues, errorPanel); init and cleanup wrap every test in its setUp and
// tearDown.
class TestToDo final : public QObject, testing::FormFixture<ToDo>
{
    Q_OBJECT

public:
    // The fixture is given the caption the form shows in the status bar and the object name of its
    // entries list.
    TestToDo()
        : FormFixture(Caption::ToDoList, u"ToDoEntries"_s)
    {
    }

private:
    // The subject, priority and text boxes, found by object name; shown(), saveNew and the tests
    // type into and read from them.
    QLineEdit* subjectBox() const { return control<QLineEdit>(u"D_Subject"_s); }
    QLineEdit* priorityBox() const { return control<QLineEdit>(u"D_Priority"_s); }
    QPlainTextEdit* textBox() const { return control<QPlainTextEdit>(u"D_ToDo"_s); }

    // The brace order must follow Shown's fields: subject, text, priority.
    Shown shown() const { return {subjectBox()->text(), textBox()->toPlainText(), priorityBox()->text()}; }

    // New, type subject and priority, the text as pasted, OK.
    // New, then OK; `replacing` answers Yes to the question a stored
    // subject asks.
    void saveNew(const QString& subject, const QString& priority, const QString& text = QString(),
                 bool replacing = false)
    {
        // Queued before the click because the question about a stored subject is asked inside the
        // OK click; only callers that expect the question pass `replacing`.
        if (replacing)
            m_env->doubles.dialogs->answers.enqueue(MsgAnswer::Yes);
        // New clears the boxes and plays the processing cue, as savedPriority's first cue shows.
        click(u"B_New"_s);
        // keyClicks types key by key, so each character plays a type cue; savedPriority counts on
        // that.
        QTest::keyClicks(subjectBox(), subject);
        QTest::keyClicks(priorityBox(), priority);
        // Set directly rather than typed, so the text plays no cue and its "\n" reaches the form
        // unchanged.
        textBox()->setPlainText(text);
        // OK saves and returns the form to browsing, unless the save is refused.
        click(u"B_OK"_s);
    }

    QByteArray todoBytes() const { return testing::fileBytes(userFiles().todo); }
    void writeTodo(const QByteArray& bytes) const { testing::writeFile(userFiles().todo, bytes); }

    // A move over a control, or over a bare spot of the form itself.
    void move(const QString& name)
    {
        const bool form = name == m_form->objectName();
        testing::moveOver(control(name), form);
    }

    // The picture file an ImageButton shows; hover and the toggles are judged by these names.
    QString bitmapOf(const QString& name) const { return control<ImageButton>(name)->bitmapName(); }

private Q_SLOTS:
    // Each test starts from the fixture's setup, so file, cues and queued answers do not carry
    // over.
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // What the priority box holds decides the bare number stored, the list
    // entry, and whether the console counts the task as priority 1.
    void savedPriority_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QString>("entry");
        // The stored number is the box read as a number: "01" and " 1" both store "1".
        QTest::newRow("1") << u"1"_s << "1"_ba << u"( 1) Task"_s;
        QTest::newRow("01") << u"01"_s << "1"_ba << u"( 1) Task"_s;
        QTest::newRow("blank 1") << u" 1"_s << "1"_ba << u"( 1) Task"_s;
        // Reading stops at the first character that is no part of a number: "1abc" stores 1.
        QTest::newRow("1abc") << u"1abc"_s << "1"_ba << u"( 1) Task"_s;
        // Blanks inside are passed over: "1 2" reads as 12.
        QTest::newRow("1 2") << u"1 2"_s << "12"_ba << u"( 12) Task"_s;
        // An empty box or one starting with a letter stores 0.
        QTest::newRow("empty") << QString() << "0"_ba << u"( 0) Task"_s;
        QTest::newRow("x2") << u"x2"_s << "0"_ba << u"( 0) Task"_s;
        // Fractions are kept; ".5" gains its leading zero as 0.5.
        QTest::newRow("fraction") << u"2.5"_s << "2.5"_ba << u"( 2.5) Task"_s;
        QTest::newRow("fraction below one") << u".5"_s << "0.5"_ba << u"( 0.5) Task"_s;
        // A negative number takes the blank's place in the entry: "(-2)" against "( 2)".
        QTest::newRow("negative") << u"-2"_s << "-2"_ba << u"(-2) Task"_s;
        // "&H" starts a hexadecimal number: &H10 is 16.
        QTest::newRow("hexadecimal") << u"&H10"_s << "16"_ba << u"( 16) Task"_s;
        // An exponent is read out: 1e3 stores 1000.
        QTest::newRow("exponent") << u"1e3"_s << "1000"_ba << u"( 1000) Task"_s;
    }
    void savedPriority()
    {
        QFETCH(QString, typed);
        QFETCH(QByteArray, field);
        QFETCH(QString, entry);
        open();
        saveNew(u"Task"_s, typed, u"line one\nline two"_s);

        // The pasted "\n" is stored as "\r\n", and the new record follows the placeholder line.
        QCOMPARE(todoBytes(), kTaskPlaceholder + taskLine(u"Task"_s, u"line one\r\nline two"_s, field));
        QCOMPARE(listTexts(), QStringList{entry});
        QVERIFY(!m_form->isEditing());
        QCOMPARE(shown().subject, QString());
        const TodoTasks tasks = ToDoBook(userFiles().todo).read();
        QCOMPARE(tasks.tasks.size(), 1);
        // Only a stored field of exactly "1" makes a priority-1 task, so "01" and " 1" count as
        // well.
        QCOMPARE(tasks.tasks.first().priorityOne, field == "1"_ba);
        const QStringList played = cues();
        QCOMPARE(played.first(), u"processing.wav"_s);
        // Four type cues for "Task" plus one per priority character; e.g. typing "1abc" plays 8.
        QCOMPARE(played.count(u"type.wav"_s), 4 + typed.size());
        QCOMPARE(played.last(), u"processing.wav"_s);
        expectFreshList();
    }

    // A priority beyond what a stored number can hold is refused; the user
    // keeps the boxes, corrects the number and saves.
    void tooLargePriorityRefused_data()
    {
        QTest::addColumn<QString>("typed");
        // 1e999 is past any stored number, on either sign.
        QTest::newRow("decimal") << u"1e999"_s;
        QTest::newRow("negative") << u"-1e999"_s;
        // Eighteen hexadecimal digits, that is 72 bits.
        QTest::newRow("hexadecimal") << u"&HFFFFFFFFFFFFFFFFFF"_s;
    }
    void tooLargePriorityRefused()
    {
        QFETCH(QString, typed);
        // A stored task lets the test show the file stays exactly as it was through the refusal.
        writeTodo(kTaskPlaceholder + taskLine(u"Old"_s, u"t"_s, "3"));
        const QByteArray before = todoBytes();
        open();
        saveNew(u"Big"_s, typed, u"keep me"_s);

        QVERIFY(errorPanel());
        QCOMPARE(errorPanel()->message(), u"The priority is too large."_s);
        // The refusal comes before any write and before the replace question: no bytes change and
        // no dialog is called.
        QCOMPARE(todoBytes(), before);
        QVERIFY(m_form->isEditing());
        QCOMPARE(shown().subject, u"Big"_s);
        QCOMPARE(shown().text, u"keep me"_s);
        QCOMPARE(shown().priority, typed);
        QCOMPARE(m_env->doubles.dialogs->calls.size(), 0);

        // The panel's OK hands control back to the form, still editing, so B_OK saves at once with
        // the corrected priority.
        errorPanel()->B_OK_Click();
        priorityBox()->setText(u"5"_s);
        click(u"B_OK"_s);
        // The corrected task is appended after "Old", not put in its place.
        QCOMPARE(todoBytes(), before + taskLine(u"Big"_s, u"keep me"_s, "5"));
        QCOMPARE(listTexts(), (QStringList{u"( 3) Old"_s, u"( 5) Big"_s}));
        expectFreshList();
    }

    // The legacy installation's tasks: entry texts, their order (by number:
    // -2 first, 10 last), and each entry showing its own task.
    void legacyTasksListedAndShown()
    {
        m_env->copyFixture(u"legacy-install"_s);
        m_env->signIn(u"alice"_s);
        open();
        // Ordered by number, not as text: "( 10)" comes last although "10" sorts before "2" as
        // text.
        const QStringList expected{u"(-2) Someday"_s,     u"( 1) Call the bank"_s, u"( 1) Renew passport"_s,
                                   u"( 2) Paint fence"_s, u"( 2.5) Half"_s,        u"( 10) Taxes (2001)"_s};
        QCOMPARE(listTexts(), expected);

        // The priority box shows the stored number with a blank in front when it is not negative.
        const QList<Shown> wanted{{u"Someday"_s, QString(), u"-2"_s},
                                  {u"Call the bank"_s, u"about the loan\nbefore Friday"_s, u" 1"_s},
                                  {u"Renew passport"_s, QString(), u" 1"_s},
                                  {u"Paint fence"_s, u"white"_s, u" 2"_s},
                                  {u"Half"_s, u"fraction"_s, u" 2.5"_s},
                                  {u"Taxes (2001)"_s, u"file them"_s, u" 10"_s}};
        // Each row is picked in turn, so picks of different rows must each show their own record.
        for (int row = 0; row < wanted.size(); ++row) {
            pickRow(row);
            QCOMPARE(shown().subject, wanted.at(row).subject);
            QCOMPARE(shown().text, wanted.at(row).text);
            QCOMPARE(shown().priority, wanted.at(row).priority);
        }
        // Moving the choice with the keys shows the task as well.
        QTest::keyClick(list(), Qt::Key_Up);
        // Up from the last row lands on the row before it.
        QCOMPARE(shown().subject, wanted.at(wanted.size() - 2).subject);
        // One display cue per pick, six of them, plus one for the key move: seven.
        QCOMPARE(cues(), QStringList(wanted.size() + 1, u"display.wav"_s));
    }

    // Picking an entry shows the record it was built from, also when the
    // entry text holds ")" or two records share a subject.
    void pickShowsItsRecord_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("texts"); // shown text per list row
        // The entry "( 3) a) b (c)" holds ")" inside the subject, and "a" is also a subject; a row
        // must map to its record, not to a subject parsed out of the text.
        QTest::newRow("subject with parentheses")
            << kTaskPlaceholder + taskLine(u"a) b (c)"_s, u"found"_s, "3") + taskLine(u"a"_s, u"other"_s, "3")
            << QStringList{u"other"_s, u"found"_s};
        QTest::newRow("repeated subject")
            << kTaskPlaceholder + taskLine(u"Dup"_s, u"first"_s, "1") + taskLine(u"Dup"_s, u"second"_s, "1")
            << QStringList{u"first"_s, u"second"_s};
        // With equal numbers "Call" lists before "call", yet each row shows its own text.
        QTest::newRow("subjects differing in case")
            << kTaskPlaceholder + taskLine(u"call"_s, u"lower"_s, "2") + taskLine(u"Call"_s, u"upper"_s, "2")
            << QStringList{u"upper"_s, u"lower"_s};
    }
    void pickShowsItsRecord()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, texts);
        writeTodo(content);
        open();
        QCOMPARE(list()->count(), texts.size());
        QStringList got;
        for (int row = 0; row < texts.size(); ++row) {
            pickRow(row);
            // The entry text rebuilt from the boxes must equal the row's text, so each row shows
            // the priority and subject of its own record.
            QCOMPARE(u"( "_s + priorityBox()->text().trimmed() + u") "_s + subjectBox()->text(),
                     list()->text(row));
            got.append(textBox()->toPlainText());
        }
        QCOMPARE(got, texts);
    }

    // New with a stored subject replaces that task where it stands; every
    // other record is copied as read, third field included, and a file that
    // lost its placeholder gets it back.
    void replaceInPlace_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        // C's third field is written quoted; replacing B must copy it as read.
        const QByteArray a = taskLine(u"A"_s, u"a"_s, "3");
        const QByteArray c = taskLine(u"C"_s, u"c"_s, "7", PriorityField::Quoted);
        const QByteArray b = taskLine(u"B"_s, u"b"_s, "2");
        // The typed "-.5" is stored as "-0.5", and "\n" as "\r\n".
        const QByteArray newB = taskLine(u"B"_s, u"new\r\ntext"_s, "-0.5");
        QTest::newRow("placeholder kept") << kTaskPlaceholder + a + b + c << kTaskPlaceholder + a + newB + c;
        // A placeholder away from the front is left where it stands.
        QTest::newRow("placeholder elsewhere") << a + kTaskPlaceholder + b << a + kTaskPlaceholder + newB;
        // Without a placeholder, one is put back in front of every record.
        QTest::newRow("placeholder put back") << a + b + c << kTaskPlaceholder + a + newB + c;
        // Every record with B's subject is replaced in its own place.
        QTest::newRow("each copy replaced") << b + kTaskPlaceholder + b << newB + kTaskPlaceholder + newB;
        // Records with an unquoted word or a quoted text as third field are copied unchanged,
        // bytes included.
        QTest::newRow("odd fields kept as read")
            << kTaskPlaceholder + "\"KL\",\"KM\",soon\r\n"_ba + b + "\"KN\",\"KO\",\"x\"\r\n"_ba
            << kTaskPlaceholder + "\"KL\",\"KM\",soon\r\n"_ba + newB + "\"KN\",\"KO\",\"x\"\r\n"_ba;
    }
    void replaceInPlace()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        writeTodo(before);
        open();
        // "B" is stored in every row, so the Yes is queued for the question.
        saveNew(u"B"_s, u"-.5"_s, u"new\ntext"_s, true);
        QCOMPARE(m_env->doubles.dialogs->messageTexts(), QStringList{u"A task with the subject 'B' exists. Replace it?"_s});
        QCOMPARE(todoBytes(), after);
        QVERIFY(!QFile::exists(userFiles().folder + u"/todotemp"_s));
        QVERIFY(listTexts().contains(u"(-0.5) B"_s));
        expectFreshList();
    }

    // A subject changed in EDIT renames the task where it stands, keeping
    // its identity; a subject that is taken asks first.
    void editingAndChangingSubjectRenamesTheTask()
    {
        writeTodo(kTaskPlaceholder + taskLine(u"Old"_s, u"text"_s, "1") + taskLine(u"Other"_s, u"o"_s, "2"));
        open();
        pickRow(0);
        click(u"B_Edit"_s);
        // Opening Edit and saving unchanged is what gives the old record its uid.
        click(u"B_OK"_s); // a save gives the task its identity
        const ToDoBook book(userFiles().todo);
        // Reads the file anew on each call; an empty string when no task has that subject.
        const auto uidOf = [&](const QString& subject) {
            for (const TodoTask& t : book.read().tasks)
                if (t.subject == subject)
                    return t.uid;
            return QString();
        };
        const QString uid = uidOf(u"Old"_s);
        // The uid carries the "zarn-" prefix.
        QVERIFY(uid.startsWith(u"zarn-"_s));
        pickRow(0);
        click(u"B_Edit"_s);
        QCOMPARE(shown().subject, u"Old"_s);
        subjectBox()->setText(u"New"_s);
        click(u"B_OK"_s);
        // The renamed record stays first, ahead of "Other", with its text and priority.
        QCOMPARE(todoBytes(), kTaskPlaceholder + taskLine(u"New"_s, u"text"_s, "1") + taskLine(u"Other"_s, u"o"_s, "2"));
        QCOMPARE(listTexts(), (QStringList{u"( 1) New"_s, u"( 2) Other"_s}));
        // The rename keeps the uid: the task is the same one.
        QCOMPARE(uidOf(u"New"_s), uid);
        expectFreshList();

        pickRow(0);
        click(u"B_Edit"_s);
        subjectBox()->setText(u"Other"_s);
        // Renaming onto a stored subject asks; Yes is queued before the OK that asks.
        m_env->doubles.dialogs->answers.enqueue(MsgAnswer::Yes);
        click(u"B_OK"_s);
        QCOMPARE(m_env->doubles.dialogs->messageTexts(), QStringList{u"A task with the subject 'Other' exists. Replace it?"_s});
        // "Other" is replaced by the edited task: one record left, with Old's text.
        QCOMPARE(todoBytes(), kTaskPlaceholder + taskLine(u"Other"_s, u"text"_s, "1"));
        // The surviving record keeps the edited task's uid, not Other's.
        QCOMPARE(uidOf(u"Other"_s), uid);
        expectFreshList();
    }

    // Subjects compare with case, so no question is asked and no answer is queued.
    void subjectsDifferingInCaseAreDifferentTasks()
    {
        open();
        saveNew(u"Call"_s, u"1"_s);
        saveNew(u"call"_s, u"2"_s);
        // Both records are stored, in the order saved.
        QCOMPARE(todoBytes(), kTaskPlaceholder + taskLine(u"Call"_s, QString(), "1") + taskLine(u"call"_s, QString(), "2"));
        QCOMPARE(listTexts(), (QStringList{u"( 1) Call"_s, u"( 2) call"_s}));
        expectFreshList();
    }

    // After a save or a delete the list holds, row by row and record
    // indices included, what a form opened on the new file holds: also when
    // a row moves, when the placeholder comes back in front and shifts every
    // record, when the file folds a subject's characters, and when many rows
    // change at once.
    void listFollowsChange_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("action");  // "save" or "delete"
        QTest::addColumn<QString>("subject"); // what is saved, or the entry deleted
        QTest::addColumn<QString>("priority");
        QTest::addColumn<QStringList>("listed");
        const QByteArray a = taskLine(u"A"_s, u"a"_s, "2");
        const QByteArray b = taskLine(u"b"_s, u"b"_s, "2");
        // b's number drops from 2 to 1, so its row moves ahead of A.
        QTest::newRow("replaced row moves") << kTaskPlaceholder + a + b << u"save"_s << u"b"_s << u"1"_s
                                            << QStringList{u"( 1) b"_s, u"( 2) A"_s};
        // The new C at 0 lists first, and the file gains the placeholder in front, shifting every
        // record by one.
        QTest::newRow("added with the placeholder put back")
            << a + b << u"save"_s << u"C"_s << u"0"_s << QStringList{u"( 0) C"_s, u"( 2) A"_s, u"( 2) b"_s};
        QTest::newRow("replaced with the placeholder put back")
            << a + b << u"save"_s << u"A"_s << u"3"_s << QStringList{u"( 2) b"_s, u"( 3) A"_s};
        // Deleting from a file without placeholder puts it back too.
        QTest::newRow("deleted with the placeholder put back")
            << a + b << u"delete"_s << u"( 2) A"_s << QString() << QStringList{u"( 2) b"_s};
        // Characters outside Latin-1 are kept in the entry as typed.
        QTest::newRow("subject kept as typed") << kTaskPlaceholder + a << u"save"_s << u"Caf\u00e9 \u4F60"_s << u"5"_s
                                               << QStringList{u"( 2) A"_s, u"( 5) Caf\u00e9 \u4F60"_s};
        // The file keeps 15 significant digits: 0.1234567890123456789 lists as 0.123456789012346.
        QTest::newRow("priority rounded by the file")
            << kTaskPlaceholder + a << u"save"_s << u"P"_s << u"0.1234567890123456789"_s
            << QStringList{u"( 0.123456789012346) P"_s, u"( 2) A"_s};

        // Seventy copies of one subject between seventy other tasks, no
        // placeholder.
        QByteArray many;
        QStringList others;
        // Subjects K00 to K69, padded to two digits so that text order matches number order.
        for (int i = 0; i < 70; ++i) {
            const QString other = u"K%1"_s.arg(i, 2, 10, QChar(u'0'));
            // Dup and a K task alternate: 140 records.
            many += taskLine(u"Dup"_s, u"d"_s, "3") + taskLine(other, u"k"_s, "1");
            others.append(u"( 1) "_s + other);
        }
        // The K tasks at 1 list first, then all seventy replaced Dup rows at 4.
        QTest::newRow("many copies replaced") << many << u"save"_s << u"Dup"_s << u"4"_s
                                              << others + QStringList(70, u"( 4) Dup"_s);
        QTest::newRow("many copies deleted") << many << u"delete"_s << u"( 3) Dup"_s << QString() << others;
    }
    void listFollowsChange()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, action);
        QFETCH(QString, subject);
        QFETCH(QString, priority);
        QFETCH(QStringList, listed);
        writeTodo(before);
        // With no delete question, no answer needs queuing.
        appState().DelConfOn = false;
        open();
        if (action == u"save"_s) {
            // A stored subject asks before it is replaced: Yes.
            const QStringList rows = listTexts();
            // A row ending in ") subject" means the subject is stored and will be asked about; Yes
            // is queued only then, keeping answers and questions in step.
            if (std::any_of(rows.cbegin(), rows.cend(), [&](const QString& row) { return row.endsWith(u") "_s + subject); }))
                m_env->doubles.dialogs->answers.enqueue(MsgAnswer::Yes);
            click(u"B_New"_s);
            subjectBox()->setText(subject);
            priorityBox()->setText(priority);
            click(u"B_OK"_s);
        } else {
            // The entry to delete is found by its text; indexOf gives -1 when it is missing,
            // caught next.
            const int row = int(listTexts().indexOf(subject));
            QVERIFY(row >= 0);
            pickRow(row);
            click(u"B_Delete"_s);
        }
        QVERIFY(!errorPanel());
        QCOMPARE(listTexts(), listed);
        // After a save the saved task's row is current, for the keys; none
        // is chosen.
        if (action == u"save"_s)
            QVERIFY(listTexts().value(list()->currentRow()).endsWith(u") "_s + subject));
        else
            QCOMPARE(list()->currentRow(), -1);
        // After either change no record is chosen, even when a row is current.
        QCOMPARE(currentRecord(list()), -1);
        expectFreshList();
    }

    void emptySubjectStaysInEditSilently()
    {
        // The file as setUp left it, before the form is opened.
        const QByteArray before = todoBytes();
        open();
        click(u"B_New"_s);
        QTest::keyClicks(priorityBox(), u"3"_s);
        // OK with an empty subject saves nothing and says nothing.
        click(u"B_OK"_s);
        QVERIFY(m_form->isEditing());
        QVERIFY(control(u"B_OK"_s)->isVisible());
        QVERIFY(control(u"B_Cancel"_s)->isVisible());
        QVERIFY(!list()->isEnabled());
        QCOMPARE(priorityBox()->text(), u"3"_s);
        // Processing for New, one type cue for "3"; the refused OK adds none.
        QCOMPARE(cues(), (QStringList{u"processing.wav"_s, u"type.wav"_s}));
        QVERIFY(!errorPanel() || !errorPanel()->isVisible());
        QCOMPARE(todoBytes(), before);
    }

    // The two modes: what New and Edit change, and what Cancel gives back.
    void editModes_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("clears");
        QTest::newRow("New") << u"B_New"_s << true;
        QTest::newRow("Edit") << u"B_Edit"_s << false;
    }
    void editModes()
    {
        QFETCH(QString, button);
        QFETCH(bool, clears);
        writeTodo(kTaskPlaceholder + taskLine(u"Task"_s, u"text"_s, "4"));
        const QByteArray before = todoBytes();
        open();
        // Controls usable only while browsing, and the two only while editing.
        const QList<QWidget*> browsingOnly{list(), control(u"B_New"_s), control(u"B_Edit"_s), control(u"B_Delete"_s)};
        const QList<QWidget*> editingOnly{control(u"B_OK"_s), control(u"B_Cancel"_s)};
        for (QWidget* w : editingOnly)
            QVERIFY(!w->isVisible() && !w->isEnabled());
        const QRect browsingText = textBox()->geometry();
        // The text box's place in twips: 855 across, 3015 down, 5220 wide, 1665 high.
        QCOMPARE(browsingText, twipsRect(855, 3015, 5220, 1665));
        pickRow(0);

        click(button);
        QVERIFY(m_form->isEditing());
        for (QWidget* w : editingOnly)
            QVERIFY(w->isVisible() && w->isEnabled());
        for (QWidget* w : browsingOnly)
            QVERIFY(!w->isEnabled());
        // Close stays usable while editing.
        QVERIFY(control(u"B_Close"_s)->isEnabled());
        // Editing narrows the text box by 825 twips, leaving its place and height.
        QCOMPARE(textBox()->geometry(), twipsRect(855, 3015, 5220 - 825, 1665));
        QCOMPARE(shown().subject, clears ? QString() : u"Task"_s);
        // Edit fills the boxes from the picked row, priority with its blank: " 4".
        QCOMPARE(shown().priority, clears ? QString() : u" 4"_s);

        click(u"B_Cancel"_s);
        QVERIFY(!m_form->isEditing());
        for (QWidget* w : editingOnly)
            QVERIFY(!w->isVisible() && !w->isEnabled());
        for (QWidget* w : browsingOnly)
            QVERIFY(w->isEnabled());
        QCOMPARE(textBox()->geometry(), browsingText);
        // Cancel empties all three boxes, also after Edit.
        QCOMPARE(shown().subject, QString());
        QCOMPARE(shown().text, QString());
        QCOMPARE(shown().priority, QString());
        QCOMPARE(todoBytes(), before);
        // Display for the pick, processing for New or Edit, processing again for Cancel.
        QCOMPARE(cues(),
                 (QStringList{u"display.wav"_s, u"processing.wav"_s, u"processing.wav"_s}));
    }

    void deleteTask_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QStringList>("cues");
        // A second record with the same subject but another text.
        const QByteArray only = taskLine(u"Only"_s, u"t"_s, "1");
        const QByteArray dup = taskLine(u"Only"_s, u"u"_s, "1");
        // A quoted negative priority field, for the rows where Other must survive as read.
        const QByteArray other = taskLine(u"Other"_s, u"o"_s, "-3", PriorityField::Quoted);
        QTest::newRow("only task, Yes") << kTaskPlaceholder + only << true << MsgAnswer::Yes << kTaskPlaceholder
                                        << QStringList{u"display.wav"_s, u"question.wav"_s, u"processing.wav"_s};
        QTest::newRow("No keeps it") << kTaskPlaceholder + only << true << MsgAnswer::No << kTaskPlaceholder + only
                                     << QStringList{u"display.wav"_s, u"question.wav"_s};
        // The answer 0 is queued but never asked for: no dialog is called.
        QTest::newRow("no confirmation") << other + kTaskPlaceholder + only << false << 0 << other + kTaskPlaceholder
                                         << QStringList{u"display.wav"_s, u"processing.wav"_s};
        // Every record with the subject goes, in front of and behind the placeholder.
        QTest::newRow("every copy of the subject") << only + kTaskPlaceholder + other + dup << true << MsgAnswer::Yes
                                                   << kTaskPlaceholder + other
                                                   << QStringList{u"display.wav"_s, u"question.wav"_s,
                                                                  u"processing.wav"_s};
        // A file of the one task without placeholder leaves the placeholder alone.
        QTest::newRow("placeholder put back") << only << true << MsgAnswer::Yes << kTaskPlaceholder
                                              << QStringList{u"display.wav"_s, u"question.wav"_s, u"processing.wav"_s};
    }
    void deleteTask()
    {
        QFETCH(QByteArray, before);
        QFETCH(bool, confirm);
        QFETCH(int, answer);
        QFETCH(QByteArray, after);
        QFETCH(QStringList, cues);
        writeTodo(before);
        appState().DelConfOn = confirm;
        // Queued in every row; it is taken only when DelConfOn makes the form ask.
        m_env->doubles.dialogs->answers.enqueue(answer);
        open();
        const int row = int(listTexts().indexOf(u"( 1) Only"_s));
        QVERIFY(row >= 0);
        pickRow(row);
        // Typed after the pick: delete works from the chosen row, and the typed subject stays in
        // its box.
        subjectBox()->setText(u"typed"_s);
        click(u"B_Delete"_s);

        QCOMPARE(todoBytes(), after);
        QCOMPARE(this->cues(), cues);
        QCOMPARE(m_env->doubles.dialogs->calls.size(), confirm ? 1 : 0);
        if (confirm) {
            const auto& call = m_env->doubles.dialogs->calls.first();
            // The question quotes the chosen entry text.
            QCOMPARE(call.text, u"Are you sure you wish to delete the entry '( 1) Only'?"_s);
            QCOMPARE(call.title, u"Delete Confirmation"_s);
            QCOMPARE(call.style, MsgStyle::Question);
        }
        // The entry is gone exactly when the file changed; No leaves both as they were.
        QCOMPARE(listTexts().contains(u"( 1) Only"_s), after == before);
        QCOMPARE(subjectBox()->text(), u"typed"_s);
        QVERIFY(!QFile::exists(userFiles().folder + u"/todotemp"_s));
        if (after != before)
            QCOMPARE(list()->currentRow(), -1); // nothing chosen, as after a refill
        expectFreshList();
    }

    void deleteWithoutChoiceIsAnError()
    {
        writeTodo(kTaskPlaceholder + taskLine(u"Task"_s, u"t"_s, "1"));
        const QByteArray before = todoBytes();
        open();
        // No row was picked before Delete.
        click(u"B_Delete"_s);
        QVERIFY(errorPanel());
        QCOMPARE(errorPanel()->message(), u"YOU MUST SELECT AN ENTRY TO DELETE"_s);
        QCOMPARE(statusText(), Caption::Error);
        // The form is disabled while the error panel shows; the panel's OK enables it and brings
        // the caption back.
        QVERIFY(!m_form->isEnabled());
        QCOMPARE(cues(), QStringList{u"error.wav"_s});
        QCOMPARE(m_env->doubles.dialogs->calls.size(), 0);
        QCOMPARE(todoBytes(), before);
        errorPanel()->B_OK_Click();
        QVERIFY(m_form->isEnabled());
        QCOMPARE(statusText(), Caption::ToDoList);
    }

    // A write that cannot be done is reported, keeps the boxes and leaves
    // the file as it was.
    void failingWrite_data()
    {
        QTest::addColumn<QString>("blocker"); // what makes the write fail
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("message");
        QTest::newRow("add, data file is a folder") << u"data folder"_s << u"add"_s << u"The task was not saved."_s;
        QTest::newRow("add, user folder is a file") << u"folder file"_s << u"add"_s << u"The task was not saved."_s;
        QTest::newRow("replace, temporary file blocked") << u"temp folder"_s << u"replace"_s
                                                         << u"The task was not saved."_s;
        QTest::newRow("delete, temporary file blocked") << u"temp folder"_s << u"delete"_s
                                                        << u"The task was not deleted."_s;
    }
    void failingWrite()
    {
        QFETCH(QString, blocker);
        QFETCH(QString, action);
        QFETCH(QString, message);
        writeTodo(kTaskPlaceholder + taskLine(u"Task"_s, u"t"_s, "1"));
        open();
        if (blocker == u"data folder"_s) {
            QVERIFY(QFile::remove(userFiles().todo));
            QVERIFY(QDir().mkdir(userFiles().todo));
        } else if (blocker == u"folder file"_s) {
            UserFiles files = userFiles();
            files.todo = files.folder + u"/config.dat/todo.dat"_s;
            m_env->redirectFiles(files);
        } else {
            QVERIFY(QDir().mkdir(userFiles().folder + u"/todotemp"_s));
        }
        const QByteArray before = todoBytes();
        const QStringList listed = listTexts();

        if (action == u"delete"_s) {
            appState().DelConfOn = false;
            pickRow(0);
            click(u"B_Delete"_s);
        } else {
            // "Task" is stored, so the replace row answers Yes to the question; "Fresh" is new and
            // asks nothing.
            saveNew(action == u"add"_s ? u"Fresh"_s : u"Task"_s, u"7"_s, u"typed text"_s, action == u"replace"_s);
            QVERIFY(m_form->isEditing());
            QCOMPARE(shown().text, u"typed text"_s);
            QCOMPARE(shown().priority, u"7"_s);
        }
        QVERIFY(errorPanel());
        QVERIFY2(errorPanel()->message().startsWith(message), qPrintable(errorPanel()->message()));
        // The message goes on past its fixed start and the character after it, so it holds a
        // reason.
        QVERIFY(errorPanel()->message().size() > message.size() + 1);
        QCOMPARE(todoBytes(), before);
        QCOMPARE(listTexts(), listed);
        QCOMPARE(cues().last(), u"error.wav"_s);
        // What the failed change would have put in the bin is not there.
        QVERIFY(Bin::besideFile(userFiles().todo).list().items.isEmpty());
    }

    // A to-do file that exists but cannot be read is reported, by name,
    // both when the list is filled and when a task is picked; nothing is
    // shown.
    void readFailureShowsInTheErrorPanel_data()
    {
        QTest::addColumn<bool>("picking"); // else filling the list
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("cues");
        QTest::newRow("filling the list") << false << u"The tasks could not be read: "_s
                                          << QStringList{u"error.wav"_s};
        QTest::newRow("picking a task") << true << u"The task could not be read: "_s
                                        << QStringList{u"display.wav"_s, u"error.wav"_s};
    }
    void readFailureShowsInTheErrorPanel()
    {
        QFETCH(bool, picking);
        QFETCH(QString, message);
        QFETCH(QStringList, cues);
        // The file's content is valid; it is made unreadable either as the list is filled or as a
        // task is picked.
        openWithUnreadableFile(userFiles().todo, kTaskPlaceholder + taskLine(u"A"_s, u"a"_s, "2"),
                               picking ? testing::Unreadable::WhenPicking : testing::Unreadable::WhenFilling);
        testing::expectReadError(message, u"todo.dat"_s);
        QCOMPARE(this->cues(), cues);
        // When picking fails the list was filled first; when filling fails it stays empty.
        QCOMPARE(listTexts(), picking ? QStringList{u"( 2) A"_s} : QStringList());
        QCOMPARE(shown().subject, QString());
        QCOMPARE(shown().text, QString());
        QCOMPARE(shown().priority, QString());
        // The error panel leaves the form disabled until its OK.
        if (picking)
            QVERIFY(!m_form->isEnabled());
    }

    // A missing, empty or damaged file lists what it can read, and the next
    // save leaves a valid file with every readable record and the placeholder.
    void damagedFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QByteArray>("afterSave");
        const QByteArray a = taskLine(u"A"_s, u"a"_s, "2");
        const QByteArray fresh = taskLine(u"Fresh"_s, QString(), "1");
        const QByteArray soon = taskLine(u"C"_s, u"c"_s, "soon");
        QTest::newRow("missing") << QByteArray() << false << QStringList() << kTaskPlaceholder + fresh;
        QTest::newRow("empty") << QByteArray() << true << QStringList() << kTaskPlaceholder + fresh;
        // Dropped: a line whose quote does not close, a line of "garbage" and a last "\"cut"
        // without line end. Kept: C, whose "soon" lists as 0 and is copied as read.
        QTest::newRow("damaged lines")
            << kTaskPlaceholder + "\"KL\",\"KM\r\n"_ba + a + "garbage\r\n"_ba + soon + "\"cut"_ba << true
            << QStringList{u"( 0) C"_s, u"( 2) A"_s} << kTaskPlaceholder + a + soon + fresh;
        // A file without placeholder gets it in front at the next save.
        QTest::newRow("placeholder lost") << a << true << QStringList{u"( 2) A"_s} << kTaskPlaceholder + a + fresh;
    }
    void damagedFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, exists);
        QFETCH(QStringList, listed);
        QFETCH(QByteArray, afterSave);
        // The missing row deletes the file setUp made, so the form opens on no file at all.
        if (exists)
            writeTodo(content);
        else
            QVERIFY(QFile::remove(userFiles().todo));
        open();
        QCOMPARE(listTexts(), listed);
        saveNew(u"Fresh"_s, u"1"_s);
        QVERIFY(!errorPanel());
        QCOMPARE(todoBytes(), afterSave);
        expectFreshList();
    }

    // No file of the to-do list appears in the current working folder.
    void nothingWrittenInWorkingFolder()
    {
        QTemporaryDir cwd;
        const QString previous = QDir::currentPath();
        // The working folder is a temporary one until the checks; it is set back before any
        // QVERIFY that might return early.
        QVERIFY(QDir::setCurrent(cwd.path()));
        // A rewrite through a temporary file here would fail on this folder
        // (and a passing one would leave no trace once renamed).
        QVERIFY(QDir(cwd.path()).mkdir(u"todotemp"_s));
        open();
        saveNew(u"One"_s, u"1"_s);
        saveNew(u"Two"_s, u"2"_s);
        // The third save replaces "One", a rewrite through the temporary file.
        saveNew(u"One"_s, u"3"_s, QString(), true); // a rewrite
        appState().DelConfOn = false;
        pickRow(0);
        click(u"B_Delete"_s); // another rewrite
        // Everything in the working folder, hidden entries included; only the blocker may be
        // there.
        const QStringList left = QDir(cwd.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        const bool blockerEmpty = QDir(cwd.filePath(u"todotemp"_s)).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QVERIFY(QDir::setCurrent(previous));
        QVERIFY(!errorPanel());
        // No file of the list appeared here, only the folder the test made.
        QCOMPARE(left, QStringList{u"todotemp"_s});
        QVERIFY(blockerEmpty);
        QCOMPARE(listTexts(), QStringList{u"( 3) One"_s});
        expectFreshList();
        // No temporary file is left in the user folder either.
        QCOMPARE(QDir(userFiles().folder).entryList(QDir::Files).contains(u"todotemp"_s), false);
    }

    void keysPlayTypeCue()
    {
        open();
        QTest::keyClicks(subjectBox(), u"ab"_s);
        QTest::keyClicks(priorityBox(), u"3"_s);
        QTest::keyClicks(textBox(), u"x"_s);
        // Four characters were typed and four type cues play; the arrow key plays none.
        QTest::keyClick(textBox(), Qt::Key_Left);
        QCOMPARE(cues(), QStringList(4, u"type.wav"_s));
        QCOMPARE(shown().subject, u"ab"_s);
        QCOMPARE(shown().priority, u"3"_s);
        QCOMPARE(shown().text, u"x"_s);
    }

    // Hover lighting: moves over buttons and neutral areas, then the four
    // buttons' pictures (Close, New, Edit, Delete) and the "moveover" cues.
    void hover_data()
    {
        QTest::addColumn<QStringList>("moves");
        QTest::addColumn<bool>("animation");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QStringList>("lit"); // buttons showing their lit picture
        QTest::addColumn<int>("cues");
        // Moving over the same button twice lights it once and plays one moveover cue.
        QTest::newRow("once per entry") << QStringList{u"B_New"_s, u"B_New"_s} << true << false
                                        << QStringList{u"B_New"_s} << 1;
        // Moving from one button to another lights the new one, unlights the old, and plays a
        // second cue.
        QTest::newRow("one to another") << QStringList{u"B_New"_s, u"B_Close"_s} << true << false
                                        << QStringList{u"B_Close"_s} << 2;
        // The first move onto the form leaves the last button lit; the second puts it back to red.
        QTest::newRow("form keeps it at first move") << QStringList{u"B_Edit"_s, u"ToDo"_s} << true << false
                                                     << QStringList{u"B_Edit"_s} << 1;
        QTest::newRow("form restores at second move") << QStringList{u"B_Edit"_s, u"ToDo"_s, u"ToDo"_s} << true
                                                      << false << QStringList() << 1;
        // Image1 and Image5 act like the form: two moves unlight Delete.
        QTest::newRow("pictures like the form") << QStringList{u"B_Delete"_s, u"Image1"_s, u"Image5"_s} << true
                                                << false << QStringList() << 1;
        // Image6 keeps the light on the first move, like the form.
        QTest::newRow("bars keep it at first move") << QStringList{u"B_Delete"_s, u"Image6"_s} << true << false
                                                    << QStringList{u"B_Delete"_s} << 1;
        QTest::newRow("lower block") << QStringList{u"B_Close"_s, u"Image8"_s, u"Image8"_s} << true << false
                                     << QStringList() << 1;
        // A move onto the list unlights at once.
        QTest::newRow("list restores at once") << QStringList{u"B_Delete"_s, u"ToDoEntries"_s} << true << false
                                               << QStringList() << 1;
        // After one neutral move the same button can light again, with a second cue.
        QTest::newRow("back after the first neutral move")
            << QStringList{u"B_New"_s, u"ToDo"_s, u"B_New"_s} << true << false << QStringList{u"B_New"_s} << 2;
        QTest::newRow("no lighting without animation") << QStringList{u"B_New"_s, u"B_Close"_s} << false << false
                                                       << QStringList() << 0;
        // While editing New, Edit and Delete are disabled: none lights, no cue.
        QTest::newRow("disabled buttons do not light") << QStringList{u"B_New"_s, u"B_Edit"_s, u"B_Delete"_s}
                                                       << true << true << QStringList() << 0;
        QTest::newRow("Close lights while editing") << QStringList{u"B_New"_s, u"B_Close"_s} << true << true
                                                    << QStringList{u"B_Close"_s} << 1;
        // OK has no lit picture, so Close stays lit.
        QTest::newRow("OK never lights") << QStringList{u"B_Close"_s, u"B_OK"_s} << true << true
                                         << QStringList{u"B_Close"_s} << 1;
    }
    void hover()
    {
        QFETCH(QStringList, moves);
        QFETCH(bool, animation);
        QFETCH(bool, editing);
        QFETCH(QStringList, lit);
        QFETCH(int, cues);
        appState().AnimationOn = animation;
        open();
        if (editing)
            click(u"B_New"_s);
        // Cues from opening and New are dropped, so only moveover cues are counted.
        forgetCues();
        for (const QString& name : moves)
            move(name);
        const QList<std::pair<QString, QString>> buttons{
            {u"B_Close"_s, u"close"_s}, {u"B_New"_s, u"new"_s}, {u"B_Edit"_s, u"edit"_s}, {u"B_Delete"_s, u"delete"_s}};
        for (const auto& [name, word] : buttons) {
            // A lit button shows "sqbutton_green_<word>.bmp", any other the red one.
            const QString colour = lit.contains(name) ? u"green"_s : u"red"_s;
            QCOMPARE(bitmapOf(name), u"sqbutton_%1_%2.bmp"_s.arg(colour, word));
        }
        QCOMPARE(this->cues(), QStringList(cues, u"moveover.wav"_s));
        // OK's picture is a single one, without colour.
        QCOMPARE(bitmapOf(u"B_OK"_s), u"sqbutton_ok.bmp"_s);

        // The public routines: clear the flags, then reset every picture.
        m_form->ClearButtonBooleans();
        m_form->ClearButtons();
        for (const auto& [name, word] : buttons)
            QCOMPARE(bitmapOf(name), u"sqbutton_red_%1.bmp"_s.arg(word));
    }

    // The keyboard alone: Tab goes from the subject to the priority and on
    // out of the text box; Escape does what Close does.
    void keyboardMovesOnAndEscapeCloses()
    {
        open();
        // The window is shown and active, so key presses move real focus.
        m_form->window()->show();
        m_form->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_form->window()));
        click(u"B_New"_s);
        subjectBox()->setFocus();
        QTest::keyClick(subjectBox(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), priorityBox());
        QTest::keyClick(priorityBox(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), textBox());
        QTest::keyClick(textBox(), Qt::Key_Tab);
        // Tab leaves the text box instead of typing into it.
        QVERIFY(QApplication::focusWidget() != textBox());
        QVERIFY(!textBox()->toPlainText().contains(u'\t'));
        // The subject box carries its accessible name.
        QCOMPARE(subjectBox()->accessibleName(), u"Subject"_s);
        // Escape is sent to whatever holds focus and closes the form as Close does.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!anyKeeperOpen());
        QVERIFY(!m_form->isVisible());
    }

    void closeGivesConsoleBack()
    {
        const QByteArray before = todoBytes();
        open();
        click(u"B_New"_s);
        QTest::keyClicks(subjectBox(), u"x"_s);
        // The task typed is asked about; Discard closes.
        m_env->doubles.dialogs->choices.enqueue(1);
        // Processing for New, type for "x", question for the ask, processing for the close.
        click(u"B_Close"_s);
        QCOMPARE(cues(),
                 (QStringList{u"processing.wav"_s, u"type.wav"_s, u"question.wav"_s, u"processing.wav"_s}));
        QVERIFY(appState().console->isEnabled());
        QCOMPARE(statusText(), Caption::Ready);
        QVERIFY(!anyKeeperOpen());
        // No keeper is listed under the to-do caption any more.
        QCOMPARE(openKeeperUnder(Caption::ToDoList), nullptr);
        QVERIFY(!m_form->isVisible());
        QCOMPARE(todoBytes(), before);
        // The form is deleted later, so the check waits for the pointer to clear.
        QTRY_VERIFY(m_form.isNull());
    }

    // A due date and the done state, set in the form, come back in a fresh
    // form from a fresh read; the task's record stays three fields.
    void dueAndDoneRoundTrip()
    {
        open();
        click(u"B_New"_s);
        QTest::keyClicks(subjectBox(), u"Buy presents"_s);
        QTest::keyClicks(priorityBox(), u"2"_s);
        QTest::keyClicks(control<QLineEdit>(u"D_Due"_s), u"12-24-2026 18:00"_s);
        forgetCues();
        // The done toggle plays its cue and shows its "on" picture.
        click(u"T_Done"_s);
        QCOMPARE(cues(), QStringList{u"toggle.wav"_s});
        QCOMPARE(bitmapOf(u"T_Done"_s), u"donetoggle_on.bmp"_s);
        click(u"B_OK"_s);
        QVERIFY(!m_form->isEditing());
        // The record is the plain three-field one; the due date and done state are not in these
        // bytes.
        QCOMPARE(todoBytes(), kTaskPlaceholder + taskLine(u"Buy presents"_s, QString(), "2"));
        QCOMPARE(listTexts(), QStringList{u"( 2) Buy presents  (done)"_s});
        // After the save the due box is empty and the toggle is off again.
        QVERIFY(control<QLineEdit>(u"D_Due"_s)->text().isEmpty());
        QCOMPARE(bitmapOf(u"T_Done"_s), u"donetoggle_off.bmp"_s);

        click(u"B_Close"_s);
        QTRY_VERIFY(m_form.isNull());
        open();
        // The form is opened anew and the task is picked by its entry text.
        pickText(u"( 2) Buy presents  (done)"_s);
        QCOMPARE(control<QLineEdit>(u"D_Due"_s)->text(), u"12-24-2026 18:00"_s);
        QVERIFY(m_form->doneChecked());
        const TodoTask task = ToDoBook(userFiles().todo).read().tasks.first();
        QCOMPARE(task.facts.dueDate, QDate(2026, 12, 24));
        QCOMPARE(task.facts.dueTime, QTime(18, 0));
        QVERIFY(task.facts.done);
        // The completed moment is the scripted clock's time at the save, in UTC.
        QCOMPARE(task.facts.completed, m_env->doubles.clock->time.toUTC());

        // Edited back to open and without a date: the plain task again.
        click(u"B_Edit"_s);
        // The due box is emptied and the done toggle clicked off before saving.
        control<QLineEdit>(u"D_Due"_s)->clear();
        click(u"T_Done"_s);
        click(u"B_OK"_s);
        QCOMPARE(listTexts(), QStringList{u"( 2) Buy presents"_s});
        // No due date and open means no facts at all.
        QVERIFY(ToDoBook(userFiles().todo).read().tasks.first().facts.isEmpty());
    }

    // Done tasks follow the open ones whatever their priority, and the
    // toggle on the list's bar hides them.
    void doneTasksLastOrHidden()
    {
        open();
        saveNew(u"Open late"_s, u"9"_s);
        click(u"B_New"_s);
        QTest::keyClicks(subjectBox(), u"Done first"_s);
        QTest::keyClicks(priorityBox(), u"1"_s);
        click(u"T_Done"_s);
        click(u"B_OK"_s);
        // Saved last, yet listed first among the open ones by its number.
        saveNew(u"Open early"_s, u"1"_s);
        // Open tasks by number, then the done one, although its priority is 1.
        QCOMPARE(listTexts(), (QStringList{u"( 1) Open early"_s, u"( 9) Open late"_s, u"( 1) Done first  (done)"_s}));
        expectFreshList();

        forgetCues();
        // Hiding done tasks plays the toggle cue.
        click(u"T_HideDone"_s);
        QCOMPARE(cues(), QStringList{u"toggle.wav"_s});
        QCOMPARE(listTexts(), (QStringList{u"( 1) Open early"_s, u"( 9) Open late"_s}));
        // It holds for the rest of the run, when the list opens again.
        click(u"B_Close"_s);
        QTRY_VERIFY(m_form.isNull());
        open();
        // The toggle's picture shows it still on in the form opened again.
        QCOMPARE(bitmapOf(u"T_HideDone"_s), u"hidedone_on.bmp"_s);
        QCOMPARE(listTexts(), (QStringList{u"( 1) Open early"_s, u"( 9) Open late"_s}));
        click(u"T_HideDone"_s);
        // Turned off, the done task lists again: three rows.
        QCOMPARE(listTexts().size(), 3);
    }

    // A due date that is no date is refused in the error panel; the boxes
    // keep what was typed and nothing is written.
    void wrongDueDateRefused()
    {
        open();
        const QByteArray before = todoBytes();
        click(u"B_New"_s);
        QTest::keyClicks(subjectBox(), u"Party"_s);
        // There is no February 30 in 2027.
        QTest::keyClicks(control<QLineEdit>(u"D_Due"_s), u"02-30-2027"_s);
        click(u"B_OK"_s);
        QVERIFY(errorPanel());
        // The message quotes what was typed.
        QVERIFY2(errorPanel()->message().contains(u"\"02-30-2027\" is not a due date"_s),
                 qPrintable(errorPanel()->message()));
        errorPanel()->B_OK_Click();
        QVERIFY(m_form->isEditing());
        QCOMPARE(subjectBox()->text(), u"Party"_s);
        QCOMPARE(control<QLineEdit>(u"D_Due"_s)->text(), u"02-30-2027"_s);
        QCOMPARE(todoBytes(), before);
    }

    // The calendar pops up on the date in the box (today's when empty); a
    // pick fills in the date and keeps a typed time.
    void calendarPicksTheDate()
    {
        open();
        click(u"B_New"_s);
        QLineEdit* due = control<QLineEdit>(u"D_Due"_s);
        click(u"B_Calendar"_s);
        QVERIFY(m_form->calendar());
        QTRY_VERIFY(m_form->calendar()->isVisible());
        // With the box empty, the calendar opens on the scripted clock's date.
        QCOMPARE(m_form->calendar()->selectedDate(), m_env->doubles.clock->time.date());
        m_form->calendar()->setSelectedDate(QDate(2027, 3, 9));
        // Return in the calendar's day view takes the selected date.
        QTest::keyClick(m_form->calendar()->findChild<QAbstractItemView*>(), Qt::Key_Return);
        // The date is written month-day-year with two-digit month and day.
        QCOMPARE(due->text(), u"03-09-2027"_s);
        QVERIFY(!m_form->calendar()->isVisible());

        due->setText(u"03-09-2027 07:15"_s);
        click(u"B_Calendar"_s);
        // The date in the box decides where the calendar opens, with its time in the box.
        QCOMPARE(m_form->calendar()->selectedDate(), QDate(2027, 3, 9));
        m_form->calendar()->setSelectedDate(QDate(2027, 3, 10));
        QTest::keyClick(m_form->calendar()->findChild<QAbstractItemView*>(), Qt::Key_Return);
        // Only the date part changes; the typed 07:15 stays.
        QCOMPARE(due->text(), u"03-10-2027 07:15"_s);
    }

    // Escape in the calendar closes the calendar, and nothing else: the task
    // being typed stays, unasked.
    void escapeInTheCalendarClosesOnlyIt()
    {
        open();
        m_form->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_form->window()));
        click(u"B_New"_s);
        QTest::keyClicks(subjectBox(), u"Party"_s);
        click(u"B_Calendar"_s);
        QTRY_VERIFY(m_form->calendar() && m_form->calendar()->isVisible());
        // Escape goes to the calendar's day view, not to the form.
        QTest::keyClick(m_form->calendar()->findChild<QAbstractItemView*>(), Qt::Key_Escape);
        QVERIFY(!m_form->calendar()->isVisible());
        QVERIFY(m_form->isVisible());
        QVERIFY(anyKeeperOpen());
        QVERIFY(m_form->isEditing());
        QCOMPARE(subjectBox()->text(), u"Party"_s);
        // No dialog is called: Close's question about the typed task is not asked.
        QVERIFY(m_env->doubles.dialogs->calls.isEmpty());
    }

    // Deleting a task with a due date and undoing it brings the date back.
    void undoBringsTheDueDateBack()
    {
        appState().DelConfOn = false;
        open();
        click(u"B_New"_s);
        QTest::keyClicks(subjectBox(), u"Dentist"_s);
        // Typed as "1-15-2027 8:30", listed padded as "01-15-2027 08:30"; the empty priority is 0.
        QTest::keyClicks(control<QLineEdit>(u"D_Due"_s), u"1-15-2027 8:30"_s);
        click(u"B_OK"_s);
        QCOMPARE(listTexts(), QStringList{u"( 0) Dentist  (due 01-15-2027 08:30)"_s});
        pickRow(0);
        click(u"B_Delete"_s);
        QVERIFY(listTexts().isEmpty());
        // Undo puts the deleted task back with its due date, and its entry returns as before.
        click(u"B_Undo"_s);
        QCOMPARE(listTexts(), QStringList{u"( 0) Dentist  (due 01-15-2027 08:30)"_s});
    }
};

// A full application object, since the test drives real widgets, windows and focus.
QTEST_MAIN(TestToDo)
#include "tst_todo.moc"
