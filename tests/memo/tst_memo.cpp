/*
 * Qt Test suite for the memo pad form: each test sets up a user environment, often writes or loads
 * a memo file, opens the form, and drives its controls by object name. Results are checked on
 * several layers at once: the file's bytes, its records read two fields at a time (subject, then
 * text), the list rows, the boxes, the sound cues played, the calls made to the dialog double, and
 * the error panel. Dialog answers and choices are queued before the click that needs them and are
 * consumed in order. Most slots come in pairs, where a _data slot declares columns and rows that
 * the test slot reads with QFETCH.
 */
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
#include "memo/Memo.h"
#include "memo/MemoBook.h"
#include "store/Bin.h"
#include "platform/Twips.h"
#include "store/RecordFile.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSet>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace zarn;
using zarn::testing::TestEnv;
using zarn::testing::moveOver;
using zarn::testing::fileBytes;
using zarn::testing::writeFile;
using zarn::testing::kMemoPlaceholder;
using zarn::testing::memoLine;

namespace {

// Gives the readable text of a stored field by passing its text through DecryptField, so stored
// subjects and texts can be compared with what was typed.
QString plain(const Field& field)
{
    return DecryptField(field.text);
}

} // namespace

// Fixture bound to the Memo form; the constructor passes the memo pad caption and "EntrySelect",
// the object name of the memo list.
class TestMemo final : public QObject, testing::FormFixture<Memo>
{
    Q_OBJECT

public:
    TestMemo()
        : FormFixture(Caption::MemoPad, u"EntrySelect"_s)
    {
    }

private:
    // Both boxes are found by object name; typingPlaysTheTypeCue relies on the same two names
    // through its box column.
    QLineEdit* subjectBox() const { return control<QLineEdit>(u"MemoSubject"_s); }
    QPlainTextEdit* textBox() const { return control<QPlainTextEdit>(u"MemoText"_s); }

private Q_SLOTS:
    // Qt Test runs init before and cleanup after every test function, so each test starts from the
    // state setUp builds.
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // Rows: a subject picked from the list replaces its memo; a typed subject differing only in
    // letter case counts as another memo and is appended; a new subject with a null text is also
    // appended.
    void saveReplacesInPlaceOrAppends_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("replaces");
        QTest::newRow("same subject replaces in its place") << u"groceries"_s << u"tea\nbiscuits"_s << true;
        QTest::newRow("other letter case is another memo") << u"GROCERIES"_s << u"x"_s << false;
        QTest::newRow("new subject with empty text is added") << u"Bills"_s << QString() << false;
    }
    void saveReplacesInPlaceOrAppends()
    {
        QFETCH(QString, subject);
        QFETCH(QString, text);
        QFETCH(bool, replaces);
        useLegacyAlice();
        const QString path = userFiles().memo;
        const QByteArray oldBytes = fileBytes(path);
        // Records are taken before the form opens so that positions can be compared after the
        // save.
        const QList<Record> before = readRecords(path, 2).records;
        open();
        // The memo replaced is the one picked: no question.
        if (replaces)
            pickText(subject);
        else
            subjectBox()->setText(subject);
        textBox()->setPlainText(text);
        // Picking a memo plays its own cue, so the sound log is cleared here and only the save's
        // cues are compared below.
        m_env->doubles.sound->played.clear();
        click(u"B_Update"_s);

        // Line breaks are stored as CR LF, e.g. "tea\nbiscuits" is expected in the file as
        // "tea\r\nbiscuits".
        const QString stored = QString(text).replace(u"\n"_s, u"\r\n"_s);
        const QList<Record> after = readRecords(path, 2).records;
        if (replaces) {
            // Every memo keeps its place; only the placeholder is gone.
            QList<Record> memos = before;
            // A replacing save writes the file back without placeholders, so they are removed from
            // the old list to make index i point at the same memo in both lists.
            memos.removeIf([](const Record& r) { return isPlaceholder(r, 0); });
            QCOMPARE(after.size(), memos.size());
            for (qsizetype i = 0; i < memos.size(); ++i) {
                if (plain(memos.at(i).at(0)) == subject) {
                    QCOMPARE(plain(after.at(i).at(0)), subject);
                    QCOMPARE(plain(after.at(i).at(1)), stored);
                } else {
                    // Record equality compares the stored fields as they are, so an untouched memo
                    // must come back byte for byte, not just decrypt to the same text.
                    QVERIFY2(after.at(i) == memos.at(i), "an unchanged memo is copied as stored");
                }
            }
        } else {
            const QByteArray newBytes = fileBytes(path);
            // Appending only extends the file, so the old bytes, placeholder included, stay as a
            // prefix.
            QVERIFY(newBytes.startsWith(oldBytes));
            QCOMPARE(after.size(), before.size() + 1);
            QCOMPARE(plain(after.last().at(0)), subject);
            QCOMPARE(plain(after.last().at(1)), stored);
        }
        QCOMPARE(rowsReading(subject).size(), 1);
        // In the append case the placeholder is still a record in the file but is not listed,
        // hence one fewer row than records.
        QCOMPARE(list()->count(), after.size() - (replaces ? 0 : 1));
        // The saved memo's row is current, for the keys; none is chosen.
        QCOMPARE(list()->currentRow(), rowsReading(subject).first());
        // The saved row is current for keyboard use, yet no record is chosen, which currentRecord
        // reports as -1.
        QCOMPARE(currentRecord(list()), -1);
        QVERIFY(subjectBox()->text().isEmpty());
        QVERIFY(textBox()->toPlainText().isEmpty());
        QCOMPARE(cues(), QStringList{u"processing.wav"_s});
        QVERIFY(m_env->doubles.dialogs->calls.isEmpty());
        expectFreshList();
    }

    // Any character typed is stored and listed as typed, without a word.
    void subjectOfAnyScriptIsListedAsTyped()
    {
        // The subject mixes an accented Latin letter, Chinese characters and an emoji outside the
        // Basic Multilingual Plane; it must come back as exactly one row with the same text and no
        // dialog.
        useLegacyAlice();
        open();
        subjectBox()->setText(u"Caf\u00E9 \u4F60\u597D \U0001F600"_s);
        textBox()->setPlainText(u"\u041F\u0440\u0438\u0432\u0435\u0442"_s);
        click(u"B_Update"_s);
        QCOMPARE(rowsReading(u"Caf\u00E9 \u4F60\u597D \U0001F600"_s).size(), 1);
        QVERIFY(m_env->doubles.dialogs->calls.isEmpty());
        expectFreshList();
    }

    // A typed subject that exists asks before it replaces anything: No keeps
    // the file and the boxes, Yes replaces and keeps the old memo in the bin,
    // and Undo puts it back.
    void typedExistingSubjectAsksFirst()
    {
        useLegacyAlice();
        const QString path = userFiles().memo;
        const QByteArray oldBytes = fileBytes(path);
        open();
        subjectBox()->setText(u"Groceries"_s);
        textBox()->setPlainText(u"new text"_s);
        // The first Update click consumes this No; the Yes for the second click is queued only
        // afterwards.
        m_env->doubles.dialogs->answers.enqueue(MsgAnswer::No);
        click(u"B_Update"_s);
        QCOMPARE(m_env->doubles.dialogs->messageTexts(),
                 QStringList{u"A memo with the subject 'Groceries' exists. Replace it?"_s});
        // Answering No leaves the file identical to the byte.
        QCOMPARE(fileBytes(path), oldBytes);
        QCOMPARE(subjectBox()->text(), u"Groceries"_s);
        QCOMPARE(textBox()->toPlainText(), u"new text"_s);

        m_env->doubles.dialogs->answers.enqueue(MsgAnswer::Yes);
        click(u"B_Update"_s);
        // Reads the file again on every call, so it sees the undo; it returns the first memo with
        // that subject, or an empty string when none exists.
        const auto textOf = [&](const QString& subject) {
            for (const Record& r : readRecords(path, 2).records)
                if (plain(r.at(0)) == subject)
                    return plain(r.at(1));
            return QString();
        };
        QCOMPARE(textOf(u"Groceries"_s), u"new text"_s);
        // The bin lives beside the memo file; the one item is flagged as replaced, and binLabel
        // gives back its subject.
        const BinListing bin = Bin::besideFile(path).list(BinKind::Memo);
        QCOMPARE(bin.items.size(), 1);
        QVERIFY(bin.items.first().replaced);
        QCOMPARE(MemoBook::binLabel(bin.items.first()), u"Groceries"_s);

        // Ctrl+Z on the form is its UNDO.
        m_form->window()->show();
        m_form->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_form->window()));
        list()->setFocus();
        QTest::keyClick(list(), Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(textOf(u"Groceries"_s) != u"new text"_s);
        // After undo the memo holds the text that the bin held before, i.e. the old Groceries
        // text.
        QCOMPARE(textOf(u"Groceries"_s), DecryptField(bin.items.first().fields.at(1).text));
        // What the undo replaced went to the bin in its turn; nothing is lost.
        const BinListing after = Bin::besideFile(path).list(BinKind::Memo);
        // Still one item, but now it holds "new text", the text the undo displaced.
        QCOMPARE(after.items.size(), 1);
        QCOMPARE(DecryptField(after.items.first().fields.at(1).text), u"new text"_s);
        expectFreshList();
    }

    // Only a double quote directly followed by a comma is refused; a comma followed by a quote, or
    // either character alone, is saved. When both fields hold the sequence, the message names the
    // text. An empty subject saves nothing and shows no message at all.
    void forbiddenSequenceIsRefused_data()
    {
        const QString textMessage =
            u"Your entry (text) contains a sequence of characters: \", that is invalid. Please remove them."_s;
        const QString subjectMessage =
            u"Your entry (subject) contains a sequence of characters: \", that is invalid. Please remove them."_s;
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message"); // empty: no message
        QTest::addColumn<bool>("saved");
        QTest::newRow("quote comma in the text") << u"Note"_s << u"say \",then"_s << textMessage << false;
        QTest::newRow("quote comma in the subject") << u"Note \",x"_s << u"fine"_s << subjectMessage << false;
        QTest::newRow("in both, the text is named") << u"a\","_s << u"b\","_s << textMessage << false;
        QTest::newRow("comma quote is accepted") << u"x,\"y"_s << u"a,\"b"_s << QString() << true;
        QTest::newRow("a quote or a comma alone") << u"say \"hi\""_s << u"a, b \"c\"\n\""_s << QString() << true;
        QTest::newRow("empty subject saves nothing") << QString() << u"a\",b"_s << QString() << false;
    }
    void forbiddenSequenceIsRefused()
    {
        QFETCH(QString, subject);
        QFETCH(QString, text);
        QFETCH(QString, message);
        QFETCH(bool, saved);
        const QString path = userFiles().memo;
        // No legacy user is loaded here, so the file is whatever setUp leaves; only its bytes are
        // compared.
        const QByteArray oldBytes = fileBytes(path);
        open();
        subjectBox()->setText(subject);
        textBox()->setPlainText(text);
        click(u"B_Update"_s);

        if (saved) {
            const QList<Record> after = readRecords(path, 2).records;
            QCOMPARE(plain(after.last().at(0)), subject);
            // An accepted memo is appended as the last record, with its line breaks stored as CR
            // LF.
            QCOMPARE(plain(after.last().at(1)), QString(text).replace(u"\n"_s, u"\r\n"_s));
            QVERIFY(subjectBox()->text().isEmpty());
            QCOMPARE(cues(), QStringList{u"processing.wav"_s});
            return;
        }
        // A refused save changes neither the file nor what was typed.
        QCOMPARE(fileBytes(path), oldBytes);
        QCOMPARE(subjectBox()->text(), subject);
        QCOMPARE(textBox()->toPlainText(), text);
        if (message.isEmpty()) {
            QCOMPARE(cues(), QStringList{u"processing.wav"_s});
            QVERIFY(!errorPanel());
            return;
        }
        QVERIFY(errorPanel());
        QCOMPARE(errorPanel()->message(), message);
        // While the panel is up, the status shows the error caption and the form is disabled;
        // B_OK_Click restores both.
        QCOMPARE(statusText(), Caption::Error);
        QVERIFY(!m_form->isEnabled());
        QCOMPARE(cues(), (QStringList{u"processing.wav"_s, u"error.wav"_s}));
        errorPanel()->B_OK_Click();
        QCOMPARE(statusText(), Caption::MemoPad);
        QVERIFY(m_form->isEnabled());
    }

    // The answer column holds a MsgAnswer value, or 0 in rows where no dialog is expected.
    void deleteWritesOnePlaceholderFirst_data()
    {
        QTest::addColumn<QStringList>("stored"); // "dummy" stands for a placeholder line
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("confirmed with Yes") << QStringList{u"dummy"_s, u"A"_s, u"B"_s} << u"B"_s << true
                                            << MsgAnswer::Yes << true;
        QTest::newRow("answered No") << QStringList{u"dummy"_s, u"A"_s} << u"A"_s << true << MsgAnswer::No
                                     << false;
        QTest::newRow("confirmation off, file without placeholder")
            << QStringList{u"A"_s, u"B"_s, u"C"_s} << u"B"_s << false << 0 << true;
        QTest::newRow("placeholders between memos are dropped")
            << QStringList{u"A"_s, u"dummy"_s, u"B"_s, u"dummy"_s} << u"A"_s << false << 0 << true;
        QTest::newRow("a subject held twice goes twice")
            << QStringList{u"dummy"_s, u"A"_s, u"B"_s, u"A"_s} << u"A"_s << false << 0 << true;
        QTest::newRow("the only memo") << QStringList{u"dummy"_s, u"A"_s} << u"A"_s << false << 0 << true;
    }
    void deleteWritesOnePlaceholderFirst()
    {
        QFETCH(QStringList, stored);
        QFETCH(QString, chosen);
        QFETCH(bool, confirm);
        QFETCH(int, answer);
        QFETCH(bool, deleted);
        const QString path = userFiles().memo;
        QByteArray oldBytes;
        // The expected file after a delete is one placeholder first, then every other memo line in
        // its old order. Example: {A, dummy, B, dummy} with A chosen gives placeholder + B;
        // {dummy, A, B, A} with A chosen gives placeholder + B, since both A lines go.
        QByteArray expected = kMemoPlaceholder;
        for (const QString& s : stored) {
            const QByteArray line = s == u"dummy"_s ? kMemoPlaceholder : memoLine(s, u"text of "_s + s);
            oldBytes += line;
            if (s != u"dummy"_s && s != chosen)
                expected += line;
        }
        writeFile(path, oldBytes);
        // DelConfOn decides whether the delete asks first; the queued answer goes unused when it
        // is off.
        appState().DelConfOn = confirm;
        m_env->doubles.dialogs->answers.enqueue(answer);
        open();
        pickText(chosen);
        // The cue from picking is dropped so that question.wav, when asked, is the first cue.
        forgetCues();
        click(u"B_Delete"_s);

        // A No answer leaves the original bytes, placeholders included.
        QCOMPARE(fileBytes(path), deleted ? expected : oldBytes);
        const auto& calls = m_env->doubles.dialogs->calls;
        if (confirm) {
            QCOMPARE(calls.size(), 1);
            QCOMPARE(calls.first().text, u"Are you sure you wish to delete the memo entry: "_s + chosen + u" ?"_s);
            QCOMPARE(calls.first().title, u"Delete Confirmation"_s);
            QCOMPARE(calls.first().style, MsgStyle::Question);
            QCOMPARE(cues().first(), u"question.wav"_s);
        } else {
            QVERIFY(calls.isEmpty());
        }
        // processing.wav is played only when something was deleted.
        QCOMPARE(cues().contains(u"processing.wav"_s), deleted);
        QCOMPARE(rowsReading(chosen).isEmpty(), deleted);
        if (deleted) {
            // After a delete no row is current and the boxes are cleared; after No the picked memo
            // stays shown.
            QCOMPARE(list()->currentRow(), -1);
            QVERIFY(subjectBox()->text().isEmpty());
        } else {
            QCOMPARE(subjectBox()->text(), chosen);
        }
        expectFreshList();
    }

    // The file holds a single memo, so a point near the bottom of the viewport hits no item: no
    // row becomes current, no cue plays and the typed subject stays. Delete then reports the error
    // directly, with no confirmation dialog.
    void nothingChosen()
    {
        const QString path = userFiles().memo;
        writeFile(path, kMemoPlaceholder + memoLine(u"A"_s, u"a"_s));
        const QByteArray oldBytes = fileBytes(path);
        open();
        subjectBox()->setText(u"typed"_s);
        // A click beside the entries chooses nothing and does nothing.
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {},
                          QPoint(5, list()->viewport()->height() - 5));
        QCOMPARE(list()->currentRow(), -1);
        QVERIFY(cues().isEmpty());
        QCOMPARE(subjectBox()->text(), u"typed"_s);

        click(u"B_Delete"_s);
        QVERIFY(errorPanel());
        QCOMPARE(errorPanel()->message(), u"You must select a memo to delete."_s);
        QVERIFY(m_env->doubles.dialogs->calls.isEmpty());
        QCOMPARE(fileBytes(path), oldBytes);
        QCOMPARE(subjectBox()->text(), u"typed"_s);
    }

    // Two memos share the subject "Same"; each row must show its own text, so rows map to records
    // rather than to subjects, and each pick plays display.wav.
    void eachItemShowsItsOwnMemo()
    {
        writeFile(userFiles().memo, kMemoPlaceholder + memoLine(u"Same"_s, u"first text"_s)
                                           + memoLine(u"Other"_s, u"other"_s)
                                           + memoLine(u"Same"_s, u"second text"_s));
        open();
        const QList<int> items = rowsReading(u"Same"_s);
        QCOMPARE(items.size(), 2);
        QSet<QString> shown;
        for (int item : items) {
            pickRow(item);
            QCOMPARE(subjectBox()->text(), u"Same"_s);
            shown.insert(textBox()->toPlainText());
        }
        QCOMPARE(shown, (QSet<QString>{u"first text"_s, u"second text"_s}));
        QCOMPARE(cues(), (QStringList{u"display.wav"_s, u"display.wav"_s}));
    }

    // Should the file change after the list was filled, an item shows the
    // first memo with its subject, or nothing when there is none.
    void itemAfterTheFileChanged()
    {
        writeFile(userFiles().memo, kMemoPlaceholder + memoLine(u"A"_s, u"a text"_s)
                                           + memoLine(u"B"_s, u"b text"_s) + memoLine(u"C"_s, u"c text"_s));
        open();
        // The file is rewritten after the list was filled, so the rows still read A, B and C.
        writeFile(userFiles().memo, kMemoPlaceholder + memoLine(u"C"_s, u"new c"_s)
                                           + memoLine(u"A"_s, u"new a"_s) + memoLine(u"A"_s, u"second a"_s));
        pickText(u"A"_s);
        QCOMPARE(subjectBox()->text(), u"A"_s);
        // Of the two A memos now stored, the first one is shown.
        QCOMPARE(textBox()->toPlainText(), u"new a"_s);
        pickText(u"C"_s);
        QCOMPARE(textBox()->toPlainText(), u"new c"_s);
        pickText(u"B"_s);
        // B no longer exists, so nothing new is shown and the boxes keep C from the previous pick.
        QCOMPARE(subjectBox()->text(), u"C"_s);
    }

    // Groceries in the legacy file is the second record, after a placeholder.
    void legacyMemoKeepsItsLineBreaks()
    {
        useLegacyAlice();
        const QString path = userFiles().memo;
        const QList<Record> before = readRecords(path, 2).records;
        open();
        pickText(u"Groceries"_s);
        QCOMPARE(subjectBox()->text(), u"Groceries"_s);
        // Three blocks mean two line breaks, shown as plain LF without any CR.
        QCOMPARE(textBox()->document()->blockCount(), 3);
        QVERIFY(!textBox()->toPlainText().contains(u'\r'));

        // Saved back unchanged: the same plain text, CR LF line breaks, in
        // the same place (the placeholder before it is dropped).
        click(u"B_Update"_s);
        // The placeholder is dropped on save, so Groceries moves from index 1 to index 0 while
        // keeping its text and its two CR LF breaks.
        const QList<Record> after = readRecords(path, 2).records;
        QCOMPARE(plain(before.at(1).at(0)), u"Groceries"_s);
        QCOMPARE(plain(after.at(0).at(0)), u"Groceries"_s);
        QCOMPARE(plain(after.at(0).at(1)), plain(before.at(1).at(1)));
        QCOMPARE(plain(after.at(0).at(1)).count(u"\r\n"_s), 2);
    }

    // Typing "ab" plays type.wav twice; the Left arrow and a lone Shift play nothing and change
    // nothing.
    void typingPlaysTheTypeCue_data()
    {
        QTest::addColumn<QString>("box");
        QTest::newRow("subject") << u"MemoSubject"_s;
        QTest::newRow("text") << u"MemoText"_s;
    }
    void typingPlaysTheTypeCue()
    {
        QFETCH(QString, box);
        open();
        QWidget* w = control(box);
        w->setFocus();
        QTest::keyClicks(w, u"ab"_s);
        QTest::keyClick(w, Qt::Key_Left);
        QTest::keyClick(w, Qt::Key_Shift);
        QCOMPARE(cues(), (QStringList{u"type.wav"_s, u"type.wav"_s}));
        const QString typed = box == u"MemoText"_s ? textBox()->toPlainText() : subjectBox()->text();
        QCOMPARE(typed, u"ab"_s);
    }

    // Columns: moves lists control names to move over, where "Memo" means the form itself; lit is
    // the one button expected green; moveovers is the number of moveover.wav cues. Moving within a
    // button counts once, a new button counts again, and a return after one neutral move replays
    // the cue. A first move over a neutral area keeps the light, a second restores all buttons;
    // labels, the shape and Image6 are not neutral. Lighting off lights nothing and plays nothing,
    // while sound off lights silently.
    void hoverLighting_data()
    {
        QTest::addColumn<QStringList>("moves");
        QTest::addColumn<bool>("animation");
        QTest::addColumn<bool>("sound");
        QTest::addColumn<QString>("lit"); // the one button showing its lit bitmap, or none
        QTest::addColumn<int>("moveovers");
        QTest::newRow("moving within a button, one cue")
            << QStringList{u"B_Update"_s, u"B_Update"_s, u"B_Update"_s} << true << true << u"B_Update"_s << 1;
        QTest::newRow("button to button") << QStringList{u"B_Update"_s, u"B_Delete"_s} << true << true
                                          << u"B_Delete"_s << 2;
        QTest::newRow("back onto the button after one neutral move")
            << QStringList{u"B_Clear"_s, u"EntrySelect"_s, u"B_Clear"_s} << true << true << u"B_Clear"_s << 2;
        for (const QString& area : {u"Memo"_s, u"EntrySelect"_s, u"MemoSubject"_s, u"MemoText"_s,
                                    u"Image1"_s, u"Image2"_s, u"Image3"_s}) {
            QTest::addRow("first move over %s keeps it", qPrintable(area))
                << QStringList{u"B_Close"_s, area} << true << true << u"B_Close"_s << 1;
            QTest::addRow("second move over %s restores it", qPrintable(area))
                << QStringList{u"B_Close"_s, area, area} << true << true << QString() << 1;
        }
        QTest::newRow("headings, bar and strip are no neutral area")
            << QStringList{u"B_Close"_s, u"Label1"_s, u"Label2"_s, u"Shape1"_s, u"Image6"_s, u"Label1"_s}
            << true << true << u"B_Close"_s << 1;
        QTest::newRow("lighting off") << QStringList{u"B_Update"_s} << false << true << QString() << 0;
        QTest::newRow("sound off, lit silently") << QStringList{u"B_Update"_s} << true << false << u"B_Update"_s
                                                 << 0;
    }
    void hoverLighting()
    {
        QFETCH(QStringList, moves);
        QFETCH(bool, animation);
        QFETCH(bool, sound);
        QFETCH(QString, lit);
        QFETCH(int, moveovers);
        appState().AnimationOn = animation;
        appState().SoundOn = sound;
        open();
        for (const QString& name : moves)
            moveOver(name == u"Memo"_s ? m_form.data() : control(name), name == u"Memo"_s);
        for (const QString& name : {u"B_Update"_s, u"B_Clear"_s, u"B_Delete"_s, u"B_Close"_s}) {
            const QString colour = name == lit ? u"green"_s : u"red"_s;
            // Bitmap names come from the button name without its "B_" prefix, lower-cased: a lit
            // B_Update expects "sqbutton_green_update.bmp", an unlit one
            // "sqbutton_red_update.bmp".
            QCOMPARE(control<ImageButton>(name)->bitmapName(),
                     u"sqbutton_%1_%2.bmp"_s.arg(colour, name.mid(2).toLower()));
        }
        // QStringList(n, s) holds n copies of s, so 0 expects no cue at all.
        QCOMPARE(cues(), QStringList(moveovers, u"moveover.wav"_s));
    }

    // blocked: "temp" makes memo.tmp a folder so the temporary write fails; "parent" points the
    // memo path inside the title file, whose path is a file, not a folder; "data" turns memo.dat
    // into a folder, which also fails the read on open.
    void failedWriteKeepsFileAndText_data()
    {
        QTest::addColumn<QString>("blocked"); // what makes the write fail
        QTest::addColumn<bool>("deleting");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("message");
        QTest::newRow("replace, memo.tmp is a folder") << u"temp"_s << false << u"Groceries"_s
                                                       << u"The memo was not saved: "_s;
        QTest::newRow("delete, memo.tmp is a folder") << u"temp"_s << true << u"Groceries"_s
                                                      << u"The memo was not deleted: "_s;
        QTest::newRow("add, the folder is a file") << u"parent"_s << false << u"Bills"_s
                                                   << u"The memo was not saved: "_s;
        QTest::newRow("add, memo.dat is a folder") << u"data"_s << false << u"Bills"_s
                                                   << u"The memo was not saved: "_s;
    }
    void failedWriteKeepsFileAndText()
    {
        QFETCH(QString, blocked);
        QFETCH(bool, deleting);
        QFETCH(QString, subject);
        QFETCH(QString, message);
        useLegacyAlice();
        AppState& s = appState();
        s.DelConfOn = false;
        // In the parent case the file that must stay unchanged is the title file, not the memo
        // file.
        QString watched = userFiles().memo; // the file that must stay as it was
        if (blocked == u"temp"_s) {
            QVERIFY(QDir().mkpath(userFiles().folder + u"/memo.tmp"_s));
        } else if (blocked == u"parent"_s) {
            watched = userFiles().title;
            UserFiles files = userFiles();
            files.memo = files.title + u"/memo.dat"_s;
            m_env->redirectFiles(files);
        } else {
            QVERIFY(QFile::remove(userFiles().memo));
            QVERIFY(QDir().mkpath(userFiles().memo));
        }
        const QByteArray oldBytes = fileBytes(watched);
        open();
        // With memo.dat a folder, opening already reports a read error, which must be dismissed
        // before the save is tried.
        if (blocked == u"data"_s) {
            QVERIFY(errorPanel());
            QVERIFY(errorPanel()->message().startsWith(u"The memos could not be read: "_s));
            errorPanel()->B_OK_Click();
        }
        // A memo is replaced by picking it and editing it.
        if (deleting || blocked == u"temp"_s)
            pickText(subject);
        else
            subjectBox()->setText(subject);
        textBox()->setPlainText(u"typed\nby hand"_s);
        click(deleting ? u"B_Delete"_s : u"B_Update"_s);

        QVERIFY(errorPanel());
        QVERIFY2(errorPanel()->message().startsWith(message), qPrintable(errorPanel()->message()));
        // The message must carry a reason after the fixed prefix.
        QVERIFY(errorPanel()->message().size() > message.size());
        QVERIFY(!m_form->isEnabled());
        QCOMPARE(fileBytes(watched), oldBytes);
        // The blockers stay where they were: the memo path is a folder only in the data case, and
        // memo.tmp only in the temp case.
        QCOMPARE(QFileInfo(userFiles().memo).isDir(), blocked == u"data"_s);
        QVERIFY(QFileInfo(userFiles().folder + u"/memo.tmp"_s).isDir() == (blocked == u"temp"_s));
        QCOMPARE(subjectBox()->text(), subject);
        QCOMPARE(textBox()->toPlainText(), u"typed\nby hand"_s);
    }

    // A memo file that exists but cannot be read is reported, by name, both
    // when the list is filled and when a memo is picked; nothing is shown.
    void readFailureShowsInTheErrorPanel_data()
    {
        // When picking, the list fills normally and display.wav precedes the error; when filling
        // fails, the list stays empty and only the error cue plays.
        QTest::addColumn<bool>("picking"); // else filling the list
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("cues");
        QTest::newRow("filling the list") << false << u"The memos could not be read: "_s
                                          << QStringList{u"error.wav"_s};
        QTest::newRow("picking a memo") << true << u"The memo could not be read: "_s
                                        << QStringList{u"display.wav"_s, u"error.wav"_s};
    }
    void readFailureShowsInTheErrorPanel()
    {
        QFETCH(bool, picking);
        QFETCH(QString, message);
        QFETCH(QStringList, cues);
        openWithUnreadableFile(userFiles().memo, kMemoPlaceholder + memoLine(u"A"_s, u"a text"_s),
                               picking ? testing::Unreadable::WhenPicking : testing::Unreadable::WhenFilling);
        testing::expectReadError(message, u"memo.dat"_s);
        QCOMPARE(this->cues(), cues);
        QCOMPARE(list()->count(), picking ? 1 : 0);
        QVERIFY(subjectBox()->text().isEmpty());
        QVERIFY(textBox()->toPlainText().isEmpty());
        // The form is checked as disabled only in the picking case.
        if (picking)
            QVERIFY(!m_form->isEnabled());
    }

    // Return, Escape and Space must each close the panel, re-enable the form and restore the memo
    // pad caption.
    void theErrorPanelAnswersTheKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Escape") << int(Qt::Key_Escape);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }
    void theErrorPanelAnswersTheKeys()
    {
        QFETCH(int, key);
        open();
        // The window is activated so the panel can take focus; QTRY_VERIFY keeps polling until it
        // does.
        m_form->window()->activateWindow();
        click(u"B_Delete"_s); // nothing chosen
        QVERIFY(errorPanel());
        // Delete with nothing chosen is a simple way to raise the panel.
        QTRY_VERIFY(errorPanel()->hasFocus());
        QVERIFY(!m_form->isEnabled());
        QTest::keyClick(errorPanel(), Qt::Key(key));
        QTRY_VERIFY(!errorPanel());
        QVERIFY(m_form->isEnabled());
        QCOMPARE(statusText(), Caption::MemoPad);
    }

    // A memo too long to show is refused as a whole: the boxes are cleared, an error cue plays
    // after display.wav, and the file stays byte for byte as written.
    void aMemoTooLongToShowIsRefusedWhole()
    {
        // 300,000 characters would take the text box seconds to lay out.
        const QString huge(300'000, u'x');
        const QByteArray bytes = kMemoPlaceholder + memoLine(u"Short"_s, u"a text"_s) + memoLine(u"Huge"_s, huge);
        writeFile(userFiles().memo, bytes);
        open();
        pickText(u"Short"_s);
        QCOMPARE(subjectBox()->text(), u"Short"_s);
        forgetCues();
        pickText(u"Huge"_s);
        QVERIFY(errorPanel());
        QCOMPARE(errorPanel()->message(),
                 u"This memo is too long to show here (300004 characters). It is kept as it is; nothing was changed."_s);
        QCOMPARE(cues(), (QStringList{u"display.wav"_s, u"error.wav"_s}));
        QVERIFY(subjectBox()->text().isEmpty());
        QVERIFY(textBox()->toPlainText().isEmpty());
        QCOMPARE(fileBytes(userFiles().memo), bytes);
    }

    // The rows and fixture files come from TestEnv; each places a file that contains damaged
    // lines.
    void damagedFileIsWrittenBackWhole_data() { TestEnv::addDamagedFileRows(); }
    void damagedFileIsWrittenBackWhole()
    {
        QFETCH(QString, fixture);
        const QString path = userFiles().memo;
        TestEnv::placeDamagedFile(fixture, path);
        // The records readable from the damaged file are what must survive the save.
        QList<Record> expected = readRecords(path, 2).records;
        open();
        // The list shows every readable record except placeholders, and opening the form raises no
        // error.
        QCOMPARE(list()->count(), std::count_if(expected.cbegin(), expected.cend(),
                                                [](const Record& r) { return !isPlaceholder(r, 0); }));
        QVERIFY(!errorPanel());

        subjectBox()->setText(u"New"_s);
        textBox()->setPlainText(u"text"_s);
        click(u"B_Update"_s);
        QVERIFY(!errorPanel());

        // After the save no damaged line is left and the file ends with CR LF.
        const ReadResult after = readRecords(path, 2);
        QCOMPARE(after.damagedLines, 0);
        QVERIFY(fileBytes(path).endsWith("\r\n"));
        // A file without a placeholder gets one at the front on write-back, so the expected
        // records are adjusted the same way.
        if (std::none_of(expected.cbegin(), expected.cend(), [](const Record& r) { return isPlaceholder(r, 0); }))
            expected.prepend(MemoBook::placeholder());
        QCOMPARE(after.records.size(), expected.size() + 1);
        // The readable records come first in their old order, followed by the new memo as the last
        // record.
        QVERIFY2(after.records.first(expected.size()) == expected, "every readable record is kept");
        QCOMPARE(plain(after.records.last().at(0)), u"New"_s);
        QCOMPARE(list()->count(), after.records.size() - 1);
        expectFreshList();
    }

    // The consoleActivated callback only records that it ran. Clear empties the boxes but keeps
    // Groceries as the list's current text, with one processing cue.
    void clearThenClose()
    {
        useLegacyAlice();
        const QByteArray oldBytes = fileBytes(userFiles().memo);
        bool refreshed = false;
        appState().consoleActivated = [&refreshed] { refreshed = true; };
        open();
        pickText(u"Groceries"_s);
        forgetCues();
        click(u"B_Clear"_s);
        QVERIFY(subjectBox()->text().isEmpty());
        QVERIFY(textBox()->toPlainText().isEmpty());
        QCOMPARE(currentText(list()), u"Groceries"_s);
        QCOMPARE(cues(), QStringList{u"processing.wav"_s});

        // An edit left unsaved is asked about; Discard closes.
        textBox()->setPlainText(u"unsaved edit"_s);
        // Choice 1 is the Discard answer for the unsaved-edit question.
        m_env->doubles.dialogs->choices.enqueue(1);
        click(u"B_Close"_s);
        // Closing plays question.wav for the unsaved edit between two processing cues.
        QCOMPARE(cues(), (QStringList{u"processing.wav"_s, u"question.wav"_s, u"processing.wav"_s}));
        QCOMPARE(statusText(), Caption::Ready);
        QVERIFY(!anyKeeperOpen());
        QVERIFY(appState().console->isEnabled());
        QVERIFY(!openKeeperUnder(Caption::MemoPad));
        QVERIFY(refreshed);
        // The form is deleted later, so the check polls until the guarded pointer becomes null;
        // the file must remain unchanged.
        QTRY_VERIFY(m_form.isNull());
        QCOMPARE(fileBytes(userFiles().memo), oldBytes);
    }
};

// QTEST_MAIN builds the application and runs every private slot of TestMemo; the moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestMemo)
#include "tst_memo.moc"
