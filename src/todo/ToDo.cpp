#include "todo/ToDo.h"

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
#include "app/RowTail.h"
#include "platform/Twips.h"
#include "todo/DueWatch.h"

#include "store/FieldCipher.h"

#include <QCalendarWidget>
#include <QFileInfo>
#include <QHash>
#include <QVBoxLayout>
#include <QShortcut>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

// Geometry of the task text box in browsing mode; editing makes it 825
// twips narrower to uncover OK and Cancel beside it.
constexpr int kTextLeft = 855;
constexpr int kTextTop = 3015;
constexpr int kTextWidth = 5220;
constexpr int kTextHeight = 1665;
constexpr int kEditShrink = 825;

// Whether done tasks are left out of the list, per task file, for the rest
// of the run (the list is loaded anew each time it opens).
QHash<QString, bool>& hiddenDone()
{
    static QHash<QString, bool> hidden;
    return hidden;
}

} // namespace

ToDo::ToDo(QWidget* parent)
    : QWidget(parent)
{
    buildControls();
    setupHover();
    // Closed unasked while a task is being edited, what was typed goes to
    // the bin unless it is stored as it stands.
    setUnaskedClose(
        this,
        [this]() -> std::optional<UnsavedEdit> {
            if (!m_editing)
                return std::nullopt;
            const QString subject = m_subject->text();
            const QString text = fromBoxText(m_text->toPlainText());
            const QString priorityText = m_priority->text().trimmed();
            const QString dueText = m_due->text().trimmed();
            if (subject.isEmpty() && text.isEmpty() && priorityText.isEmpty() && dueText.isEmpty() && !m_doneOn)
                return std::nullopt;
            const double priority = parsePriority(priorityText);
            if (const qsizetype record = currentRecord(m_entries); record >= 0) {
                const Found<TodoTask> stored = book().task(record);
                if (stored.value && stored.value->subject == subject && stored.value->text == text
                    && stored.value->priority == priority && stored.value->facts.dueText() == dueText
                    && stored.value->facts.done == m_doneOn)
                    return std::nullopt;
            }
            const QByteArray storedPriority =
                isStorablePriority(priority) ? QByteArray::number(priority, 'g', 15) : QByteArray("0");
            Record kept{Field::quotedText(EncryptField(subject)), Field::quotedText(EncryptField(text)),
                        Field::bare(storedPriority)};
            // The due date and the done state go with it, unless the date
            // typed is none that could be stored.
            QString problem;
            if (const std::optional<TaskFacts> facts = typedFacts(subject, problem))
                kept = binRecord(std::move(kept), *facts);
            return UnsavedEdit{BinKind::Task, std::move(kept)};
        },
        [this] { closeRecordKeeper(Caption::ToDoList, this); });
    UpdateToDoList();
}

