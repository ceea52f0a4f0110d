#pragma once

#include "app/RecordList.h"
#include "todo/ToDoBook.h"

#include <QWidget>

#include <optional>

class QCalendarWidget;
class QLineEdit;
class QPlainTextEdit;

namespace zarn {

class BinPanel;
class HoverScheme;
class ImageButton;

// The to-do list: the signed-in user's tasks with their priorities. Its
// constructor is the form's Load. The file rules live in ToDoBook; this
// form only shows tasks, switches between browsing and editing and reports
// failures in the error panel.
class ToDo final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ToDo)

public:
    explicit ToDo(QWidget* parent);

    // Refills `ToDoEntries` from "todo.dat".
    void UpdateToDoList();
    // Normal bitmaps back on every button whose hover flag is clear.
    void ClearButtons();
    // All hover flags cleared.
    void ClearButtonBooleans();

    bool isEditing() const { return m_editing; }
    bool doneChecked() const { return m_doneOn; }
    bool hidingDone() const;
    // The calendar that B_Calendar pops up (null until first opened).
    QCalendarWidget* calendar() const { return m_calendar; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Puts back what the last delete or replace took out.
    void B_Undo_Click();
    // Shows the bin of the to-do list.
    void B_Bin_Click();
    BinPanel* binPanel() const { return m_binPanel; }

private:
    // Saves a task kept in the bin back, asking first when `ask` and a task
    // of its subject exists; true when it was saved.
    bool restore(const BinItem& item, bool ask);
    void buildControls();
    void setupHover();

    void showChosenTask();
    void enterEdit(bool clearBoxes);
    void leaveEdit();

    void B_New_Click();
    void B_Edit_Click();
    void B_OK_Click();
    void B_Cancel_Click();
    void B_Delete_Click();
    void B_Close_Click();
    void B_Calendar_Click();
    void T_Done_Click();
    void T_HideDone_Click();
    void setDone(bool done);
    void showHideDone();
    // The facts the boxes say, or an error message for a due date that is
    // no date.
    std::optional<TaskFacts> typedFacts(const QString& subject, QString& problem) const;

    ToDoBook book() const;
    // Brings the list in line with a save or delete just written.
    void followChange(const RecordChange& change);

    RecordList* m_entries = nullptr;
    QLineEdit* m_subject = nullptr;
    QLineEdit* m_priority = nullptr;
    QPlainTextEdit* m_text = nullptr;
    ImageButton* m_new = nullptr;
    ImageButton* m_edit = nullptr;
    ImageButton* m_delete = nullptr;
    ImageButton* m_close = nullptr;
    ImageButton* m_ok = nullptr;
    ImageButton* m_cancel = nullptr;
    ImageButton* m_undo = nullptr;
    ImageButton* m_bin = nullptr;
    QLineEdit* m_due = nullptr;
    ImageButton* m_calendarButton = nullptr;
    ImageButton* m_done = nullptr;
    ImageButton* m_hideDone = nullptr;
    QCalendarWidget* m_calendar = nullptr;
    bool m_doneOn = false;
    // The task last shown, so a save keeps what the boxes do not show (when
    // it was done, which due moment was reminded of).
    std::optional<TodoTask> m_shown;
    BinPanel* m_binPanel = nullptr;
    HoverScheme* m_hover = nullptr;
    bool m_editing = false;
    bool m_adding = false;   // editing a new task, not the one shown
    QString m_editedSubject; // the subject of the task an edit began with
    QString m_undoId;        // the bin entry of the last delete or replace
};

} // namespace zarn
