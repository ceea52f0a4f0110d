/*
 * Times the record-keeper forms against large files: signing in to the console, mouse moves over
 * it, opening each form, and saving or deleting one record. runFormBenchmarks installs the test
 * doubles, an installation in the work folder and a signed-in bench user, then fills the user's
 * files with the makers here and in bench_store.cpp before each group of figures. The helpers
 * drive a form through its children by object name: pick chooses a row, setText fills a line or
 * text box, click emits an image button's clicked signal. The open, save and delete figures are
 * printed by report beside a floor from listFloor (read and decipher) or copyFloor (copy and
 * flush), with a goal ratio for each.
 */
#include "BenchUtil.h"
#include "BenchSession.h"

#include "address/Address.h"
#include "app/AppState.h"
#include "app/Cipher.h"
#include "app/ImageButton.h"
#include "app/SignedIn.h"
#include "console/Console.h"
#include "console/ZARN_IFace.h"
#include "console/ZarnMain.h"
#include "logbook/LogBook.h"
#include "memo/Memo.h"
#include "platform/TestDoubles.h"
#include "store/RecordFile.h"
#include "store/Settings.h"
#include "todo/ToDo.h"

#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include "app/RecordList.h"
#include <QMouseEvent>
#include <QPlainTextEdit>

using namespace Qt::Literals::StringLiterals;

