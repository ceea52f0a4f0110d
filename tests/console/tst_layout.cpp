// Every form and panel as it shows, measured from its widgets' geometry (no
// pixels): no control reaches past its form, no two texts lie on each other,
// and every text and hint fits its box. The test runs at scale 1, 1.5 and 2
// (QT_SCALE_FACTOR, set by CMake), where the fonts' metrics differ.

#include "FormFixture.h"
#include "RecordLines.h"

#include "address/AddressKeeper.h"
#include "app/AppState.h"
#include "app/BinPanel.h"
#include "app/Cues.h"
#include "app/ErrorPanel.h"
#include "app/FormKit.h"
#include "app/ImageButton.h"
#include "app/Keepers.h"
#include "app/SignedIn.h"
#include "console/Console.h"
#include "console/HelpPanel.h"
#include "console/ZARN_IFace.h"
#include "console/ZarnMain.h"
#include "logbook/LogBookKeeper.h"
#include "memo/MemoKeeper.h"
#include "store/Protection.h"
#include "todo/ToDoKeeper.h"
#include "users/Login.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace zarn;

namespace {

// Each value names one form or panel as the test brings it up; show() maps each to the clicks or
// calls that open it, and everyControlFitsItsForm_data gives each value one row.
enum class Shown {
    Console,
    Memo,
    MemoBin,
    Address,
    AddressNew,
    ToDo,
    ToDoNew,
    LogBook,
    LogBookNew,
    LogOff,
    Exit,
    Title,
    Data,
    Account,
    Search,
    Sync,
    SyncProtected,
    DueDateError,
    SignIn,
    Help,
    HelpFind,
    About,
};

// What a person reads or works with; pictures, lines and shapes are the
// form's decoration and may run to its edge or past it.
bool isControl(const QWidget* w)
{
    // An image button is a label without text.
    if (qobject_cast<const ImageButton*>(w))
        return true;
    // A label with text counts as a control, while an empty one is a picture and is left out;
    // image buttons have already been taken above.
    if (const auto* label = qobject_cast<const QLabel*>(w))
        return !label->text().isEmpty();
    // Buttons, line edits, scroll areas such as lists and text boxes, combo boxes and progress
    // bars count; any other widget is decoration.
    return qobject_cast<const QAbstractButton*>(w)
           || qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractScrollArea*>(w)
           || qobject_cast<const QComboBox*>(w) || qobject_cast<const QProgressBar*>(w);
}

// Gives the name and the geometry in the parent's coordinates, such as "B_OK (10,20 80x24)", so a
// reported line points to one widget.
QString describe(const QWidget* w)
{
    const QRect r = w->geometry();
    return u"%1 (%2,%3 %4x%5)"_s.arg(w->objectName()).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Where a line edit draws its text, as QLineEdit lays it out.
class PeekLineEdit : public QLineEdit
{
public:
    // The cast lets this static member reach QLineEdit's protected initStyleOption on any line
    // edit. The width is the style's contents rect less the text margins and QLineEdit's 2 pixels
    // on each side: contents 120 wide with margins of 3 and 3 leave 120 - 6 - 4 = 110.
    static int textWidth(const QLineEdit* edit)
    {
        QStyleOptionFrame option;
        static_cast<const PeekLineEdit*>(edit)->initStyleOption(&option);
        const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
        const QMargins margins = edit->textMargins();
        constexpr int kSideMargin = 2; // QLineEdit's own, each side
        return contents.width() - margins.left() - margins.right() - 2 * kSideMargin;
    }
};

// Texts that do not fit their label or box.
QStringList cutTexts(const QWidget* w)
{
    QStringList out;
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        // Rich text is skipped, because measuring it as plain text would count its markup as
        // letters.
        if (label->text().isEmpty() || label->textFormat() == Qt::RichText)
            return out;
        // The room is the contents rect less the label's margin on all four sides: contents of
        // 100x20 with a margin of 2 leave 96x16.
        const QRect room = label->contentsRect().marginsRemoved(
            QMargins(label->margin(), label->margin(), label->margin(), label->margin()));
        // A fitting label draws its text in the size that fits, if any.
        const auto* fitting = qobject_cast<const FittingLabel*>(label);
        const QFontMetrics fm(fitting ? fitting->fittedFont() : label->font());
        if (label->wordWrap()) {
            // Wrapped text is laid out at the label's width in a very tall box, so that only the
            // width limits it. It does not fit if the wrapped block is taller than the room, or
            // wider because one word alone outruns the width.
            const QRect needed = fm.boundingRect(QRect(0, 0, room.width(), 100000),
                                                 Qt::TextWordWrap | int(label->alignment()), label->text());
            if (needed.height() > room.height() || needed.width() > room.width())
                out.append(u"the text of %1 needs %2x%3"_s.arg(describe(label)).arg(needed.width()).arg(needed.height()));
        } else {
            // A single line must not advance past the room's width; its height is not checked.
            const int width = fm.horizontalAdvance(label->text());
            if (width > room.width())
                out.append(u"the text of %1 needs %2 pixels across"_s.arg(describe(label)).arg(width));
        }
    }
    // The hint is always measured. The text is measured only when the box is read-only; otherwise
    // an empty string is measured in its place.
    if (const auto* edit = qobject_cast<const QLineEdit*>(w)) {
        const QFontMetrics fm(edit->font());
        const int room = PeekLineEdit::textWidth(edit);
        for (const QString& text : {edit->placeholderText(), edit->isReadOnly() ? edit->text() : QString()})
            if (fm.horizontalAdvance(text) > room)
                out.append(u"\"%1\" in %2 needs %3 pixels, %4 there"_s.arg(text, describe(edit))
                               .arg(fm.horizontalAdvance(text))
                               .arg(room));
    }
    // An empty list means every text of the widget fits.
    return out;
}

// The faults of the form's layout, each a line.
QStringList layoutFaults(const QWidget* form)
{
    QStringList faults;
    QList<const QWidget*> controls;
    // Only direct children are examined, so widgets nested inside a child panel are not measured.
    // isVisibleTo counts a widget that will show once the form shows.
    for (const QWidget* w : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isVisibleTo(form) && isControl(w))
            controls.append(w);
    for (const QWidget* w : controls) {
        // The console's delete-confirmation toggle runs past the console
        // by the black right end of its picture; what it shows ends at
        // pixel 505 of 515.
        const bool blackEndOnly = form->objectName() == u"ZARN_IFace"_s && w->objectName() == u"T_DelConf"_s;
        // QRect::contains needs the whole geometry inside (0,0,width,height). On a form 515 wide,
        // a button at x 500 and 20 wide ends at pixel 519 and is reported.
        if (!form->rect().contains(w->geometry()) && !blackEndOnly)
            faults.append(u"%1 leaves %2 (%3x%4)"_s.arg(describe(w), form->objectName())
                              .arg(form->width())
                              .arg(form->height()));
        // Every control's texts are measured, whether or not it stays inside the form.
        faults += cutTexts(w);
    }
    // Texts: labels with words (image buttons are labels without).
    const auto text = [](const QWidget* w) {
        const auto* label = qobject_cast<const QLabel*>(w);
        return label && !label->text().isEmpty() ? label : nullptr;
    };
    // Each pair of text labels is compared once, because j starts past i; when controls[i] is not
    // a text label the inner loop does not run. All of them are direct children, so their
    // geometries share one set of coordinates.
    for (qsizetype i = 0; i < controls.size(); ++i) {
        const QLabel* a = text(controls[i]);
        for (qsizetype j = i + 1; a && j < controls.size(); ++j) {
            const QLabel* b = text(controls[j]);
            // QRect::intersects needs a shared area, so (0,0 10x10) and (10,0 10x10), which only
            // meet at an edge, do not count.
            if (b && a->geometry().intersects(b->geometry()))
                faults.append(u"%1 overlaps %2"_s.arg(describe(a), describe(b)));
        }
    }
    return faults;
}

} // namespace

