/*
 * Builds the console: decoration pictures, the status caption, the navigation, toggle and link
 * buttons, the contact list, the reminders view, keyboard shortcuts with tab order, and a
 * SyncRunner that writes to its own status line. Clicks open record keepers or panels on the
 * parent frame, and nothing opens while a record keeper is open. Opening a keeper disables the
 * console, and changeEvent then dims its buttons through showWaiting. UpdateNameList fills the
 * lists from the sign-in early read or from the user's files and keeps their file stamps, so
 * refreshLists (hooked to appState's consoleActivated) refills only when a file, its path or the
 * reminders' change time has moved.
 */
#include "console/ZARN_IFace.h"

#include "app/AppState.h"
#include "app/SignedIn.h"
#include "app/Artwork.h"
#include "app/Cipher.h"
#include "app/Cues.h"
#include "app/ErrorPanel.h"
#include "app/FormKit.h"
#include "app/HoverScheme.h"
#include "app/ImageButton.h"
#include "app/Launch.h"
#include "app/Keepers.h"
#include "app/TextView.h"
#include "app/Tray.h"
#include "console/AccountPanel.h"
#include "console/DataPanel.h"
#include "console/EarlyRead.h"
#include "console/SearchPanel.h"
#include "console/SyncPanel.h"
#include "console/SyncRunner.h"
#include "console/Panels.h"
#include "platform/Ansi.h"
#include "platform/Twips.h"
#include "address/AddressBook.h"
#include "todo/ToDoBook.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>

#include <algorithm>

#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

// One button that lights under the mouse: its object name, its vertical position for buttons built
// from this table, and its lit and normal bitmaps.
struct NavButton
{
    const char* name;
    // Used only for the four record-keeper buttons built in the constructor's loop; Log Out and
    // Exit are built beforehand and are only picked up from this table.
    int top;
    const char* lit;
    const char* normal;
};

// In the order in which the reset routine restores them.
constexpr NavButton kLightable[] = {
    {"B_Memo", 1935, "memobutton_cyan.bmp", "memobutton_ltblue.bmp"},
    {"B_Address", 2445, "addressbutton_cyan.bmp", "addressbutton_ltblue.bmp"},
    {"B_Todo", 2955, "todobutton_cyan.bmp", "todobutton_ltblue.bmp"},
    {"B_LogBook", 3465, "logbookbutton_cyan.bmp", "logbookbutton_ltblue.bmp"},
    {"B_LogOut", 15, "logoutbutton_cyan.bmp", "logoutbutton_ltblue.bmp"},
    {"B_Exit", 585, "exitbutton_cyan.bmp", "exitbutton_ltblue.bmp"},
};

// The table holds plain char literals; this turns one into a QString read as Latin-1.
QString latin(const char* s)
{
    return QString::fromLatin1(s);
}

} // namespace

