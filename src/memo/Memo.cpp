/*
 * Builds the memo pad form and connects its buttons, list and edit boxes to MemoBook, which reads
 * the memo file anew for every call through book(). A save, delete or restore keeps any bin id it
 * is given in m_undoId for B_Undo and passes its RecordChange to followChange, which patches the
 * list or else refills it with UpdateEntryList. m_shownSubject is the only state that changes how
 * a save behaves: it is set when a memo is shown or saved, and cleared by a refill or B_Clear.
 * While it matches the typed subject, a save replaces that memo without asking.
 */
#include "memo/Memo.h"

#include "app/AppState.h"
#include "app/SignedIn.h"
#include "app/BinPanel.h"
#include "app/Cipher.h"
#include "app/Cues.h"
#include "app/ErrorPanel.h"
#include "app/FormKit.h"
#include "app/HoverScheme.h"
#include "app/ImageButton.h"
#include "app/RecordKeeper.h"
#include "platform/Twips.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QShortcut>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

// A filled rounded rectangle whose border is drawn inside it.
class RoundedShape final : public QWidget
{
public:
    // The rect is applied as given, so the caller converts form units first, as the constructor
    // does with twipsRect.
    RoundedShape(QWidget* parent, const QString& name, const QRect& rect, const QColor& fill,
                 const QColor& border, int borderWidth)
        : QWidget(parent)
        , m_fill(fill)
        , m_border(border)
        , m_borderWidth(borderWidth)
    {
        setObjectName(name);
        setGeometry(rect);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A pen is centred on its path, so insetting by half the border width keeps the whole
        // stroke inside the widget; a 4-wide border is inset by 2 on each side.
        const qreal half = m_borderWidth / 2.0;
        const QRectF inner = QRectF(rect()).adjusted(half, half, -half, -half);
        // Half the shorter side makes the short ends fully round; an inner 100 by 10 rectangle
        // gets radius 5.
        const qreal radius = qMin(inner.width(), inner.height()) / 2.0;
        p.setPen(QPen(m_border, m_borderWidth));
        p.setBrush(m_fill);
        p.drawRoundedRect(inner, radius, radius);
    }

private:
    QColor m_fill;
    QColor m_border;
    int m_borderWidth;
};

QLabel* makeHeading(QWidget* parent, const QString& name, const QString& caption, int left,
                    int top, const QColor& fg)
{
    QLabel* label = makeLabel(parent, name, caption, left, top, 0, 0, fg,
                              formFont(u"Arial"_s, 12), Align::Center, true);
    // Opaque, so the heading breaks the decorative bar beneath it.
    setColors(label, fg);
    return label;
}

// Names the field that holds the quote-comma sequence, for the two Forbidden outcomes of
// B_Update_Click.
QString forbiddenMessage(const QString& where)
{
    return u"Your entry ("_s + where
           + u") contains a sequence of characters: \", that is invalid. Please remove them."_s;
}

} // namespace