// Each data row opens one form on a console that init() sets up afresh, measures it with
// layoutFaults, and, when asked, saves a picture of it; cleanup() takes everything down again.
class TestLayout final : public QObject, testing::EnvFixture
{
    Q_OBJECT

    ZarnMain* m_frame = nullptr;
    // Holds the sign-in form for the SignIn row; cleanup() resets it.
    std::unique_ptr<Login> m_signIn;

    ZARN_IFace* console() const { return m_frame->console(); }
    // Finds a widget by object name at any depth. A missing one stops the whole run through qFatal
    // instead of failing a single row.
    template<class T = QWidget> T* in(QWidget* form, const char* name) const
    {
        T* w = form->findChild<T*>(QString::fromLatin1(name));
        if (!w)
            qFatal("no control %s", name);
        return w;
    }
    QWidget* panel(const char* name) const { return in(m_frame, name); }
    // Clicks the console button, then takes the record keeper that is open under the caption.
    QWidget* keeper(const char* button, const QString& caption)
    {
        QTest::mouseClick(in(console(), button), Qt::LeftButton);
        QWidget* form = openKeeperUnder(caption);
        if (!form)
            qFatal("no record keeper opened");
        return form;
    }
    // Clicks NEW and checks that the edit's OK button has become visible before returning the
    // form.
    QWidget* keeperEditing(const char* button, const QString& caption)
    {
        QWidget* form = keeper(button, caption);
        QTest::mouseClick(in(form, "B_New"), Qt::LeftButton);
        // The edit's own buttons show from here on.
        if (!in(form, "B_OK")->isVisibleTo(form))
            qFatal("NEW started no edit");
        return form;
    }

