/*
 * Shows one record keeper's part of the bin over its form, restores or empties it, and gives the
 * keepers their undo and their replace question. The panel reads the bin afresh on each open and
 * after every restore or empty, keeping the listed items in m_items. Each list row carries its
 * index into m_items, so a pick maps straight back to a BinItem. Restoring goes through the
 * keeper's own callback, and the item leaves the bin only when that callback returns true.
 */
#include "app/BinPanel.h"

#include "app/AppState.h"
#include "app/Cues.h"
#include "app/ErrorPanel.h"
#include "app/FormKit.h"
#include "app/HoverScheme.h"
#include "app/ImageButton.h"
#include "app/RecordList.h"


using namespace Qt::Literals::StringLiterals;

namespace zarn {

// Only MsgAnswer::Yes gives true; any other answer counts as No.
bool confirmReplace(const QString& question)
{
    PlayCue(u"question"_s);
    return platform().dialogs->messageBox(question, u"Replace Confirmation"_s, MsgStyle::Question) ==
           MsgAnswer::Yes;
}

void undoLast(const QString& dataFile, BinKind kind, QString& undoId,
              const std::function<bool(const BinItem&)>& restore, const QString& what)
{
    // The bin is found from the keeper's data file, so undo works without the panel ever having
    // been opened.
    const Bin bin = Bin::besideFile(dataFile);
    QList<BinItem> items;
    // With an empty undoId nothing matches, so a keeper that recorded no delete or replace gets
    // the nothing-to-undo error below.
    for (const BinItem& item : bin.list(kind).items)
        if (!undoId.isEmpty() && item.id == undoId)
            items.prepend(item); // back in the order they were kept
    if (items.isEmpty()) {
        ShowError(u"There is nothing to undo."_s);
        return;
    }
    PlayCue(u"processing"_s);
    // The id is copied before undoId is cleared, because a restore that replaces a record sets
    // undoId anew while the bin entry to remove is still the old one.
    const QString id = undoId;
    undoId.clear();
    // The first restore that returns false ends the undo at once and leaves the whole bin entry in
    // place.
    for (const BinItem& item : std::as_const(items))
        if (!restore(item))
            return;
    // Removal by id takes every item of that entry together; a failure is only reported, and the
    // records already put back stay.
    if (const Status taken = bin.remove(id); !taken.ok())
        ShowError(u"The %1 was restored but stays in the bin: %2"_s.arg(what, taken.message()));
}

// Builds the panel to cover its whole form, hidden until open(); positions and sizes are in the
// same form units the other form helpers take.
BinPanel::BinPanel(QWidget* form, BinKind kind, QString what, Label label, Restore restore)
    : QWidget(form)
    , m_kind(kind)
    , m_what(std::move(what))
    , m_label(std::move(label))
    , m_restore(std::move(restore))
{
    setObjectName(u"BinPanel"_s);
    setGeometry(form->rect());
    setAutoFillBackground(true);
    setColors(this, Colors::Orange);
    // The log book deletes nothing: its bin holds only entries never saved.
    makeLabel(this, u"L_Bin"_s, (kind == BinKind::LogEntry ? u"Bin: unsaved "_s : u"Bin: deleted and replaced "_s) + m_what, 885, 30, 5160, 330, Colors::Orange,
              formFont(u"Arial"_s, 14.25), Align::Right);
    m_list = makeList(this, u"BinList"_s, 885, 420, 5160, 4200, Colors::Green, formFont(u"Arial"_s, 9.75), false);
    m_restoreButton = new ImageButton(this, u"B_Restore"_s, 15, 420, 825, 360, u"sqbutton_red_restore.bmp"_s);
    m_emptyButton = new ImageButton(this, u"B_Empty"_s, 15, 795, 825, 360, u"sqbutton_red_empty.bmp"_s);
    m_closeButton = new ImageButton(this, u"B_Close"_s, 15, 1170, 825, 360, u"sqbutton_red_close.bmp"_s);
    // The hover scheme gets a check of the animation setting rather than its value, so a change of
    // the setting counts at the next hover.
    m_hover = new HoverScheme(this, [] { return appState().AnimationOn; });
    m_hover->addButton(m_restoreButton, u"sqbutton_green_restore.bmp"_s, u"sqbutton_red_restore.bmp"_s);
    m_hover->addButton(m_emptyButton, u"sqbutton_green_empty.bmp"_s, u"sqbutton_red_empty.bmp"_s);
    m_hover->addButton(m_closeButton, u"sqbutton_green_close.bmp"_s, u"sqbutton_red_close.bmp"_s);
    m_hover->addNeutral(this, HoverScheme::Order::ResetThenClear);
    m_hover->addNeutral(m_list, HoverScheme::Order::ResetThenClear);
    connect(m_restoreButton, &ImageButton::clicked, this, [this] { B_Restore_Click(); });
    connect(m_emptyButton, &ImageButton::clicked, this, [this] { B_Empty_Click(); });
    connect(m_closeButton, &ImageButton::clicked, this, [this] { B_Close_Click(); });
    // A double-click on a row restores it just as RESTORE does.
    connect(m_list, &QAbstractItemView::doubleClicked, this, [this] { B_Restore_Click(); });
    // Escape closes; Return and Enter restore the selected row.
    answerKeys(this, {{Qt::Key_Escape, [this] { B_Close_Click(); }},
                      {Qt::Key_Return, [this] { B_Restore_Click(); }},
                      {Qt::Key_Enter, [this] { B_Restore_Click(); }}});
    hide();
}

// Remembers the folder for fill() and the buttons, prunes the bin, then refills the list and fits
// the panel to the form again before showing it.
void BinPanel::open(const QString& userFolder)
{
    m_folder = userFolder;
    PlayCue(u"display"_s);
    // The bin keeps what it must and no more each time it is looked at.
    if (const Status pruned = Bin(m_folder).prune(); !pruned.ok())
        ShowError(u"The bin could not be tidied: "_s + pruned.message());
    fill();
    setGeometry(parentWidget()->rect());
    show();
    raise();
    m_list->setFocus();
}

void BinPanel::fill()
{
    // A failed read is reported, but the listing's items, possibly none, are still shown.
    const BinListing listing = Bin(m_folder).list(m_kind);
    if (!listing.ok())
        ShowError(u"The bin could not be read: "_s + listing.error);
    m_items = listing.items;
    QList<ListEntry> rows;
    rows.reserve(m_items.size());
    // Each row's record number is its index in m_items, which currentRecord returns on a pick. The
    // marker checks unsaved before replaced, and ListOrder::File keeps the listing's own order.
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const BinItem& item = m_items.at(i);
        rows.append({item.when.toString(u"yyyy-MM-dd HH:mm"_s) + (item.unsaved    ? u"  unsaved  "_s
                                                               : item.replaced ? u"  replaced  "_s
                                                                               : u"  deleted  "_s)
                         + m_label(item),
                     i});
    }
    fillList(m_list, std::move(rows), ListOrder::File);
}