void ToDo::buildControls()
{
    setupChildForm(this, u"ToDo"_s, 6090, 4740);

    // Pictures first, so the headings stand on top of the bars.
    makePicture(this, u"Image1"_s, u"bar_module.bmp"_s, 0, 1770, 6105, 300, false);
    makePicture(this, u"Image6"_s, u"bar_module.bmp"_s, 0, 2100, 6105, 300, false);
    makePicture(this, u"Image5"_s, u"block_module.bmp"_s, 0, 0, 825, 990);
    makePicture(this, u"Image8"_s, u"block_module.bmp"_s, 0, 3180, 825, 1500);
    makePicture(this, u"Image2"_s, u"block_module.bmp"_s, 840, 2895, 5235, 90);

    m_entries = makeList(this, u"ToDoEntries"_s, 870, 15, 5190, 1680, Colors::Orange,
                         formFont(u"Arial"_s, 14.25), true);
    // A long task gives way in its subject; its due date or done mark
    // stays in sight, and the row as wide as the list.
    keepRowTailsInSight(m_entries, u"  ("_s);
    m_subject = makeLineEdit(this, u"D_Subject"_s, 855, 2370, 4215, 495, Colors::Green,
                             formFont(u"Arial"_s, 15.75), false);
    m_priority = makeLineEdit(this, u"D_Priority"_s, 5550, 2385, 495, 480, Colors::Green,
                              formFont(u"Arial"_s, 15.75), true);
    m_text = makeTextBox(this, u"D_ToDo"_s, kTextLeft, kTextTop, kTextWidth, kTextHeight, Colors::Green,
                         formFont(u"MS Sans Serif"_s, 8.25, true));

    m_new = new ImageButton(this, u"B_New"_s, 0, 2430, 825, 360, u"sqbutton_red_new.bmp"_s);
    m_edit = new ImageButton(this, u"B_Edit"_s, 0, 2805, 825, 360, u"sqbutton_red_edit.bmp"_s);
    m_delete = new ImageButton(this, u"B_Delete"_s, 0, 1020, 825, 360, u"sqbutton_red_delete.bmp"_s);
    m_close = new ImageButton(this, u"B_Close"_s, 0, 1395, 825, 360, u"sqbutton_red_close.bmp"_s);
    m_ok = new ImageButton(this, u"B_OK"_s, 5265, 3360, 825, 300, u"sqbutton_ok.bmp"_s);
    m_cancel = new ImageButton(this, u"B_Cancel"_s, 5265, 3900, 825, 300, u"sqbutton_cancel.bmp"_s);
    for (ImageButton* b : {m_ok, m_cancel}) {
        b->hide();
        b->setEnabled(false);
    }
    // The selected task's due date (typed, or picked from the calendar) and
    // its done state stand on the bar over it, left of its heading; whether
    // done tasks are listed, on the list's bar.
    QLabel* dueLabel = makeLabel(this, u"Label4"_s, u"Due:"_s, 870, 2100, 465, 300, Colors::Yellow,
                                 formFont(u"Arial"_s, 9.75, true), Align::Center);
    setColors(dueLabel, Colors::Yellow);
    m_due = makeLineEdit(this, u"D_Due"_s, 1335, 2100, 1650, 300, Colors::Green, formFont(u"Arial"_s, 10), true);
    m_due->setPlaceholderText(u"mm-dd-yyyy"_s);
    // On the black gap of the bar the box shows by a thin green edge.
    m_due->setStyleSheet(u"QLineEdit { border: 1px solid rgb(0, 128, 0); background: black; color: rgb(0, 255, 0); }"_s);
    m_calendarButton = new ImageButton(this, u"B_Calendar"_s, 3015, 2100, 480, 300, u"calbutton.bmp"_s);
    m_done = new ImageButton(this, u"T_Done"_s, 3540, 2100, 720, 300, u"donetoggle_off.bmp"_s);
    m_hideDone = new ImageButton(this, u"T_HideDone"_s, 870, 1770, 1680, 300, u"hidedone_off.bmp"_s);
    connect(m_calendarButton, &ImageButton::clicked, this, &ToDo::B_Calendar_Click);
    connect(m_done, &ImageButton::clicked, this, &ToDo::T_Done_Click);
    connect(m_hideDone, &ImageButton::clicked, this, &ToDo::T_HideDone_Click);
    m_undo = new ImageButton(this, u"B_Undo"_s, 0, 3195, 825, 360, u"sqbutton_red_undo.bmp"_s);
    m_bin = new ImageButton(this, u"B_Bin"_s, 0, 3570, 825, 360, u"sqbutton_red_bin.bmp"_s);
    connect(m_undo, &ImageButton::clicked, this, &ToDo::B_Undo_Click);
    connect(m_bin, &ImageButton::clicked, this, &ToDo::B_Bin_Click);
    m_binPanel = new BinPanel(this, BinKind::Task, u"tasks"_s, &ToDoBook::binLabel,
                              [this](const BinItem& item) { return restore(item, true); });
    installRecordKeeperKeys(this, [this] { B_Close_Click(); },
                            {.save = m_ok, .newRecord = m_new, .edit = m_edit, .remove = m_delete, .undo = m_undo,
                             .bin = m_bin, .close = m_close},
                            m_binPanel, m_entries);
    m_entries->setAccessibleName(u"Tasks"_s);
    m_subject->setAccessibleName(u"Subject"_s);
    m_priority->setAccessibleName(u"Priority"_s);
    m_text->setAccessibleName(u"Task"_s);
    m_due->setAccessibleName(u"Due date"_s);
    m_due->setAccessibleDescription(u"Month-day-year and an optional time, such as 12-31-2026 17:30; empty for none"_s);
    setTabChain({m_entries, m_subject, m_priority, m_text, m_due, m_calendarButton, m_done, m_ok, m_cancel, m_new,
                 m_edit, m_delete, m_close, m_undo, m_bin, m_hideDone});

    makeLabel(this, u"Label3"_s, u"Pri:"_s, 5145, 2460, 390, 330, Colors::Yellow,
              formFont(u"Swiss911 UCm BT"_s, 15.75));
    QLabel* heading = makeLabel(this, u"Label1"_s, u" To Do List "_s, 4725, 1830, 0, 0, Colors::Orange,
                                formFont(u"Arial"_s, 12), Align::Right, true);
    setColors(heading, Colors::Orange);
    QLabel* selected = makeLabel(this, u"Label2"_s, u" Selected Entry "_s, 4290, 2100, 0, 0, Colors::Yellow,
                                 formFont(u"Arial"_s, 12), Align::Right, true);
    setColors(selected, Colors::Yellow);

    connect(m_new, &ImageButton::clicked, this, &ToDo::B_New_Click);
    connect(m_edit, &ImageButton::clicked, this, &ToDo::B_Edit_Click);
    connect(m_ok, &ImageButton::clicked, this, &ToDo::B_OK_Click);
    connect(m_cancel, &ImageButton::clicked, this, &ToDo::B_Cancel_Click);
    connect(m_delete, &ImageButton::clicked, this, &ToDo::B_Delete_Click);
    connect(m_close, &ImageButton::clicked, this, &ToDo::B_Close_Click);

    onListPick(m_entries, [this] { showChosenTask(); });

    for (QWidget* box : {static_cast<QWidget*>(m_subject), static_cast<QWidget*>(m_priority),
                         static_cast<QWidget*>(m_text), static_cast<QWidget*>(m_due)})
        box->installEventFilter(this);
    showHideDone();
}