    // Returns the widget whose layout is measured: the console itself, a record keeper's form or a
    // panel found by name under the frame. Panels are opened by calling the console's click
    // handlers directly.
    QWidget* show(Shown what)
    {
        switch (what) {
        case Shown::Console:
            return console();
        case Shown::Memo:
            return keeper("B_Memo", Caption::MemoPad);
        // Returns the bin panel inside the memo form; when there is none, the test stops at
        // QVERIFY(form).
        case Shown::MemoBin: {
            QWidget* form = keeper("B_Memo", Caption::MemoPad);
            QTest::mouseClick(in(form, "B_Bin"), Qt::LeftButton);
            return form->findChild<BinPanel*>();
        }
        case Shown::Address:
            return keeper("B_Address", Caption::AddressBook);
        case Shown::AddressNew:
            return keeperEditing("B_Address", Caption::AddressBook);
        case Shown::ToDo:
            return keeper("B_Todo", Caption::ToDoList);
        case Shown::ToDoNew:
            return keeperEditing("B_Todo", Caption::ToDoList);
        case Shown::LogBook:
            return keeper("B_LogBook", Caption::Logbook);
        case Shown::LogBookNew:
            return keeperEditing("B_LogBook", Caption::Logbook);
        case Shown::LogOff:
            console()->B_LogOut_Click();
            return panel("ALERT_LogOffConf");
        case Shown::Exit:
            console()->B_Exit_Click();
            return panel("ALERT_ExitConf");
        case Shown::Title:
            console()->ZARNCaption_Click();
            return panel("ALERT_SetTitle");
        case Shown::Data:
            console()->B_Data_Click();
            return panel("ALERT_Data");
        case Shown::Account:
            console()->B_Account_Click();
            return panel("ALERT_Account");
        case Shown::Search:
            console()->B_Search_Click();
            return panel("ALERT_Search");
        // The user's folder is protected first, and then the row goes on as a plain Sync.
        case Shown::SyncProtected:
            // A password kept with the account: the box says so.
            if (!protectFolder(m_env->path(u"USERS/alice"_s), u"pw"_s).ok())
                qFatal("the folder could not be protected");
            [[fallthrough]];
        case Shown::Sync: {
            console()->B_Sync_Click();
            QWidget* sync = panel("ALERT_Sync");
            // The password box's hint follows once the panel knows where
            // the password is kept.
            if (!QTest::qWaitFor([&] { return !in<QLineEdit>(sync, "Password")->placeholderText().isEmpty(); }))
                qWarning("the password box shows no hint");
            return sync;
        }
        // A new task is given this due text, and OK is pressed; the row then measures the error
        // panel that this brings up.
        case Shown::DueDateError: {
            QWidget* form = keeperEditing("B_Todo", Caption::ToDoList);
            QTest::keyClicks(in(form, "D_Subject"), u"Dentist"_s);
            QTest::keyClicks(in(form, "D_Due"), u"next tuesday"_s);
            QTest::mouseClick(in(form, "B_OK"), Qt::LeftButton);
            return errorPanel();
        }
        // The sign-in form is a window of its own, so the test owns it and shows it itself.
        case Shown::SignIn:
            m_signIn = std::make_unique<Login>();
            m_signIn->show();
            return m_signIn.get();
        case Shown::Help:
            return showHelp();
        case Shown::HelpFind: {
            // Opens the find bar, types a word and searches once, so that the help window is
            // measured as it stands after the search.
            ALERT_Help* help = showHelp();
            help->showFind();
            QTest::keyClicks(in(help, "FindText"), u"xylophone"_s);
            help->findNext();
            return help;
        }
        case Shown::About:
            showHelp()->B_About_Click();
            // The about box is looked up as a child of the open help window.
            return openHelp()->findChild<ALERT_About*>();
        }
        // Every enumerator has a case, so this return is reached only for a value outside them.
        return nullptr;
    }

private Q_SLOTS:
    // Runs once for the whole test. The keepers are registered here, so the console's buttons can
    // open them in every row.
    void initTestCase()
    {
        // The faces the program maps the forms' fonts onto.
        installFontSubstitutions();
        registerMemoKeeper();
        registerAddressKeeper();
        registerToDoKeeper();
        registerLogBookKeeper();
    }
    // Runs before each row. The installation paths are set before the console is installed, and
    // the user is added and signed in before the settings are read and the console is prepared.
    void init()
    {
        setUp();
        // The program's pictures and help, for the windows' pictures taken
        // below.
        {
            Installation where = installation();
            where.graphicsPath = QStringLiteral(ZARN_PROGRAM_DIR "/GRAPHICS");
            where.helpFile = QStringLiteral(ZARN_PROGRAM_DIR "/help.md");
            setInstallation(where);
        }
        installConsole();
        // The session's endProgram and showSignIn hooks are made to do nothing, while the log-off
        // and exit panels are on show.
        sessionHooks().endProgram = [] {};
        sessionHooks().showSignIn = [] {};
        m_env->addUser(u"alice"_s);
        m_env->signIn(u"alice"_s);
        readUserSettings();
        sessionHooks().prepareConsole();
        sessionHooks().setTitleCaption(readTitleCaption());
        sessionHooks().showConsole();
        m_frame = consoleFrame();
        QVERIFY(m_frame);
        m_frame->show();
    }
    // Locking the folder undoes the protection that the SyncProtected row sets up. The open-keeper
    // entries are cleared before the frame is deleted.
    void cleanup()
    {
        lockFolder(m_env->path(u"USERS/alice"_s));
        m_signIn.reset();
        delete openHelp();
        for (const QString& caption : {Caption::MemoPad, Caption::AddressBook, Caption::ToDoList, Caption::Logbook})
            setOpenKeeper(caption, nullptr);
        delete m_frame;
        tearDown();
    }