ZARN_IFace::ZARN_IFace(QWidget* frame)
    : QWidget(frame)
{
    // The form is 7725 by 6750 in the same units as every position below, which all pass through
    // the twips helpers.
    setupChildForm(this, u"ZARN_IFace"_s, 7725, 6750);
    AppState& s = appState();

    // Decoration first, so everything else stands in front of it.
    auto* image4 = makePicture(this, u"Image4"_s, u"block_red.bmp"_s, 15, 0, 1560, 915);
    // The bars start at -30 and are 7770 wide, so they end at 7740 and run past both edges of the
    // 7725-wide form.
    auto* image3 = makePicture(this, u"Image3"_s, u"bar_options.bmp"_s, -30, 960, 7770, 630, false);
    auto* image1 = makePicture(this, u"Image1"_s, u"bar_bent.bmp"_s, -30, 1470, 7770, 435, false);
    auto* image5 = makePicture(this, u"Image5"_s, u"bar_headings.bmp"_s, 1650, 1860, 6045, 240, false);
    auto* image13 = makePicture(this, u"Image13"_s, u"block_red.bmp"_s, 15, 3975, 1545, 2400);
    auto* image2 = makePicture(this, u"Image2"_s, u"bar_bent.bmp"_s, -30, 6375, 7770, 435, false);
    // On a scaled screen, the pictures drawn at twice the size.
    for (const auto& [picture, file] : {std::pair{image4, u"block_red.bmp"_s}, {image3, u"bar_options.bmp"_s},
                                        {image1, u"bar_bent.bmp"_s}, {image5, u"bar_headings.bmp"_s},
                                        {image13, u"block_red.bmp"_s}, {image2, u"bar_bent.bmp"_s}})
        setArtwork(picture, file);

    // The console's status caption. Kept in appState().status so other code can set and read it,
    // which is why sync progress goes to a separate line.
    m_status = makeLabel(this, u"LCARS_Status"_s, Caption::Ready, 195, 0, 1215, 930,
                         Colors::Yellow, formFont(u"Arial"_s, 15.75), Align::Center, false, true);
    m_status->setAlignment(Qt::AlignCenter);
    s.status = m_status;

    auto* logOut = new ImageButton(this, u"B_LogOut"_s, 1725, 15, 1560, 480, u"logoutbutton_ltblue.bmp"_s);
    auto* exit = new ImageButton(this, u"B_Exit"_s, 1725, 585, 1560, 480, u"exitbutton_ltblue.bmp"_s);
    m_sound = new ImageButton(this, u"T_Sound"_s, 3195, 0, 3120, 480, u"soundtoggle_on.bmp"_s);
    m_animation = new ImageButton(this, u"T_Animation"_s, 3195, 585, 3120, 480, u"anitoggle_on.bmp"_s);
    // The sound toggle spans 3195 to 6315 and this one starts at 5310, so about 1005 of the sound
    // toggle lies behind it once raised.
    m_delConf = new ImageButton(this, u"T_DelConf"_s, 5310, 15, 3120, 480, u"delconf_on.bmp"_s);
    auto* minimize = new ImageButton(this, u"B_Minimize"_s, 6120, 585, 1560, 480, u"minimizebutton.bmp"_s);
    // Stacking: the delete-confirmation toggle overlaps the sound toggle's
    // right end and the minimise button sits in front of the animation one.
    m_delConf->raise();
    minimize->raise();

    // Shows the title set through setTitleCaption; clicks on it reach ZARNCaption_Click through
    // eventFilter, since a label has no clicked signal.
    m_caption = makeLabel(this, u"ZARNCaption"_s, u"  ZARN Default Title  "_s, 5430, 1455, 2100, 330,
                          Colors::Yellow, formFont(u"Arial Narrow"_s, 14.25), Align::Right, true);
    setColors(m_caption, Colors::Yellow);
    auto* label1 = makeLabel(this, u"Label1"_s, u" Address Utilities "_s, 1800, 1845, 1830, 270,
                             Colors::Orange, formFont(u"Arial"_s, 12), Align::Left, true);
    setColors(label1, Colors::Orange);
    auto* label3 = makeLabel(this, u"Label3"_s, u" Reminders "_s, 6300, 1830, 1260, 270,
                             Colors::Orange, formFont(u"Arial"_s, 12), Align::Right, true);
    setColors(label3, Colors::Orange);

    // Built in kLightable order, so nav[i] matches kLightable[i] for the hover bitmaps, and
    // nav[0..3] are memo, address, to-do and log book in the connects and shortcuts below.
    QList<ImageButton*> nav;
    for (const NavButton& b : kLightable) {
        const QString name = latin(b.name);
        if (name == u"B_LogOut"_s)
            nav.append(logOut);
        else if (name == u"B_Exit"_s)
            nav.append(exit);
        else
            nav.append(new ImageButton(this, name, 15, b.top, 1560, 480, latin(b.normal)));
    }

    // Moving data in and out: on the red block under the record keepers.
    auto* data = new ImageButton(this, u"B_Data"_s, 15, 4035, 1560, 480, u"databutton_ltblue.bmp"_s);
    // Raised so it stays in front of the red block Image13, which starts at 3975 and is 2400 high.
    data->raise();
    // The signed-in user's own account: password, protection, idle sign-out.
    auto* account = new ImageButton(this, u"B_Account"_s, 15, 5055, 1560, 480, u"accountbutton_ltblue.bmp"_s);
    account->raise();
    // Finding records, under Data.
    auto* search = new ImageButton(this, u"B_Search"_s, 15, 4545, 1560, 480, u"searchbutton_ltblue.bmp"_s);
    search->raise();
    // Syncing contacts and tasks with a server, under Account; its own
    // small status line under it (the status caption above is read by
    // other code and keeps its captions).
    auto* sync = new ImageButton(this, u"B_Sync"_s, 15, 5565, 1560, 480, u"syncbutton_ltblue.bmp"_s);
    sync->raise();
    // Placed at 6060, under the Sync button that ends at 6045, and inside the red block that ends
    // at 6375.
    auto* syncLine = makeLabel(this, u"SyncStatus"_s, QString(), 75, 6060, 1455, 300, Colors::Yellow,
                               formFont(u"Arial"_s, 6.75), Align::Left);
    syncLine->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    syncLine->setAccessibleName(u"Sync status"_s);
    syncLine->raise();
    // No pointer is kept: the runner is a child of the console, so it is destroyed with the
    // console, and it writes its progress to syncLine.
    new SyncRunner(this, syncLine);

    m_names = makeList(this, u"NameList"_s, 1665, 2190, 2775, 3690, Colors::LightBlue,
                       formFont(u"Arial"_s, 14.25), true);
    // A read-only view that lays out only what is in sight: the reminders
    // of a long to-do list are shown at once.
    m_remindersBox = new TextView(this);
    m_remindersBox->setObjectName(u"Reminders"_s);
    m_remindersBox->setGeometry(twipsRect(4620, 2190, 3075, 4215));
    m_remindersBox->setFont(formFont(u"MS Sans Serif"_s, 9.75, true));
    m_remindersBox->setFrameShape(QFrame::NoFrame);
    m_remindersBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_remindersBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setColors(m_remindersBox, Colors::LightBlue);
    // The scroll area paints its text background in its viewport, so the viewport is coloured as
    // well as the frame.
    setColors(m_remindersBox->viewport(), Colors::LightBlue);

    auto* line1 = new QFrame(this);
    line1->setObjectName(u"Line1"_s);
    // A vertical rule three pixels wide centred on x 4530 (one pixel to its left), running from
    // 2145 down to 6465.
    line1->setGeometry(twips(4530) - 1, twips(2145), 3, twips(6465) - twips(2145));
    setColors(line1, Colors::Green, Colors::Green);
    markDecoration(line1);

    // Just above the bottom bar.
    auto* email = new ImageButton(this, u"B_Email"_s, 1980, 6015, 960, 360, u"emailbutton.bmp"_s);
    auto* website = new ImageButton(this, u"B_Website"_s, 3120, 6015, 960, 360, u"websitebutton.bmp"_s);

    // Hover: the six lightable buttons; nothing lights while a record
    // keeper is open.
    m_hover = new HoverScheme(this, [] { return appState().AnimationOn && !anyKeeperOpen(); });
    for (qsizetype i = 0; i < nav.size(); ++i)
        m_hover->addButton(nav[i], latin(kLightable[i].lit), latin(kLightable[i].normal));
    m_hover->addButton(data, u"databutton_cyan.bmp"_s, u"databutton_ltblue.bmp"_s);
    m_hover->addButton(account, u"accountbutton_cyan.bmp"_s, u"accountbutton_ltblue.bmp"_s);
    m_hover->addButton(search, u"searchbutton_cyan.bmp"_s, u"searchbutton_ltblue.bmp"_s);
    m_hover->addButton(sync, u"syncbutton_cyan.bmp"_s, u"syncbutton_ltblue.bmp"_s);
    // The first group of neutral widgets also receives this callback, which brings a minimised or
    // maximised frame back to normal size.
    const auto restore = [this] { restoreFrameSize(); };
    for (QWidget* w : std::initializer_list<QWidget*>{this, m_remindersBox, m_names, label1, label3,
                                                       image3, image4, image5, email})
        m_hover->addNeutral(w, HoverScheme::Order::ResetThenClear, restore);
    for (QWidget* w : std::initializer_list<QWidget*>{m_sound, m_animation, m_delConf, image1,
                                                       image2, image13})
        m_hover->addNeutral(w, HoverScheme::Order::ResetThenClear);

    // nav[0] to nav[3] are the first four kLightable entries: memo, address, to-do and log book.
    connect(nav[0], &ImageButton::clicked, this, [this] { openRecordKeeper(Caption::MemoPad); });
    connect(nav[1], &ImageButton::clicked, this, [this] { openRecordKeeper(Caption::AddressBook); });
    connect(nav[2], &ImageButton::clicked, this, [this] { openRecordKeeper(Caption::ToDoList); });
    connect(nav[3], &ImageButton::clicked, this, [this] { openRecordKeeper(Caption::Logbook); });
    connect(data, &ImageButton::clicked, this, &ZARN_IFace::B_Data_Click);
    connect(account, &ImageButton::clicked, this, &ZARN_IFace::B_Account_Click);
    connect(search, &ImageButton::clicked, this, &ZARN_IFace::B_Search_Click);
    connect(sync, &ImageButton::clicked, this, &ZARN_IFace::B_Sync_Click);
    connect(logOut, &ImageButton::clicked, this, &ZARN_IFace::B_LogOut_Click);
    connect(exit, &ImageButton::clicked, this, &ZARN_IFace::B_Exit_Click);
    connect(minimize, &ImageButton::clicked, this, &ZARN_IFace::B_Minimize_Click);
    connect(m_sound, &ImageButton::clicked, this, &ZARN_IFace::T_Sound_Click);
    connect(m_animation, &ImageButton::clicked, this, &ZARN_IFace::T_Animation_Click);
    connect(m_delConf, &ImageButton::clicked, this, &ZARN_IFace::T_DelConf_Click);
    connect(email, &ImageButton::clicked, this, &ZARN_IFace::B_Email_Click);
    connect(website, &ImageButton::clicked, this, &ZARN_IFace::B_Website_Click);
    // A click on a contact only plays a cue; the chosen row is read later by launch.
    connect(m_names, &RecordList::rowClicked, this, [] { PlayCue(u"listselect"_s); });
    m_caption->installEventFilter(this);
    m_caption->setCursor(Qt::PointingHandCursor);

    // The keyboard: a shortcut for every button, named in its description
    // for screen readers, and Tab through the controls in reading order.
    const struct
    {
        ImageButton* button;
        QKeySequence keys;
        QString description;
    } shortcuts[] = {
        {nav[0], QKeySequence(u"Alt+M"_s), u"Opens the memo pad."_s},
        {nav[1], QKeySequence(u"Alt+A"_s), u"Opens the address book."_s},
        {nav[2], QKeySequence(u"Alt+T"_s), u"Opens the to-do list."_s},
        {nav[3], QKeySequence(u"Alt+B"_s), u"Opens the log book."_s},
        {data, QKeySequence(u"Alt+I"_s), u"Exports, imports, backs up or restores your data."_s},
        {account, QKeySequence(u"Alt+U"_s), u"Changes your password, protects your data or sets the idle sign-out."_s},
        {sync, QKeySequence(u"Alt+Y"_s), u"Sets up and runs the sync of your contacts and tasks with your server."_s},
        {search, QKeySequence(u"Ctrl+F"_s), u"Finds memos, contacts, tasks and log entries by any words they hold."_s},
        {email, QKeySequence(u"Alt+E"_s), u"Writes an e-mail to the chosen contact."_s},
        {website, QKeySequence(u"Alt+W"_s), u"Opens the chosen contact's web site."_s},
        {m_sound, QKeySequence(u"Alt+S"_s), u"Switches the sound effects on or off."_s},
        {m_animation, QKeySequence(u"Alt+N"_s), u"Switches the lighting of buttons under the mouse on or off."_s},
        {m_delConf, QKeySequence(u"Alt+D"_s), u"Switches the question before deleting on or off."_s},
        {minimize, QKeySequence(u"Alt+H"_s), u"Hides Zarn in the notification area."_s},
        {logOut, QKeySequence(u"Alt+L"_s), u"Signs you out and shows the sign-in form."_s},
        {exit, QKeySequence(u"Ctrl+Q"_s), u"Ends Zarn."_s},
    };
    // The description ends with the keys in the platform's notation, for example "Opens the memo
    // pad. Shortcut: Alt+M.".
    for (const auto& entry : shortcuts) {
        entry.button->setAccessibleDescription(u"%1 Shortcut: %2."_s.arg(
            entry.description, entry.keys.toString(QKeySequence::NativeText)));
        ImageButton* button = entry.button;
        // Only while the console takes input: not while a record keeper or
        // a panel waits for an answer.
        auto* shortcut = new QShortcut(entry.keys, this);
        // A QShortcut with the default window context fires even while a panel or keeper covers
        // the console. The isEnabled and isVisible check stops that, and using the button as
        // context drops the connection if the button goes.
        connect(shortcut, &QShortcut::activated, button, [this, button] {
            if (isEnabled() && isVisible())
                button->click();
        });
    }
    // F2 has no button to click, so it calls the caption's handler under the same guard.
    auto* titleKey = new QShortcut(QKeySequence(Qt::Key_F2), this);
    connect(titleKey, &QShortcut::activated, this, [this] {
        if (isEnabled() && isVisible())
            ZARNCaption_Click();
    });
    // Read as its text; what it is and how to change it in the description.
    m_caption->setAccessibleDescription(u"The console title. F2 changes it."_s);
    m_names->setAccessibleName(u"Contacts"_s);
    m_remindersBox->setAccessibleName(u"Reminders"_s);
    m_remindersBox->setAccessibleDescription(u"Your tasks, priority 1 first. Ctrl+C copies them."_s);
    const QList<QWidget*> tabOrder = {nav[0], nav[1], nav[2], nav[3], data, search, account, sync, m_names, email, website,
                                      m_remindersBox, m_sound, m_animation, m_delConf, minimize,
                                      logOut, exit};
    // The chain follows the visible layout: the left column first, then the list and its links,
    // the reminders, the toggles and the window buttons.
    setTabChain(tabOrder);
    // The keyboard starts at the first record keeper, not at Log Out.
    nav[0]->setFocus();

    // Other code reaches the console through appState; each activation runs refreshLists, which
    // refills only when something changed.
    s.console = this;
    s.consoleActivated = [this] { refreshLists(); };
    // Load.
    UpdateNameList();
}