Memo::Memo(QWidget* parent)
    : QWidget(parent)
{
    setupChildForm(this, u"Memo"_s, 6105, 4740);

    // Pictures first, then headings and buttons, then the boxes, so that each
    // lies above what it overlaps.
    makePicture(this, u"Image1"_s, u"bar_module.bmp"_s, 15, 1650, 6105, 300, false);
    makePicture(this, u"Image2"_s, u"bar_module.bmp"_s, 15, 2055, 6105, 300, false);
    // Kept so it can be registered as a neutral hover area below.
    QLabel* image3 = makePicture(this, u"Image3"_s, u"block_module.bmp"_s, 15, 2325, 825, 2280);
    makePicture(this, u"Image6"_s, u"block_module.bmp"_s, 15, 0, 825, 90);
    new RoundedShape(this, u"Shape1"_s, twipsRect(885, 2685, 5175, 120), Colors::Yellow,
                     Colors::Yellow, 4);
    makeHeading(this, u"Label1"_s, u" Memo Entries "_s, 4365, 1710, Colors::Orange);
    makeHeading(this, u"Label2"_s, u" Selected Entry "_s, 4305, 2010, Colors::Yellow);

    m_update = new ImageButton(this, u"B_Update"_s, 15, 105, 825, 360, u"sqbutton_red_update.bmp"_s);
    m_clear = new ImageButton(this, u"B_Clear"_s, 15, 495, 825, 360, u"sqbutton_red_clear.bmp"_s);
    m_delete = new ImageButton(this, u"B_Delete"_s, 15, 885, 825, 360, u"sqbutton_red_delete.bmp"_s);
    m_close = new ImageButton(this, u"B_Close"_s, 15, 1275, 825, 360, u"sqbutton_red_close.bmp"_s);

    m_entrySelect = makeList(this, u"EntrySelect"_s, 885, 30, 5160, 1680, Colors::Orange,
                             formFont(u"Arial"_s, 14.25), true);
    m_memoSubject = makeLineEdit(this, u"MemoSubject"_s, 900, 2280, 5115, 420, Colors::Pink,
                                 formFont(u"Arial"_s, 14.25));
    m_memoSubject->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_memoText = makeTextBox(this, u"MemoText"_s, 885, 2850, 5190, 1710, Colors::Green,
                             formFont(u"MS Sans Serif"_s, 8.25, true));

    connect(m_update, &ImageButton::clicked, this, &Memo::B_Update_Click);
    connect(m_clear, &ImageButton::clicked, this, &Memo::B_Clear_Click);
    connect(m_delete, &ImageButton::clicked, this, &Memo::B_Delete_Click);
    connect(m_close, &ImageButton::clicked, this, &Memo::B_Close_Click);
    // Created after the block picture, so these buttons lie above Image3, which covers their
    // column.
    m_undo = new ImageButton(this, u"B_Undo"_s, 15, 2430, 825, 360, u"sqbutton_red_undo.bmp"_s);
    m_bin = new ImageButton(this, u"B_Bin"_s, 15, 2805, 825, 360, u"sqbutton_red_bin.bmp"_s);
    connect(m_undo, &ImageButton::clicked, this, &Memo::B_Undo_Click);
    connect(m_bin, &ImageButton::clicked, this, &Memo::B_Bin_Click);

    // Picking a list item shows its memo.
    onListPick(m_entrySelect, [this] { EntrySelect_Click(); });
    // eventFilter plays the typing cue for these two boxes.
    m_memoSubject->installEventFilter(this);
    m_memoText->installEventFilter(this);

    // Each control handles its own mouse moves: one that is no neutral area
    // must not pass them on to the form, which is one.
    for (QWidget* w : findChildren<QWidget*>())
        w->setAttribute(Qt::WA_NoMousePropagation);
    // The loop covers only the children that exist at this point; widgets created later are not
    // given the attribute by it.
    setAttribute(Qt::WA_NoMousePropagation);

    // Each button is created with its red bitmap, which addButton also names, so the swap back
    // restores the starting image; the scheme is asked through appState whether animation is on.
    m_hover = new HoverScheme(this, [] { return appState().AnimationOn; });
    m_hover->addButton(m_delete, u"sqbutton_green_delete.bmp"_s, u"sqbutton_red_delete.bmp"_s);
    m_hover->addButton(m_close, u"sqbutton_green_close.bmp"_s, u"sqbutton_red_close.bmp"_s);
    m_hover->addButton(m_update, u"sqbutton_green_update.bmp"_s, u"sqbutton_red_update.bmp"_s);
    m_hover->addButton(m_clear, u"sqbutton_green_clear.bmp"_s, u"sqbutton_red_clear.bmp"_s);
    m_hover->addButton(m_undo, u"sqbutton_green_undo.bmp"_s, u"sqbutton_red_undo.bmp"_s);
    m_hover->addButton(m_bin, u"sqbutton_green_bin.bmp"_s, u"sqbutton_red_bin.bmp"_s);
    // Moving over any of these areas resets the buttons and then clears their flags.
    for (QWidget* area : {static_cast<QWidget*>(this), static_cast<QWidget*>(m_entrySelect),
                          static_cast<QWidget*>(m_memoSubject), static_cast<QWidget*>(m_memoText),
                          findChild<QWidget*>(u"Image1"_s), findChild<QWidget*>(u"Image2"_s),
                          static_cast<QWidget*>(image3)})
        m_hover->addNeutral(area, HoverScheme::Order::ResetThenClear);

    // Restoring from the bin asks before replacing a memo of the same subject.
    m_binPanel = new BinPanel(this, BinKind::Memo, u"memos"_s, &MemoBook::binLabel,
                              [this](const BinItem& item) { return restore(item, true); });
    // Keys for save, new, delete, undo, bin and close act through these buttons, and B_Close_Click
    // handles closing.
    installRecordKeeperKeys(this, [this] { B_Close_Click(); },
                            {.save = m_update, .newRecord = m_clear, .remove = m_delete, .undo = m_undo, .bin = m_bin,
                             .close = m_close},
                            m_binPanel, m_entrySelect);
    m_entrySelect->setAccessibleName(u"Memos"_s);
    m_memoSubject->setAccessibleName(u"Subject"_s);
    m_memoText->setAccessibleName(u"Memo text"_s);
    setTabChain({m_entrySelect, m_memoSubject, m_memoText, m_update, m_clear, m_delete, m_close, m_undo, m_bin});
    // Closed unasked, a memo being written that is not stored as it stands
    // goes to the bin.
    setUnaskedClose(
        this,
        [this]() -> std::optional<UnsavedEdit> {
            // Returns nullopt when there is nothing to keep: both boxes empty, or a stored memo
            // with this subject and exactly this text.
            QString subject = m_memoSubject->text();
            const QString text = fromBoxText(m_memoText->toPlainText());
            if (subject.isEmpty() && text.isEmpty())
                return std::nullopt;
            if (!subject.isEmpty()) {
                const MemoBook memos = book();
                // Every listed memo with the subject is checked, so among duplicates any one with
                // equal text counts as stored.
                for (const MemoEntry& m : memos.list().memos) {
                    if (m.subject != subject)
                        continue;
                    // Looked up by its own record, so the text compared belongs to that memo.
                    const Found<MemoEntry> stored = memos.memo(m.record, subject);
                    if (stored.value && stored.value->text == text)
                        return std::nullopt;
                }
            }
            // A memo without a subject could not be put back.
            if (subject.isEmpty())
                subject = u"Unsaved memo"_s;
            // The fields are enciphered and quoted just as the file stores them.
            return UnsavedEdit{BinKind::Memo,
                               {Field::quotedText(EncryptField(subject)), Field::quotedText(EncryptField(text))}};
        },
        [this] { closeRecordKeeper(Caption::MemoPad, this); });
    UpdateEntryList();
}

