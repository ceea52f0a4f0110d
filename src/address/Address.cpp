/*
 * Shows the contacts of the user's address-book file in a list sorted by one of five keys, and
 * shows the picked contact in nine line edits that are read-only until New or Edit unlocks them.
 * The constructor builds the controls, then wires the hover lighting, selects the last-name key
 * and fills the list. Each pick, save, delete, restore and undo builds a fresh AddressBook on the
 * file, so every action works on the file as it stands. New and Edit put the form in edit mode:
 * the list and the record buttons are disabled and OK and Cancel are shown, and OK's visibility is
 * also the unasked-close test for edit mode. A write that puts a record in the bin leaves its id
 * in `m_undoId` for Undo, while `m_active` and `m_sortKey` hold the selected key, which the hover
 * callbacks read back.
 */
#include "address/Address.h"

#include "app/AppState.h"
#include "app/SignedIn.h"
#include "app/BinPanel.h"
#include "app/Cipher.h"
#include "app/Cues.h"
#include "app/ErrorPanel.h"
#include "app/FormKit.h"
#include "app/HoverScheme.h"
#include "app/ImageButton.h"
#include "app/Launch.h"
#include "app/RecordKeeper.h"

#include <QFileInfo>
#include <QShortcut>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

// Shown by Edit and Delete when the name field is empty, that is, when no contact is shown.
const QString kSelectMessage = u"You need to select an address from the list"_s;
const QString kNameMessage = u"You must provide a name."_s;

// The two fields stored as typed: a double quote would end the quoted field
// early and break the record, so it is refused with the field's name.
QString quoteMessage(const QString& field)
{
    return u"The %1 may not contain a double quote (\"). Please remove it and save again."_s.arg(field);
}

// A line break (pasted, as a rule) would end the record early.
QString lineBreakMessage(const QString& field)
{
    return u"The %1 may not contain line breaks or other control characters. Please remove them and save again."_s.arg(field);
}

} // namespace

// Lookups index this array by the key's numeric value, so each entry must sit at the position of
// its own key. The tops step by 315, which leaves a 15-unit gap under each 300-high button.
const std::array<Address::SortButton, 5> Address::kSortButtons = {{
    {SortKey::FirstName, "B_SortFName", 105, "sqbutton_blue_fname.bmp", "sqbutton_cyan_fname.bmp",
     "sqbutton_green_fname.bmp"},
    {SortKey::LastName, "B_SortLName", 420, "sqbutton_blue_lname.bmp", "sqbutton_cyan_lname.bmp",
     "sqbutton_green_lname.bmp"},
    {SortKey::Street, "B_SortStreet", 735, "sqbutton_blue_street.bmp", "sqbutton_cyan_street.bmp",
     "sqbutton_green_street.bmp"},
    {SortKey::Phone, "B_SortPhone", 1050, "sqbutton_blue_phone.bmp", "sqbutton_cyan_phone.bmp",
     "sqbutton_green_phone.bmp"},
    {SortKey::Email, "B_SortEmail", 1365, "sqbutton_blue_email.bmp", "sqbutton_cyan_email.bmp",
     "sqbutton_green_email.bmp"},
}};