// Always hands the event on to the base class, so the caption's own handling still runs after the
// click is acted on.
bool ZARN_IFace::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_caption && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        ZARNCaption_Click();
    return QWidget::eventFilter(watched, event);
}

void ZARN_IFace::refreshLists()
{
    // An invalid change time means the reminders have no change pending. Otherwise they stay
    // current until the clock reaches it: with a change time of 00:00 and a clock reading 00:01,
    // the view is refilled.
    const bool remindersCurrent = !m_remindersChange.isValid() || platform().clock->now() < m_remindersChange;
    // Skips the refill only when the last fill succeeded (stamps kept), both paths are the same
    // and both files' stamps match. In that case it clears the list's current row and scrolls the
    // reminders back to the top.
    if (m_filledStamps && m_filledAddressPath == userFiles().address && m_filledTodoPath == userFiles().todo
        && *m_filledStamps == std::pair{FileStamp::of(userFiles().address), FileStamp::of(userFiles().todo)} && remindersCurrent) {
        m_names->setCurrentRow(-1);
        m_remindersBox->verticalScrollBar()->setValue(0);
        return;
    }
    UpdateNameList();
}

namespace {

// On glibc, malloc_trim(0) hands free heap memory back to the system; on other C libraries it does
// nothing.
void releaseSpareMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace

void ZARN_IFace::UpdateNameList()
{
    const QDateTime now = platform().clock->now();
    // At sign-in the files were read while the password was checked.
    std::optional<EarlyRead> early = takeEarlyRead(userFiles().address, userFiles().todo, now);
    // Taken before reading: a change during the read shows at the next
    // refresh.
    const std::pair stamps =
        early ? early->stamps : std::pair{FileStamp::of(userFiles().address), FileStamp::of(userFiles().todo)};
    // Under the first-name key the address book lists every contact as
    // "first last": the console's name list.
    ContactListing contacts =
        early ? std::move(early->contacts) : AddressBook(userFiles().address).items(SortKey::FirstName);
    // Texts are moved out of the listing, and the listing's items are emptied before the list is
    // filled, so two copies of a long list are never held at once.
    QList<ListEntry> names;
    names.reserve(contacts.items.size());
    for (ContactItem& item : contacts.items)
        names.append({std::move(item.text), item.record});
    contacts.items = {};
    fillList(m_names, std::move(names), true);

    const Reminders reminders = early ? std::move(early->reminders) : ToDoBook(userFiles().todo).reminders(now);
    // Drops the early read's remaining data now that contacts and reminders have been moved out.
    early.reset();
    // Tasks that are due stand above the priorities, each section only
    // when it holds a task.
    m_reminders.clear();
    // Each section is a heading, a blank line and its lines with CRLF endings. With only today's
    // tasks the text starts "<-=Due Today=->\r\n\r\n", followed by those tasks and the priority
    // heading.
    for (const auto& [heading, section] : {std::pair{u"<-=Overdue=->"_s, &reminders.overdue},
                                           std::pair{u"<-=Due Today=->"_s, &reminders.dueToday},
                                           std::pair{u"<-=Due This Week=->"_s, &reminders.dueThisWeek}})
        if (!section->isEmpty())
            m_reminders += heading + u"\r\n\r\n"_s + *section;
    // The priority and other headings always appear, even with no tasks; only the priority heading
    // is followed by a blank line.
    m_reminders += u"<-=PRIORITY 1=->\r\n\r\n"_s + reminders.priorityOne + u"<-=Other Tasks=->\r\n"_s
                   + reminders.other;
    m_remindersChange = reminders.changes;
    m_remindersBox->setPlainText(m_reminders);

    m_filledAddressPath = userFiles().address;
    m_filledTodoPath = userFiles().todo;
    // Stamps are kept only after an error-free read, so a failed read leaves them empty and the
    // next refreshLists reads again. Only one error shows, and the addresses' error comes first.
    m_filledStamps.reset();
    if (!contacts.error.isEmpty())
        ShowError(u"The addresses could not be read: "_s + contacts.error);
    else if (!reminders.error.isEmpty())
        ShowError(u"The tasks could not be read: "_s + reminders.error);
    else
        m_filledStamps = stamps;
    // Once the console is drawn, the memory the fill used goes back.
    QTimer::singleShot(250, this, &releaseSpareMemory);
}

void ZARN_IFace::ClearButtons()
{
    // Unlights every button the hover scheme manages.
    m_hover->ClearButtons();
}

void ZARN_IFace::ClearButtonBooleans()
{
    m_hover->clearFlags();
}

// Gives each toggle exactly one bitmap from the flags in appState: all the off bitmaps are set
// first, then all the on ones.
void ZARN_IFace::setToggleImages()
{
    const AppState& s = appState();
    const struct
    {
        bool on;
        ImageButton* image;
        QString onName;
        QString offName;
    } toggles[] = {
        {s.AnimationOn, m_animation, u"anitoggle_on.bmp"_s, u"anitoggle_off.bmp"_s},
        {s.SoundOn, m_sound, u"soundtoggle_on.bmp"_s, u"soundtoggle_off.bmp"_s},
        {s.DelConfOn, m_delConf, u"delconf_on.bmp"_s, u"delconf_off.bmp"_s},
    };
    for (const auto& t : toggles)
        if (!t.on)
            t.image->setBitmap(t.offName);
    for (const auto& t : toggles)
        if (t.on)
            t.image->setBitmap(t.onName);
}

void ZARN_IFace::setTitleCaption(const QString& caption)
{
    m_caption->setText(caption);
    // Resizes the label to fit the new text, so a longer title is not clipped.
    m_caption->adjustSize();
}

QString ZARN_IFace::titleCaption() const
{
    return m_caption->text();
}

// Acts only when the console sits in another top-level window and that window is minimised or
// maximised; it then returns to normal size.
void ZARN_IFace::restoreFrameSize()
{
    QWidget* frame = window();
    if (frame && frame != this && (frame->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)))
        frame->setWindowState(Qt::WindowNoState);
}

