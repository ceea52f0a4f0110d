/*
 * Runs Qt Test cases for the application layer against a fixture environment. Before and after
 * each slot, init and cleanup call the fixture's setUp and tearDown, so dialogs, sounds and files
 * go to doubles held in m_env. The cases cover how RecordList is ordered and renumbered through
 * fillList and listLess, the text view's scrolling and copying, field encryption, sound cues, the
 * error panel's status handling, startUp's first-run password prompts, and the building of mail
 * and web URLs. Each data-driven case pairs a _data slot, which adds columns and rows, with a slot
 * that reads them back by QFETCH in the same order.
 */
#include "FormFixture.h"

#include "app/AppState.h"
#include "app/Cipher.h"
#include "app/Cues.h"
#include "app/ErrorPanel.h"
#include "app/FormKit.h"
#include "app/Launch.h"
#include "app/Keepers.h"
#include "app/RecordKeeper.h"
#include "app/StartUp.h"
#include "app/TextView.h"
#include "store/Password.h"
#include "store/Settings.h"

#include <QAccessible>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QFile>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTimer>
#include <QLabel>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace zarn;

// QObject supplies the test slots and testing::EnvFixture supplies m_env with setUp and tearDown;
// QTest runs the private slots in the order they are declared, with init and cleanup around each
// one.
class TestApp final : public QObject, testing::EnvFixture
{
    Q_OBJECT

private Q_SLOTS:
    // A password is hashed and checked beside the window: events posted
    // before the work are handled while it runs, not after it; typing and
    // clicks wait for it.
    // A screen reader that lands on a text box's inner area (its viewport,
    // which reports the focus too) hears the box's name.
    void aTextBoxsInnerAreaCarriesItsName()
    {
        QWidget form;
        // The box is created with the form as its parent, so the form owns it and deletes it at
        // the end of the slot.
        QPlainTextEdit* box = makeTextBox(&form, u"D_ToDo"_s, 0, 0, 3000, 1500, Colors::Green, formFont(u"Arial"_s, 10));
        box->setAccessibleName(u"Task"_s);
        form.show();
        // Waits until the window is exposed, so the focus change and the accessible interface
        // below act on a shown widget.
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        box->setFocus();
        // The interface is asked for the viewport, not the box itself, so the name checked must
        // reach the viewport from the box.
        QAccessibleInterface* inner = QAccessible::queryAccessibleInterface(box->viewport());
        QVERIFY(inner);
        QCOMPARE(inner->text(QAccessible::Name), u"Task"_s);
    }

    // Posts a zero-delay timer before each hash and each check. If that work kept the event loop
    // from running until it returned, the timer's lambda could not fire in time and handled would
    // still be false.
    void passwordWorkRunsBesideTheWindow()
    {
        setHashStrength(HashStrength::Interactive); // long enough to see
        // The guard puts Minimum strength back on any exit, including the early return of a
        // failing QVERIFY, so later tests do not run with slow hashing.
        const auto restore = qScopeGuard([] { setHashStrength(HashStrength::Minimum); });
        // The false round covers storedPasswordField alone; the true round also checks the stored
        // field against the same password.
        for (const bool check : {false, true}) {
            bool handled = false;
            QTimer::singleShot(0, qApp, [&handled] { handled = true; });
            const QByteArray field = storedPasswordField(u"pw"_s);
            if (check) {
                // The flag is cleared and a fresh timer is posted just before the check, so a true
                // value proves the check itself let events through, not only the hash before it.
                handled = false;
                QTimer::singleShot(0, qApp, [&handled] { handled = true; });
                QVERIFY(checkPasswordField(field, u"pw"_s).matches);
            }
            QVERIFY2(handled, check ? "the check blocked the window" : "the hash blocked the window");
        }
    }

