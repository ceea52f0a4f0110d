/*
 * Drives the address-book form end to end through FormFixture, which supplies the form, its test
 * environment and helpers to open, click, pick, read cues and reach the error panel. Each test
 * writes contact lines into alice's address file, opens the form, types and clicks as a user
 * would, then checks list rows, shown fields, sound cues, dialog calls the doubles recorded, and
 * the file's bytes. init and cleanup wrap every test in setUp and tearDown, so no test sees
 * another's files or settings. Data-driven tests pair a _data function that builds rows with a
 * runner that fetches them.
 */
#include "FormFixture.h"
#include "RecordLines.h"

#include "address/Address.h"
#include "app/BinPanel.h"
#include "app/RecordList.h"
#include "store/Bin.h"
#include "address/AddressBook.h"
#include "app/AppState.h"
#include "app/SignedIn.h"
#include "app/Cues.h"
#include "app/ErrorPanel.h"
#include "app/HoverScheme.h"
#include "app/ImageButton.h"
#include "app/Keepers.h"
#include "platform/Ansi.h"
#include "store/FieldCipher.h"
#include "store/RecordFile.h"

#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace zarn;
using zarn::testing::kContactPlaceholder;

namespace {

// Relative to the test environment's root: m_env->write, read and path all take it in this form.
const QString kFile = u"USERS/alice/address.dat"_s;
// The nine detail boxes in the order shownFields reads them, so QStringList(9), nine empty texts,
// means nothing is shown. D_Name holds first and last name together, while a stored line keeps
// them in two fields, ten in all.
const QStringList kDetailFields = {u"D_Name"_s,     u"D_Street"_s,   u"D_City"_s,
                                   u"D_State"_s,    u"D_ZipCode"_s,  u"D_AreaCode"_s,
                                   u"D_PhoneNum"_s, u"D_Email"_s,    u"D_WebSite"_s};
// Buttons that act on a record; editStates expects them enabled only while browsing, never while
// adding or changing.
const QStringList kRecordButtons = {u"B_New"_s, u"B_Edit"_s, u"B_Delete"_s, u"B_Close"_s};

// A contact with the usual town, state, ZIP code, area code and web site,
// written the way an older installation wrote it: the keys of its fields
// rise from `key`.
QByteArray person(const QString& first, const QString& last, const QString& street = {},
                  const QString& phone = {}, const QString& email = {}, int key = 70)
{
    // Stored field order is first, last, street, town, state, ZIP, area code, phone, e-mail, web,
    // which is the order plainFields indexes: 0 and 1 the names, 2 the street, 6 the area code, 7
    // the phone, 8 the e-mail.
    return testing::contactLine({first, last, street, u"Town"_s, u"ST"_s, u"12345"_s, u"555"_s, phone,
                                 email, u"www.example.org"_s},
                                key, testing::FieldKeys::Rising);
}

// Splits file bytes into lines that keep their CRLF, so each piece compares directly with
// kContactPlaceholder and with person() lines, which carry their own line ends (writeContacts
// joins them with nothing between). Example: "a\r\nb" gives "a\r\n" and "b"; empty bytes give an
// empty list.
QList<QByteArray> linesOf(const QByteArray& bytes)
{
    QList<QByteArray> out;
    qsizetype start = 0;
    while (start < bytes.size()) {
        // Searches from `start`, so a CR or LF alone inside a line does not split it.
        const qsizetype end = bytes.indexOf("\r\n", start);
        if (end < 0) {
            // A last piece without CRLF is kept as it is, which lets a test see a line the save
            // left unterminated.
            out.append(bytes.mid(start));
            break;
        }
        // The length includes the two terminator bytes, and the next search starts just past them.
        out.append(bytes.mid(start, end - start + 2));
        start = end + 2;
    }
    return out;
}

// The plain values of a stored contact line.
QStringList plainFields(const QByteArray& line)
{
    // The CRLF is cut before parsing into ten fields; a line that does not parse yields the single
    // item "<damaged>", so a check of ten fields on it fails and names the line.
    Record r;
    if (!parseRecord(line.chopped(2), 10, r))
        return {u"<damaged>"_s};
    QStringList out;
    for (qsizetype i = 0; i < r.size(); ++i)
        out.append(fromAnsi(i == 6 || i == 7 ? r.at(i).text : decipher(r.at(i).text)));
    return out;
}

} // namespace

// QObject lets QtTest find the private slots; FormFixture<Address> holds the form under test
// (m_form), the environment with its doubles (m_env) and the helpers the tests call.
class TestAddress final : public QObject, testing::FormFixture<Address>
{
    Q_OBJECT

public:
    // The caption is what the status bar shows while the form is up, and "AddressList" is the
    // object name of the form's record list, the same name looked up on a second form below.
    TestAddress()
        : FormFixture(Caption::AddressBook, u"AddressList"_s)
    {
    }

private:
    // The placeholder always comes first here, so contact number n sits on file line n + 1, the
    // offset okReplacesInPlaceOrAppends relies on.
    void writeContacts(const QList<QByteArray>& lines) { m_env->write(kFile, kContactPlaceholder + lines.join()); }

    QLineEdit* field(const QString& name) const { return control<QLineEdit>(name); }
    ImageButton* button(const QString& name) const { return control<ImageButton>(name); }
    // Focus first, so the key clicks land in the box as a user's typing would and each keystroke
    // plays its cue.
    void type(const QString& name, const QString& text)
    {
        field(name)->setFocus();
        QTest::keyClicks(field(name), text);
    }
    // Reads the boxes in kDetailFields order, so rows of expected values list them in that order.
    QStringList shownFields() const
    {
        QStringList out;
        for (const QString& name : kDetailFields)
            out.append(field(name)->text());
        return out;
    }

private Q_SLOTS:
    // Runs before every test function and every data row.
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // Checks what opening builds before any click: the last-name key active, each button's idle
    // picture, sizes and places, length limits, colours and label texts, no contact shown, OK and
    // Cancel hidden, and no cue played.
    void loadBuildsTheFormByLastName()
    {
        useLegacyAlice();
        appState().AnimationOn = false; // the selected picture shows all the same
        open();
        QCOMPARE(m_form->sortKey(), SortKey::LastName);
        QCOMPARE(sortKeyLetter(m_form->sortKey()), u"L"_s);
        QVERIFY(m_form->keyActive(SortKey::LastName));
        QVERIFY(!m_form->keyActive(SortKey::FirstName));
        QCOMPARE(button(u"B_SortLName"_s)->bitmapName(), u"sqbutton_green_lname.bmp"_s);
        QCOMPARE(button(u"B_SortFName"_s)->bitmapName(), u"sqbutton_blue_fname.bmp"_s);
        QCOMPARE(button(u"B_New"_s)->bitmapName(), u"sqbutton_red_new.bmp"_s);
        QCOMPARE(button(u"B_OK"_s)->bitmapName(), u"sqbutton_ok.bmp"_s);
        QCOMPARE(button(u"B_MailLaunch"_s)->bitmapName(), u"launch_mail.bmp"_s);
        // Sizes and positions are exact pixel values, so a layout change must update them here.
        QCOMPARE(m_form->size(), QSize(407, 316));
        QCOMPARE(list()->geometry(), QRect(56, 2, 348, 112));
        QCOMPARE(field(u"D_State"_s)->geometry(), QRect(248, 192, 29, 21));
        QCOMPARE(field(u"D_State"_s)->maxLength(), 2);
        QCOMPARE(field(u"D_AreaCode"_s)->maxLength(), 3);
        QCOMPARE(button(u"B_WebLaunch"_s)->geometry(), QRect(387, 255, 16, 16));
        QCOMPARE(list()->palette().color(QPalette::Text), QColor(255, 128, 0));
        QCOMPARE(field(u"D_Name"_s)->palette().color(QPalette::Text), QColor(255, 255, 0));
        QVERIFY(field(u"D_Name"_s)->font().bold());
        QCOMPARE(control<QLabel>(u"Label8"_s)->text(), u"Phone #:"_s);
        QCOMPARE(control<QLabel>(u"Label1"_s)->text(), u" Address List "_s);
        // Nothing is shown until a contact is picked.
        QCOMPARE(shownFields(), QStringList(9));
        QVERIFY(!button(u"B_OK"_s)->isVisible());
        QVERIFY(!button(u"B_Cancel"_s)->isVisible());
        // Opening plays no cue at all.
        QVERIFY(cues().isEmpty());
    }