void ZARN_IFace::changeEvent(QEvent* event)
{
    // The base class runs first; a change of enabled state, as at openRecordKeeper's
    // setEnabled(false), then dims or undims the buttons.
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        showWaiting(!isEnabled());
}

void ZARN_IFace::showWaiting(bool waiting)
{
    // While a record keeper or a panel is open the console takes no input;
    // its buttons say so by being drawn dimmed, so the open form stands in
    // front of a console that waits.
    constexpr double kWaitingOpacity = 0.4;
    // Only the console's own ImageButtons are dimmed. setGraphicsEffect deletes the effect it
    // replaces, so repeated calls do not pile up effects, and nullptr removes the dimming.
    for (ImageButton* button : findChildren<ImageButton*>(Qt::FindDirectChildrenOnly)) {
        if (!waiting) {
            button->setGraphicsEffect(nullptr);
            continue;
        }
        auto* dim = new QGraphicsOpacityEffect(button);
        dim->setOpacity(kWaitingOpacity);
        button->setGraphicsEffect(dim);
    }
}

void ZARN_IFace::openRecordKeeper(const QString& caption)
{
    // The sound plays only when a keeper can open; with one already open the click is silent and
    // ignored.
    if (!anyKeeperOpen())
        playSoundFile(u"comp1.wav"_s);
    if (anyKeeperOpen())
        return;
    setStatus(caption);
    QWidget* frame = parentWidget();
    QWidget* form = nullptr;
    // A caption with no registered factory still gets a placeholder form, so form is never null
    // below.
    if (const KeeperFactory factory = keeperFactory(caption))
        form = factory(frame);
    else
        form = makePlaceholderKeeper(frame, caption);
    form->move(twipsPoint(1650, 1800));
    form->show();
    form->raise();
    // The console button of the record keeper takes the focus back at Close.
    static const QHash<QString, QString> kOpeners = {
        {Caption::MemoPad, u"B_Memo"_s},
        {Caption::AddressBook, u"B_Address"_s},
        {Caption::ToDoList, u"B_Todo"_s},
        {Caption::Logbook, u"B_LogBook"_s},
    };
    // Records the open keeper together with the console button that gets the focus back when it
    // closes.
    setOpenKeeper(caption, form, findChild<QWidget*>(kOpeners.value(caption)));
    // Unlights the buttons before disabling the console, so no button stays lit behind the keeper.
    ClearButtons();
    setEnabled(false);
    // The keyboard goes on in the record keeper: its first control in Tab
    // order takes the focus the console gave up.
    for (QWidget* w = form->nextInFocusChain(); w && w != form; w = w->nextInFocusChain()) {
        if (form->isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::TabFocusReason);
            break;
        }
    }
}

