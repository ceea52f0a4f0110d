/*
 * Qt Test cases that drive the LogBook form through a FormFixture: each test opens the form,
 * clicks its buttons and types into its text box, then checks the controls, the cue sounds played,
 * the error panel and the bytes of the user's logbook file. init and cleanup wrap every test in
 * the fixture's setUp and tearDown. Several tests first call useLegacyAlice so the form works on a
 * signed-in user whose file already holds entries. Stored records are read back with readRecords
 * and compared field by field. Field 0 holds the entry title as Latin-1 bytes and field 1 the
 * encrypted text, and placeholder records are dropped before comparing with the list.
 */
#include "FormFixture.h"
#include "RecordLines.h"

#include "app/AppState.h"
#include "app/SignedIn.h"
#include "app/Cipher.h"
#include "app/Cues.h"
#include "app/ErrorPanel.h"
#include "app/ImageButton.h"
#include "app/Keepers.h"
#include "logbook/LogBook.h"
#include "platform/Twips.h"
#include "store/RecordFile.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace zarn;
using zarn::testing::TestEnv;
using zarn::testing::moveOver;
using zarn::testing::fileBytes;
using zarn::testing::writeFile;
using zarn::testing::kLogPlaceholder;
using zarn::testing::logLine;

namespace {

constexpr int kMarker = 1; // the log book marks its placeholder in the second field

// Decodes field 0 as Latin-1, the same text the list rows show, so the result can be compared with
// listTexts.
QString title(const Record& r)
{
    return QString::fromLatin1(r.at(0).text);
}

QString boxText(const Record& r)
{
    // Decrypts field 1 and turns the stored CRLF line breaks into the LF that QPlainTextEdit
    // returns, so "Dear log\r\nline two" compares equal to the box showing "Dear log\nline two".
    return DecryptField(r.at(1).text).replace(u"\r\n"_s, u"\n"_s);
}

QList<Record> entries(const QList<Record>& records)
{
    // Works on a copy and drops every placeholder record, leaving only the records the list shows,
    // in file order.
    QList<Record> out = records;
    out.removeIf([](const Record& r) { return isPlaceholder(r, kMarker); });
    return out;
}

} // namespace

// The helpers called unqualified here (open, click, control, list, cues, errorPanel, userFiles)
// and the m_form and m_env members come from the fixture bases. The constructor passes the form's
// caption and the object name of its list control.
class TestLogBook final : public QObject, testing::FormFixture<LogBook>
{
    Q_OBJECT

public:
    TestLogBook()
        : FormFixture(Caption::Logbook, u"LogList"_s)
    {
    }

private:
    // Hides the base version so the legacy file setup is always followed by a sign-in with a
    // display name, which the status label later shows as "Alice Example's Log, ...".
    void useLegacyAlice()
    {
        EnvFixture::useLegacyAlice();
        m_env->signIn(u"alice"_s, u"Alice Example"_s);
    }

    QPlainTextEdit* textBox() const { return control<QPlainTextEdit>(u"LogText"_s); }
    QString logStat() const { return control<QLabel>(u"LogStat"_s)->text(); }