    // Each key formats its rows differently: "Last, First" or "First Last", even when one name is
    // empty (", Madonna" has no last name), "area-phone", where an empty area code leaves the
    // leading hyphen, and bare street or e-mail, where contacts without the value are left out. "
    // Nobody" sorts first because it begins with a blank.
    void listItemsPerKey_data()
    {
        QTest::addColumn<QString>("sortButton");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("last name") << u"B_SortLName"_s
            << QStringList{u", Madonna"_s, u"Nobody, "_s, u"Smith, John"_s, u"van Dyke, John"_s};
        QTest::newRow("first name") << u"B_SortFName"_s
            << QStringList{u" Nobody"_s, u"John Smith"_s, u"John van Dyke"_s, u"Madonna "_s};
        QTest::newRow("street: contacts without one are absent") << u"B_SortStreet"_s
            << QStringList{u"1 Main St"_s, u"9 Elm Rd"_s};
        QTest::newRow("phone: empty area code starts with the hyphen") << u"B_SortPhone"_s
            << QStringList{u"-555-0199"_s, u"12-3"_s, u"217-555-0100"_s};
        QTest::newRow("e-mail: contacts without one are absent") << u"B_SortEmail"_s
            << QStringList{u"john@example.org"_s, u"m@example.org"_s};
    }
    // Sorting is switched by clicking the key's button on an opened form, then the rows are
    // compared in order.
    void listItemsPerKey()
    {
        QFETCH(QString, sortButton);
        QFETCH(QStringList, items);
        useLegacyAlice();
        open();
        click(sortButton);
        QCOMPARE(listTexts(), items);
    }

    // Equal first or last names are ordered by the other name. "bob Bell" falls between "Ann Bell"
    // and "Carl Bell": in plain code order b (98) comes after C (67), so the expected order shows
    // that letter case is ignored.
    void equalNamesAreOrderedByTheOtherName_data()
    {
        QTest::addColumn<QString>("sortButton");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("first name") << u"B_SortFName"_s
            << QStringList{u"Ann Bell"_s, u"Ann Zed"_s, u"bob Bell"_s, u"Carl Bell"_s};
        QTest::newRow("last name") << u"B_SortLName"_s
            << QStringList{u"Bell, Ann"_s, u"Bell, bob"_s, u"Bell, Carl"_s, u"Zed, Ann"_s};
    }
    void equalNamesAreOrderedByTheOtherName()
    {
        QFETCH(QString, sortButton);
        QFETCH(QStringList, items);
        // The file order differs from every expected order, so the rows only match if the form
        // sorts.
        writeContacts({person(u"Carl"_s, u"Bell"_s), person(u"Ann"_s, u"Zed"_s),
                       person(u"bob"_s, u"Bell"_s), person(u"Ann"_s, u"Bell"_s)});
        open();
        click(sortButton);
        QCOMPARE(listTexts(), items);
    }

    // Each row picks a formatted list text and expects the nine boxes of that contact. Texts built
    // from an empty name or a short area code ("12-3" from "12" and "3") must still lead back to
    // their own record.
    void pickShowsTheRecordOfTheItem_data()
    {
        QTest::addColumn<QString>("sortButton");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QStringList>("shown");
        const QStringList vanDyke = {u"John van Dyke"_s, u"9 Elm Rd"_s, u"Dover"_s, u"DE"_s,
                                     u"19901"_s, QString(), u"555-0199"_s, QString(),
                                     u"https://vandyke.example"_s};
        const QStringList nobody = {u" Nobody"_s, {}, {}, {}, {}, u"12"_s, u"3"_s, {}, {}};
        const QStringList madonna = {u"Madonna "_s, {}, {}, {}, {}, {}, {}, u"m@example.org"_s, {}};
        QTest::newRow("last name with a blank") << u"B_SortLName"_s << u"van Dyke, John"_s << vanDyke;
        QTest::newRow("first name") << u"B_SortFName"_s << u"John van Dyke"_s << vanDyke;
        QTest::newRow("phone without area code") << u"B_SortPhone"_s << u"-555-0199"_s << vanDyke;
        QTest::newRow("short area code") << u"B_SortPhone"_s << u"12-3"_s << nobody;
        QTest::newRow("empty first name") << u"B_SortLName"_s << u"Nobody, "_s << nobody;
        QTest::newRow("empty last name, by last") << u"B_SortLName"_s << u", Madonna"_s << madonna;
        QTest::newRow("empty last name, by first") << u"B_SortFName"_s << u"Madonna "_s << madonna;
        QTest::newRow("street") << u"B_SortStreet"_s << u"1 Main St"_s
            << QStringList{u"John Smith"_s, u"1 Main St"_s, u"Springfield"_s, u"IL"_s, u"62701"_s,
                           u"217"_s, u"555-0100"_s, u"john@example.org"_s, u"www.example.org"_s};
    }
    // Cues are cleared after the sort click so only the pick's display.wav remains; while browsing
    // every detail box is read-only.
    void pickShowsTheRecordOfTheItem()
    {
        QFETCH(QString, sortButton);
        QFETCH(QString, item);
        QFETCH(QStringList, shown);
        useLegacyAlice();
        open();
        click(sortButton);
        forgetCues();
        pickText(item);
        QCOMPARE(shownFields(), shown);
        QCOMPARE(cues(), QStringList{u"display.wav"_s});
        for (const QString& name : kDetailFields)
            QVERIFY(field(name)->isReadOnly());
    }

    // Two rows with the same text must each open their own record, not the first one found with
    // that text.
    void equalItemsEachShowTheirOwnRecord_data()
    {
        QTest::addColumn<QString>("sortButton");
        QTest::addColumn<QString>("shownField");
        QTest::addColumn<QStringList>("expected"); // per row of the two equal items
        QTest::newRow("same name") << u"B_SortLName"_s << u"D_Street"_s
                                   << QStringList{u"1 First St"_s, u"2 Second St"_s};
        QTest::newRow("same street") << u"B_SortStreet"_s << u"D_Name"_s
                                     << QStringList{u"Ann Lee"_s, u"Bo Kim"_s};
    }
    void equalItemsEachShowTheirOwnRecord()
    {
        QFETCH(QString, sortButton);
        QFETCH(QString, shownField);
        QFETCH(QStringList, expected);
        // Ann Lee appears twice with different streets, and two contacts share "1 First St", so
        // each key has a pair of equal rows.
        writeContacts({person(u"Ann"_s, u"Lee"_s, u"1 First St"_s),
                       person(u"Ann"_s, u"Lee"_s, u"2 Second St"_s),
                       person(u"Bo"_s, u"Kim"_s, u"1 First St"_s)});
        open();
        click(sortButton);
        // The text both equal rows show under the chosen key.
        const QString text = sortButton == u"B_SortStreet"_s ? u"1 First St"_s : u"Lee, Ann"_s;
        QStringList shown;
        for (int row = 0; row < list()->count(); ++row) {
            if (list()->text(row) != text)
                continue;
            pickRow(row);
            shown.append(field(shownField)->text());
        }
        // Sorted so the check does not depend on which of the two equal rows comes first.
        shown.sort();
        QCOMPARE(shown, expected);
    }