void ZARN_IFace::B_LogOut_Click()
{
    // The question cue plays only when the panel will actually open.
    if (!anyKeeperOpen())
        PlayCue(u"question"_s);
    if (anyKeeperOpen())
        return;
    (new LogOffPanel(parentWidget()))->show();
}

void ZARN_IFace::B_Data_Click()
{
    if (anyKeeperOpen())
        return;
    // Panels are created on the console's parent frame and given the console, so they stand beside
    // it rather than inside it.
    auto* panel = new DataPanel(parentWidget(), this);
    panel->show();
    panel->setFocus();
}

void ZARN_IFace::B_Account_Click()
{
    if (anyKeeperOpen())
        return;
    auto* panel = new AccountPanel(parentWidget(), this);
    panel->show();
    panel->setFocus();
}

void ZARN_IFace::B_Sync_Click()
{
    if (anyKeeperOpen())
        return;
    auto* panel = new SyncPanel(parentWidget(), this);
    panel->show();
    panel->raise();
    // Focus goes to the panel's child named "Server", so typing starts in the server field.
    panel->findChild<QWidget*>(u"Server"_s)->setFocus();
}

void ZARN_IFace::B_Search_Click()
{
    if (anyKeeperOpen())
        return;
    auto* panel = new SearchPanel(parentWidget(), this);
    panel->show();
    panel->raise();
    panel->findChild<QWidget*>(u"SearchText"_s)->setFocus();
}

