#pragma once

#include "app/RecordList.h"
#include "logbook/LogBookFile.h"

#include <QWidget>

class QLabel;

class QPlainTextEdit;

namespace zarn {

class BinPanel;
class HoverScheme;
class ImageButton;

// The log book: the entry titles in the order they were written, the text
// of the chosen entry, and a writing mode (New, then OK or Cancel) for a
// new entry titled with the moment New was clicked. A borderless child of
// the frame; constructing it is its Load. The file is read anew for every
// operation through LogBookFile.
class LogBook final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogBook)

public:
    explicit LogBook(QWidget* parent);

    // Refills `LogList` from "logbook.dat".
    void UpdateLogList();
    // The hover scheme's reset (normal bitmaps back) and clear (flags off).
    void ClearButtons();
    void ClearButtonBooleans();

    // The title of the entry being written (set by New).
    const QString& NewEntryTitle() const { return m_newEntryTitle; }

    // Click handlers.
    void LogList_Click();
    void B_New_Click();
    void B_OK_Click();
    void B_Cancel_Click();
    void B_Close_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static LogBookFile book();
    void setTextHeight(int twipsHeight);
    void leaveWritingMode();

    RecordList* m_logList;
    QPlainTextEdit* m_logText;
    QLabel* m_logStat;
    ImageButton* m_new;
    ImageButton* m_close;
    ImageButton* m_ok;
    ImageButton* m_cancel;
    HoverScheme* m_hover;
    QString m_newEntryTitle;
    ImageButton* m_bin = nullptr; // the bin view, where unsaved entries wait
    BinPanel* m_binPanel = nullptr;
};

} // namespace zarn