void ToDo::setupHover()
{
    m_hover = new HoverScheme(this, [] { return appState().AnimationOn; });
    // The order in which ClearButtons restores the buttons.
    m_hover->addButton(m_close, u"sqbutton_green_close.bmp"_s, u"sqbutton_red_close.bmp"_s);
    m_hover->addButton(m_new, u"sqbutton_green_new.bmp"_s, u"sqbutton_red_new.bmp"_s);
    m_hover->addButton(m_edit, u"sqbutton_green_edit.bmp"_s, u"sqbutton_red_edit.bmp"_s);
    m_hover->addButton(m_delete, u"sqbutton_green_delete.bmp"_s, u"sqbutton_red_delete.bmp"_s);
    m_hover->addButton(m_undo, u"sqbutton_green_undo.bmp"_s, u"sqbutton_red_undo.bmp"_s);
    m_hover->addButton(m_bin, u"sqbutton_green_bin.bmp"_s, u"sqbutton_red_bin.bmp"_s);

    m_hover->addNeutral(this, HoverScheme::Order::ResetThenClear);
    for (const auto* name : {"Image1", "Image5", "Image6", "Image8"})
        m_hover->addNeutral(findChild<QWidget*>(QLatin1String(name)), HoverScheme::Order::ResetThenClear);
    m_hover->addNeutral(m_entries, HoverScheme::Order::ClearThenReset);
}

void ToDo::ClearButtons()
{
    m_hover->ClearButtons();
}

void ToDo::ClearButtonBooleans()
{
    m_hover->clearFlags();
}

bool ToDo::eventFilter(QObject*, QEvent* event)
{
    // A typed key plays the "type" cue and goes on unchanged; keys that type
    // nothing (arrows, shift) stay silent.
    if (event->type() == QEvent::KeyPress && !static_cast<QKeyEvent*>(event)->text().isEmpty())
        PlayCue(u"type"_s);
    return false;
}