    // A sorted fill orders its items as a stable sort by listLess() would,
    // and every item keeps its record.
    void sortedFillFollowsListOrder_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("case and ties") << QStringList{u"bob"_s, u"Bob"_s, u"ann"_s, u"BOB"_s, u"bob"_s, u"Ann"_s};
        QTest::newRow("blanks and punctuation") << QStringList{u" b"_s, u"-1"_s, u""_s, u"a, b"_s, u"a b"_s, u" "_s};
        QTest::newRow("accents and special folds")
            << QStringList{u"\u00E4pfel"_s, u"\u00C4pfel"_s, u"Apfel"_s, u"stra\u00DFe"_s, u"STRASSE"_s,
                           u"\u00B5m"_s, u"\u03BCm"_s, u"\u017Fa"_s, u"sa"_s, u"\u212A"_s, u"k"_s, u"\u01C5x"_s, u"\u01C6x"_s};
        // These texts share a long common start, and some differ only in case or in a trailing NUL
        // character, so the order must be decided past the shared prefix.
        QTest::newRow("alike beyond the first sixteen characters")
            << QStringList{u"Lastname and first 2"_s, u"lastname and first 10"_s, u"Lastname and first"_s,
                           u"LASTNAME AND FIRST 1"_s, u"lastname and first\u0000"_s, u"lastname and first 1"_s,
                           u"Lastname and fir"_s, u"lastname and fi"_s, u"Lastname and first 2"_s};
        // Characters beyond the first plane take two UTF-16 code units (a surrogate pair) in a
        // QString, so this row compares such pairs with plain letters and with U+FFFD.
        QTest::newRow("beyond the first plane")
            << QStringList{u"\U00010428x"_s, u"\U00010400b"_s, u"\U00010428a"_s, u"\U00010400x"_s, u"\U00010400X"_s, u"zz"_s, u"\uFFFD"_s};
    }
    void sortedFillFollowsListOrder()
    {
        QFETCH(QStringList, texts);
        QList<ListEntry> entries;
        // Each record is the text's index in the row, so the duplicate texts, such as the two
        // "bob", can still be told apart by their record.
        for (qsizetype i = 0; i < texts.size(); ++i)
            entries.append({texts.at(i), i});
        // The expected order is a stable sort by listLess, so equal texts keep their input order.
        // A sorted fill must match it row for row, in both the text and the record.
        QList<ListEntry> expected = entries;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const ListEntry& a, const ListEntry& b) { return listLess(a.text, b.text); });
        RecordList list;
        fillList(&list, entries, true);
        QCOMPARE(list.count(), expected.size());
        for (int row = 0; row < list.count(); ++row) {
            QCOMPARE(list.text(row), expected.at(row).text);
            // The record is read back from the model's Qt::UserRole data as a 64-bit integer.
            QCOMPARE(list.model()->index(row, 0).data(Qt::UserRole).toLongLong(), expected.at(row).record);
        }
    }

    // The text view scrolls a line at a time and no further than the last
    // screenful, wraps long lines, and copies its whole text.
    // Seven-bit texts keep the order they always had: without regard to
    // case, then by code.
    void sevenBitTextsKeepTheirOrder()
    {
        // The set mixes characters that ASCII places between the upper- and lower-case letters
        // (underscore, bracket, backtick) and after them (braces, tilde) with digits, a space, a
        // hyphen and an empty string.
        QStringList texts{u"bob"_s, u"Bob"_s, u"a_b"_s, u"a b"_s, u"A-B"_s, u"a[b"_s, u"a~"_s, u"10"_s,
                          u"9"_s, u""_s, u"Zed"_s, u"zed!"_s, u"@home"_s, u"`x"_s, u"{x"_s};
        for (const QString& a : texts)
            for (const QString& b : texts) {
                // This is the reference order: compare ignoring case, and only on a tie fall back
                // to QString's operator<, which compares UTF-16 codes. For example, "Bob" and
                // "bob" tie, then 'B' (66) comes before 'b' (98), so "Bob" sorts first.
                const int c = QString::compare(a, b, Qt::CaseInsensitive);
                // Every ordered pair is checked, including each text against itself, so
                // listLess(a, a) must be false.
                QCOMPARE(listLess(a, b), c != 0 ? c < 0 : a < b);
            }
    }

    // Other letters stand where a reader of their language looks for them.
    void lettersOfOtherScriptsFindTheirPlace_data()
    {
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("accented Latin") << QStringList{u"Apfel"_s, u"Äpfel"_s, u"Eclair"_s, u"Éclair"_s,
                                                       u"eclairs"_s, u"Ølbaum"_s, u"Oslo"_s, u"Straße"_s,
                                                       u"Strat"_s, u"Zebra"_s};
        QTest::newRow("Cyrillic") << QStringList{u"Абрикос"_s, u"Ёж"_s, u"Ель"_s, u"Жук"_s, u"Яблоко"_s};
        QTest::newRow("Greek") << QStringList{u"Άλφα"_s, u"Βήτα"_s, u"γάμμα"_s, u"Ωμέγα"_s};
        // In this row Latin comes first, then Greek, Cyrillic, Hebrew and Han, in that order.
        QTest::newRow("Latin before other scripts") << QStringList{u"zz"_s, u"Ωμέγα"_s, u"Яблоко"_s, u"שלום"_s, u"你好"_s};
    }
    void lettersOfOtherScriptsFindTheirPlace()
    {
        QFETCH(QStringList, expected);
        QList<ListEntry> entries;
        // The entries are added in reverse, so a fill that merely kept the input order would fail;
        // record i is the text's index in expected.
        for (qsizetype i = expected.size() - 1; i >= 0; --i)
            entries.append({expected.at(i), i});
        RecordList list;
        fillList(&list, entries, ListOrder::Alphabetical);
        QStringList shown;
        for (int row = 0; row < list.count(); ++row)
            shown.append(list.text(row));
        QCOMPARE(shown, expected);
    }

    // The to-do list's rows stand in the order of their numbers, equal
    // numbers by their subjects.
    void numberedRowsFollowTheirNumbers()
    {
        // The parenthesised number decides the order, negative and fractional numbers included.
        // The three rows at 1 fall back to their subjects, ignoring case and accents. The last
        // number is beyond the range of a 64-bit integer and must still sort last.
        const QStringList expected{u"(-2) Rent"_s, u"(-0.5) Fix"_s, u"( 0) zero"_s, u"( 1) apple"_s,
                                   u"( 1) Banana"_s, u"( 1) Éclair"_s, u"( 2) Taxes"_s, u"( 2.5) Half"_s,
                                   u"( 10) Ten"_s, u"( 100000000000000000000) Far"_s};
        QList<ListEntry> entries;
        // The indices are fed in a fixed shuffle, so the input order differs from the expected
        // one; each record is the text's position in expected.
        for (qsizetype i : {3, 8, 0, 6, 9, 1, 4, 7, 2, 5})
            entries.append({expected.at(i), i});
        RecordList list;
        fillList(&list, entries, ListOrder::Numbered);
        QStringList shown;
        for (int row = 0; row < list.count(); ++row)
            shown.append(list.text(row));
        QCOMPARE(shown, expected);
    }

    void textViewScrollsToTheLastScreenful()
    {
        TextView view;
        view.resize(200, 100);
        view.setFont(formFont(u"Arial"_s, 9.75));
        QStringList lines;
        for (int i = 0; i < 500; ++i)
            lines.append(i == 250 ? QString(u"word "_s).repeated(80) : u"line %1"_s.arg(i));
        // The lines are joined with CR LF; a count of 500 shows that each pair counts as one line
        // break.
        view.setPlainText(lines.join(u"\r\n"_s));
        QCOMPARE(view.lineCount(), 500);
        QCOMPARE(view.firstVisibleLine(), 0);
        QTest::keyClick(&view, Qt::Key_Down);
        QCOMPARE(view.firstVisibleLine(), 1);
        QTest::keyClick(&view, Qt::Key_End);
        const qsizetype last = view.firstVisibleLine();
        const int lineHeight = QFontMetrics(view.font()).height();
        // The last lines fill the view: some, but not all, of the 500.
        QVERIFY(last > 400 && last < 499);
        // The lines from last to 499 must fit in the viewport, and one more line must not fit
        // (within an 8-pixel margin). For example, with a line height of 15 and a viewport of 96,
        // last = 494 passes: 6×15 = 90 ≤ 96, and 7×15 = 105 > 88.
        QVERIFY((500 - last) * lineHeight <= view.viewport()->height());
        QVERIFY((500 - last + 1) * lineHeight > view.viewport()->height() - 8);
        // New text scrolls back to the top, and two lines leave no scroll range.
        view.setPlainText(u"one\r\ntwo"_s);
        QCOMPARE(view.firstVisibleLine(), 0);
        QCOMPARE(view.verticalScrollBar()->maximum(), 0);
        // Ctrl+C with nothing selected copies the whole text, and the CR LF pairs come out as
        // single LF characters.
        QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), u"one\ntwo"_s);
    }

    // Running around every slot, these give each test a fresh fixture, with empty doubles in
    // m_env.
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // Nothing is folded any more, so nothing is announced: every character
    // comes back, and the field is still all codes 65..248.
    void encryptKeepsEveryCharacterWithoutAWord()
    {
        // The text mixes accented Latin letters, a Han character and an emoji from beyond the
        // first plane.
        const QString text = u"\u00E9t\u00E9 \u4E2D \U0001F600"_s;
        const QByteArray field = EncryptField(text);
        QCOMPARE(DecryptField(field), text);
        // The cast to unsigned char is needed because char may be signed, and bytes above 127
        // would then compare as negative numbers.
        for (char c : field)
            QVERIFY(static_cast<unsigned char>(c) >= 65 && static_cast<unsigned char>(c) <= 248);
        QVERIFY(m_env->doubles.dialogs->calls.isEmpty());
    }

    void cuesPlayOnlyExactNamesWhileSoundIsOn()
    {
        // Only the exact name "type" plays; "Type" and "beep" add nothing, "error" is silent once
        // SoundOn is false, and playSoundFileAlways plays whatever SoundOn says.
        PlayCue(u"type"_s);
        PlayCue(u"Type"_s);
        PlayCue(u"beep"_s);
        appState().SoundOn = false;
        PlayCue(u"error"_s);
        playSoundFileAlways(u"minimize.wav"_s);
        QCOMPARE(cues(), (QStringList{u"type.wav"_s, u"minimize.wav"_s}));
        // The sound double records the full path: the installation's soundsPath, a slash and the
        // file name.
        QCOMPARE(m_env->doubles.sound->played.first(), installation().soundsPath + u"/type.wav"_s);
    }

    void renumberEndsAsAFreshFill_data()
    {
        QTest::addColumn<ListOrder>("order");
        QTest::addColumn<QStringList>("before"); // records 0, 1, 2, ...
        // Each old record's position in the rewritten file, or -1 where the record was removed.
        QTest::addColumn<QList<qsizetype>>("newIndex");
        QTest::addColumn<QStringList>("changedTexts");
        // The records of the texts in changedTexts, paired by position; each one replaces whatever
        // would otherwise land on that record.
        QTest::addColumn<QList<qsizetype>>("changedRecords");
        const QList<qsizetype> same{0, 1, 2, 3, 4};
        // Every case runs once for each of the three orders.
        for (const ListOrder sorted : {ListOrder::Alphabetical, ListOrder::File, ListOrder::Numbered}) {
            const char* orderName = sorted == ListOrder::File ? "file order"
                                    : sorted == ListOrder::Numbered ? "numbered" : "sorted";
            // addRow returns a reference to the row's data stream; the lambda hands back its
            // address so each case can be named "<order>, <case>".
            const auto row = [orderName](const char* name) { return &QTest::addRow("%s, %s", orderName, name); };
            const QStringList base = sorted == ListOrder::Numbered
                                         ? QStringList{u"( 10) Pear"_s, u"( 1) apple"_s, u"(-2) Fig"_s,
                                                       u"( 2.5) fig"_s, u"( 1) Kiwi"_s}
                                         : QStringList{u"Pear"_s, u"apple"_s, u"Fig"_s, u"fig"_s, u"Kiwi"_s};
            *row("nothing changed") << sorted << base << same << QStringList{} << QList<qsizetype>{};
            *row("one removed") << sorted << base << QList<qsizetype>{0, 1, -1, 2, 3} << QStringList{}
                                << QList<qsizetype>{};
            *row("removed, placeholder written first")
                << sorted << base << QList<qsizetype>{1, 2, -1, 3, 4} << QStringList{} << QList<qsizetype>{};
            *row("placeholder dropped, one replaced")
                << sorted << base << QList<qsizetype>{-1, 0, 1, 2, 3} << QStringList{u"Fog"_s}
                << QList<qsizetype>{1};
            *row("text changed in place") << sorted << base << same << QStringList{u"Zebra"_s}
                                          << QList<qsizetype>{0};
            *row("added at the end") << sorted << base << same << QStringList{u"Date"_s} << QList<qsizetype>{5};
            *row("duplicate added") << sorted << base << same << QStringList{base.at(3)} << QList<qsizetype>{5};
            *row("numbered row added") << sorted << base << same << QStringList{u"( 2) Date"_s}
                                       << QList<qsizetype>{5};
            *row("two replaced by one name") << sorted << base << same << QStringList{u"fig"_s, u"fig"_s}
                                             << QList<qsizetype>{2, 3};
            *row("emptied") << sorted << base << QList<qsizetype>{-1, -1, -1, -1, -1} << QStringList{}
                            << QList<qsizetype>{};
            QStringList many;
            QList<qsizetype> halved;
            // The 200 items are named in descending order. Odd i maps to i/2 and even i to -1, so
            // every other record is removed and the survivors become 0..99, for example 1→0 and
            // 199→99; "New" is added after them at 100.
            for (int i = 0; i < 200; ++i) {
                many.append(u"Item %1"_s.arg(199 - i));
                halved.append(i % 2 ? i / 2 : -1);
            }
            *row("many removed at once") << sorted << many << halved << QStringList{u"New"_s}
                                         << QList<qsizetype>{100};
        }
    }
    void renumberEndsAsAFreshFill()
    {
        QFETCH(ListOrder, order);
        const ListOrder sorted = order;
        QFETCH(QStringList, before);
        QFETCH(QList<qsizetype>, newIndex);
        QFETCH(QStringList, changedTexts);
        QFETCH(QList<qsizetype>, changedRecords);
        QList<ListEntry> entries;
        for (qsizetype i = 0; i < before.size(); ++i)
            entries.append({before.at(i), i});
        QList<ListEntry> changed;
        for (qsizetype i = 0; i < changedTexts.size(); ++i)
            changed.append({changedTexts.at(i), changedRecords.at(i)});
        // What a refill from the rewritten file holds, in file order.
        QList<ListEntry> after;
        // Each old entry moves to its new record. Removed entries are dropped, and so are entries
        // whose new record is listed in changedRecords. In "placeholder dropped, one replaced",
        // old record 2 maps to 1, and "Fog" at 1 takes its place.
        for (const ListEntry& e : entries) {
            const qsizetype now = newIndex.at(e.record);
            if (now >= 0 && !changedRecords.contains(now))
                after.append({e.text, now});
        }
        // The changed entries are added, then a stable sort by record puts everything in file
        // order.
        after.append(changed);
        std::stable_sort(after.begin(), after.end(),
                         [](const ListEntry& a, const ListEntry& b) { return a.record < b.record; });

        RecordList renumbered;
        fillList(&renumbered, entries, sorted);
        // renumber must leave the list exactly as a fill from the rewritten file would, text and
        // record in every row.
        renumbered.renumber(newIndex, changed, sorted);
        RecordList fresh;
        fillList(&fresh, after, sorted);
        QCOMPARE(renumbered.count(), fresh.count());
        for (int i = 0; i < fresh.count(); ++i) {
            QCOMPARE(renumbered.text(i), fresh.text(i));
            QCOMPARE(renumbered.record(i), fresh.record(i));
        }
    }

    // The record keepers' list pick: one pick per left click, on a row or
    // beside the entries, once the button is released; one per move of the
    // current row by the keys; none for a refill. Each pick sees the row
    // current at that moment.
    void listPickOncePerClickOrKeyMove_data()
    {
        QTest::addColumn<QStringList>("steps"); // "click:<row>", "beside", "down", "refill"
        QTest::addColumn<QList<int>>("picks");  // the current row at each pick
        QTest::newRow("a row") << QStringList{u"click:2"_s} << QList<int>{2};
        QTest::newRow("the chosen row again") << QStringList{u"click:2"_s, u"click:2"_s} << QList<int>{2, 2};
        // With no row chosen, a click beside the rows still gives a pick, and the current row it
        // sees is -1.
        QTest::newRow("beside the entries, none chosen") << QStringList{u"beside"_s} << QList<int>{-1};
        QTest::newRow("beside the entries, one chosen") << QStringList{u"click:1"_s, u"beside"_s}
                                                        << QList<int>{1, 1};
        QTest::newRow("keys move the choice") << QStringList{u"click:0"_s, u"down"_s, u"down"_s}
                                              << QList<int>{0, 1, 2};
        QTest::newRow("a refill is no pick") << QStringList{u"click:1"_s, u"refill"_s} << QList<int>{1};
    }
    void listPickOncePerClickOrKeyMove()
    {
        QFETCH(QStringList, steps);
        QFETCH(QList<int>, picks);
        const QList<ListEntry> entries{{u"a"_s, 0}, {u"b"_s, 1}, {u"c"_s, 2}};
        RecordList list;
        // Three rows leave an empty area below them, where the "beside" step clicks.
        list.resize(200, 300); // room beside the entries
        fillList(&list, entries, false);
        list.show();
        QList<int> picked;
        // The callback reads currentRow at the moment of the pick, so each value recorded is the
        // row current when the pick fired.
        onListPick(&list, [&] { picked.append(list.currentRow()); });
        for (const QString& step : steps) {
            if (step.startsWith(u"click:"_s))
                testing::clickRow(&list, step.mid(6).toInt());
            else if (step == u"beside"_s)
                QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(5, list.viewport()->height() - 5));
            else if (step == u"down"_s)
                QTest::keyClick(&list, Qt::Key_Down);
            else
                fillList(&list, entries, false);
        }
        QCOMPARE(picked, picks);
    }

    void errorPanelSavesAndRestoresStatus_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("disables");
        QTest::newRow("memo pad") << Caption::MemoPad << Caption::MemoPad << true;
        // The panel covers the open record keeper, whatever the status
        // line says meanwhile.
        QTest::newRow("memo pad, a sync's status shown") << Caption::MemoPad << u"Syncing…"_s << true;
        QTest::newRow("log book is not in the table") << Caption::Logbook << Caption::Logbook << false;
        QTest::newRow("ready") << Caption::Ready << Caption::Ready << false;
    }
    void errorPanelSavesAndRestoresStatus()
    {
        QFETCH(QString, caption);
        QFETCH(QString, status);
        QFETCH(bool, disables);
        appState().SoundOn = false;
        QWidget module(appState().frame);
        // The caption and module are registered as the open record keeper; the last step clears
        // this with nullptr before module, a local, is destroyed at the end of the slot.
        setOpenKeeper(caption, &module);
        setStatus(status);
        ShowError(u"You must provide a name."_s);
        QVERIFY(errorPanel());
        QCOMPARE(errorPanel()->message(), u"You must provide a name."_s);
        // While the panel is up, the status reads "Error". Pressing OK must bring back the status
        // that was shown before, not the caption.
        QCOMPARE(errorPanel()->pos(), QPoint(110, 0));
        QCOMPARE(statusText(), u"Error"_s);
        QCOMPARE(module.isEnabled(), !disables);
        errorPanel()->B_OK_Click();
        QCOMPARE(statusText(), status);
        QVERIFY(module.isEnabled());
        // Sound was turned off at the start of the slot, so the error must not record a cue.
        QVERIFY(cues().isEmpty());
        setOpenKeeper(caption, nullptr);
    }

    // The first run asks for the superuser password twice and says what it
    // guards; an empty or mistyped one is asked again; only a confirmed one
    // is stored, as a hash; Cancel in either box writes nothing.
    void firstRunAsksTwiceAndStoresAHash_data()
    {
        QTest::addColumn<QStringList>("inputs"); // "<cancel>" for Cancel
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("stored");
        QTest::newRow("typed twice") << QStringList{u"overseer"_s, u"overseer"_s} << QStringList{} << true;
        QTest::newRow("empty, then twice")
            << QStringList{QString(), u"overseer"_s, u"overseer"_s}
            << QStringList{u"The superuser password may not be empty."_s} << true;
        QTest::newRow("mistyped, then twice")
            << QStringList{u"overseer"_s, u"oversear"_s, u"overseer"_s, u"overseer"_s}
            << QStringList{u"Passwords do not match, please re-enter."_s} << true;
        QTest::newRow("cancel at the first box") << QStringList{u"<cancel>"_s} << QStringList{} << false;
        QTest::newRow("cancel at the second box") << QStringList{u"overseer"_s, u"<cancel>"_s} << QStringList{} << false;
    }
    void firstRunAsksTwiceAndStoresAHash()
    {
        QFETCH(QStringList, inputs);
        QFETCH(QStringList, messages);
        QFETCH(bool, stored);
        const QString set = m_env->path(u"zarn.set"_s);
        // Only real answers are queued; a "<cancel>" entry adds nothing, so the queued inputs run
        // out at that box.
        for (const QString& input : inputs)
            if (input != u"<cancel>"_s)
                m_env->doubles.dialogs->inputs.enqueue(input);
        // Quit is expected exactly when nothing is stored.
        QCOMPARE(startUp(m_env->dir.path()), stored ? StartUpResult::ShowSignIn : StartUpResult::Quit);
        const QStringList prompts = m_env->doubles.dialogs->inputPrompts();
        const QString verify = u"Please verify the same superuser password."_s;
        // Every prompt other than the confirmation must be the first-run prompt.
        for (const QString& prompt : prompts) {
            if (prompt == verify)
                continue;
            // The literal is matched exactly as written, spacing included.
            QVERIFY(prompt.startsWith(
                u"This is your first time running ZARN, please enter  a superuser password you would like to use: "_s));
            QVERIFY2(prompt.contains(u"before an account is removed or given a new password"_s), qPrintable(prompt));
        }
        // A stored password was the answer to the second box.
        if (stored)
            QCOMPARE(prompts.last(), verify);
        // Every input box must hide what is typed.
        for (const testing::DialogCall& call : m_env->doubles.dialogs->calls)
            if (call.kind == testing::DialogCall::Input)
                QCOMPARE(call.echo, InputEcho::Password);
        // The messages shown must be exactly those listed, in the same order.
        QCOMPARE(m_env->doubles.dialogs->messageTexts(), messages);
        QCOMPARE(QFile::exists(set), stored);
        if (!stored)
            return;
        // value() assumes the file has a first field; it exists here because stored is true.
        const QByteArray field = readFirstField(set).value();
        QVERIFY(isPasswordHash(DecryptField(field)));
        QVERIFY(checkPasswordField(field, u"overseer"_s).matches);
        // The stored field must not contain the password in plain text.
        QVERIFY(!field.contains("overseer"));

        // A second start asks nothing.
        m_env->doubles.dialogs->calls.clear();
        QCOMPARE(startUp(m_env->dir.path()), StartUpResult::ShowSignIn);
        QVERIFY(m_env->doubles.dialogs->calls.isEmpty());
    }

    void launchTargetsAreSafe_data()
    {
        QTest::addColumn<bool>("mail");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("target"); // empty: refused
        QTest::newRow("plain address") << true << u"john@example.org"_s << u"mailto:john@example.org"_s;
        QTest::newRow("empty address") << true << u""_s << u"mailto:"_s;
        // The '?' and '=' are percent-encoded, so they stay part of the address and do not begin a
        // query.
        QTest::newRow("header injection") << true << u"a@b.c?attach=/etc/passwd"_s
                                          << u"mailto:a@b.c%3Fattach%3D/etc/passwd"_s;
        // A CR LF inside an address gives no URL at all.
        QTest::newRow("line break") << true << u"a@b.c\r\nBcc: x@y"_s << u""_s;
        QTest::newRow("web without scheme") << false << u"www.example.org"_s << u"http://www.example.org"_s;
        QTest::newRow("https") << false << u"https://vandyke.example"_s << u"https://vandyke.example"_s;
        QTest::newRow("host with port") << false << u"example.org:8080/x"_s << u"http://example.org:8080/x"_s;
        // These schemes, a bare path and an empty web input give no URL.
        QTest::newRow("file") << false << u"file:///etc/passwd"_s << u""_s;
        QTest::newRow("javascript") << false << u"javascript:alert(1)"_s << u""_s;
        QTest::newRow("local path") << false << u"/etc/passwd"_s << u""_s;
        QTest::newRow("empty web") << false << u""_s << u""_s;
    }
    void launchTargetsAreSafe()
    {
        QFETCH(bool, mail);
        QFETCH(QString, input);
        QFETCH(QString, target);
        // Both helpers return an optional QUrl; no value means the input was refused.
        const auto url = mail ? mailTarget(input) : webTarget(input);
        if (target.isEmpty()) {
            QVERIFY(!url.has_value());
            return;
        }
        QVERIFY(url.has_value());
        // FullyEncoded makes the percent escapes compare as they are written in the expected
        // strings.
        QCOMPARE(url->toString(QUrl::FullyEncoded), target);
    }
};

// QTEST_MAIN creates the application object and runs the slots. The moc include is needed because
// a Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestApp)
#include "tst_app.moc"