Address::Address(QWidget* parent)
    : QWidget(parent)
{
    setupChildForm(this, u"Address"_s, 6105, 4740);
    setWindowTitle(u"Address"_s);
    // Controls come before `setUpHover`, which registers the buttons made here.
    buildControls();
    setUpHover();

    // Load: the list opens by last name with its button selected, whatever
    // the lighting setting says.
    m_sortKey = SortKey::LastName;
    // Set directly rather than through `sortClick`, so no cue plays and the selected picture is
    // shown even with animation off.
    m_active[index(SortKey::LastName)] = true;
    m_sort[index(SortKey::LastName)]->setBitmap(
        QLatin1String(kSortButtons[index(SortKey::LastName)].selected));
    // Closed unasked while a contact is being edited, what was typed goes
    // to the bin unless it is stored as it stands.
    setUnaskedClose(
        this,
        [this]() -> std::optional<UnsavedEdit> {
            // OK is visible only between New or Edit and a save or cancel, so outside edit mode
            // nothing is kept.
            if (!m_ok->isVisible())
                return std::nullopt;
            const Contact typed = typedContact();
            // All ten stored fields are compared, with the name split back into first and last.
            const auto fields = [](const Contact& c) {
                return QStringList{c.firstName, c.lastName, c.street, c.city,  c.state,
                                   c.zipCode,   c.areaCode, c.phoneNum, c.email, c.webSite};
            };
            const QStringList typedFields = fields(typed);
            // With every field empty, for example right after New, there is nothing worth keeping.
            if (typedFields.join(QString()).isEmpty())
                return std::nullopt;
            // When the record can't be read (no value), the typed text still goes to the bin.
            if (!m_adding) {
                const Found<Contact> stored = book().contactAt(currentRecord(m_list));
                if (stored.value && fields(*stored.value) == typedFields)
                    return std::nullopt;
            }
            // Enciphered field by field, as a save would store it.
            return UnsavedEdit{BinKind::Contact,
                               AddressBook::record(typed, [](const QString& plain) { return EncryptField(plain); })};
        },
        [this] { closeRecordKeeper(Caption::AddressBook, this, [this] { Form_Unload(); }); });
    // Filled last, once `m_sortKey` holds the last-name key.
    UpdateAddrList();
}