ToDoBook ToDo::book() const
{
    return ToDoBook(userFiles().todo);
}

bool ToDo::hidingDone() const
{
    return hiddenDone().value(userFiles().todo, false);
}

void ToDo::UpdateToDoList()
{
    const TodoTasks read = book().listing();
    const bool hide = hidingDone();
    QList<ListEntry> entries;
    entries.reserve(read.tasks.size());
    // Done tasks follow the open ones, or are left out.
    for (const TodoTask& task : read.tasks)
        if (!(hide && task.facts.done))
            entries.append({entryText(task), task.record, task.facts.done ? 1 : 0});
    fillList(m_entries, std::move(entries), ListOrder::Numbered);
    if (!read.ok())
        ShowError(u"The tasks could not be read: "_s + read.error);
}

void ToDo::followChange(const RecordChange& change)
{
    // What a refill would show, without reading the file again; a list that
    // no longer matches the old file is filled anew.
    if (!zarn::followChange(m_entries, change, ListOrder::Numbered))
        UpdateToDoList();
}

void ToDo::showChosenTask()
{
    // A click beside the entries while none is chosen shows nothing, silently.
    const qsizetype record = currentRecord(m_entries);
    if (record < 0)
        return;
    PlayCue(u"display"_s);
    // The file is the only truth: read it again and show the record the
    // chosen entry was built from.
    const Found<TodoTask> task = book().task(record);
    if (!task.ok()) {
        ShowError(u"The task could not be read: "_s + task.error);
        return;
    }
    if (task.value && tooLongToShow(u"task"_s, task.value->subject.size() + task.value->text.size())) {
        // The boxes show no other task in its place.
        m_subject->clear();
        m_text->clear();
        m_priority->clear();
        return;
    }
    if (task.value) {
        m_subject->setText(task.value->subject);
        m_text->setPlainText(toBoxText(task.value->text));
        m_priority->setText(priorityText(task.value->priority));
        m_due->setText(task.value->facts.dueText());
        setDone(task.value->facts.done);
        m_shown = *task.value;
    }
}

void ToDo::enterEdit(bool clearBoxes)
{
    PlayCue(u"processing"_s);
    for (ImageButton* b : {m_ok, m_cancel}) {
        b->show();
        b->setEnabled(true);
    }
    if (clearBoxes) {
        m_subject->clear();
        m_text->clear();
        m_priority->clear();
        m_due->clear();
        setDone(false);
        m_shown.reset();
    }
    m_entries->setEnabled(false);
    for (ImageButton* b : {m_delete, m_new, m_edit, m_undo, m_bin})
        b->setEnabled(false);
    m_text->setGeometry(twipsRect(kTextLeft, kTextTop, kTextWidth - kEditShrink, kTextHeight));
    m_editing = true;
    // The task is begun, or changed, from its subject.
    m_subject->setFocus(Qt::OtherFocusReason);
}

void ToDo::leaveEdit()
{
    for (ImageButton* b : {m_ok, m_cancel}) {
        b->hide();
        b->setEnabled(false);
    }
    m_subject->clear();
    m_text->clear();
    m_priority->clear();
    m_due->clear();
    setDone(false);
    m_shown.reset();
    m_entries->setEnabled(true);
    for (ImageButton* b : {m_delete, m_new, m_edit, m_undo, m_bin})
        b->setEnabled(true);
    m_text->setGeometry(twipsRect(kTextLeft, kTextTop, kTextWidth, kTextHeight));
    m_editing = false;
    m_entries->setFocus(Qt::OtherFocusReason);
}

void ToDo::B_New_Click()
{
    m_adding = true;
    enterEdit(true);
}

void ToDo::B_Edit_Click()
{
    // Editing the task shown replaces it; with none shown, what is typed is
    // a new task.
    m_adding = m_subject->text().isEmpty();
    // A changed subject renames the task shown: it keeps its identity.
    m_editedSubject = m_subject->text();
    enterEdit(false);
}

