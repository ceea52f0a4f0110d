/*
 * Holds what the record keeper forms share: the ordered steps of Close, the delete question,
 * turning list clicks and keys into picks, keyboard shortcuts for their buttons, and closing with
 * or without asking about an unsaved edit. At Load a form registers, through setUnaskedClose, a
 * probe for its unsaved edit and its own close. closeRecordKeeperAsking and
 * closeRecordKeeperUnasked look the form up in that map, save the edit or keep it in the bin, and
 * then call that close. The form finally leaves the open-keeper record kept in Keepers.
 */
#include "app/RecordKeeper.h"

#include "app/AppState.h"
#include "app/SignedIn.h"
#include "app/BinPanel.h"
#include "app/Cues.h"
#include "app/ErrorPanel.h"
#include "app/ImageButton.h"
#include "app/Keepers.h"
#include "app/RecordList.h"
#include "platform/Clock.h"

#include <QApplication>
#include <QHash>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QShortcut>
#include <QSignalBlocker>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

void closeRecordKeeper(const QString& caption, QWidget* form, const std::function<void()>& ownStep,
                       CloseCue cue)
{
    if (cue == CloseCue::First) {
        PlayCue(u"processing"_s);
        enableConsole();
        setStatus(Caption::Ready);
        keeperClosing(caption, form);
    } else {
        keeperClosing(caption, form);
        enableConsole();
        setStatus(Caption::Ready);
        PlayCue(u"processing"_s);
    }
    // ownStep runs after the console already takes input, while the form still exists and shows.
    if (ownStep)
        ownStep();
    // closeKeeperForm calls keeperClosing again, but the caption no longer maps to this form by
    // then, so that second call changes nothing.
    closeKeeperForm(caption, form);
}

bool confirmDelete(const QString& question)
{
    AppState& s = appState();
    // With confirmation off, no cue sounds and nothing is asked; the delete goes ahead.
    if (!s.DelConfOn)
        return true;
    PlayCue(u"question"_s);
    return platform().dialogs->messageBox(question, u"Delete Confirmation"_s, MsgStyle::Question) ==
           MsgAnswer::Yes;
}