    // Each row is a sequence of actions and the state it leaves: picking plays display.wav, and
    // New, Edit, Cancel and OK each play processing.wav. Cancel after Edit keeps the shown
    // contact, while OK after Edit empties the boxes.
    void editStates_data()
    {
        QTest::addColumn<QStringList>("actions");   // button clicks; "pick" picks the first item
        QTest::addColumn<bool>("nameLocked");
        QTest::addColumn<bool>("nameEnabled");
        QTest::addColumn<bool>("othersLocked");
        QTest::addColumn<bool>("listEnabled");
        QTest::addColumn<bool>("okShown");
        QTest::addColumn<bool>("recordButtons");
        QTest::addColumn<QString>("shownName");
        QTest::addColumn<QStringList>("cues");
        QTest::newRow("browsing") << QStringList{u"pick"_s}
            << true << true << true << true << false << true << u"Madonna "_s
            << QStringList{u"display.wav"_s};
        QTest::newRow("adding") << QStringList{u"pick"_s, u"B_New"_s}
            << false << true << false << false << true << false << QString()
            << QStringList{u"display.wav"_s, u"processing.wav"_s};
        QTest::newRow("changing") << QStringList{u"pick"_s, u"B_Edit"_s}
            << false << true << false << false << true << false << u"Madonna "_s
            << QStringList{u"display.wav"_s, u"processing.wav"_s};
        QTest::newRow("cancel after adding") << QStringList{u"B_New"_s, u"B_Cancel"_s}
            << true << true << true << true << false << true << QString()
            << QStringList{u"processing.wav"_s, u"processing.wav"_s};
        QTest::newRow("cancel after changing keeps the fields")
            << QStringList{u"pick"_s, u"B_Edit"_s, u"B_Cancel"_s}
            << true << true << true << true << false << true << u"Madonna "_s
            << QStringList{u"display.wav"_s, u"processing.wav"_s, u"processing.wav"_s};
        QTest::newRow("ok after changing empties the fields")
            << QStringList{u"pick"_s, u"B_Edit"_s, u"B_OK"_s}
            << true << true << true << true << false << true << QString()
            << QStringList{u"display.wav"_s, u"processing.wav"_s, u"processing.wav"_s};
    }
    // pickRow(0) picks the first list row; a button name clicks it.
    void editStates()
    {
        QFETCH(QStringList, actions);
        QFETCH(bool, nameLocked);
        QFETCH(bool, nameEnabled);
        QFETCH(bool, othersLocked);
        QFETCH(bool, listEnabled);
        QFETCH(bool, okShown);
        QFETCH(bool, recordButtons);
        QFETCH(QString, shownName);
        QFETCH(QStringList, cues);
        useLegacyAlice();
        open();
        for (const QString& action : actions) {
            if (action == u"pick"_s)
                pickRow(0);
            else
                click(action);
        }
        QCOMPARE(field(u"D_Name"_s)->isReadOnly(), nameLocked);
        QCOMPARE(field(u"D_Name"_s)->isEnabled(), nameEnabled);
        // D_Name is skipped here because its lock state is checked on its own, above.
        for (const QString& name : kDetailFields.mid(1))
            QCOMPARE(field(name)->isReadOnly(), othersLocked);
        QCOMPARE(list()->isEnabled(), listEnabled);
        QCOMPARE(button(u"B_OK"_s)->isVisible(), okShown);
        QCOMPARE(button(u"B_Cancel"_s)->isVisible(), okShown);
        for (const QString& name : kRecordButtons)
            QCOMPARE(button(name)->isEnabled(), recordButtons);
        // Sort buttons and launchers stay enabled in every state.
        for (const QString& name : {u"B_SortFName"_s, u"B_SortEmail"_s, u"B_MailLaunch"_s, u"B_WebLaunch"_s})
            QVERIFY(button(name)->isEnabled());
        QCOMPARE(field(u"D_Name"_s)->text(), shownName);
        // this-> is needed because the fetched `cues` list hides the fixture's method.
        QCOMPARE(this->cues(), cues);
    }

    // Seven keystrokes give seven type cues although D_State keeps only "NY": its length limit of
    // 2 refuses the third letter, and that keystroke still plays the cue.
    void typingPlaysTheTypeCue()
    {
        open();
        click(u"B_New"_s);
        forgetCues();
        type(u"D_Name"_s, u"Al B"_s);
        type(u"D_State"_s, u"NYC"_s);
        QCOMPARE(field(u"D_Name"_s)->text(), u"Al B"_s);
        QCOMPARE(field(u"D_State"_s)->text(), u"NY"_s);
        QCOMPARE(cues(), QStringList(7, u"type.wav"_s));
    }

    // A save replaces every stored contact whose first and last name both equal the saved ones,
    // otherwise it appends. A typed name splits at its first blank: "Zoe Q" gives Zoe and Q,
    // "Cher" gives Cher and an empty last name, "  " gives an empty first name and " ", and "
    // Smith" gives an empty first name and Smith.
    void okReplacesInPlaceOrAppends_data()
    {
        QTest::addColumn<QString>("pickItem");  // empty: a new contact
        QTest::addColumn<QString>("name");      // typed into D_Name for a new contact
        QTest::addColumn<QString>("street");    // typed over D_Street
        QTest::addColumn<QList<int>>("replaced"); // contact lines replaced (0 = first contact)
        QTest::addColumn<QStringList>("first"); // the saved first and last name
        QTest::newRow("new name is appended") << QString() << u"Zoe Q"_s << u"7 New Rd"_s
                                              << QList<int>{} << QStringList{u"Zoe"_s, u"Q"_s};
        QTest::newRow("edit replaces in place") << u"Smith, Ann"_s << QString() << u"8 Changed St"_s
                                                << QList<int>{1} << QStringList{u"Ann"_s, u"Smith"_s};
        // Contacts 2 and 4 are both "Bo Lee", so both lines are rewritten; "Bob Lee" and "Ann
        // Smithers" share only one name or a prefix and stay.
        QTest::newRow("every equal name is replaced") << u"Lee, Bo"_s << QString() << u"9 Both Rd"_s
                                                      << QList<int>{2, 4} << QStringList{u"Bo"_s, u"Lee"_s};
        QTest::newRow("name without blank replaces its contact") << QString() << u"Cher"_s << u"1 Solo St"_s
                                                                 << QList<int>{3} << QStringList{u"Cher"_s, u""_s};
        QTest::newRow("typed name equal to a stored one") << QString() << u"Ann Smith"_s << u"2 Typed Rd"_s
                                                          << QList<int>{1} << QStringList{u"Ann"_s, u"Smith"_s};
        QTest::newRow("blanks alone are a name") << QString() << u"  "_s << u"3 Blank Rd"_s
                                                 << QList<int>{} << QStringList{u""_s, u" "_s};
        QTest::newRow("leading blank gives an empty first name") << QString() << u" Smith"_s << u"4 Lead Rd"_s
                                                                 << QList<int>{} << QStringList{u""_s, u"Smith"_s};
    }
    // A row with no item to pick adds through New with the typed name; otherwise the picked
    // contact is edited. Street and phone are retyped in both cases so every rewritten line can be
    // checked.
    void okReplacesInPlaceOrAppends()
    {
        QFETCH(QString, pickItem);
        QFETCH(QString, name);
        QFETCH(QString, street);
        QFETCH(QList<int>, replaced);
        QFETCH(QStringList, first);
        // Contacts sharing only one name with another stay untouched.
        writeContacts({person(u"Ann"_s, u"Smithers"_s, u"a"_s, {}, {}, 65),
                       person(u"Ann"_s, u"Smith"_s, u"b"_s, {}, {}, 80),
                       person(u"Bo"_s, u"Lee"_s, u"c"_s, {}, {}, 90),
                       person(u"Cher"_s, QString(), u"d"_s, {}, {}, 100),
                       person(u"Bo"_s, u"Lee"_s, u"e"_s, {}, {}, 110),
                       person(u"Bob"_s, u"Lee"_s, u"f"_s, {}, {}, 66)});
        // Kept to tell which lines the save changed.
        const QList<QByteArray> before = linesOf(m_env->read(kFile));
        open();
        if (pickItem.isEmpty()) {
            click(u"B_New"_s);
            type(u"D_Name"_s, name);
        } else {
            pickText(pickItem);
            click(u"B_Edit"_s);
        }
        field(u"D_Street"_s)->clear();
        type(u"D_Street"_s, street);
        type(u"D_PhoneNum"_s, u"555-1234"_s);
        forgetCues();
        // A new contact whose name exists replaces it only when the user says so.
        const bool asks = pickItem.isEmpty() && !replaced.isEmpty();
        if (asks)
            m_env->doubles.dialogs->answers.enqueue(MsgAnswer::Yes);
        click(u"B_OK"_s);
        // When asked, the question cue comes before the processing cue of the save.
        QCOMPARE(cues(), (asks ? QStringList{u"question.wav"_s, u"processing.wav"_s} : QStringList{u"processing.wav"_s}));
        QCOMPARE(m_env->doubles.dialogs->calls.size(), asks ? 1 : 0);
        QCOMPARE(shownFields(), QStringList(9));
        QVERIFY(!button(u"B_OK"_s)->isVisible());

        const QList<QByteArray> after = linesOf(m_env->read(kFile));
        // The file grows by one line only when nothing was replaced.
        QCOMPARE(after.size(), before.size() + (replaced.isEmpty() ? 1 : 0));
        QList<int> changed;
        for (int i = 0; i < before.size(); ++i) {
            if (after.at(i) == before.at(i))
                continue;
            changed.append(i - 1);
            QVERIFY(replaced.contains(i - 1));
        }
        // Every replaced contact must have changed, and no other line may have.
        QCOMPARE(changed, replaced);
        // An appended contact is the last line; a replaced one stays on its line, contact index
        // plus one.
        const QList<int> newLines = replaced.isEmpty() ? QList<int>{int(after.size()) - 1}
                                                       : [&] { QList<int> l; for (int i : replaced) l.append(i + 1); return l; }();
        // Each rewritten or appended line must carry the names as split, the typed street at field
        // 2 and the phone at field 7.
        for (int line : newLines) {
            const QStringList saved = plainFields(after.at(line));
            QCOMPARE(saved.mid(0, 2), first);
            QCOMPARE(saved.at(2), street);
            QCOMPARE(saved.at(7), u"555-1234"_s);
        }
        expectFreshList();
    }