void ToDo::B_OK_Click()
{
    const QString subject = m_subject->text();
    if (subject.isEmpty())
        return; // stays in edit mode until a subject is typed or the edit cancelled
    const double priority = parsePriority(m_priority->text());
    if (!isStorablePriority(priority)) {
        // A number beyond the range of the stored field could not be read
        // back: refuse it and keep the boxes for a correction.
        ShowError(u"The priority is too large."_s);
        return;
    }
    QString problem;
    const std::optional<TaskFacts> facts = typedFacts(subject, problem);
    if (!facts) {
        // Refused with what was typed kept, for a correction.
        ShowError(problem);
        return;
    }
    const bool renaming = !m_adding && subject != m_editedSubject;
    const auto save = [&](Overwrite overwrite) {
        return book().save(subject, fromBoxText(m_text->toPlainText()), priority,
                           [](const QString& plain) { return EncryptField(plain); }, overwrite, *facts, QString(),
                           renaming ? &m_editedSubject : nullptr);
    };
    ToDoBook::Result saved = save(m_adding || renaming ? Overwrite::Refused : Overwrite::Allowed);
    if (saved.exists) {
        if (!confirmReplace(u"A task with the subject '%1' exists. Replace it?"_s.arg(subject)))
            return; // still editing, with everything typed
        saved = save(Overwrite::Allowed);
    }
    if (!saved.status.ok()) {
        ShowError(u"The task was not saved. %1"_s.arg(saved.status.message()));
        return;
    }
    if (!saved.binId.isEmpty())
        m_undoId = saved.binId;
    PlayCue(u"processing"_s);
    leaveEdit();
    // A done task has its place after the open ones (or none, while they
    // are hidden): the list is read anew.
    if (facts->done)
        UpdateToDoList();
    else
        followChange(saved.change);
    focusSavedRecord(m_entries, saved.change.written.isEmpty() ? -1 : saved.change.written.first().second);
    dueWatch().rearm();
}

std::optional<TaskFacts> ToDo::typedFacts(const QString& subject, QString& problem) const
{
    const std::optional<DueInput> due = parseDue(m_due->text());
    if (!due) {
        problem = u"\"%1\" is not a due date. Type the month, day and year, such as 12-31-2026, "
                  "and a time after it if you like, such as 12-31-2026 17:30."_s.arg(m_due->text().trimmed());
        return std::nullopt;
    }
    TaskFacts facts;
    facts.dueDate = due->date;
    facts.dueTime = due->time;
    facts.done = m_doneOn;
    const QDateTime now = platform().clock->now();
    const bool same = m_shown && m_shown->subject == subject;
    // A task that stays done keeps when it was done; one done now is done now.
    if (facts.done)
        facts.completed = same && m_shown->facts.done && m_shown->facts.completed.isValid()
                              ? m_shown->facts.completed
                              : now.toUTC();
    if (same && m_shown->facts.dueKey() == facts.dueKey())
        facts.remindedFor = m_shown->facts.remindedFor;
    // A due moment the user types after it has passed needs no reminder.
    if (facts.hasDue() && facts.dueMoment(QTimeZone::systemTimeZone()) <= now)
        facts.remindedFor = facts.dueKey();
    return facts;
}

void ToDo::setDone(bool done)
{
    m_doneOn = done;
    m_done->setBitmap(done ? u"donetoggle_on.bmp"_s : u"donetoggle_off.bmp"_s);
}

void ToDo::T_Done_Click()
{
    // Like the other boxes: what it says is saved by OK.
    PlayCue(u"toggle"_s);
    setDone(!m_doneOn);
}

void ToDo::showHideDone()
{
    m_hideDone->setBitmap(hidingDone() ? u"hidedone_on.bmp"_s : u"hidedone_off.bmp"_s);
}

void ToDo::T_HideDone_Click()
{
    PlayCue(u"toggle"_s);
    hiddenDone()[userFiles().todo] = !hidingDone();
    showHideDone();
    UpdateToDoList();
}