void BinPanel::B_Restore_Click()
{
    // An index outside m_items, including -1 for no selection, asks the user to pick a row.
    const qsizetype index = currentRecord(m_list);
    if (index < 0 || index >= m_items.size()) {
        ShowError(u"YOU MUST SELECT AN ENTRY TO RESTORE"_s);
        return;
    }
    // The item is copied because fill() below replaces m_items.
    const BinItem item = m_items.at(index);
    // A false from the keeper, whether it declined or failed, leaves the item in the bin and the
    // list unchanged.
    if (!m_restore(item))
        return;
    PlayCue(u"processing"_s);
    // Removal here is by the item itself, unlike undo's removal of a whole entry by id.
    if (const Status taken = Bin(m_folder).remove(item); !taken.ok())
        ShowError(u"The record was restored but stays in the bin: "_s + taken.message());
    fill();
}

void BinPanel::B_Empty_Click()
{
    // With nothing listed, no question is asked.
    if (m_items.isEmpty())
        return;
    PlayCue(u"question"_s);
    // For example: "Empty the bin? The 3 memos in it are then gone for good."
    const QString question = u"Empty the bin? The %1 %2 in it are then gone for good."_s.arg(m_items.size()).arg(m_what);
    if (platform().dialogs->messageBox(question, u"Empty Bin"_s, MsgStyle::Question) != MsgAnswer::Yes)
        return;
    PlayCue(u"processing"_s);
    // A set, because several listed items can share one entry id, and each id needs removing only
    // once.
    QSet<QString> ids;
    for (const BinItem& item : std::as_const(m_items))
        ids.insert(item.id);
    // Only this keeper's part goes; every id holds one kind.
    for (const QString& id : std::as_const(ids)) {
        // The first failure stops the loop. The ids not yet removed stay, and the refill shows
        // what is left.
        if (const Status taken = Bin(m_folder).remove(id); !taken.ok()) {
            ShowError(u"The bin could not be emptied: "_s + taken.message());
            break;
        }
    }
    fill();
}

void BinPanel::B_Close_Click()
{
    PlayCue(u"processing"_s);
    // Only hidden: the same panel is shown again by the next open().
    hide();
}

} // namespace zarn