namespace {

// Lives as a child of its list. A left press on the viewport holds back the
// current-row signal it causes; the release then picks, wherever on the list
// it lands, so a click beside the entries shows the chosen record again.
// A row made current without being chosen (the first row, as the list
// takes the focus) is no pick; Return or Space then opens it.
class ListPick final : public QObject
{
public:
    // Parented to the list, so it is deleted with it. It filters the viewport, which gets the
    // mouse, and the list itself, which gets the keys.
    ListPick(RecordList* list, std::function<void()> pick) : QObject(list), m_list(list), m_pick(std::move(pick))
    {
        list->viewport()->installEventFilter(this);
        list->installEventFilter(this);
        connect(list, &RecordList::currentRowChanged, this, [this](int row) {
            // In single selection, a row moved to by the arrows is also selected, so it picks. A
            // row only made current, as on focus, is not selected and is skipped. Row -1, an
            // emptied list, also picks.
            if (!m_pressed && (row < 0 || m_list->isSelected(row)))
                m_pick();
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_list) {
            // The key is swallowed only when a row was opened. On an empty list, Return or Space
            // passes on as usual.
            if (event->type() == QEvent::KeyPress && opensRow(static_cast<QKeyEvent*>(event)))
                return openCurrent();
            return QObject::eventFilter(watched, event);
        }
        const auto leftButton = [event] {
            return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        };
        if (event->type() == QEvent::MouseButtonPress && leftButton()) {
            // The currentRowChanged that this press causes arrives while m_pressed is set, so it
            // does not pick.
            m_pressed = true;
        } else if (event->type() == QEvent::MouseButtonRelease && m_pressed && leftButton()) {
            // Only a release that follows a left press on this viewport picks, so a release after
            // a press elsewhere is ignored.
            m_pressed = false;
            m_pick();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static bool opensRow(const QKeyEvent* key)
    {
        // The keypad modifier is masked out, so the keypad's Enter counts as plain.
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        return plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space);
    }

    // Chooses the current row (the first when none is current) and picks
    // it once; true when there was a row to open.
    bool openCurrent()
    {
        int row = m_list->currentRow();
        // Example: with three rows and none current, row 0 opens. An empty list returns false.
        if (row < 0 && m_list->count() > 0)
            row = 0;
        if (row < 0)
            return false;
        {
            // setCurrentRow also selects the row, so its signal would pick. The signal is blocked
            // and the pick is made once below.
            const QSignalBlocker quiet(m_list);
            m_list->setCurrentRow(row);
        }
        m_pick();
        return true;
    }

    RecordList* m_list;
    std::function<void()> m_pick;
    // True between a left press on the viewport and its release.
    bool m_pressed = false;
};

} // namespace

void onListPick(RecordList* list, std::function<void()> pick)
{
    // The list owns the filter as its Qt parent; no pointer to it is kept.
    new ListPick(list, std::move(pick));
}

void focusSavedRecord(RecordList* list, qsizetype record)
{
    // A negative record skips the search, but the list still takes the focus.
    for (int row = 0; record >= 0 && row < list->count(); ++row) {
        if (list->record(row) != record)
            continue;
        const QSignalBlocker quiet(list);
        const QModelIndex index = list->model()->index(row, 0);
        // NoUpdate leaves the selection alone, so the row is current but not chosen. The blocked
        // signals keep this from counting as a pick.
        list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        list->scrollTo(index);
        break;
    }
    list->setFocus(Qt::OtherFocusReason);
}

namespace {

// One entry per form that registered at Load, keyed by the form's address.
struct UnaskedClose
{
    UnsavedEditProbe probe;
    std::function<void()> close;
};

QHash<QWidget*, UnaskedClose>& unaskedCloses()
{
    static QHash<QWidget*, UnaskedClose> closes;
    return closes;
}

} // namespace

void setUnaskedClose(QWidget* form, UnsavedEditProbe probe, std::function<void()> close)
{
    unaskedCloses().insert(form, {std::move(probe), std::move(close)});
    // The entry goes when the form is destroyed, so a later widget at the same address cannot
    // inherit it.
    QObject::connect(form, &QObject::destroyed, [form] { unaskedCloses().remove(form); });
}

namespace {

Status keepInBin(const UnsavedEdit& edit)
{
    // The kept entry is stamped by the platform clock when one is set, and otherwise by the system
    // time.
    const QDateTime now = platform().clock ? platform().clock->now() : QDateTime::currentDateTime();
    return Bin(userFiles().folder).keepUnsaved(edit.kind, edit.record, now);
}

// The values 0, 1 and 2 match the order of the buttons passed to choose.
enum CloseAnswer { Save, Discard, Cancel };

} // namespace

bool closeRecordKeeperAsking(QWidget* form, const QString& record, const std::function<void()>& save)
{
    // A form that never registered is left alone and counts as not closed.
    const auto known = unaskedCloses().constFind(form);
    if (known == unaskedCloses().cend())
        return false;
    // The entry is copied, so what save and close do to the map cannot reach it.
    const UnaskedClose unasked = *known;
    const std::optional<UnsavedEdit> edit = unasked.probe();
    if (edit) {
        PlayCue(u"question"_s);
        const int answer = platform().dialogs->choose(u"Save the changes to %1?"_s.arg(record),
                                                               u"Unsaved Changes"_s,
                                                               {u"Save"_s, u"Discard"_s, u"Cancel"_s});
        if (answer == Save) {
            save();
            // A save refused (an error, a replace declined, no subject)
            // leaves the edit in the form, and the form open.
            if (unasked.probe())
                return false;
        } else if (answer == Discard) {
            if (const Status kept = keepInBin(*edit); !kept.ok()) {
                ShowError(u"Your edit could not be kept in the bin, so the form stays open: "_s + kept.message());
                return false;
            }
        } else {
            // Cancel, and any other answer, keeps the form and its edit as they are.
            return false;
        }
    }
    // Reached with no edit, after a save that stored the edit, or after the edit went into the
    // bin.
    unasked.close();
    return true;
}

namespace {

bool pressable(const ImageButton* button)
{
    // A hidden or disabled button ignores its keys, as it would ignore a click.
    return button && !button->isHidden() && button->isEnabled();
}

// The key of a button in its tooltip, and in its accessible description
// after what it does, as the console's buttons say theirs.
void showKeys(ImageButton* button, const QString& does, const QString& keys)
{
    if (!button)
        return;
    // Example: a button captioned NEW with the keys "Ctrl+N" shows the tooltip "NEW (Ctrl+N)".
    button->setToolTip(u"%1 (%2)"_s.arg(button->caption(), keys));
    button->setAccessibleDescription(u"%1 Shortcut: %2."_s.arg(does, keys));
}

} // namespace

void installRecordKeeperKeys(QWidget* form, std::function<void()> close, const RecordKeeperButtons& buttons,
                             BinPanel* binPanel, RecordList* list)
{
    // While the bin panel shows, the button keys and Return do nothing, so they cannot act on the
    // form beneath it.
    const auto formFree = [binPanel] { return !binPanel || !binPanel->isVisible(); };
    // WidgetWithChildrenShortcut limits each key to times when the focus is in the form or one of
    // its children.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), form, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    QObject::connect(escape, &QShortcut::activated, form, [binPanel, close = std::move(close)] {
        // A pop-up of the form (the calendar) takes the keys of the form's
        // children: its Escape closes it and nothing else.
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        else if (binPanel && binPanel->isVisible())
            binPanel->B_Close_Click();
        else
            close();
    });
    // A missing button gets no shortcut at all.
    const auto bind = [form, formFree](const QKeySequence& keys, ImageButton* button) {
        if (!button)
            return;
        auto* shortcut = new QShortcut(keys, form, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        QObject::connect(shortcut, &QShortcut::activated, form, [button, formFree] {
            if (formFree() && pressable(button))
                button->click();
        });
    };
    bind(QKeySequence(Qt::CTRL | Qt::Key_Return), buttons.save);
    // Key_Enter is the keypad's Enter, so both Enter keys save when held with Ctrl.
    bind(QKeySequence(Qt::CTRL | Qt::Key_Enter), buttons.save);
    bind(QKeySequence(Qt::CTRL | Qt::Key_S), buttons.save);
    bind(QKeySequence(Qt::CTRL | Qt::Key_N), buttons.newRecord);
    bind(QKeySequence(Qt::CTRL | Qt::Key_E), buttons.edit);
    // A box being typed in keeps Delete for its text.
    bind(QKeySequence(Qt::Key_Delete), buttons.remove);
    bind(QKeySequence(Qt::CTRL | Qt::Key_Z), buttons.undo);
    bind(QKeySequence(Qt::CTRL | Qt::Key_B), buttons.bin);
    if (buttons.save) {
        // Only the boxes that exist now get Return, which is why the keys are installed after the
        // boxes are made. Boxes inside the bin panel are left out.
        for (QLineEdit* box : form->findChildren<QLineEdit*>()) {
            if (binPanel && binPanel->isAncestorOf(box))
                continue;
            QObject::connect(box, &QLineEdit::returnPressed, form, [save = buttons.save, box, formFree] {
                if (formFree() && !box->isReadOnly() && pressable(save))
                    save->click();
            });
        }
    }
    showKeys(buttons.save, u"Saves the entry being edited."_s, u"Return, Ctrl+Return"_s);
    showKeys(buttons.newRecord, u"Begins a new entry."_s, u"Ctrl+N"_s);
    showKeys(buttons.edit, u"Edits the chosen entry."_s, u"Ctrl+E"_s);
    showKeys(buttons.remove, u"Deletes the chosen entry."_s, u"Delete"_s);
    showKeys(buttons.undo, u"Puts back what the last delete or replace took out."_s, u"Ctrl+Z"_s);
    showKeys(buttons.bin, u"Shows the bin."_s, u"Ctrl+B"_s);
    showKeys(buttons.close, u"Closes the form, asking first about an unsaved edit."_s, u"Esc"_s);
    if (list) {
        list->setToolTip(u"Return or Space shows the current entry"_s);
        list->setAccessibleDescription(u"Return or Space shows the current entry"_s);
    }
}

bool closeRecordKeeperUnasked()
{
    // With no keeper open there is nothing to keep, and the sign-out may go on.
    if (!anyKeeperOpen())
        return true;
    // An error panel over the record keeper goes first, as its OK would.
    if (ErrorPanel* error = errorPanel(); error && error->isVisible())
        error->B_OK_Click();
    // Each of the four captions is tried, so a form open under any of them is closed.
    for (const QString& caption : {Caption::MemoPad, Caption::AddressBook, Caption::ToDoList, Caption::Logbook}) {
        QWidget* form = openKeeperUnder(caption);
        if (!form)
            continue;
        const auto known = unaskedCloses().constFind(form);
        // A form that never registered has no edit to keep and closes the plain way.
        if (known == unaskedCloses().cend()) {
            closeRecordKeeper(caption, form);
            continue;
        }
        const UnaskedClose unasked = *known;
        if (const std::optional<UnsavedEdit> edit = unasked.probe()) {
            if (const Status kept = keepInBin(*edit); !kept.ok()) {
                ShowError(u"Your edit could not be kept in the bin, so you are still signed in: "_s + kept.message());
                // The loop stops at the first edit that cannot be kept, and that form stays open.
                return false;
            }
        }
        unasked.close();
    }
    // Also false when a form's close left it still recorded as open.
    return !anyKeeperOpen();
}

} // namespace zarn
