#pragma once

#include "search/SearchIndex.h"

#include <QWidget>

#include <future>

class QLabel;
class QLineEdit;
class QListView;

namespace zarn {

class SearchResultsModel;
class ZARN_IFace;

// The search panel: one box, and the records of the four record keepers
// that hold every word typed, grouped by record keeper, each with a piece
// of its text around the match. Results follow each keystroke; Return or a
// double click opens the record keeper with the record shown; Escape
// closes. It lies where the record keepers open, and the console waits
// while it shows.
class SearchPanel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SearchPanel)

public:
    SearchPanel(QWidget* frame, ZARN_IFace* console);
    ~SearchPanel() override;

    // Searches for what the box holds and shows the results.
    void SearchText_Change();
    // Opens the record of the current result (the first when none is).
    void openCurrent();
    void B_Close_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void openRow(int row);

    ZARN_IFace* m_console;
    QLineEdit* m_text;
    QListView* m_results;
    QLabel* m_summary;
    SearchResultsModel* m_model;
    // The index is read on another thread while the panel opens; the first
    // search waits for it.
    std::future<void> m_warmUp;
};

// The signed-in user's search index, made for the user's files on first
// use and kept while the user stays signed in.
SearchIndex& sessionSearchIndex();
// Drops it (at log-off): nothing of the user's data stays in memory.
void forgetSearchIndex();

} // namespace zarn
