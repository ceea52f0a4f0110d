#pragma once

#include "store/Bin.h"

#include <QWidget>
#include <functional>

namespace zarn {

class HoverScheme;
class ImageButton;
class RecordList;

// The bin of one record keeper: what its deletes and replaces took out,
// newest first with the date, over the whole form while it shows. RESTORE
// puts the chosen record back (through `restore`, which asks before it
// replaces a record of the same key and says whether it put it back),
// EMPTY empties this keeper's part of the bin after asking, CLOSE or
// Escape hides the panel.
class BinPanel final : public QWidget
{
    Q_OBJECT

public:
    using Label = std::function<QString(const BinItem&)>;
    using Restore = std::function<bool(const BinItem&)>;

    BinPanel(QWidget* form, BinKind kind, QString what, Label label, Restore restore);

    // Reads the bin afresh and shows the panel over the form.
    void open(const QString& userFolder);

    RecordList* list() const { return m_list; }
    void B_Restore_Click();
    void B_Empty_Click();
    void B_Close_Click();

private:
    void fill();

    BinKind m_kind;
    QString m_what; // "memos", "contacts", "tasks"
    Label m_label;
    Restore m_restore;
    QString m_folder;
    QList<BinItem> m_items;
    RecordList* m_list;
    ImageButton* m_restoreButton;
    ImageButton* m_emptyButton;
    ImageButton* m_closeButton;
    HoverScheme* m_hover;
};

// A record keeper's undo: puts back, through `restore`, the records that
// the bin entry `undoId` holds (the keeper's last delete or replace) and
// takes the entry out of the bin. `undoId` is cleared first; a restore that
// replaces a record sets it anew, so a second undo takes that back. `what`
// names the record in messages ("memo").
void undoLast(const QString& dataFile, BinKind kind, QString& undoId,
              const std::function<bool(const BinItem&)>& restore, const QString& what);

// Asks whether a record of the same key may be replaced; the question cue
// plays first. True for Yes.
bool confirmReplace(const QString& question);

} // namespace zarn