void ZARN_IFace::showRecord(const QString& caption, qsizetype record)
{
    // Does nothing when a keeper is already open; openKeeperUnder then gives the form for this
    // caption, and a null result ends the call.
    openRecordKeeper(caption);
    QWidget* form = openKeeperUnder(caption);
    if (!form)
        return;
    // Each record keeper's list of records, whose rows carry their records.
    static const QHash<QString, QString> kLists = {
        {Caption::MemoPad, u"EntrySelect"_s},
        {Caption::AddressBook, u"AddressList"_s},
        {Caption::ToDoList, u"ToDoEntries"_s},
        {Caption::Logbook, u"LogList"_s},
    };
    auto* list = form->findChild<RecordList*>(kLists.value(caption));
    if (!list)
        return;
    // A linear scan for the row whose carried record equals record. With record 7 in row 3, row 3
    // becomes current and is scrolled to the centre.
    for (int row = 0; row < list->count(); ++row) {
        if (list->record(row) == record) {
            // Choosing the row shows the record, as a pick by the keys does;
            // a row made current (unchosen) when the list took the focus is
            // let go first, so that choosing it is a change.
            if (list->currentRow() == row)
                list->setCurrentRow(-1);
            list->setCurrentRow(row);
            list->scrollTo(list->model()->index(row, 0), QAbstractItemView::PositionAtCenter);
            return;
        }
    }
}