MemoBook Memo::book()
{
    return MemoBook(userFiles().memo);
}

void Memo::UpdateEntryList()
{
    // Forgetting the shown subject means a save after a refill asks before replacing.
    m_shownSubject.clear();
    const MemoListing listing = book().list();
    QList<ListEntry> entries;
    entries.reserve(listing.memos.size());
    for (const MemoEntry& m : listing.memos)
        entries.append({m.subject, m.record});
    fillList(m_entrySelect, std::move(entries), true);
    m_memoSubject->clear();
    m_memoText->clear();
    // The list still shows whatever could be read before the error.
    if (!listing.error.isEmpty())
        ShowError(u"The memos could not be read: "_s + listing.error);
}

void Memo::followChange(const RecordChange& change)
{
    // What a refill would show, without reading the file again.
    if (!zarn::followChange(m_entrySelect, change, true)) {
        UpdateEntryList();
        return;
    }
    m_memoSubject->clear();
    m_memoText->clear();
}

void Memo::ClearButtons()
{
    m_hover->ClearButtons();
}

void Memo::ClearButtonBooleans()
{
    m_hover->clearFlags();
}

void Memo::EntrySelect_Click()
{
    const qsizetype record = currentRecord(m_entrySelect);
    // Negative means no item is picked.
    if (record < 0)
        return;
    PlayCue(u"display"_s);
    // The item knows the record it was built from, so two memos whose
    // subjects read the same each show their own text.
    const Found<MemoEntry> memo = book().memo(record, currentText(m_entrySelect));
    if (!memo.ok()) {
        ShowError(u"The memo could not be read: "_s + memo.error);
        return;
    }
    // No memo with the subject is left: nothing is shown and no error is raised.
    if (!memo.value)
        return;
    // The subject and text lengths are added together for the check.
    if (tooLongToShow(u"memo"_s, memo.value->subject.size() + memo.value->text.size())) {
        // The boxes show no other memo in its place.
        m_memoSubject->clear();
        m_memoText->clear();
        return;
    }
    m_memoSubject->setText(memo.value->subject);
    // toBoxText turns the stored CR LF breaks into the box's form; fromBoxText turns them back on
    // save.
    m_memoText->setPlainText(toBoxText(memo.value->text));
    m_shownSubject = memo.value->subject;
}