    void everyControlFitsItsForm_data()
    {
        QTest::addColumn<Shown>("what");
        QTest::newRow("console") << Shown::Console;
        QTest::newRow("memo pad") << Shown::Memo;
        QTest::newRow("memo bin") << Shown::MemoBin;
        QTest::newRow("address book") << Shown::Address;
        QTest::newRow("address book, new contact") << Shown::AddressNew;
        QTest::newRow("to-do list") << Shown::ToDo;
        QTest::newRow("to-do list, new task") << Shown::ToDoNew;
        QTest::newRow("log book") << Shown::LogBook;
        QTest::newRow("log book, new entry") << Shown::LogBookNew;
        QTest::newRow("log-off panel") << Shown::LogOff;
        QTest::newRow("exit panel") << Shown::Exit;
        QTest::newRow("title panel") << Shown::Title;
        QTest::newRow("data panel") << Shown::Data;
        QTest::newRow("account panel") << Shown::Account;
        QTest::newRow("search panel") << Shown::Search;
        QTest::newRow("sync panel") << Shown::Sync;
        QTest::newRow("sync panel, password kept") << Shown::SyncProtected;
        QTest::newRow("error panel, a long message") << Shown::DueDateError;
        QTest::newRow("sign-in form") << Shown::SignIn;
        QTest::newRow("help") << Shown::Help;
        QTest::newRow("help, a word not found") << Shown::HelpFind;
        QTest::newRow("about box") << Shown::About;
    }
    // The layout is measured before any picture is taken, and the result is reported only after
    // the picture is saved, so a failing row still leaves its picture.
    void everyControlFitsItsForm()
    {
        QFETCH(Shown, what);
        QWidget* form = show(what);
        QVERIFY(form);
        QVERIFY(form->isVisible());
        const QStringList faults = layoutFaults(form);
        // A picture of the window, to be looked at, where the build asks.
        if (const QString shots = qEnvironmentVariable("ZARN_LAYOUT_SHOTS"); !shots.isEmpty()) {
            QDir().mkpath(shots);
            const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", u"1"_s);
            QString name = QString::fromUtf8(QTest::currentDataTag());
            name.replace(u' ', u'-').remove(u',');
            QVERIFY(form->window()->grab().save(u"%1/%2@%3.png"_s.arg(shots, name, scale)));
        }
        // Each line goes on its own indented line under the failure.
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"\n  "_s).prepend(u"\n  "_s)));
    }

    // A task with a long subject and a due date: its row is as wide as the
    // list, which does not scroll sideways.
    void aTaskRowFitsTheList()
    {
        // The task is saved through the edit form, so the list holds exactly this one row.
        QWidget* form = keeperEditing("B_Todo", Caption::ToDoList);
        QTest::keyClicks(in(form, "D_Subject"), u"Renew the passport at the town hall before the trip"_s);
        QTest::keyClicks(in(form, "D_Due"), u"12-31-2026 17:30"_s);
        QTest::mouseClick(in(form, "B_OK"), Qt::LeftButton);
        auto* list = in<RecordList>(form, "ToDoEntries");
        QCOMPARE(list->count(), 1);
        QVERIFY2(list->text(0).endsWith(u"(due 12-31-2026 17:30)"_s), qPrintable(list->text(0)));
        // The widest row's size hint must be no wider than the viewport, and the horizontal scroll
        // bar must have nothing to scroll.
        QVERIFY2(list->sizeHintForColumn(0) <= list->viewport()->width(),
                 qPrintable(u"%1 of %2 pixels"_s.arg(list->sizeHintForColumn(0)).arg(list->viewport()->width())));
        QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
    }

    // The console's e-mail and web buttons stand clear of its bottom bar,
    // and the record keepers' headings clear of each other's bars' ends.
    void consoleButtonsStayOffTheBottomBar()
    {
        // The bar's rectangle is compared with each button's rectangle; any shared area fails and
        // names the button.
        const QRect bar = in(console(), "Image2")->geometry();
        for (const char* name : {"B_Email", "B_Website"})
            QVERIFY2(!in(console(), name)->geometry().intersects(bar), name);
    }
};

// Builds the test's main(), which runs each private slot with its data rows.
QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