void ToDo::B_Calendar_Click()
{
    PlayCue(u"display"_s);
    if (!m_calendar) {
        // A pop-up under the due date box; a pick fills in the date and
        // keeps a time already typed.
        auto* popup = new QWidget(this, Qt::Popup);
        popup->setObjectName(u"DueCalendar"_s);
        auto* layout = new QVBoxLayout(popup);
        layout->setContentsMargins(1, 1, 1, 1);
        m_calendar = new QCalendarWidget(popup);
        m_calendar->setObjectName(u"Calendar"_s);
        m_calendar->setGridVisible(false);
        m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        m_calendar->setAccessibleName(u"Due date"_s);
        m_calendar->setStyleSheet(u"QCalendarWidget QWidget { background: black; color: rgb(0,255,0); }"
                                  " QCalendarWidget QAbstractItemView { selection-background-color: rgb(255,128,0);"
                                  " selection-color: black; }"
                                  " QCalendarWidget QToolButton { color: rgb(255,128,0); }"_s);
        layout->addWidget(m_calendar);
        setColors(popup, Colors::Orange);
        connect(m_calendar, &QCalendarWidget::activated, this, [this, popup](QDate date) {
            const std::optional<DueInput> typed = parseDue(m_due->text());
            TaskFacts picked;
            picked.dueDate = date;
            if (typed && typed->time.isValid())
                picked.dueTime = typed->time;
            m_due->setText(picked.dueText());
            popup->hide();
            m_due->setFocus();
        });
        connect(m_calendar, &QCalendarWidget::clicked, m_calendar, &QCalendarWidget::activated);
    }
    const std::optional<DueInput> typed = parseDue(m_due->text());
    const QDate shown = typed && typed->date.isValid() ? typed->date : platform().clock->now().date();
    m_calendar->setSelectedDate(shown);
    QWidget* popup = m_calendar->parentWidget();
    popup->adjustSize();
    popup->move(m_due->mapToGlobal(QPoint(0, -popup->sizeHint().height())));
    popup->show();
    m_calendar->setFocus();
}

void ToDo::B_Cancel_Click()
{
    PlayCue(u"processing"_s);
    leaveEdit();
}

void ToDo::B_Delete_Click()
{
    const qsizetype record = currentRecord(m_entries);
    if (record < 0) {
        ShowError(u"YOU MUST SELECT AN ENTRY TO DELETE"_s);
        return;
    }
    if (!confirmDelete(u"Are you sure you wish to delete the entry '"_s + currentText(m_entries) + u"'?"_s))
        return;
    PlayCue(u"processing"_s);
    const ToDoBook::Result removed = book().remove(record);
    if (!removed.status.ok()) {
        ShowError(u"The task was not deleted. %1"_s.arg(removed.status.message()));
        return;
    }
    if (!removed.binId.isEmpty())
        m_undoId = removed.binId;
    followChange(removed.change);
    dueWatch().rearm();
}

bool ToDo::restore(const BinItem& item, bool ask)
{
    const auto encipher = [](const QString& plain) { return EncryptField(plain); };
    ToDoBook::Result result = book().restore(item, encipher, ask ? Overwrite::Refused : Overwrite::Allowed);
    if (result.exists) {
        if (!confirmReplace(u"A task with the subject '%1' exists. Replace it?"_s.arg(decipherText(item.fields.value(0).text))))
            return false;
        result = book().restore(item, encipher, Overwrite::Allowed);
    }
    if (!result.status.ok()) {
        ShowError(u"The task was not restored. %1"_s.arg(result.status.message()));
        return false;
    }
    if (!result.binId.isEmpty())
        m_undoId = result.binId;
    if (binFacts(item).done)
        UpdateToDoList();
    else
        followChange(result.change);
    dueWatch().rearm();
    return true;
}

void ToDo::B_Undo_Click()
{
    undoLast(userFiles().todo, BinKind::Task, m_undoId, [this](const BinItem& item) { return restore(item, false); },
             u"task"_s);
}

void ToDo::B_Bin_Click()
{
    m_binPanel->open(QFileInfo(userFiles().todo).absolutePath());
}

void ToDo::B_Close_Click()
{
    const QString subject = m_subject->text();
    closeRecordKeeperAsking(this, subject.isEmpty() ? u"this task"_s : u"the task \"%1\""_s.arg(subject),
                            [this] { B_OK_Click(); });
}

} // namespace zarn