    // Cancel leaves the abandoned values shown read-only and writes nothing; Edit then OK saves
    // exactly those values. An empty list before the save shows that Cancel stored nothing.
    void cancelKeepsAbandonedValuesForALaterSave()
    {
        open();
        click(u"B_New"_s);
        type(u"D_Name"_s, u"Zed Q"_s);
        type(u"D_Email"_s, u"z@q.example"_s);
        click(u"B_Cancel"_s);
        QCOMPARE(m_env->read(kFile), kContactPlaceholder);
        QCOMPARE(field(u"D_Name"_s)->text(), u"Zed Q"_s);
        QVERIFY(field(u"D_Email"_s)->isReadOnly());
        QCOMPARE(list()->count(), 0);
        click(u"B_Edit"_s);
        click(u"B_OK"_s);
        const QList<QByteArray> lines = linesOf(m_env->read(kFile));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.first(), kContactPlaceholder);
        // Field 8 of the stored line is the e-mail.
        QCOMPARE(plainFields(lines.at(1)).at(8), u"z@q.example"_s);
        QCOMPARE(listTexts(), QStringList{u"Q, Zed"_s});
        expectFreshList();
    }

    // The answer column is unused when confirmation is off; the row's 0 is never queued.
    void deleteRemovesEveryEqualName_data()
    {
        QTest::addColumn<bool>("confirmation");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<QStringList>("cues");
        QTest::newRow("confirmed") << true << MsgAnswer::Yes << true
                                   << QStringList{u"question.wav"_s, u"processing.wav"_s};
        QTest::newRow("declined") << true << MsgAnswer::No << false << QStringList{u"question.wav"_s};
        QTest::newRow("confirmation off") << false << 0 << true << QStringList{u"processing.wav"_s};
    }
    // "Ann Lee" is stored twice and both lines go, while "Ann Leeds" and "Bob Lee", each sharing
    // one name or a prefix with it, stay in their order.
    void deleteRemovesEveryEqualName()
    {
        QFETCH(bool, confirmation);
        QFETCH(int, answer);
        QFETCH(bool, deleted);
        QFETCH(QStringList, cues);
        const QByteArray keep1 = person(u"Ann"_s, u"Leeds"_s, u"a"_s, {}, {}, 66);
        const QByteArray keep2 = person(u"Bob"_s, u"Lee"_s, u"b"_s, {}, {}, 99);
        const QByteArray gone1 = person(u"Ann"_s, u"Lee"_s, u"c"_s, {}, {}, 70);
        const QByteArray gone2 = person(u"Ann"_s, u"Lee"_s, u"d"_s, {}, {}, 111);
        writeContacts({gone1, keep1, gone2, keep2});
        const QByteArray before = m_env->read(kFile);
        // DelConfOn decides whether Delete asks before it removes anything.
        appState().DelConfOn = confirmation;
        if (confirmation)
            m_env->doubles.dialogs->answers.enqueue(answer);
        open();
        // Both equal rows open an "Ann Lee" contact; the delete takes every line of that name, not
        // only the one shown.
        pickText(u"Lee, Ann"_s);
        forgetCues();
        click(u"B_Delete"_s);
        QCOMPARE(this->cues(), cues);
        if (confirmation) {
            QCOMPARE(m_env->doubles.dialogs->calls.size(), 1);
            const auto& call = m_env->doubles.dialogs->calls.first();
            QCOMPARE(call.text, u"Are you sure you wish to delete Ann Lee from your address book?"_s);
            QCOMPARE(call.title, u"Delete Confirmation"_s);
            QCOMPARE(call.style, MsgStyle::Question);
        } else {
            QVERIFY(m_env->doubles.dialogs->calls.isEmpty());
        }
        if (deleted) {
            // The kept lines come back byte for byte in their file order, after the placeholder.
            QCOMPARE(m_env->read(kFile), kContactPlaceholder + keep1 + keep2);
            QCOMPARE(listTexts(), (QStringList{u"Lee, Bob"_s, u"Leeds, Ann"_s}));
            QCOMPARE(shownFields(), QStringList(9));
        } else {
            QCOMPARE(m_env->read(kFile), before);
            QCOMPARE(field(u"D_Name"_s)->text(), u"Ann Lee"_s);
        }
        // The delete rewrites through address.tmp, which must be gone afterwards, whether it went
        // ahead or was declined.
        QVERIFY(!QFile::exists(m_env->path(u"USERS/alice/address.tmp"_s)));
        expectFreshList();
    }

    // New with a name that exists asks first: No keeps editing with every
    // field typed and the file as it was; Yes replaces and keeps the old
    // contact in the bin, which Undo or the bin view puts back.
    // The identity of the contact stored under this name; empty when none.
    QString uidOf(const QString& first, const QString& last)
    {
        // Reads the identities once, then scans every stored record; a record whose deciphered
        // first and last name match yields its identity. With several matches the last one scanned
        // wins, since `uid` is overwritten on each.
        const AddressBook book(userFiles().address);
        const RecordIdIndex ids = book.identities();
        QString uid;
        (void)scanRecords(userFiles().address, AddressBook::kFieldCount, [&](qsizetype, const FieldView* r) {
            if (!AddressBook::isPlaceholder(r) && decipherText(r[0].text) == first && decipherText(r[1].text) == last)
                uid = AddressBook::uidOf(ids, r);
        });
        return uid;
    }

    // A name changed in EDIT renames the one contact where it stands, with
    // its identity; a name that is taken asks first.
    void renamingInEditKeepsTheContactAndItsIdentity()
    {
        // The first edit changes only the street; the identity read after it is the one the
        // renames below must carry along.
        writeContacts({person(u"Ann"_s, u"Smith"_s, u"1 Old St"_s, u"555-1"_s, u"ann@x"_s, 80),
                       person(u"Bo"_s, u"Ray"_s, u"9 Elm St"_s, u"555-9"_s, u"bo@x"_s, 81)});
        open();
        pickText(u"Smith, Ann"_s);
        click(u"B_Edit"_s);
        field(u"D_Street"_s)->clear();
        type(u"D_Street"_s, u"2 New Rd"_s);
        click(u"B_OK"_s);
        const QString uid = uidOf(u"Ann"_s, u"Smith"_s);
        // Identities of these contacts begin with "zarn-".
        QVERIFY(uid.startsWith(u"zarn-"_s));

        pickText(u"Smith, Ann"_s);
        click(u"B_Edit"_s);
        field(u"D_Name"_s)->clear();
        type(u"D_Name"_s, u"Ann Jones"_s);
        click(u"B_OK"_s);
        QVERIFY(!errorPanel());
        QList<QByteArray> lines = linesOf(m_env->read(kFile));
        // Still placeholder and two contacts: the rename replaced Ann Smith on her own line rather
        // than appending a new one.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(plainFields(lines.at(1)).mid(0, 3), (QStringList{u"Ann"_s, u"Jones"_s, u"2 New Rd"_s}));
        QCOMPARE(uidOf(u"Ann"_s, u"Jones"_s), uid);

        // Onto a name that is taken: No keeps editing and writes nothing.
        const QByteArray before = m_env->read(kFile);
        pickText(u"Jones, Ann"_s);
        click(u"B_Edit"_s);
        field(u"D_Name"_s)->clear();
        type(u"D_Name"_s, u"Bo Ray"_s);
        m_env->doubles.dialogs->answers.enqueue(MsgAnswer::No);
        click(u"B_OK"_s);
        QCOMPARE(m_env->doubles.dialogs->messageTexts(), QStringList{u"A contact named Bo Ray exists. Replace it?"_s});
        // No writes nothing and keeps the form editing, so OK stays visible and the same click can
        // be tried again.
        QCOMPARE(m_env->read(kFile), before);
        QVERIFY(button(u"B_OK"_s)->isVisible());
        m_env->doubles.dialogs->answers.enqueue(MsgAnswer::Yes);
        click(u"B_OK"_s);
        lines = linesOf(m_env->read(kFile));
        // Yes leaves one contact named Bo Ray, with the renamed contact's street and identity; the
        // one that held the name is gone from the file.
        QCOMPARE(lines.size(), 2);
        QCOMPARE(plainFields(lines.at(1)).mid(0, 3), (QStringList{u"Bo"_s, u"Ray"_s, u"2 New Rd"_s}));
        QCOMPARE(uidOf(u"Bo"_s, u"Ray"_s), uid);
        // The contact that had the name is in the bin, with the one renamed.
        m_form->B_Undo_Click();
        QVERIFY(!errorPanel());
    }

    void newContactWithAnExistingNameAsksFirst()
    {
        // One stored Ann Smith; a new contact with the same name must ask before anything is
        // written.
        writeContacts({person(u"Ann"_s, u"Smith"_s, u"1 Old St"_s, u"555-1"_s, u"ann@x"_s, 80)});
        const QByteArray before = m_env->read(kFile);
        open();
        click(u"B_New"_s);
        type(u"D_Name"_s, u"Ann Smith"_s);
        type(u"D_Street"_s, u"2 New Rd"_s);
        m_env->doubles.dialogs->answers.enqueue(MsgAnswer::No);
        click(u"B_OK"_s);
        QCOMPARE(m_env->doubles.dialogs->messageTexts(), QStringList{u"A contact named Ann Smith exists. Replace it?"_s});
        // No leaves the file as it was and keeps every typed value in the boxes, still editing.
        QCOMPARE(m_env->read(kFile), before);
        QVERIFY(button(u"B_OK"_s)->isVisible());
        QCOMPARE(field(u"D_Name"_s)->text(), u"Ann Smith"_s);
        QCOMPARE(field(u"D_Street"_s)->text(), u"2 New Rd"_s);

        m_env->doubles.dialogs->answers.enqueue(MsgAnswer::Yes);
        click(u"B_OK"_s);
        QCOMPARE(plainFields(linesOf(m_env->read(kFile)).at(1)).at(2), u"2 New Rd"_s);
        m_form->B_Undo_Click();
        // Undo puts the old contact back on the same line; the file still has just the placeholder
        // and one contact.
        QCOMPARE(plainFields(linesOf(m_env->read(kFile)).at(1)).at(2), u"1 Old St"_s);
        QCOMPARE(linesOf(m_env->read(kFile)).size(), 2);

        // The delete goes to the bin; the bin view lists it and restores it.
        appState().DelConfOn = false;
        pickText(u"Smith, Ann"_s);
        click(u"B_Delete"_s);
        // Only the placeholder line is left after the delete.
        QCOMPARE(linesOf(m_env->read(kFile)).size(), 1);
        m_form->B_Bin_Click();
        BinPanel* bin = m_form->binPanel();
        QVERIFY(bin->isVisible());
        // The bin holds two entries: the contact the undo took out, and the one just deleted.
        QCOMPARE(bin->list()->count(), 2); // the replace undone, and the delete
        QVERIFY(bin->list()->text(0).endsWith(u"  deleted  Ann Smith"_s));
        bin->list()->setCurrentRow(0);
        // Restores the deleted contact, the one with the old street.
        bin->B_Restore_Click();
        QVERIFY(!errorPanel());
        QCOMPARE(plainFields(linesOf(m_env->read(kFile)).at(1)).mid(0, 3),
                 (QStringList{u"Ann"_s, u"Smith"_s, u"1 Old St"_s}));
        QCOMPARE(bin->list()->count(), 1);
        // Restoring what now has a contact of its name asks; No leaves both.
        bin->list()->setCurrentRow(0);
        m_env->doubles.dialogs->answers.enqueue(MsgAnswer::No);
        // The remaining entry's name now exists, so restoring asks; No leaves both the entry and
        // the file.
        bin->B_Restore_Click();
        QCOMPARE(bin->list()->count(), 1);
        QCOMPARE(plainFields(linesOf(m_env->read(kFile)).at(1)).at(2), u"1 Old St"_s);
        // Emptying asks too.
        m_env->doubles.dialogs->answers.enqueue(MsgAnswer::Yes);
        // Emptying asks too; the check reads the bin beside the address file, not only the view.
        bin->B_Empty_Click();
        QCOMPARE(bin->list()->count(), 0);
        QVERIFY(Bin::besideFile(userFiles().address).list().items.isEmpty());
    }

    // Actions are a small script: a button name clicks it, "pick:" picks a row by text,
    // "D_Field=text" clears and retypes a box, and "yes" queues the answer to the next "Replace
    // it?". Clearing Ann Lee's street rewrites both Ann Lee contacts, so both street rows leave; a
    // new Bo Young replaces the stored one without a street; Eve Moss, with neither area code nor
    // phone, stays off the phone list.
    void listFollowsSavesAndDeletesUnderEachKey_data()
    {
        QTest::addColumn<bool>("placeholder"); // the file starts with its placeholder
        QTest::addColumn<QStringList>("actions"); // clicks, "pick:row text", "D_Field=text" to retype
        QTest::addColumn<QStringList>("listed");  // the list afterwards
        QTest::newRow("street cleared: both rows of the name leave")
            << true << QStringList{u"B_SortStreet"_s, u"pick:1 Elm"_s, u"B_Edit"_s, u"D_Street="_s, u"B_OK"_s}
            << QStringList{u"4 Ash"_s};
        QTest::newRow("street given: the contact joins")
            << true << QStringList{u"B_SortStreet"_s, u"B_New"_s, u"D_Name=Bo Young"_s, u"D_Street=2 Pine"_s, u"yes"_s,
                                   u"B_OK"_s}
            << QStringList{u"1 Elm"_s, u"2 Pine"_s, u"3 Oak"_s, u"4 Ash"_s};
        QTest::newRow("new contact with an e-mail address")
            << true << QStringList{u"B_SortEmail"_s, u"B_New"_s, u"D_Name=Dee Ray"_s, u"D_Email=bee@x"_s, u"B_OK"_s}
            << QStringList{u"ann@x"_s, u"bee@x"_s, u"cy@x"_s};
        QTest::newRow("new contact without a phone number")
            << true << QStringList{u"B_SortPhone"_s, u"B_New"_s, u"D_Name=Eve Moss"_s, u"B_OK"_s}
            << QStringList{u"555-777"_s, u"555-888"_s, u"555-999"_s};
        QTest::newRow("delete by first name")
            << true << QStringList{u"B_SortFName"_s, u"pick:Ann Lee"_s, u"B_Delete"_s}
            << QStringList{u"Bo Young"_s, u"Cy Zed"_s};
        QTest::newRow("edit in a file without placeholder")
            << false << QStringList{u"B_SortStreet"_s, u"pick:4 Ash"_s, u"B_Edit"_s, u"D_Street=0 Ash"_s, u"B_OK"_s}
            << QStringList{u"0 Ash"_s, u"1 Elm"_s, u"3 Oak"_s};
        QTest::newRow("delete in a file without placeholder")
            << false << QStringList{u"B_SortPhone"_s, u"pick:555-999"_s, u"B_Delete"_s}
            << QStringList{u"555-777"_s, u"555-888"_s};
        QTest::newRow("new name in a file without placeholder")
            << false << QStringList{u"B_SortEmail"_s, u"B_New"_s, u"D_Name=Al Bee"_s, u"D_Email=al@x"_s, u"B_OK"_s}
            << QStringList{u"al@x"_s, u"ann@x"_s, u"cy@x"_s};
    }
    void listFollowsSavesAndDeletesUnderEachKey()
    {
        QFETCH(bool, placeholder);
        QFETCH(QStringList, actions);
        QFETCH(QStringList, listed);
        // Two Ann Lee contacts with different streets and phones, so one save or delete touches
        // two rows at once.
        const QByteArray contacts = person(u"Ann"_s, u"Lee"_s, u"1 Elm"_s, {}, u"ann@x"_s, 71)
                                    + person(u"Bo"_s, u"Young"_s, {}, u"777"_s, {}, 82)
                                    + person(u"Ann"_s, u"Lee"_s, u"3 Oak"_s, u"888"_s, {}, 93)
                                    + person(u"Cy"_s, u"Zed"_s, u"4 Ash"_s, u"999"_s, u"cy@x"_s, 104);
        // The same contacts with or without the leading placeholder, to show that both kinds of
        // file are updated alike.
        m_env->write(kFile, placeholder ? kContactPlaceholder + contacts : contacts);
        // No confirmation, so Delete needs no queued answer.
        appState().DelConfOn = false;
        open();
        for (const QString& action : actions) {
            const qsizetype eq = action.indexOf(u'=');
            // Checked before the others, as "yes" holds neither ':' nor '='.
            if (action == u"yes"_s) {
                m_env->doubles.dialogs->answers.enqueue(MsgAnswer::Yes); // to "Replace it?"
            } else if (action.startsWith(u"pick:"_s)) {
                pickText(action.mid(5));
            } else if (eq > 0) {
                // Cleared before typing, so "D_Street=" leaves the box empty.
                field(action.left(eq))->clear();
                type(action.left(eq), action.mid(eq + 1));
            } else {
                click(action);
            }
        }
        QVERIFY(!errorPanel());
        QCOMPARE(listTexts(), listed);
        // A form opened now and sorted by the same key shows the same rows.
        Address fresh(m_env->frame.get());
        fresh.sortClick(m_form->sortKey());
        testing::compareLists(list(), fresh.findChild<RecordList*>(u"AddressList"_s));
    }

    // Lighting is AnimationOn: with it on, a newly active key's button shows the green picture;
    // with it off, the clicked button keeps its blue one.
    void sortClicks_data()
    {
        QTest::addColumn<bool>("animation");
        QTest::addColumn<QString>("fnameAfter");
        // With lighting off the clicked button keeps its picture, so no
        // button shows the selected one after the first click.
        QTest::newRow("lighting on") << true << u"sqbutton_green_fname.bmp"_s;
        QTest::newRow("lighting off") << false << u"sqbutton_blue_fname.bmp"_s;
    }
    void sortClicks()
    {
        QFETCH(bool, animation);
        QFETCH(QString, fnameAfter);
        useLegacyAlice();
        appState().AnimationOn = animation;
        open();
        // While adding, a sort click rebuilds the list and leaves the typed values.
        click(u"B_New"_s);
        type(u"D_Name"_s, u"Typed"_s);
        forgetCues();
        // Clicking the key already active does nothing: no cue, and its picture stays.
        click(u"B_SortLName"_s); // the active key: inert
        QVERIFY(cues().isEmpty());
        QCOMPARE(button(u"B_SortLName"_s)->bitmapName(), u"sqbutton_green_lname.bmp"_s);

        click(u"B_SortFName"_s);
        QCOMPARE(cues(), QStringList{u"processing.wav"_s});
        QCOMPARE(m_form->sortKey(), SortKey::FirstName);
        QVERIFY(m_form->keyActive(SortKey::FirstName));
        QVERIFY(!m_form->keyActive(SortKey::LastName));
        QCOMPARE(button(u"B_SortFName"_s)->bitmapName(), fnameAfter);
        QCOMPARE(button(u"B_SortLName"_s)->bitmapName(), u"sqbutton_blue_lname.bmp"_s);
        // The list was rebuilt by first name, and stays disabled because the form is still adding.
        QCOMPARE(list()->text(0), u" Nobody"_s);
        QVERIFY(!list()->isEnabled());
        QCOMPARE(field(u"D_Name"_s)->text(), u"Typed"_s);
        // A sort click leaves no button lit.
        QVERIFY(m_form->hover()->litButtons().isEmpty());
    }

    // Moves are control names, "Address" for a bare spot of the form's background, and
    // "lighting-off" to turn AnimationOn off midway. Idle pictures are red for record buttons and
    // blue for sort keys; lit ones are green and cyan; the active key shows green. Moving over the
    // background or over bars takes two moves to restore a lit button, the list only one, and
    // labels, boxes and launchers none.
    void hoverSequences_data()
    {
        QTest::addColumn<bool>("animation");
        QTest::addColumn<QStringList>("moves");
        QTest::addColumn<QStringList>("bitmaps"); // "control=bitmap"
        QTest::addColumn<int>("moveovers");
        // Repeated moves over one button give one moveover cue: the cue comes on entry, not on
        // every move.
        QTest::newRow("one cue per entry") << true << QStringList{u"B_New"_s, u"B_New"_s, u"B_New"_s}
            << QStringList{u"B_New=sqbutton_green_new.bmp"_s} << 1;
        QTest::newRow("straight onto another button") << true << QStringList{u"B_New"_s, u"B_Close"_s}
            << QStringList{u"B_New=sqbutton_red_new.bmp"_s, u"B_Close=sqbutton_green_close.bmp"_s} << 2;
        QTest::newRow("background: back at the second move")
            << true << QStringList{u"B_Edit"_s, u"Address"_s}
            << QStringList{u"B_Edit=sqbutton_green_edit.bmp"_s} << 1;
        QTest::newRow("background twice") << true << QStringList{u"B_Edit"_s, u"Address"_s, u"Address"_s}
            << QStringList{u"B_Edit=sqbutton_red_edit.bmp"_s} << 1;
        QTest::newRow("bars and block twice") << true << QStringList{u"B_Edit"_s, u"Image8"_s, u"Image1"_s}
            << QStringList{u"B_Edit=sqbutton_red_edit.bmp"_s} << 1;
        // Lighting switched off after B_New lit: the two background moves still put its red
        // picture back.
        QTest::newRow("lighting turned off: neutral areas still reset") << true
            << QStringList{u"B_New"_s, u"lighting-off"_s, u"Address"_s, u"Address"_s}
            << QStringList{u"B_New=sqbutton_red_new.bmp"_s} << 1;
        QTest::newRow("list: back at once") << true << QStringList{u"B_Delete"_s, u"AddressList"_s}
            << QStringList{u"B_Delete=sqbutton_red_delete.bmp"_s} << 1;
        QTest::newRow("relit after a neutral move") << true
            << QStringList{u"B_Delete"_s, u"AddressList"_s, u"B_Delete"_s}
            << QStringList{u"B_Delete=sqbutton_green_delete.bmp"_s} << 2;
        QTest::newRow("labels, fields and launchers do nothing") << true
            << QStringList{u"B_New"_s, u"Label3"_s, u"D_Name"_s, u"Image7"_s, u"B_MailLaunch"_s, u"B_New"_s}
            << QStringList{u"B_New=sqbutton_green_new.bmp"_s} << 1;
        QTest::newRow("sort button lights") << true << QStringList{u"B_SortStreet"_s, u"B_SortStreet"_s}
            << QStringList{u"B_SortStreet=sqbutton_cyan_street.bmp"_s} << 1;
        QTest::newRow("sort to record button") << true << QStringList{u"B_SortEmail"_s, u"B_Close"_s}
            << QStringList{u"B_SortEmail=sqbutton_blue_email.bmp"_s, u"B_Close=sqbutton_green_close.bmp"_s} << 2;
        // Over the active key's button the reset comes before the clear, as
        // over the background: the lit button goes back at the second move.
        QTest::newRow("active sort button, first move") << true
            << QStringList{u"B_SortPhone"_s, u"B_SortLName"_s}
            << QStringList{u"B_SortPhone=sqbutton_cyan_phone.bmp"_s, u"B_SortLName=sqbutton_green_lname.bmp"_s} << 1;
        QTest::newRow("active sort button, second move") << true
            << QStringList{u"B_SortPhone"_s, u"B_SortLName"_s, u"B_SortLName"_s}
            << QStringList{u"B_SortPhone=sqbutton_blue_phone.bmp"_s, u"B_SortLName=sqbutton_green_lname.bmp"_s} << 1;
        QTest::newRow("active sort button acts with lighting off") << false
            << QStringList{u"B_SortLName"_s}
            << QStringList{u"B_SortLName=sqbutton_green_lname.bmp"_s} << 0;
        QTest::newRow("lighting off") << false << QStringList{u"B_New"_s, u"B_SortFName"_s}
            << QStringList{u"B_New=sqbutton_red_new.bmp"_s, u"B_SortFName=sqbutton_blue_fname.bmp"_s} << 0;
    }
    // Applies each move in order, then checks the named pictures and counts moveover cues.
    void hoverSequences()
    {
        QFETCH(bool, animation);
        QFETCH(QStringList, moves);
        QFETCH(QStringList, bitmaps);
        QFETCH(int, moveovers);
        appState().AnimationOn = animation;
        open();
        for (const QString& name : moves) {
            if (name == u"lighting-off"_s)
                appState().AnimationOn = false;
            else if (name == u"Address"_s)
                testing::moveOver(m_form, true); // a bare spot of the background
            else
                testing::moveOver(control(name));
        }
        for (const QString& pair : bitmaps) {
            const QStringList p = pair.split(u'=');
            QCOMPARE(button(p.at(0))->bitmapName(), p.at(1));
        }
        QCOMPARE(cues().count(u"moveover.wav"_s), moveovers);
        // Lighting one button always puts the previous one out, so at most one stays lit.
        QVERIFY(m_form->hover()->litButtons().size() <= 1);
    }

    // While adding, B_Edit is disabled: moving over it plays no cue and changes no picture, so
    // B_New, lit before the click, stays the lit button.
    void hoverLeavesDisabledButtonsAndUnloadClears()
    {
        open();
        testing::moveOver(button(u"B_New"_s));
        click(u"B_New"_s);
        forgetCues();
        testing::moveOver(button(u"B_Edit"_s));
        QCOMPARE(button(u"B_Edit"_s)->bitmapName(), u"sqbutton_red_edit.bmp"_s);
        QVERIFY(cues().isEmpty());
        QCOMPARE(m_form->hover()->litButtons(), QList<ImageButton*>{button(u"B_New"_s)});
        // Unloading clears the lit button and leaves no key active.
        m_form->Form_Unload();
        QVERIFY(m_form->hover()->litButtons().isEmpty());
        QVERIFY(!m_form->keyActive(SortKey::LastName));
    }

    void launchers_data()
    {
        QTest::addColumn<QString>("fieldName");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("opened"); // empty: nothing opened
        QTest::addColumn<QStringList>("cues");
        const QStringList done{u"processing.wav"_s};
        QTest::newRow("e-mail") << u"D_Email"_s << u"ann@example.org"_s << u"mailto:ann@example.org"_s << done;
        QTest::newRow("empty e-mail") << u"D_Email"_s << QString() << u"mailto:"_s << done;
        QTest::newRow("e-mail with a header") << u"D_Email"_s << u"a@b.org?bcc=x@y.org"_s
                                              << u"mailto:a@b.org%3Fbcc%3Dx@y.org"_s << done;
        QTest::newRow("web without scheme") << u"D_WebSite"_s << u"www.example.org"_s
                                            << u"http://www.example.org"_s << done;
        QTest::newRow("web with https") << u"D_WebSite"_s << u"https://vandyke.example"_s
                                        << u"https://vandyke.example"_s << done;
        QTest::newRow("empty web does nothing") << u"D_WebSite"_s << QString() << QString() << QStringList{};
        QTest::newRow("file address refused") << u"D_WebSite"_s << u"file:///etc/passwd"_s << QString()
                                              << QStringList{u"error.wav"_s};
        QTest::newRow("script refused") << u"D_WebSite"_s << u"javascript:alert(1)"_s << QString()
                                        << QStringList{u"error.wav"_s};
    }
    // Launchers read the box as it is being typed: the contact is never saved here.
    void launchers()
    {
        QFETCH(QString, fieldName);
        QFETCH(QString, typed);
        QFETCH(QString, opened);
        QFETCH(QStringList, cues);
        open();
        // The launchers use what is being typed, before it is saved.
        click(u"B_New"_s);
        type(fieldName, typed);
        forgetCues();
        click(fieldName == u"D_Email"_s ? u"B_MailLaunch"_s : u"B_WebLaunch"_s);
        QCOMPARE(this->cues(), cues);
        // The shell double records every URL the form asked to open.
        const QList<QUrl>& urls = m_env->doubles.shell->opened;
        if (opened.isEmpty()) {
            QVERIFY(urls.isEmpty());
        } else {
            QCOMPARE(urls.size(), 1);
            // Compared fully encoded, so the escapes in the mail address are checked too.
            QCOMPARE(urls.first().toString(QUrl::FullyEncoded), opened);
        }
    }

    // Actions add "D_Field<text", which inserts the text into the box as a paste would; key clicks
    // would not get a line break or tab into a one-line box. Edit and Delete with nothing shown, a
    // missing name, and quotes or control characters in the area code or phone all stop with a
    // message.
    void inputErrorsStopTheOperation_data()
    {
        QTest::addColumn<QStringList>("actions"); // clicks, or "D_Field=text" to type
        QTest::addColumn<QString>("message");
        QTest::newRow("edit with nothing shown") << QStringList{u"B_Edit"_s}
            << u"You need to select an address from the list"_s;
        QTest::newRow("delete with nothing shown") << QStringList{u"B_Delete"_s}
            << u"You need to select an address from the list"_s;
        QTest::newRow("ok without a name") << QStringList{u"B_New"_s, u"D_Street=1 Main St"_s, u"B_OK"_s}
            << u"You must provide a name."_s;
        QTest::newRow("quote in the phone number")
            << QStringList{u"B_New"_s, u"D_Name=Al Q"_s, u"D_PhoneNum=555\"1"_s, u"B_OK"_s}
            << u"The phone number may not contain a double quote (\"). Please remove it and save again."_s;
        QTest::newRow("quote in the area code")
            << QStringList{u"B_New"_s, u"D_Name=Al Q"_s, u"D_AreaCode=1\"2"_s, u"B_OK"_s}
            << u"The area code may not contain a double quote (\"). Please remove it and save again."_s;
        // "D_Field<text": pasted, as a line break gets into a one-line box.
        QTest::newRow("line break pasted into the phone number")
            << QStringList{u"B_New"_s, u"D_Name=Al Q"_s, u"D_PhoneNum<555\n0100"_s, u"B_OK"_s}
            << u"The phone number may not contain line breaks or other control characters. Please remove them and save again."_s;
        QTest::newRow("tab pasted into the area code")
            << QStringList{u"B_New"_s, u"D_Name=Al Q"_s, u"D_AreaCode<2\t17"_s, u"B_OK"_s}
            << u"The area code may not contain line breaks or other control characters. Please remove them and save again."_s;
    }
    void inputErrorsStopTheOperation()
    {
        QFETCH(QStringList, actions);
        QFETCH(QString, message);
        useLegacyAlice();
        const QByteArray before = m_env->read(kFile);
        open();
        for (const QString& action : actions) {
            // '=' is tested first, so a pasted text must not itself contain '='.
            const qsizetype eq = action.indexOf(u'=');
            const qsizetype paste = action.indexOf(u'<');
            if (eq > 0)
                type(action.left(eq), action.mid(eq + 1));
            else if (paste > 0)
                field(action.left(paste))->insert(action.mid(paste + 1));
            else
                click(action);
        }
        // The boxes are read while the panel is up, to show that closing it changes none of them.
        const QStringList typed = shownFields();
        QVERIFY(errorPanel());
        QCOMPARE(errorPanel()->message(), message);
        QCOMPARE(statusText(), Caption::Error);
        // The form stays disabled, and the status bar shows the error caption, until the panel's
        // OK is clicked.
        QVERIFY(!m_form->isEnabled());
        QCOMPARE(cues().last(), u"error.wav"_s);
        // Nothing is written when the input is refused.
        QCOMPARE(m_env->read(kFile), before);
        errorPanel()->B_OK_Click();
        QVERIFY(m_form->isEnabled());
        QCOMPARE(statusText(), Caption::AddressBook);
        QCOMPARE(shownFields(), typed);
        // OK is visible again only when the error came from an OK, that is, while editing; Edit
        // and Delete with nothing shown never left browsing.
        QCOMPARE(button(u"B_OK"_s)->isVisible(), actions.contains(u"B_OK"_s));
    }

    // Calls AddressBook::save directly, with no form involved. The first case puts CRLF into the
    // phone, the second LF into the area code, the third a quote into the phone; each must fail
    // and leave the file byte for byte as it was.
    void theBookRefusesWhatWouldBreakARecord()
    {
        // Whatever calls the book (not only the form): a field stored as
        // typed can hold no line break and no quote.
        useLegacyAlice();
        const QByteArray before = m_env->read(kFile);
        const AddressBook book(m_env->path(kFile));
        for (const auto& [area, phone] : QList<std::pair<QString, QString>>{
                 {u"217"_s, u"555\r\n0100"_s}, {u"2\n17"_s, u"5550100"_s}, {u"217"_s, u"555\"0100"_s}}) {
            Contact c;
            c.firstName = u"Al"_s;
            c.areaCode = area;
            c.phoneNum = phone;
            // The encipher passed in returns "A" followed by the Latin-1 bytes; each case must be
            // refused regardless of what it returns.
            const AddressBook::WriteResult saved = book.save(c, SortKey::FirstName, [](const QString& t) {
                return QByteArray("A") + t.toLatin1();
            });
            QVERIFY(!saved.status.ok());
            QCOMPARE(m_env->read(kFile), before);
        }
    }

    // "temp" makes address.tmp a folder, so a rewrite, which every replace and delete goes
    // through, cannot create its temporary file; "folder" points the address file below "blocker",
    // a plain file, so an append cannot create it.
    void failedWriteKeepsFileAndFields_data()
    {
        QTest::addColumn<QString>("breakage"); // "temp" or "folder"
        QTest::addColumn<QString>("action");   // "edit", "new" or "delete"
        QTest::addColumn<QString>("message");
        QTest::newRow("replace, temporary file blocked") << u"temp"_s << u"edit"_s
            << u"The address was not saved."_s;
        QTest::newRow("delete, temporary file blocked") << u"temp"_s << u"delete"_s
            << u"The address was not deleted."_s;
        QTest::newRow("append, folder is a file") << u"folder"_s << u"new"_s
            << u"The address was not saved."_s;
    }
    void failedWriteKeepsFileAndFields()
    {
        QFETCH(QString, breakage);
        QFETCH(QString, action);
        QFETCH(QString, message);
        useLegacyAlice();
        appState().DelConfOn = false;
        const QByteArray before = m_env->read(kFile);
        open();
        if (breakage == u"temp"_s) {
            // Made after the form has opened, so reading the file still works and only the write
            // fails.
            QVERIFY(QDir().mkpath(m_env->path(u"USERS/alice/address.tmp"_s)));
        } else {
            m_env->write(u"blocker"_s, "a file"_ba);
            UserFiles files = userFiles();
            files.address = m_env->path(u"blocker/address.dat"_s);
            // The form writes the redirected path, so the file at kFile must stay as it was.
            m_env->redirectFiles(files);
        }
        pickText(u"Smith, John"_s);
        if (action == u"edit"_s) {
            click(u"B_Edit"_s);
            type(u"D_City"_s, u"ville"_s);
            click(u"B_OK"_s);
        } else if (action == u"new"_s) {
            click(u"B_New"_s);
            type(u"D_Name"_s, u"New One"_s);
            click(u"B_OK"_s);
        } else {
            click(u"B_Delete"_s);
        }
        const QStringList typed = shownFields();
        QVERIFY(errorPanel());
        // The message begins with the operation that failed and must go on with at least a few
        // more characters giving the reason.
        QVERIFY2(errorPanel()->message().startsWith(message), qPrintable(errorPanel()->message()));
        QVERIFY(errorPanel()->message().size() > message.size() + 5); // says why
        QCOMPARE(m_env->read(kFile), before);
        errorPanel()->B_OK_Click();
        // After a failed write the boxes still hold what was shown, and OK is still visible for an
        // edit or a new contact, so the user can retry without typing again.
        QCOMPARE(shownFields(), typed);
        QVERIFY(!typed.first().isEmpty());
        QCOMPARE(button(u"B_OK"_s)->isVisible(), action != u"delete"_s);
    }

    // An address file that exists but cannot be read is reported, by name,
    // both when the list is filled and when a contact is picked; nothing is
    // shown.
    void readFailureShowsInTheErrorPanel_data()
    {
        QTest::addColumn<bool>("picking"); // else filling the list
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("cues");
        QTest::newRow("filling the list") << false << u"The addresses could not be read: "_s
                                          << QStringList{u"error.wav"_s};
        QTest::newRow("picking a contact") << true << u"The address could not be read: "_s
                                           << QStringList{u"display.wav"_s, u"error.wav"_s};
    }
    // Filling fails before any row is listed; picking fails after the rows are built, so the row
    // is there, the display cue plays before the error, and the error panel leaves the form
    // disabled. In both cases no contact is shown.
    void readFailureShowsInTheErrorPanel()
    {
        QFETCH(bool, picking);
        QFETCH(QString, message);
        QFETCH(QStringList, cues);
        openWithUnreadableFile(userFiles().address, kContactPlaceholder + person(u"Ann"_s, u"Lee"_s),
                               picking ? testing::Unreadable::WhenPicking : testing::Unreadable::WhenFilling);
        testing::expectReadError(message, u"address.dat"_s);
        QCOMPARE(this->cues(), cues);
        QCOMPARE(listTexts(), picking ? QStringList{u"Lee, Ann"_s} : QStringList());
        QCOMPARE(shownFields(), QStringList(9));
        if (picking)
            QVERIFY(!m_form->isEnabled());
    }

    // A null array means no file at all, ""_ba an empty one. The damaged content holds a line cut
    // short and a last line with neither closing quote nor CRLF; the readable contact between them
    // is still listed.
    void unusualFilesAreRepairedByTheNextSave_data()
    {
        QTest::addColumn<QByteArray>("content"); // null: no file
        QTest::addColumn<QStringList>("listed");
        const QByteArray ann = person(u"Ann"_s, u"Lee"_s);
        QTest::newRow("missing") << QByteArray() << QStringList{};
        QTest::newRow("empty") << ""_ba << QStringList{};
        QTest::newRow("without placeholder") << ann << QStringList{u"Lee, Ann"_s};
        QTest::newRow("damaged lines") << kContactPlaceholder + "\"cut\",\"short\r\n"_ba + ann
                                              + "\"unterminated"_ba
                                       << QStringList{u"Lee, Ann"_s};
    }
    void unusualFilesAreRepairedByTheNextSave()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, listed);
        // Distinguishes no file from an empty file, which isNull tells apart and isEmpty would
        // not.
        if (content.isNull())
            QFile::remove(m_env->path(kFile));
        else
            m_env->write(kFile, content);
        open();
        QCOMPARE(listTexts(), listed);
        click(u"B_New"_s);
        type(u"D_Name"_s, u"Zed Q"_s);
        click(u"B_OK"_s);
        QVERIFY(!errorPanel());

        const QByteArray bytes = m_env->read(kFile);
        const QList<QByteArray> lines = linesOf(bytes);
        // After one save the file ends with CRLF, holds exactly one placeholder, on its first
        // line, and every other line parses into ten fields, so damaged lines are gone.
        QVERIFY(bytes.endsWith("\r\n"));
        QCOMPARE(lines.first(), kContactPlaceholder);
        QCOMPARE(lines.count(kContactPlaceholder), 1);
        for (const QByteArray& line : lines.mid(1))
            QVERIFY2(plainFields(line).size() == 10, line.constData());
        // The new contact joins the rows the file already had.
        QCOMPARE(listTexts(), QStringList(listed) << u"Q, Zed"_s);
        expectFreshList();
    }

    // Closing plays the processing cue, hands the console back with the Ready caption, leaves no
    // keeper open, and hides the form with nothing lit.
    void closeGivesTheConsoleBack()
    {
        open();
        testing::moveOver(button(u"B_Close"_s));
        forgetCues();
        // QPointer turns null once the form is deleted, which shows whether the close scheduled
        // its deletion.
        QPointer<Address> form = m_form;
        click(u"B_Close"_s);
        QCOMPARE(cues(), QStringList{u"processing.wav"_s});
        QVERIFY(appState().console->isEnabled());
        QCOMPARE(statusText(), Caption::Ready);
        QVERIFY(!anyKeeperOpen());
        QVERIFY(!openKeeperUnder(Caption::AddressBook));
        QVERIFY(form->isHidden());
        QVERIFY(form->hover()->litButtons().isEmpty());
        // Runs the pending deferred deletes; after that the form must be gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!form);
    }
};

// Builds the application, runs every private slot of TestAddress with its data rows, and returns
// the result; the moc include is needed because a Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestAddress)
#include "tst_address.moc"
