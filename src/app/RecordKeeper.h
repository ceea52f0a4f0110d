#pragma once

#include "store/Bin.h"

#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace zarn {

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
// list (also one beside its entries) is released, and when the current row
// moves otherwise (the keys). The row a mouse press makes current waits for
// the release, so one click is one pick.
void onListPick(RecordList* list, std::function<void()> pick);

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

// Closes the open record keeper unasked: an edit in progress is kept in the
// user's bin as an unsaved entry first, then the form closes. True when no
// record keeper is open afterwards; false, with the error panel saying why,
// when the edit could not be kept: the form then stays open, so nothing is
// lost.
bool closeRecordKeeperUnasked();

} // namespace zarn