void Address::buildControls()
{
    m_list = makeList(this, u"AddressList"_s, 840, 30, 5220, 1680, Colors::Orange,
                      formFont(u"Arial"_s, 14.25), true);
    // The pick handler reads the record that the chosen entry names.
    onListPick(m_list, [this] { AddressList_Click(); });

    // The bars first: the two labels stand on them, black behind their text.
    m_image1 = makePicture(this, u"Image1"_s, u"bar_module.bmp"_s, 0, 1680, 6105, 300);
    m_image2 = makePicture(this, u"Image2"_s, u"bar_module.bmp"_s, 0, 2055, 6105, 300);
    const QFont labelFont = formFont(u"Arial"_s, 12);
    setColors(makeLabel(this, u"Label1"_s, u" Address List "_s, 4485, 1740, 0, 0, Colors::Orange,
                        labelFont, Align::Center, true),
              Colors::Orange);
    setColors(makeLabel(this, u"Label2"_s, u" Selected Address "_s, 3945, 2010, 0, 0,
                        Colors::Yellow, labelFont, Align::Right, true),
              Colors::Yellow);
    makePicture(this, u"Image7"_s, u"block_module.bmp"_s, 0, 15, 825, 90);
    m_image8 = makePicture(this, u"Image8"_s, u"block_module.bmp"_s, 0, 3945, 825, 750);

    // Each lambda captures its own copy of the key, so each button sorts by its own column.
    for (const SortButton& b : kSortButtons) {
        auto* button = new ImageButton(this, QLatin1String(b.name), 0, b.top, 825, 300,
                                       QLatin1String(b.normal));
        m_sort[index(b.key)] = button;
        const SortKey key = b.key;
        connect(button, &ImageButton::clicked, this, [this, key] { sortClick(key); });
    }

    m_new = new ImageButton(this, u"B_New"_s, 0, 2385, 825, 360, u"sqbutton_red_new.bmp"_s);
    m_edit = new ImageButton(this, u"B_Edit"_s, 0, 2775, 825, 360, u"sqbutton_red_edit.bmp"_s);
    m_delete = new ImageButton(this, u"B_Delete"_s, 0, 3165, 825, 360, u"sqbutton_red_delete.bmp"_s);
    m_close = new ImageButton(this, u"B_Close"_s, 0, 3555, 825, 360, u"sqbutton_red_close.bmp"_s);
    m_ok = new ImageButton(this, u"B_OK"_s, 2565, 4200, 825, 300, u"sqbutton_ok.bmp"_s);
    m_cancel = new ImageButton(this, u"B_Cancel"_s, 3540, 4200, 825, 300, u"sqbutton_cancel.bmp"_s);
    m_mailLaunch = new ImageButton(this, u"B_MailLaunch"_s, 5805, 3525, 240, 240, u"launch_mail.bmp"_s);
    m_webLaunch = new ImageButton(this, u"B_WebLaunch"_s, 5805, 3825, 240, 240, u"launch_web.bmp"_s);
    // OK and Cancel stay hidden until New or Edit, and the unasked-close handler reads their
    // visibility.
    m_ok->hide();
    m_cancel->hide();
    connect(m_new, &ImageButton::clicked, this, [this] { B_New_Click(); });
    connect(m_edit, &ImageButton::clicked, this, [this] { B_Edit_Click(); });
    connect(m_delete, &ImageButton::clicked, this, [this] { B_Delete_Click(); });
    connect(m_close, &ImageButton::clicked, this, [this] { B_Close_Click(); });
    connect(m_ok, &ImageButton::clicked, this, [this] { B_OK_Click(); });
    connect(m_cancel, &ImageButton::clicked, this, [this] { B_Cancel_Click(); });
    connect(m_mailLaunch, &ImageButton::clicked, this, [this] { B_MailLaunch_Click(); });
    connect(m_webLaunch, &ImageButton::clicked, this, [this] { B_WebLaunch_Click(); });
    m_undo = new ImageButton(this, u"B_Undo"_s, 0, 3945, 825, 360, u"sqbutton_red_undo.bmp"_s);
    m_bin = new ImageButton(this, u"B_Bin"_s, 0, 4320, 825, 360, u"sqbutton_red_bin.bmp"_s);
    connect(m_undo, &ImageButton::clicked, this, [this] { B_Undo_Click(); });
    connect(m_bin, &ImageButton::clicked, this, [this] { B_Bin_Click(); });
    // Restores from the panel pass `ask` as true, so an existing contact of the same name is only
    // replaced after a prompt.
    m_binPanel = new BinPanel(this, BinKind::Contact, u"contacts"_s, &AddressBook::binLabel,
                              [this](const BinItem& item) { return restore(item, true); });

    // The nine detail fields, each with its caption to its left; the
    // captions end just before their field.
    const QFont fieldFont = formFont(u"MS Sans Serif"_s, 8.25, true);
    // `edit` points at the member slot the loop fills, a `maxLength` of 0 sets no limit, and a
    // null label means no caption, as for the phone number, which sits beside the area code's
    // "Phone #:".
    struct FieldSpec
    {
        QLineEdit** edit;
        const char* name;
        int left, top, width;
        int maxLength;
        const char* label;
        const char* caption;
        int labelLeft;
    };
    const FieldSpec fields[] = {
        {&m_name, "D_Name", 1860, 2280, 4215, 0, "Label3", "Name:", 840},
        {&m_street, "D_Street", 1860, 2580, 4215, 0, "Label4", "Street:", 840},
        {&m_city, "D_City", 1860, 2880, 1515, 0, "Label5", "City:", 840},
        {&m_state, "D_State", 3720, 2880, 435, 2, "Label6", "St:", 3390},
        {&m_zip, "D_ZipCode", 4620, 2880, 1455, 0, "Label7", "ZIP:", 4170},
        {&m_areaCode, "D_AreaCode", 1860, 3180, 435, 3, "Label8", "Phone #:", 840},
        {&m_phone, "D_PhoneNum", 2280, 3180, 3795, 0, nullptr, nullptr, 0},
        {&m_email, "D_Email", 1860, 3480, 3885, 0, "Label9", "E-Mail:", 840},
        {&m_web, "D_WebSite", 1860, 3780, 3885, 0, "Label10", "Web site:", 840},
    };
    // Boxes are made in table order, which is also the order `detailFields` returns.
    for (const FieldSpec& f : fields) {
        QLineEdit* edit = makeLineEdit(this, QLatin1String(f.name), f.left, f.top, f.width, 315,
                                       Colors::Yellow, fieldFont);
        // Limits only the state (2) and the area code (3).
        if (f.maxLength > 0)
            edit->setMaxLength(f.maxLength);
        // Every box is read-only until New or Edit unlocks it.
        edit->setReadOnly(true);
        // Lets `eventFilter` play the typing cue for each key pressed in a box.
        edit->installEventFilter(this);
        // A thin dark-yellow edge shows each box on the black form, empty
        // or not.
        edit->setStyleSheet(
            u"QLineEdit { border: 1px solid rgb(128, 128, 0); background: black; color: rgb(255, 255, 0); }"_s);
        *f.edit = edit;
        if (f.label) {
            // The caption ends 45 units before its box. For the name, 1860 - 45 - 840 = 975 wide,
            // and for the state, 3720 - 45 - 3390 = 285.
            const int width = f.left - 45 - f.labelLeft;
            makeLabel(this, QLatin1String(f.label), QLatin1String(f.caption), f.labelLeft,
                      f.top + 45, width, 255, Colors::Green, fieldFont, Align::Right);
            // A screen reader names each box by its label, without the colon.
            edit->setAccessibleName(QLatin1String(f.caption).chopped(1));
        }
    }
    // These override the name from the shortened caption ("St") and name the phone box, which has
    // no caption.
    m_state->setAccessibleName(u"State"_s);
    m_areaCode->setAccessibleName(u"Area code"_s);
    m_phone->setAccessibleName(u"Phone number"_s);
    m_list->setAccessibleName(u"Addresses"_s);
    installRecordKeeperKeys(this, [this] { B_Close_Click(); },
                            {.save = m_ok, .newRecord = m_new, .edit = m_edit, .remove = m_delete, .undo = m_undo,
                             .bin = m_bin, .close = m_close},
                            m_binPanel, m_list);
    // Tab goes from the list through the fields, as they are read, to what
    // acts on them.
    QList<QWidget*> chain{m_list};
    for (QLineEdit* f : detailFields())
        chain.append(f);
    chain.append({m_ok, m_cancel, m_mailLaunch, m_webLaunch, m_new, m_edit, m_delete, m_close, m_undo, m_bin});
    for (ImageButton* b : m_sort)
        chain.append(b);
    // Sort buttons come last in the tab order, after the record buttons.
    setTabChain(chain);
}

