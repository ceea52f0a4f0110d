#pragma once

#include "app/RecordList.h"
#include "memo/MemoBook.h"

#include <QWidget>

class QLineEdit;

class QPlainTextEdit;

namespace zarn {

class BinPanel;
struct BinItem;

class HoverScheme;
class ImageButton;

// The memo pad: a sorted list of memo subjects, the memo being edited in a
// subject box and a text box, and four buttons (save, clear, delete,
// close). A borderless child of the frame; constructing it is its Load.
// The file is read anew for every operation through MemoBook.
class Memo final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Memo)

public:
    explicit Memo(QWidget* parent);

    // Refills `EntrySelect` from "memo.dat" and empties both edit boxes.
    void UpdateEntryList();
    // The hover scheme's reset (normal bitmaps back) and clear (flags off).
    void ClearButtons();
    void ClearButtonBooleans();

    // Click handlers.
    void EntrySelect_Click();
    void B_Update_Click();
    void B_Delete_Click();
    void B_Clear_Click();
    void B_Close_Click();
    // Puts back what the last delete or replace took out.
    void B_Undo_Click();
    // Shows the bin of the memo pad.
    void B_Bin_Click();
    BinPanel* binPanel() const { return m_binPanel; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static MemoBook book();
    // Brings the list in line with a save or delete just written.
    void followChange(const RecordChange& change);
    // Saves a memo kept in the bin back, asking first when `ask` and a memo
    // of its subject exists; true when it was saved.
    bool restore(const BinItem& item, bool ask);

    RecordList* m_entrySelect;
    QLineEdit* m_memoSubject;
    QPlainTextEdit* m_memoText;
    ImageButton* m_update;
    ImageButton* m_clear;
    ImageButton* m_delete;
    ImageButton* m_close;
    ImageButton* m_undo;
    ImageButton* m_bin;
    BinPanel* m_binPanel;
    HoverScheme* m_hover;
    // The subject of the memo last shown from the list: saving under it
    // replaces that memo without a question.
    QString m_shownSubject;
    // The bin entry of the last delete or replace, for B_Undo.
    QString m_undoId;
};

} // namespace zarn