void Memo::B_Update_Click()
{
    PlayCue(u"processing"_s);
    const QString subject = m_memoSubject->text();
    // Each call rereads the file, so the second save after a confirmation sees any change made in
    // between.
    const auto save = [&](Overwrite overwrite) {
        return book().save(subject, fromBoxText(m_memoText->toPlainText()),
                           [](const QString& plain) { return EncryptField(plain); }, overwrite);
    };
    // A subject typed, not picked from the list, replaces nothing unasked.
    MemoBook::SaveResult result = save(!subject.isEmpty() && subject == m_shownSubject ? Overwrite::Allowed
                                                                                          : Overwrite::Refused);
    if (result.outcome == MemoBook::Outcome::Exists) {
        if (!confirmReplace(u"A memo with the subject '%1' exists. Replace it?"_s.arg(subject)))
            return; // the boxes keep everything typed
        result = save(Overwrite::Allowed);
    }
    // EmptySubject returns silently; the other outcomes fall through to the status check below.
    switch (result.outcome) {
    case MemoBook::Outcome::EmptySubject:
        return;
    case MemoBook::Outcome::ForbiddenInText:
        ShowError(forbiddenMessage(u"text"_s));
        return;
    case MemoBook::Outcome::ForbiddenInSubject:
        ShowError(forbiddenMessage(u"subject"_s));
        return;
    case MemoBook::Outcome::Added:
    case MemoBook::Outcome::Replaced:
    case MemoBook::Outcome::Exists:
    case MemoBook::Outcome::Failed:
        break;
    }
    // Failed carries the failing status, so it is reported here.
    if (!result.status.ok()) {
        // The edit boxes keep the memo, so nothing typed is lost.
        ShowError(u"The memo was not saved: "_s + result.status.message());
        return;
    }
    // If followChange has to refill the list, UpdateEntryList clears this again.
    m_shownSubject = subject;
    // A bin id comes only when memos were replaced, so an add keeps the previous undo target.
    if (!result.binId.isEmpty())
        m_undoId = result.binId;
    followChange(result.change);
    // Focuses the row of the first record written, or passes -1 when none was.
    focusSavedRecord(m_entrySelect, result.change.written.isEmpty() ? -1 : result.change.written.first().second);
}

bool Memo::restore(const BinItem& item, bool ask)
{
    const auto encipher = [](const QString& plain) { return EncryptField(plain); };
    // Asking means refusing first, so an existing subject gives Exists and a question; undo passes
    // false and overwrites.
    MemoBook::SaveResult result = book().restore(item, encipher, ask ? Overwrite::Refused : Overwrite::Allowed);
    if (result.outcome == MemoBook::Outcome::Exists) {
        if (!confirmReplace(u"A memo with the subject '%1' exists. Replace it?"_s.arg(MemoBook::binLabel(item))))
            return false;
        result = book().restore(item, encipher, Overwrite::Allowed);
    }
    // Any outcome other than Added or Replaced, such as a forbidden sequence, counts as not
    // restored.
    if (!result.status.ok() || (result.outcome != MemoBook::Outcome::Added && result.outcome != MemoBook::Outcome::Replaced)) {
        ShowError(u"The memo was not restored: "_s + result.status.message());
        return false;
    }
    if (!result.binId.isEmpty())
        m_undoId = result.binId;
    followChange(result.change);
    return true;
}

void Memo::B_Undo_Click()
{
    // m_undoId names the bin entry to put back, and the restore does not ask.
    undoLast(userFiles().memo, BinKind::Memo, m_undoId, [this](const BinItem& item) { return restore(item, false); },
             u"memo"_s);
}

void Memo::B_Bin_Click()
{
    // The bin is opened on the folder that holds the memo file.
    m_binPanel->open(QFileInfo(userFiles().memo).absolutePath());
}

void Memo::B_Delete_Click()
{
    // A selection is required, although the delete below goes by subject.
    if (currentRecord(m_entrySelect) < 0) {
        ShowError(u"You must select a memo to delete."_s);
        return;
    }
    const QString subject = currentText(m_entrySelect);
    if (!confirmDelete(u"Are you sure you wish to delete the memo entry: "_s + subject + u" ?"_s))
        return;
    PlayCue(u"processing"_s);
    // Every memo with this subject is removed, not only the selected record.
    const MemoBook::RemoveResult removed = book().remove(subject);
    if (!removed.status.ok()) {
        ShowError(u"The memo was not deleted: "_s + removed.status.message());
        return;
    }
    if (!removed.binId.isEmpty())
        m_undoId = removed.binId;
    followChange(removed.change);
}

void Memo::B_Clear_Click()
{
    PlayCue(u"processing"_s);
    m_memoSubject->clear();
    m_memoText->clear();
    // A new memo that reuses an existing subject will be asked about before replacing it.
    m_shownSubject.clear();
    // A new memo is begun with its subject.
    m_memoSubject->setFocus(Qt::OtherFocusReason);
}

void Memo::B_Close_Click()
{
    const QString subject = m_memoSubject->text();
    // A non-empty subject is named in the question, and saving goes through B_Update_Click.
    closeRecordKeeperAsking(this, subject.isEmpty() ? u"this memo"_s : u"the memo \"%1\""_s.arg(subject),
                            [this] { B_Update_Click(); });
}

bool Memo::eventFilter(QObject* watched, QEvent* event)
{
    // A key that types something (not a bare arrow or modifier).
    if (event->type() == QEvent::KeyPress && (watched == m_memoSubject || watched == m_memoText)
        && !static_cast<QKeyEvent*>(event)->text().isEmpty())
        PlayCue(u"type"_s);
    // The base result is returned, so the event still reaches the box.
    return QWidget::eventFilter(watched, event);
}

} // namespace zarn