void Address::setUpHover()
{
    // Buttons light on hover only while the animation setting is on.
    m_hover = new HoverScheme(this, [] { return appState().AnimationOn; });
    // The reset order of `ClearButtons`.
    for (SortKey key : {SortKey::FirstName, SortKey::LastName, SortKey::Street, SortKey::Email,
                        SortKey::Phone}) {
        const SortButton& b = kSortButtons[index(key)];
        // The active key's button keeps its selected picture.
        m_hover->addButton(m_sort[index(key)], QLatin1String(b.lit), QLatin1String(b.normal),
                           [this, key] { return m_active[index(key)]; });
        // Moving over a sort button also runs `sortMove`, which handles the active key.
        m_hover->setMoveHandler(m_sort[index(key)], [this, key] { sortMove(key); });
    }
    m_hover->addButton(m_new, u"sqbutton_green_new.bmp"_s, u"sqbutton_red_new.bmp"_s);
    m_hover->addButton(m_edit, u"sqbutton_green_edit.bmp"_s, u"sqbutton_red_edit.bmp"_s);
    m_hover->addButton(m_delete, u"sqbutton_green_delete.bmp"_s, u"sqbutton_red_delete.bmp"_s);
    m_hover->addButton(m_close, u"sqbutton_green_close.bmp"_s, u"sqbutton_red_close.bmp"_s);
    m_hover->addButton(m_undo, u"sqbutton_green_undo.bmp"_s, u"sqbutton_red_undo.bmp"_s);
    m_hover->addButton(m_bin, u"sqbutton_green_bin.bmp"_s, u"sqbutton_red_bin.bmp"_s);

    using Order = HoverScheme::Order;
    // Moving onto the form background, the bars, the lower block or the list puts lit buttons
    // back; the list uses the reverse order of the other four.
    m_hover->addNeutral(this, Order::ResetThenClear);
    m_hover->addNeutral(m_image1, Order::ResetThenClear);
    m_hover->addNeutral(m_image2, Order::ResetThenClear);
    m_hover->addNeutral(m_image8, Order::ResetThenClear);
    m_hover->addNeutral(m_list, Order::ClearThenReset);
}

AddressBook Address::book() const
{
    // A fresh book on each call, from the current user's address-file path.
    return AddressBook(userFiles().address);
}

QList<QLineEdit*> Address::detailFields() const
{
    // Clearing, locking and the tab chain all follow this order.
    return {m_name, m_street, m_city, m_state, m_zip, m_areaCode, m_phone, m_email, m_web};
}

// ---- list and lookup ----------------------------------------------------