void ZARN_IFace::B_Exit_Click()
{
    // Mirrors B_LogOut_Click: the cue plays only when the exit panel opens.
    if (!anyKeeperOpen())
        PlayCue(u"question"_s);
    if (anyKeeperOpen())
        return;
    (new ExitPanel(parentWidget()))->show();
}

void ZARN_IFace::B_Minimize_Click()
{
    // The minimise sound uses the always variant and is not gated like the other cues.
    playSoundFileAlways(u"minimize.wav"_s);
    AddTrayIcon();
}

void ZARN_IFace::toggle(bool& flag, ImageButton* image, const QString& on, const QString& off)
{
    // The flag flips before the cue, so the cue checks the new state: switching sound off plays
    // nothing and switching it on plays the cue.
    flag = !flag;
    PlayCue(u"toggle"_s);
    image->setBitmap(flag ? on : off);
}

void ZARN_IFace::T_Sound_Click()
{
    // Turning sound off is silent; turning it on plays the cue at once.
    toggle(appState().SoundOn, m_sound, u"soundtoggle_on.bmp"_s, u"soundtoggle_off.bmp"_s);
}

void ZARN_IFace::T_Animation_Click()
{
    toggle(appState().AnimationOn, m_animation, u"anitoggle_on.bmp"_s, u"anitoggle_off.bmp"_s);
}