    // keyClicks sends one key event per character, and each key makes the form play one type.wav
    // cue, which the first test counts.
    void type(const QString& text) { QTest::keyClicks(textBox(), text); }

private Q_SLOTS:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void entryIsTitledWhenNewIsClicked_data()
    {
        QTest::addColumn<QDateTime>("clicked");
        QTest::addColumn<QString>("title");
        // Titles are month-day-year with every part zero-padded to two digits, so 9:05:04 on 7
        // March 2001 becomes "03-07-2001 09:05:04".
        QTest::newRow("evening") << QDateTime(QDate(2003, 12, 1), QTime(21, 30, 0)) << u"12-01-2003 21:30:00"_s;
        QTest::newRow("morning, one-digit parts") << QDateTime(QDate(2001, 3, 7), QTime(9, 5, 4))
                                                  << u"03-07-2001 09:05:04"_s;
        QTest::newRow("last second of a year") << QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59))
                                               << u"12-31-1999 23:59:59"_s;
    }
    void entryIsTitledWhenNewIsClicked()
    {
        QFETCH(QDateTime, clicked);
        QFETCH(QString, title);
        useLegacyAlice();
        const QString path = userFiles().logbook;
        const QByteArray oldBytes = fileBytes(path);
        // The lambda opens the form before the clock is set, so oldTitles is the list as it was
        // loaded.
        const QStringList oldTitles = [&] { open(); return listTexts(); }();
        // The clock double is frozen at the click instant, and New takes the entry's title from
        // it.
        m_env->doubles.clock->time = clicked;
        click(u"B_New"_s);
        QCOMPARE(logStat(), u"New entry for "_s + title);
        QCOMPARE(m_form->NewEntryTitle(), title);

        // Ten minutes of writing do not change the title.
        m_env->doubles.clock->time = clicked.addSecs(600);
        const QString first = u"Dear log"_s;
        const QString second = u"line two"_s;
        type(first);
        QTest::keyClick(textBox(), Qt::Key_Return);
        type(second);
        click(u"B_OK"_s);

        const QByteArray newBytes = fileBytes(path);
        // Saving appends. The old bytes must be an unchanged prefix, and the tail must be exactly
        // the formatted last record.
        QVERIFY(newBytes.startsWith(oldBytes));
        const QList<Record> after = readRecords(path, 2).records;
        QCOMPARE(newBytes.sliced(oldBytes.size()), formatRecord(after.last()));
        QCOMPARE(after.last().at(0).text, title.toLatin1());
        // The Return key typed in the box is stored as CRLF inside the encrypted field.
        QCOMPARE(DecryptField(after.last().at(1).text), first + u"\r\n"_s + second);
        QCOMPARE(listTexts(), oldTitles + QStringList{title});
        QVERIFY(logStat().isEmpty());
        QVERIFY(textBox()->toPlainText().isEmpty());
        const QStringList played = cues();
        QCOMPARE(played.first(), u"processing.wav"_s);
        QCOMPARE(played.last(), u"processing.wav"_s);
        // One type.wav per key: "Dear log" is 8 keys, plus 1 for Return, plus 8 for "line two",
        // giving 17.
        QCOMPARE(played.count(u"type.wav"_s), first.size() + 1 + second.size());
    }

    void modes_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("writing");
        QTest::addColumn<bool>("readOnly");
        // writing means OK and Cancel are shown and usable while the list, New and Close are not.
        // readOnly means the box refuses typing, which holds only after an entry was closed by OK
        // or Cancel.
        QTest::newRow("after load") << u"load"_s << false << false;
        QTest::newRow("after New") << u"new"_s << true << false;
        QTest::newRow("after OK") << u"ok"_s << false << true;
        QTest::newRow("after Cancel") << u"cancel"_s << false << true;
    }
    void modes()
    {
        QFETCH(QString, step);
        QFETCH(bool, writing);
        QFETCH(bool, readOnly);
        const QString path = userFiles().logbook;
        const QByteArray oldBytes = fileBytes(path);
        open();
        QCOMPARE(list()->count(), 0); // only the placeholder
        // Every step except load opens an entry and types "draft" into it.
        if (step != u"load"_s) {
            click(u"B_New"_s);
            type(u"draft"_s);
        }
        if (step == u"ok"_s)
            click(u"B_OK"_s);
        else if (step == u"cancel"_s)
            click(u"B_Cancel"_s);

        for (const QString& name : {u"B_OK"_s, u"B_Cancel"_s}) {
            QCOMPARE(control(name)->isVisible(), writing);
            QCOMPARE(control(name)->isEnabled(), writing);
        }
        for (const QString& name : {u"LogList"_s, u"B_New"_s, u"B_Close"_s})
            QCOMPARE(control(name)->isEnabled(), !writing);
        QCOMPARE(control<ImageButton>(u"B_OK"_s)->bitmapName(), u"sqbutton_ok.bmp"_s);
        QCOMPARE(control<ImageButton>(u"B_Cancel"_s)->bitmapName(), u"sqbutton_cancel.bmp"_s);
        QCOMPARE(textBox()->isReadOnly(), readOnly);
        // The box is 4020 twips tall and 300 twips shorter while writing, so it is 3720 twips when
        // OK and Cancel are shown. twips converts these to pixels.
        QCOMPARE(textBox()->height(), twips(4020 - (writing ? 300 : 0)));
        // Writing uncovers OK and Cancel beneath the text box.
        QCOMPARE(textBox()->geometry().bottom() < control(u"B_OK"_s)->geometry().top(), writing);
        QCOMPARE(logStat().startsWith(u"New entry for "_s), writing);
        if (!writing)
            QVERIFY(logStat().isEmpty());
        QCOMPARE(textBox()->toPlainText(), writing ? u"draft"_s : QString());
        // Only OK writes; Cancel leaves the file untouched.
        QCOMPARE(fileBytes(path) == oldBytes, step != u"ok"_s);
        // OK adds exactly one row, and Cancel leaves the list empty.
        QCOMPARE(list()->count(), step == u"ok"_s ? 1 : 0);
    }

    void textTypedBeforeTheFirstNewIsNeverStored()
    {
        const QString path = userFiles().logbook;
        open();
        type(u"scribble"_s);
        QCOMPARE(textBox()->toPlainText(), u"scribble"_s);
        click(u"B_New"_s);
        // New clears anything typed before it, so "scribble" never reaches the file.
        QVERIFY(textBox()->toPlainText().isEmpty());
        type(u"kept"_s);
        click(u"B_OK"_s);
        // After OK the file holds exactly one non-placeholder record, and its text is "kept".
        const QList<Record> stored = entries(readRecords(path, 2).records);
        QCOMPARE(stored.size(), 1);
        QCOMPARE(DecryptField(stored.first().at(1).text), u"kept"_s);

        // After OK the box takes no typing until the next New.
        type(u"more"_s);
        // The box is read-only after OK, so these keys are dropped.
        QVERIFY(textBox()->toPlainText().isEmpty());
    }

    // After OK the list shows the file's entries with their records, none
    // chosen, also when the file changed after the list was filled.
    void listAfterSaveShowsTheFile_data()
    {
        QTest::addColumn<int>("change");
        QTest::newRow("file as listed") << 0;
        QTest::newRow("entry added from outside") << 1;
        QTest::newRow("file replaced from outside") << 2;
    }
    // change 0 leaves the file alone, 1 appends an outside entry after the list was filled, and 2
    // rewrites the file with a placeholder and two identical outside entries.
    void listAfterSaveShowsTheFile()
    {
        QFETCH(int, change);
        useLegacyAlice();
        open();
        // A row is picked first, so the save must clear an existing selection rather than just
        // find none.
        pickRow(1);
        const QString path = userFiles().logbook;
        const QByteArray outside = logLine(u"01-01-2004 10:00:00"_s, u"outside"_s);
        if (change == 1)
            writeFile(path, fileBytes(path) + outside);
        else if (change == 2)
            writeFile(path, kLogPlaceholder + outside + outside);
        click(u"B_New"_s);
        type(u"x"_s);
        click(u"B_OK"_s);

        const QList<Record> records = readRecords(path, 2).records;
        QStringList titles;
        QList<qsizetype> indices;
        // Collects the title and the file index of each non-placeholder record.
        // list()->record(row) must map each row back to that index, so with the placeholder at
        // index 0 the first row maps to 1.
        for (qsizetype i = 0; i < records.size(); ++i) {
            if (!isPlaceholder(records.at(i), kMarker)) {
                titles.append(title(records.at(i)));
                indices.append(i);
            }
        }
        QCOMPARE(listTexts(), titles);
        QList<qsizetype> shownIndices;
        for (int row = 0; row < list()->count(); ++row)
            shownIndices.append(list()->record(row));
        QCOMPARE(shownIndices, indices);
        // The new entry's row (the last) is current, for the keys; none is
        // chosen.
        QCOMPARE(list()->currentRow(), list()->count() - 1);
        QVERIFY(list()->selectionModel()->selectedIndexes().isEmpty());
        QCOMPARE(textBox()->toPlainText(), QString());
    }

    // Should the file change after the list was filled, an item shows the
    // last entry with its title.
    void chosenEntryAfterTheFileChanged()
    {
        // The file is rewritten after the list was filled, so each row is resolved against the new
        // contents by its title. Where two records share a title, the last one wins: row 0 shows
        // "last one" and not "first one". Row 1 shows "new two" even though that record now comes
        // first.
        const QString path = userFiles().logbook;
        writeFile(path, kLogPlaceholder + logLine(u"01-01-2004 10:00:00"_s, u"one"_s)
                            + logLine(u"01-02-2004 10:00:00"_s, u"two"_s));
        open();
        writeFile(path, kLogPlaceholder + logLine(u"01-02-2004 10:00:00"_s, u"new two"_s)
                            + logLine(u"01-01-2004 10:00:00"_s, u"first one"_s)
                            + logLine(u"01-01-2004 10:00:00"_s, u"last one"_s));
        pickRow(0);
        QCOMPARE(textBox()->toPlainText(), u"last one"_s);
        pickRow(1);
        QCOMPARE(textBox()->toPlainText(), u"new two"_s);
    }

    void eachItemShowsItsOwnEntry()
    {
        useLegacyAlice();
        // The expected entries are read straight from the file before the form opens, in file
        // order.
        const QList<Record> stored = entries(readRecords(userFiles().logbook, 2).records);
        open();
        QStringList titles;
        for (const Record& r : stored)
            titles.append(title(r));
        QCOMPARE(listTexts(), titles); // file order, not sorted
        // Alice's file holds two entries with the same title, so each row must reach its own
        // record and not the first record with that title.
        QCOMPARE(titles.count(u"12-01-2003 21:30:00"_s), 2);

        for (int row = 0; row < stored.size(); ++row) {
            // Cues are cleared before each pick, so exactly one display.wav must follow it.
            forgetCues();
            pickRow(row);
            QCOMPARE(logStat(), u"Alice Example's Log, "_s + titles.at(row));
            QCOMPARE(textBox()->toPlainText(), boxText(stored.at(row)));
            QCOMPARE(cues(), QStringList{u"display.wav"_s});
        }
        // The texts of stored entries 1 and 2 must differ; if they were equal, the loop could not
        // tell which of the two records a row showed.
        QVERIFY(boxText(stored.at(1)) != boxText(stored.at(2)));

        // A click beside the entries shows nothing new but still sounds.
        const QString shown = textBox()->toPlainText();
        forgetCues();
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, QPoint(5, list()->viewport()->height() - 5));
        QCOMPARE(textBox()->toPlainText(), shown);
        QCOMPARE(cues(), QStringList{u"display.wav"_s});
    }

    void failedWriteKeepsTheTextAndTheWritingMode_data()
    {
        QTest::addColumn<bool>("dataIsFolder"); // else the user's folder is a file
        QTest::newRow("logbook.dat is a folder") << true;
        QTest::newRow("the folder is a file") << false;
    }
    void failedWriteKeepsTheTextAndTheWritingMode()
    {
        QFETCH(bool, dataIsFolder);
        useLegacyAlice();
        QString watched = userFiles().logbook;
        if (dataIsFolder) {
            // With logbook.dat turned into a folder, the file cannot be read when the form opens
            // either, so that first error is dismissed before writing.
            QVERIFY(QFile::remove(userFiles().logbook));
            QVERIFY(QDir().mkpath(userFiles().logbook));
        } else {
            // With the user's folder pointing inside the title file, the parent path is a file, so
            // the title file's bytes are the ones watched for change.
            watched = userFiles().title;
            UserFiles files = userFiles();
            files.logbook = files.title + u"/logbook.dat"_s;
            m_env->redirectFiles(files);
        }
        const QByteArray oldBytes = fileBytes(watched);
        open();
        if (dataIsFolder) {
            QVERIFY(errorPanel());
            QVERIFY(errorPanel()->message().startsWith(u"The log book could not be read: "_s));
            errorPanel()->B_OK_Click();
        }
        click(u"B_New"_s);
        type(u"precious"_s);
        click(u"B_OK"_s);

        QVERIFY(errorPanel());
        const QString message = errorPanel()->message();
        QVERIFY2(message.startsWith(u"The log entry was not saved: "_s), qPrintable(message));
        // A failed save writes nothing and stays in writing mode: the typed text is kept, OK stays
        // visible and Close stays disabled.
        QCOMPARE(fileBytes(watched), oldBytes);
        QCOMPARE(QFileInfo(userFiles().logbook).isDir(), dataIsFolder);
        QCOMPARE(textBox()->toPlainText(), u"precious"_s);
        QVERIFY(control(u"B_OK"_s)->isVisible());
        QVERIFY(!control(u"B_Close"_s)->isEnabled());

        errorPanel()->B_OK_Click();
        // Cancel is the way out of writing mode after the failure, and it still leaves the file
        // untouched.
        click(u"B_Cancel"_s);
        QVERIFY(control(u"B_Close"_s)->isEnabled());
        QCOMPARE(fileBytes(watched), oldBytes);
    }

    // A log book file that exists but cannot be read is reported, by name,
    // both when the list is filled and when an entry is picked; nothing is
    // shown.
    void readFailureShowsInTheErrorPanel_data()
    {
        QTest::addColumn<bool>("picking"); // else filling the list
        QTest::addColumn<QString>("message");
        QTest::newRow("filling the list") << false << u"The log book could not be read: "_s;
        QTest::newRow("picking an entry") << true << u"The log entry could not be read: "_s;
    }
    void readFailureShowsInTheErrorPanel()
    {
        QFETCH(bool, picking);
        QFETCH(QString, message);
        // The file is written with one entry and made unreadable either before the list fills or
        // only when that entry is picked.
        openWithUnreadableFile(userFiles().logbook,
                               kLogPlaceholder + logLine(u"01-01-2004 10:00:00"_s, u"one"_s),
                               picking ? testing::Unreadable::WhenPicking : testing::Unreadable::WhenFilling);
        testing::expectReadError(message, u"logbook.dat"_s);
        // The entry is not shown, so its "display" cue does not sound.
        QCOMPARE(cues(), QStringList{u"error.wav"_s});
        // When the failure comes at picking, the list had already filled, so its single row
        // remains.
        QCOMPARE(listTexts(), picking ? QStringList{u"01-01-2004 10:00:00"_s} : QStringList());
        QVERIFY(logStat().isEmpty());
        QVERIFY(textBox()->toPlainText().isEmpty());
    }

    void damagedFileIsWrittenBackWhole_data() { TestEnv::addDamagedFileRows(); }
    void damagedFileIsWrittenBackWhole()
    {
        QFETCH(QString, fixture);
        const QString path = userFiles().logbook;
        TestEnv::placeDamagedFile(fixture, path);
        // The records that can still be read are taken before the form opens, and after the save
        // they must be kept unchanged and in order.
        QList<Record> expected = readRecords(path, 2).records;
        open();
        QCOMPARE(list()->count(), entries(expected).size());
        // A damaged file does not raise the error panel when the list is filled.
        QVERIFY(!errorPanel());

        click(u"B_New"_s);
        type(u"x"_s);
        click(u"B_OK"_s);
        QVERIFY(!errorPanel());

        const ReadResult after = readRecords(path, 2);
        QCOMPARE(after.damagedLines, 0);
        QVERIFY(fileBytes(path).endsWith("\r\n"));
        // If the damaged file had no placeholder, the rewrite puts one at the front, so expected
        // gains one too.
        if (std::none_of(expected.cbegin(), expected.cend(),
                         [](const Record& r) { return isPlaceholder(r, kMarker); }))
            expected.prepend(LogBookFile::placeholder());
        // One more record than expected: the new entry, placed last.
        QCOMPARE(after.records.size(), expected.size() + 1);
        QVERIFY2(after.records.first(expected.size()) == expected, "every readable record is kept");
        QCOMPARE(title(after.records.last()), m_form->NewEntryTitle());
        // No logbook.tmp may be left next to the file once the save has finished.
        QVERIFY(!QFile::exists(QFileInfo(path).absolutePath() + u"/logbook.tmp"_s));
    }

    void hoverLighting_data()
    {
        QTest::addColumn<QStringList>("moves");
        QTest::addColumn<bool>("writing");
        QTest::addColumn<QString>("lit"); // the one button showing its lit bitmap, or none
        QTest::addColumn<int>("moveovers");
        QTest::newRow("moving within a button, one cue") << QStringList{u"B_New"_s, u"B_New"_s} << false
                                                         << u"B_New"_s << 1;
        QTest::newRow("button to button") << QStringList{u"B_New"_s, u"B_Close"_s} << false << u"B_Close"_s << 2;
        // The list and the two images are neutral areas. Moving onto one turns off the lit button
        // without a cue, so only the first move over B_Close sounds.
        for (const QString& area : {u"LogList"_s, u"Image1"_s, u"Image2"_s})
            QTest::addRow("first move over %s restores it", qPrintable(area))
                << QStringList{u"B_Close"_s, area} << false << QString() << 1;
        // Moving over these leaves B_Close lit and plays no further moveover cue.
        QTest::newRow("background, text, labels, lines and lower bar are no neutral area")
            << QStringList{u"B_Close"_s, u"LogBook"_s, u"LogText"_s, u"LogStat"_s, u"Label1"_s,
                           u"Line1"_s, u"Image3"_s}
            << false << u"B_Close"_s << 1;
        // While writing, New and Close neither light nor sound, and OK and Cancel keep their plain
        // bitmaps.
        QTest::newRow("disabled while writing") << QStringList{u"B_New"_s, u"B_Close"_s} << true << QString() << 0;
        QTest::newRow("OK and Cancel never light") << QStringList{u"B_OK"_s, u"B_Cancel"_s} << true << QString()
                                                   << 0;
    }
    void hoverLighting()
    {
        QFETCH(QStringList, moves);
        QFETCH(bool, writing);
        QFETCH(QString, lit);
        QFETCH(int, moveovers);
        open();
        if (writing)
            click(u"B_New"_s);
        forgetCues();
        for (const QString& name : moves)
            moveOver(name == u"LogBook"_s ? m_form.data() : control(name), name == u"LogBook"_s);
        for (const QString& name : {u"B_New"_s, u"B_Close"_s}) {
            // The expected name is built from the colour and the button name without "B_",
            // lower-cased: a lit B_Close gives sqbutton_green_close.bmp.
            const QString colour = name == lit ? u"green"_s : u"red"_s;
            QCOMPARE(control<ImageButton>(name)->bitmapName(),
                     u"sqbutton_%1_%2.bmp"_s.arg(colour, name.mid(2).toLower()));
        }
        QCOMPARE(control<ImageButton>(u"B_OK"_s)->bitmapName(), u"sqbutton_ok.bmp"_s);
        QCOMPARE(control<ImageButton>(u"B_Cancel"_s)->bitmapName(), u"sqbutton_cancel.bmp"_s);
        // QStringList(n, s) holds n copies of s, so 0 means no cue at all.
        QCOMPARE(cues(), QStringList(moveovers, u"moveover.wav"_s));
    }

    void close()
    {
        useLegacyAlice();
        bool refreshed = false;
        // The callback only records that the console was told to refresh when the form closed.
        appState().consoleActivated = [&refreshed] { refreshed = true; };
        open();
        forgetCues();
        click(u"B_Close"_s);
        QCOMPARE(cues(), QStringList{u"processing.wav"_s});
        QCOMPARE(statusText(), Caption::Ready);
        QVERIFY(!anyKeeperOpen());
        QVERIFY(appState().console->isEnabled());
        QVERIFY(!openKeeperUnder(Caption::Logbook));
        QVERIFY(refreshed);
        // QTRY_VERIFY keeps processing events until the check passes, so a deletion of the form
        // that happens after the click returns still counts.
        QTRY_VERIFY(m_form.isNull());
    }
};

// QTEST_MAIN provides main. The moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestLogBook)
#include "tst_logbook.moc"