void Address::UpdateAddrList()
{
    // Whatever could be read is listed even when reading failed, and the error is shown
    // afterwards.
    const ContactListing listing = book().items(m_sortKey);
    QList<ListEntry> entries;
    entries.reserve(listing.items.size());
    for (const ContactItem& item : listing.items)
        entries.append({item.text, item.record});
    fillList(m_list, std::move(entries), true);
    if (!listing.error.isEmpty())
        ShowError(u"The addresses could not be read: "_s + listing.error);
}

void Address::followChange(const RecordChange& change)
{
    // What a refill would show, without reading the file again; a list that
    // no longer matches the old file is filled anew.
    if (!zarn::followChange(m_list, change, true))
        UpdateAddrList();
}

void Address::AddressList_Click()
{
    // The cue plays only when the picked entry has text.
    if (!currentText(m_list).isEmpty())
        PlayCue(u"display"_s);
    // Cleared first, so when there is no record or the read fails the boxes stay empty.
    ClearFields();
    // The item names its record; the file is read anew and that record shown.
    const qsizetype record = currentRecord(m_list);
    // A negative record means no entry is picked.
    if (record < 0)
        return;
    const Found<Contact> contact = book().contactAt(record);
    if (!contact.ok())
        ShowError(u"The address could not be read: "_s + contact.error);
    else if (contact.value)
        showContact(*contact.value);
}

void Address::showContact(const Contact& c)
{
    // First and last name share one box. `typedContact` and the save split them back with
    // `ContactName::split`.
    m_name->setText(c.displayName());
    m_street->setText(c.street);
    m_city->setText(c.city);
    m_state->setText(c.state);
    m_zip->setText(c.zipCode);
    m_areaCode->setText(c.areaCode);
    m_phone->setText(c.phoneNum);
    m_email->setText(c.email);
    m_web->setText(c.webSite);
}

Contact Address::typedContact() const
{
    // The nine boxes give ten fields, because the name box splits into first and last.
    const ContactName name = ContactName::split(m_name->text());
    return Contact{name.first,         name.last,          m_street->text(), m_city->text(),
                   m_state->text(),    m_zip->text(),      m_areaCode->text(),
                   m_phone->text(),    m_email->text(),    m_web->text()};
}

// ---- form procedures ----------------------------------------------------

void Address::ClearFields(KeepName keep)
{
    // With `KeepName::Yes` the name box keeps its text, and every other box is cleared.
    for (QLineEdit* f : detailFields())
        if (f != m_name || keep == KeepName::No)
            f->clear();
}

void Address::LockTexts()
{
    for (QLineEdit* f : detailFields())
        f->setReadOnly(true);
}

void Address::UnLockTexts(KeepName keep)
{
    for (QLineEdit* f : detailFields())
        if (f != m_name || keep == KeepName::No)
            f->setReadOnly(false);
}

void Address::EnableButtons()
{
    // OK, Cancel, the launchers and the sort buttons are outside this set and keep their state.
    for (ImageButton* b : {m_new, m_edit, m_delete, m_close, m_undo, m_bin})
        b->setEnabled(true);
}

void Address::DisableButtons()
{
    for (ImageButton* b : {m_new, m_edit, m_delete, m_close, m_undo, m_bin})
        b->setEnabled(false);
}

void Address::ClearButtons()
{
    m_hover->ClearButtons();
}

void Address::ClearLights()
{
    m_hover->clearFlags();
}

void Address::ClearActivates()
{
    m_active.fill(false);
}

void Address::Form_Unload()
{
    // Drops the lit flags and the key flags; `m_sortKey` is left as it is.
    ClearLights();
    ClearActivates();
}

// ---- record buttons -----------------------------------------------------

void Address::B_New_Click()
{
    // Makes OK refuse to overwrite, and makes unasked close skip comparing with a stored record.
    m_adding = true;
    ClearFields();
    UnLockTexts(KeepName::No);
    // The list is off during editing, so a pick can't overwrite the typed text.
    m_list->setEnabled(false);
    PlayCue(u"processing"_s);
    m_ok->show();
    m_cancel->show();
    DisableButtons();
    m_name->setFocus(Qt::OtherFocusReason);
}

void Address::B_Edit_Click()
{
    if (m_name->text().isEmpty()) {
        ShowError(kSelectMessage);
        return;
    }
    m_adding = false;
    // The name can be changed too: the contact keeps its identity under
    // the new name.
    m_editedName = ContactName::split(m_name->text());
    UnLockTexts(KeepName::No);
    m_list->setEnabled(false);
    PlayCue(u"processing"_s);
    m_ok->show();
    m_cancel->show();
    DisableButtons();
    m_name->setFocus(Qt::OtherFocusReason);
}