namespace zarn::bench {

namespace {

// The record count for the open, save and delete figures; the console sign-in figure uses 10,000
// instead.
constexpr int kLarge = 100000;
// A save or delete is timed as often as its floor, the copy, is.
constexpr int kWriteRuns = 5;

// Removes any file at the path first, so each fill starts from no file and the rewrite holds
// exactly these records.
void writeFile(const QString& path, const QList<Record>& records)
{
    QFile::remove(path);
    (void)rewriteRecords(path, path + u".tmp"_s, records);
}

// Every field is quoted text, in the order given.
Record textRecord(std::initializer_list<QByteArray> fields)
{
    Record r;
    for (const QByteArray& f : fields)
        r.append(Field::quotedText(f));
    return r;
}

// Every tenth record of the files below is written in other scripts.
QString word(int i, const QString& plain, const QString& other)
{
    // Chooses `other` for records 0, 10, 20 and so on.
    return i % 10 == 0 ? other : plain;
}

// A two-field placeholder record, then `count` memos whose subject and text are enciphered with
// EncryptField; the text carries a second line through the "\r\n" inside the field.
void makeMemoFile(const QString& path, int count)
{
    QList<Record> records{textRecord({"dummy", "dummy"})};
    for (int i = 0; i < count; ++i)
        records.append(textRecord({EncryptField(word(i, u"Subject"_s, u"\u041F\u0440\u0435\u0434\u043C\u0435\u0442"_s) + u" %1"_s.arg(i)),
                                   EncryptField(word(i, u"Text of memo"_s, u"Caf\u00E9 \u5317\u4EAC"_s)
                                                + u" %1\r\nwith a second line"_s.arg(i))}));
    writeFile(path, records);
}


} // namespace

// Outside the unnamed namespace because BenchUtil.h declares it and bench_main.cpp's --fill calls
// it. The bare third field is the priority i % 5, so task 7 gets 2; the placeholder has a bare "0"
// in the same place.
void makeTodoFile(const QString& path, int count)
{
    QList<Record> records{{Field::quotedText("dummy"), Field::quotedText("dummy"), Field::bare("0")}};
    for (int i = 0; i < count; ++i)
        records.append({Field::quotedText(EncryptField(u"Task %1"_s.arg(i))),
                        Field::quotedText(EncryptField((i % 10 ? u"What to do for task"_s : u"\u00DCbung f\u00FCr \u4EFB\u52A1"_s)
                                                       + u" %1"_s.arg(i))),
                        Field::bare(QByteArray::number(i % 5))});
    writeFile(path, records);
}

namespace {

// The date and time field is the same plain text for every entry; only the entry text is
// enciphered.
void makeLogFile(const QString& path, int count)
{
    QList<Record> records{textRecord({"dummy", "dummy"})};
    for (int i = 0; i < count; ++i)
        records.append(textRecord({"12-01-2003 21:30:00",
                                   EncryptField(u"Log entry number %1, a line of text"_s.arg(i))}));
    writeFile(path, records);
}

// The floor of opening a record keeper: reading the file and deciphering
// it (every enciphered field of every record).
double listFloor(const QString& path, int fieldCount, QList<int> shown)
{
    // `fieldCount` is the width readRecords splits each record at, and `shown` lists the field
    // indexes deciphered: for addresses {0, 1, 2, 3, 4, 5, 8, 9} leaves out 6 and 7, which
    // makeAddressFile stores unenciphered. The character count keeps the deciphered results in
    // use.
    return bestMs(3, [&] {
        const ReadResult r = readRecords(path, fieldCount);
        qsizetype chars = 0;
        for (const Record& rec : r.records)
            for (int f : shown)
                chars += DecryptField(rec.at(f).text).size();
        (void)chars;
    });
}

template<class Form> double openTime(QWidget* frame)
{
    // Each of the three runs builds the form with `frame` as parent and deletes it at once, so the
    // figure includes the destructor and no run reuses an earlier form.
    return bestMs(3, [&] { delete new Form(frame); });
}

void click(QWidget* form, const char* name)
{
    // Emits the signal directly, so the time covers the form's handler and no mouse event
    // handling.
    Q_EMIT form->findChild<ImageButton*>(QString::fromLatin1(name))->clicked();
}

void setText(QWidget* form, const char* name, const QString& text)
{
    // A widget that is neither a QLineEdit nor a QPlainTextEdit is left as it is.
    QWidget* w = form->findChild<QWidget*>(QString::fromLatin1(name));
    if (auto* line = qobject_cast<QLineEdit*>(w))
        line->setText(text);
    else if (auto* box = qobject_cast<QPlainTextEdit*>(w))
        box->setPlainText(text);
}

// Chooses a row as the keys do: each form shows the record once.
// A pick of `row`, as a user makes it: after a save the saved row is
// current without being chosen, so a move to it alone would not pick it.
void pick(QWidget* form, const char* list, int row)
{
    auto* rows = form->findChild<RecordList*>(QString::fromLatin1(list));
    // Moving away first (to row 1, or to row 0 when the row is 0) makes the next setCurrentRow a
    // real change; after a save of row 500 the list goes 500, then 0, then 500 again.
    if (rows->currentRow() == row)
        rows->setCurrentRow(row == 0 ? 1 : 0);
    rows->setCurrentRow(row);
}

double moveCost(QWidget* w, int times)
{
    // One event is built and sent `times` times; the best total of three runs is divided by
    // `times`, so 2000 moves taking 4 ms give 0.002 ms per move.
    QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    return bestMs(3, [&] {
               for (int i = 0; i < times; ++i)
                   QCoreApplication::sendEvent(w, &move);
           })
           / times;
}

} // namespace

void runFormBenchmarks(const QString& workDir)
{
    QTextStream(stdout) << "== Forms (" << kLarge << " records) ==\n";
    AppState& s = appState();
    // The doubles go in before benchSignIn, which builds the session from platform()'s random
    // source and clock.
    testing::installDoubles(platform());
    setInstallation(Installation::at(workDir));
    QDir(workDir).mkpath(u"USERS/bench"_s);
    benchSignIn(u"bench"_s);
    s.SoundOn = false;
    s.AnimationOn = true;
    s.DelConfOn = false;
    (void)writeSingleField(userFiles().title, EncryptField(u"Bench"_s));

    // Sign-in to the console with 10,000 contacts and 10,000 tasks.
    makeAddressFile(userFiles().address, 10000);
    makeTodoFile(userFiles().todo, 10000);
    // The console is installed and prepared once untimed, so the timed runs reuse the same frame.
    installConsole();
    sessionHooks().prepareConsole();
    ZarnMain* frame = consoleFrame();
    // Each of the three runs repeats the preparation, the name list fill, the title caption and
    // the showing.
    const double console = bestMs(3, [&] {
        sessionHooks().prepareConsole();
        // The one fill of a sign-in (the frame is kept from the last one;
        // showing it then finds the lists up to date).
        frame->console()->UpdateNameList();
        sessionHooks().setTitleCaption(readTitleCaption());
        sessionHooks().showConsole();
    });
    // Both files split into fields (10 for a contact, 3 for a task) with nothing deciphered; the
    // sign-in's goal is twice this.
    const double consoleFloor = bestMs(3, [&] {
        (void)readRecords(userFiles().address, 10);
        (void)readRecords(userFiles().todo, 3);
    });
    report(u"sign-in to console, 10,000 contacts + 10,000 tasks"_s, console, consoleFloor, 2.0);

    // Hover: a neutral move and a move onto a button, bitmaps cached.
    ZARN_IFace* iface = frame->console();
    QWidget* names = iface->findChild<QWidget*>(u"NameList"_s);
    QWidget* memoButton = iface->findChild<QWidget*>(u"B_Memo"_s);
    QWidget* todoButton = iface->findChild<QWidget*>(u"B_Todo"_s);
    RecordList* list = qobject_cast<RecordList*>(names);
    // Moves onto the list's viewport with no button under the pointer, 2000 of them.
    const double neutral = moveCost(list->viewport(), 2000);
    // Alternating between the memo and to-do buttons makes every move enter a button other than
    // the last one; the time is per move over 1000 moves.
    const double onto = bestMs(3, [&] {
                            for (int i = 0; i < 1000; ++i) {
                                QMouseEvent m(QEvent::MouseMove, QPointF(2, 2), QPointF(2, 2),
                                              Qt::NoButton, Qt::NoButton, Qt::NoModifier);
                                QCoreApplication::sendEvent(i % 2 ? memoButton : todoButton, &m);
                            }
                        })
                        / 1000;
    QTextStream(stdout) << QString::asprintf("%-58s%10.4f ms   goal well under 1 ms\n",
                                             "neutral mouse move on the console", neutral)
                        << QString::asprintf("%-58s%10.4f ms   goal well under 1 ms\n",
                                             "mouse move onto a button (lights it)", onto);

    // Opening each record keeper, then saving and deleting one record.
    makeMemoFile(userFiles().memo, kLarge);
    // These fills replace the 10,000-record address and to-do files used by the sign-in figure.
    makeAddressFile(userFiles().address, kLarge);
    makeTodoFile(userFiles().todo, kLarge);
    makeLogFile(userFiles().logbook, kLarge);
    // Opening a form may cost at most three times reading and deciphering its file.
    report(u"open memo pad"_s, openTime<Memo>(frame), listFloor(userFiles().memo, 2, {0, 1}), 3.0);
    report(u"open address book"_s, openTime<Address>(frame),
           listFloor(userFiles().address, 10, {0, 1, 2, 3, 4, 5, 8, 9}), 3.0);
    report(u"open to-do list"_s, openTime<ToDo>(frame), listFloor(userFiles().todo, 3, {0, 1}), 3.0);
    report(u"open log book"_s, openTime<LogBook>(frame), listFloor(userFiles().logbook, 2, {1}), 3.0);

    {
        // Each form lives in its own block, so it is destroyed before the next form opens its
        // file.
        Memo memo(frame);
        // The copy floor is taken once, before the timed runs.
        const double floor = copyFloor(userFiles().memo);
        // A replace is an edit of the memo picked (the pick shows it: not
        // part of the save).
        const double save = bestMs(kWriteRuns, [&] { pick(&memo, "EntrySelect", 500); }, [&] {
            setText(&memo, "MemoText", u"changed"_s);
            click(&memo, "B_Update");
        });
        // The pick runs untimed before each of the five runs; the text change and the B_Update
        // click are timed, against twice the copy floor.
        report(u"memo pad: save (replace) one memo"_s, save, floor, 2.0);
        // Each run picks row 500 again, so the five runs delete five different memos that in turn
        // stand at that row.
        const double del = bestMs(kWriteRuns, [&] { pick(&memo, "EntrySelect", 500); },
                                  [&] { click(&memo, "B_Delete"); });
        report(u"memo pad: delete one memo"_s, del, floor, 2.0);
    }
    {
        Address address(frame);
        const double floor = copyFloor(userFiles().address);
        // Here the pick, B_Edit and the street change are all untimed setup; only the B_OK click
        // is timed.
        const double save = bestMs(kWriteRuns, [&] {
            pick(&address, "AddressList", 500);
            click(&address, "B_Edit");
            setText(&address, "D_Street", u"2 Other Street"_s);
        }, [&] { click(&address, "B_OK"); });
        report(u"address book: save (replace) one contact"_s, save, floor, 2.0);
        // As with the memos, five deletes each take out whichever contact stands at row 500.
        const double del = bestMs(kWriteRuns, [&] { pick(&address, "AddressList", 500); },
                                  [&] { click(&address, "B_Delete"); });
        report(u"address book: delete one contact"_s, del, floor, 2.0);
    }
    {
        ToDo todo(frame);
        const double floor = copyFloor(userFiles().todo);
        // The same split as the address book: only the B_OK click of the changed task is timed.
        const double save = bestMs(kWriteRuns, [&] {
            pick(&todo, "ToDoEntries", 500);
            click(&todo, "B_Edit");
            setText(&todo, "D_ToDo", u"changed"_s);
        }, [&] { click(&todo, "B_OK"); });
        report(u"to-do list: save (replace) one task"_s, save, floor, 2.0);
        const double del = bestMs(kWriteRuns, [&] { pick(&todo, "ToDoEntries", 500); },
                                  [&] { click(&todo, "B_Delete"); });
        report(u"to-do list: delete one task"_s, del, floor, 2.0);
    }
    {
        LogBook log(frame);
        const double floor = copyFloor(userFiles().logbook);
        // No setup: New, the text and OK are all timed, and each of the five runs appends one more
        // entry to the log file.
        const double save = bestMs(kWriteRuns, [&] {
            click(&log, "B_New");
            setText(&log, "LogText", u"an entry"_s);
            click(&log, "B_OK");
        });
        report(u"log book: save (append) one entry"_s, save, floor, 2.0);
    }
    // Removes the console frame the forms above were parented to; all of them are gone by the end
    // of their blocks.
    delete frame;
}

} // namespace zarn::bench
