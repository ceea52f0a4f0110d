#pragma once

#include "store/Bin.h"

#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace zarn {

class BinPanel;
class ImageButton;
class RecordList;

// What the record keepers (and any form the console opens in their place)
// do alike: their Close, the question before a delete, and noticing a pick
// in their list. Each form keeps its own texts; only the steps live here.

// Where Close plays its "processing" cue: first, as most record keepers
// do, or once the console is given back, as the log book does.
enum class CloseCue { First, Last };

// A record keeper's Close: the "processing" cue, the console enabled, the
// status "LCARS Ready", no record keeper open; then `ownStep` (a form's own
// Unload, when it has one) and the form closed under `caption`. With
// CloseCue::Last, no record keeper is open before the console is enabled,
// and the cue comes after the status.
void closeRecordKeeper(const QString& caption, QWidget* form,
                       const std::function<void()>& ownStep = {}, CloseCue cue = CloseCue::First);

// The question before a delete, asked only while delete confirmation is
// on: the "question" cue, then `question` in a Yes/No box titled "Delete
// Confirmation". True when the delete goes ahead (confirmation off, or
// Yes).
bool confirmDelete(const QString& question);

// Calls `pick` whenever the user picks in `list`: when a left click on the
// list (also one beside its entries) is released, when the current row
// moves otherwise (the keys), and when Return or Space opens the current
// row: also the first row, which the list makes current (but does not
// choose) when it takes the focus, and the only row of a list of one. The
// row a mouse press makes current waits for the release, so one click is
// one pick.
void onListPick(RecordList* list, std::function<void()> pick);

// After a save the keyboard goes on in `list`, at the row of `record` (the
// record just written; -1 when not known): that row is made current, not
// chosen, so Return or Space opens it and the arrows move on from it.
void focusSavedRecord(RecordList* list, qsizetype record);

// An edit a form holds that its file does not: the bin kind and the record
// as the book would store it.
struct UnsavedEdit
{
    BinKind kind;
    Record record;
};
using UnsavedEditProbe = std::function<std::optional<UnsavedEdit>()>;

// Installed by a record keeper at its Load: what closing it unasked (the
// idle sign-out) keeps of it, and how it then closes: as its Close does,
// also while Close itself waits for OK or Cancel.
void setUnaskedClose(QWidget* form, UnsavedEditProbe probe, std::function<void()> close);

// A record keeper's Close as the user asks for it (CLOSE, Escape). A form
// whose edit is stored as it stands (its probe finds nothing) closes at
// once, as it does unasked. Otherwise the "question" cue plays and "Save
// the changes to <record>?" is asked, titled "Unsaved Changes": Save runs
// `save` (what OK or UPDATE does, with all its checks and questions) and
// closes once the edit is stored, or leaves the form open with the edit
// when the save was refused; Discard keeps the edit in the bin as an
// unsaved entry, as the idle sign-out does, and closes; Cancel (or the box
// closed unanswered) goes back to the edit with everything kept. `record`
// names the record ("the memo \"Groceries\""). True when the form closed.
bool closeRecordKeeperAsking(QWidget* form, const QString& record, const std::function<void()>& save);

// The buttons a record keeper's keys press; a missing one has no key.
// Each key does what its button does, and only while the button is shown
// and enabled and the bin view is not over the form.
struct RecordKeeperButtons
{
    ImageButton* save = nullptr;      // Return in a one-line box; Ctrl+Return, Ctrl+S
    ImageButton* newRecord = nullptr; // Ctrl+N
    ImageButton* edit = nullptr;      // Ctrl+E
    ImageButton* remove = nullptr;    // Delete, where it deletes no typed text
    ImageButton* undo = nullptr;      // Ctrl+Z
    ImageButton* bin = nullptr;       // Ctrl+B
    ImageButton* close = nullptr;     // shows Escape, which works also while it is disabled
};

// The keys of a record keeper: those of `buttons`, and Escape, which
// closes an open pop-up (the to-do list's calendar) or the bin view when
// one shows, and otherwise does `close` (the form's Close, which asks
// about an unsaved edit), also while the CLOSE button is disabled for an
// edit. Each button with a key says it in its tooltip and accessible
// description; `list` says that Return and Space open its current row.
// Installed once the form's boxes are made.
void installRecordKeeperKeys(QWidget* form, std::function<void()> close, const RecordKeeperButtons& buttons,
                             BinPanel* binPanel, RecordList* list);

// Closes the open record keeper unasked: an edit in progress is kept in the
// user's bin as an unsaved entry first, then the form closes. True when no
// record keeper is open afterwards; false, with the error panel saying why,
// when the edit could not be kept: the form then stays open, so nothing is
// lost.
bool closeRecordKeeperUnasked();

} // namespace zarn