void Address::B_OK_Click()
{
    // The checks run in this order; the first that fails shows its message and the form stays in
    // edit mode with the text kept.
    if (m_name->text().isEmpty()) {
        ShowError(kNameMessage);
        return;
    }
    if (m_areaCode->text().contains(u'"')) {
        ShowError(quoteMessage(u"area code"_s));
        return;
    }
    if (m_phone->text().contains(u'"')) {
        ShowError(quoteMessage(u"phone number"_s));
        return;
    }
    if (AddressBook::breaksPlainField(m_areaCode->text())) {
        ShowError(lineBreakMessage(u"area code"_s));
        return;
    }
    if (AddressBook::breaksPlainField(m_phone->text())) {
        ShowError(lineBreakMessage(u"phone number"_s));
        return;
    }
    // The contact is replaced wherever its name pair is stored, else added;
    // an edit that changed the name renames the contact it began with.
    const ContactName typed = ContactName::split(m_name->text());
    // For example, editing "Ann Lee" to "Ann Smith" is a rename; keeping "Ann Lee" is not.
    const bool renaming = !m_adding && (typed.first != m_editedName.first || typed.last != m_editedName.last);
    const auto save = [&](Overwrite overwrite) {
        return book().save(typedContact(), m_sortKey, [](const QString& plain) { return EncryptField(plain); },
                           overwrite, renaming ? &m_editedName : nullptr);
    };
    // A new or renamed contact is refused where its name pair is already stored, so another
    // contact isn't replaced without asking. A plain edit overwrites its own record.
    AddressBook::WriteResult saved = save(m_adding || renaming ? Overwrite::Refused : Overwrite::Allowed);
    if (saved.exists) {
        if (!confirmReplace(u"A contact named %1 exists. Replace it?"_s.arg(typedContact().displayName().trimmed())))
            return; // still editing, with everything typed
        // The second write runs only after the user agrees to replace.
        saved = save(Overwrite::Allowed);
    }
    if (!saved.status.ok()) {
        ShowError(u"The address was not saved. %1"_s.arg(saved.status.message()));
        return;
    }
    // Undo's target moves only when this write put something in the bin; otherwise the earlier id
    // stays.
    if (!saved.binId.isEmpty())
        m_undoId = saved.binId;
    // Updates the list from the change the write reports, without reading the file again.
    followChange(saved.change);
    m_ok->hide();
    m_cancel->hide();
    m_list->setEnabled(true);
    PlayCue(u"processing"_s);
    LockTexts();
    ClearFields();
    EnableButtons();
    m_name->setEnabled(true);
    // Focuses the first written record, or passes -1 when the change wrote nothing.
    focusSavedRecord(m_list, saved.change.written.isEmpty() ? -1 : saved.change.written.first().second);
}

void Address::B_Cancel_Click()
{
    PlayCue(u"processing"_s);
    LockTexts();
    m_list->setEnabled(true);
    // Nothing typed is written; the list is read again from the file.
    UpdateAddrList();
    m_ok->hide();
    m_cancel->hide();
    m_name->setEnabled(true);
    EnableButtons();
    m_list->setFocus(Qt::OtherFocusReason);
}

void Address::B_Delete_Click()
{
    if (m_name->text().isEmpty()) {
        ShowError(kSelectMessage);
        return;
    }
    // Declining the prompt leaves the contact and the boxes as they are.
    if (!confirmDelete(u"Are you sure you wish to delete "_s + m_name->text()
                       + u" from your address book?"_s))
        return;
    PlayCue(u"processing"_s);
    // The record is found by the first and last name split from the name box.
    const AddressBook::WriteResult removed = book().remove(ContactName::split(m_name->text()), m_sortKey);
    if (!removed.status.ok()) {
        ShowError(u"The address was not deleted. %1"_s.arg(removed.status.message()));
        return;
    }
    if (!removed.binId.isEmpty())
        m_undoId = removed.binId;
    followChange(removed.change);
    ClearFields();
}