void ZARN_IFace::T_DelConf_Click()
{
    toggle(appState().DelConfOn, m_delConf, u"delconf_on.bmp"_s, u"delconf_off.bmp"_s);
}

void ZARN_IFace::ZARNCaption_Click()
{
    (new TitlePanel(parentWidget(), this))->show();
}

void ZARN_IFace::B_Email_Click()
{
    launch(LaunchKind::Mail);
}

void ZARN_IFace::B_Website_Click()
{
    launch(LaunchKind::Web);
}

void ZARN_IFace::launch(LaunchKind kind)
{
    // With no contact chosen, the error cue plays and nothing is read.
    const QString entry = currentText(m_names);
    if (entry.isEmpty()) {
        PlayCue(u"error"_s);
        return;
    }
    PlayCue(u"processing"_s);
    // The row carries the record it was built from.
    const Found<Contact> contact = AddressBook(userFiles().address).contactAt(currentRecord(m_names));
    if (!contact.ok()) {
        ShowError(u"The address could not be read: "_s + contact.error);
        return;
    }
    // A record that reads without error but gives no contact ends the call silently.
    if (!contact.value)
        return;
    const auto target = kind == LaunchKind::Mail ? mailTarget(contact.value->email)
                                                 : webTarget(contact.value->webSite);
    // An empty e-mail or web address, or one the target helpers reject, gives the error cue
    // instead of opening anything.
    if (!target) {
        PlayCue(u"error"_s);
        return;
    }
    openTarget(*target);
}

} // namespace zarn