bool Address::restore(const BinItem& item, bool ask)
{
    const auto encipher = [](const QString& plain) { return EncryptField(plain); };
    // With `ask` false, as Undo passes, an existing contact is replaced without a prompt.
    AddressBook::WriteResult result = book().restore(item, m_sortKey, encipher,
                                                     ask ? Overwrite::Refused : Overwrite::Allowed);
    if (result.exists) {
        // Declining returns false, and the bin item is left untouched.
        if (!confirmReplace(u"A contact named %1 exists. Replace it?"_s.arg(AddressBook::binLabel(item).trimmed())))
            return false;
        result = book().restore(item, m_sortKey, encipher, Overwrite::Allowed);
    }
    if (!result.status.ok()) {
        ShowError(u"The address was not restored. %1"_s.arg(result.status.message()));
        return false;
    }
    // Undo's target moves only when the restore put another record in the bin.
    if (!result.binId.isEmpty())
        m_undoId = result.binId;
    followChange(result.change);
    return true;
}

void Address::B_Undo_Click()
{
    // Restores the bin entry of the last delete, replace or restore without asking, using
    // `m_undoId`.
    undoLast(userFiles().address, BinKind::Contact, m_undoId, [this](const BinItem& item) { return restore(item, false); },
             u"address"_s);
}

void Address::B_Bin_Click()
{
    // The bin is opened from the folder that holds the address file.
    m_binPanel->open(QFileInfo(userFiles().address).absolutePath());
}

void Address::B_Close_Click()
{
    const QString name = m_name->text().trimmed();
    // If the user chooses to save, `B_OK_Click` runs with all of its checks.
    closeRecordKeeperAsking(this, name.isEmpty() ? u"this contact"_s : u"the contact \"%1\""_s.arg(name),
                            [this] { B_OK_Click(); });
}

// ---- sorting ------------------------------------------------------------

void Address::sortClick(SortKey key)
{
    // Clicking the key already selected does nothing.
    if (m_active[index(key)])
        return;
    PlayCue(u"processing"_s);
    // The selected picture is set only with animation on.
    if (appState().AnimationOn)
        m_sort[index(key)]->setBitmap(QLatin1String(kSortButtons[index(key)].selected));
    ClearActivates();
    // The flag is set before `ClearButtons`, whose reset reads it, so the new key's button keeps
    // its picture.
    m_active[index(key)] = true;
    m_sortKey = key;
    ClearButtons();
    ClearLights();
    // Re-reads the file under the new key.
    UpdateAddrList();
}

void Address::sortMove(SortKey key)
{
    ImageButton* button = m_sort[index(key)];
    // Lights the button only when it is unlit, not the active key, and animation is on.
    if (!m_hover->flag(button) && !m_active[index(key)] && appState().AnimationOn)
        m_hover->light(button);
    // The active key's button never lights; moving onto it puts any other
    // lit button back.
    if (m_active[index(key)]) {
        ClearButtons();
        ClearLights();
    }
}

// ---- launchers ----------------------------------------------------------

void Address::B_MailLaunch_Click()
{
    // Only a well-formed mailto: target with the address percent-encoded
    // goes to the shell; anything else is refused.
    const std::optional<QUrl> target = mailTarget(m_email->text());
    // Plays the error cue when no valid target can be made from the e-mail box, for example when
    // it is empty.
    if (!target) {
        PlayCue(u"error"_s);
        return;
    }
    PlayCue(u"processing"_s);
    openTarget(*target);
}

void Address::B_WebLaunch_Click()
{
    // An empty web box does nothing and plays no cue, unlike the mail launcher.
    if (m_web->text().isEmpty())
        return;
    // Only http and https addresses are opened; "http://" goes before an
    // address without a scheme.
    const std::optional<QUrl> target = webTarget(m_web->text());
    if (!target) {
        PlayCue(u"error"_s);
        return;
    }
    PlayCue(u"processing"_s);
    openTarget(*target);
}

// ---- typing cue ---------------------------------------------------------

bool Address::eventFilter(QObject* watched, QEvent* event)
{
    // The cue plays for any key press in a box whose parent is this form, including boxes that are
    // read-only. The event is passed on and not consumed.
    if (event->type() == QEvent::KeyPress && watched->parent() == this)
        PlayCue(u"type"_s);
    return QWidget::eventFilter(watched, event);
}

} // namespace zarn
