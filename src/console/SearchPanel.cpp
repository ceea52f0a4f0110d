/*
 * Searches the signed-in user's memo, contact, task and log-book files and lists the matches in a
 * panel of the frame. One index, kept in g_index, serves the whole session and is rebuilt only
 * when the user's file paths change; forgetSearchIndex drops it. Opening the panel starts a
 * refresh of that index on another thread, and the first change of the search text waits for it.
 * Each change of the text runs find, turns each keeper's results into heading, hit and note rows
 * of SearchResultsModel, which ResultsDelegate draws, and selects the first hit. Return or a
 * double click closes the panel and asks the console to show that record.
 */
#include "console/SearchPanel.h"

#include "app/AppState.h"
#include "app/SignedIn.h"
#include "app/Cues.h"
#include "app/FormKit.h"
#include "app/HoverScheme.h"
#include "app/ImageButton.h"
#include "app/Keepers.h"
#include "console/ZARN_IFace.h"
#include "platform/Twips.h"

#include <QAbstractListModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

// The most results shown per record keeper; the heading tells how many
// there are in all.
constexpr qsizetype kShownPerKeeper = 100;

// Indexed by int(Keeper), so the order of these names must follow the numbering of Keeper.
const QString kKeeperNames[kKeeperCount] = {u"Memos"_s, u"Contacts"_s, u"Tasks"_s, u"Log Book"_s};

// Outlives every panel: the index is kept for the whole session and released only by
// forgetSearchIndex.
std::unique_ptr<SearchIndex> g_index;

SearchFiles currentFiles()
{
    return {userFiles().memo, userFiles().address, userFiles().todo, userFiles().logbook};
}

bool sameFiles(const SearchFiles& a, const SearchFiles& b)
{
    return a.memo == b.memo && a.address == b.address && a.todo == b.todo && a.logbook == b.logbook;
}

// The roles start above Qt::UserRole, so they do not clash with Qt's own roles.
enum Role { KindRole = Qt::UserRole + 1, ExcerptRole };
enum class RowKind { Heading, Hit, Note };

} // namespace

SearchIndex& sessionSearchIndex()
{
    const SearchFiles files = currentFiles();
    // A missing index, or one built for other files (another user, or moved files), is replaced;
    // the old one is destroyed.
    if (!g_index || !sameFiles(g_index->files(), files))
        g_index = std::make_unique<SearchIndex>(files);
    return *g_index;
}

void forgetSearchIndex()
{
    g_index.reset();
}

// The rows of the results: a heading per record keeper with results, its
// hits, and a note when more matched than are shown.
class SearchResultsModel final : public QAbstractListModel
{
public:
    struct Row
    {
        RowKind kind = RowKind::Hit;
        Keeper keeper = Keeper::Memos;
        QString text;
        QString excerpt;
        // -1 for headings and notes, which stand for no record.
        qsizetype record = -1;
    };

    using QAbstractListModel::QAbstractListModel;

    // A flat list: a valid parent has no children.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_rows.size())
            return {};
        const Row& r = m_rows.at(index.row());
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            // "label — excerpt" when there is an excerpt; the separator is three characters, which
            // the delegate relies on to split them again.
            return r.excerpt.isEmpty() ? r.text : r.text + u" — "_s + r.excerpt;
        case KindRole: return int(r.kind);
        case ExcerptRole: return r.excerpt;
        default: return {};
        }
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        // Headings and notes are passed over by the keys and never chosen.
        if (!index.isValid() || m_rows.at(index.row()).kind != RowKind::Hit)
            return Qt::NoItemFlags;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }

    void show(const std::array<SearchResults, kKeeperCount>& results)
    {
        beginResetModel();
        m_rows.clear();
        for (const SearchResults& r : results) {
            const QString name = kKeeperNames[int(r.keeper)];
            // A keeper that failed shows a heading without a count and the error as a note, then
            // no hits.
            if (!r.error.isEmpty()) {
                m_rows.append({RowKind::Heading, r.keeper, u"<-=%1=->"_s.arg(name), {}, -1});
                m_rows.append({RowKind::Note, r.keeper, u"Cannot be searched: %1"_s.arg(r.error), {}, -1});
                continue;
            }
            if (r.total == 0)
                continue;
            // The heading counts all matches, for example "<-=Memos: 130=->", even when fewer hits
            // are listed.
            m_rows.append({RowKind::Heading, r.keeper, u"<-=%1: %2=->"_s.arg(name).arg(r.total), {}, -1});
            for (const SearchHit& h : r.hits)
                m_rows.append({RowKind::Hit, r.keeper, h.label, h.excerpt, h.record});
            // With 130 matches and 100 hits listed, the note reads "… and 30 more".
            if (r.total > r.hits.size())
                m_rows.append({RowKind::Note, r.keeper,
                               u"… and %1 more: type more words to narrow the search."_s.arg(r.total - r.hits.size()), {}, -1});
        }
        endResetModel();
    }

    const Row& row(int i) const { return m_rows.at(i); }
    // The first row a user can choose, or -1 when nothing was found.
    int firstHit() const
    {
        for (int i = 0; i < m_rows.size(); ++i)
            if (m_rows.at(i).kind == RowKind::Hit)
                return i;
        return -1;
    }

private:
    QList<Row> m_rows;
};

namespace {

// Headings as the reminders show their sections; a hit as its record's
// row in orange with the excerpt in light blue below it.
class ResultsDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QFontMetrics metrics(option.font);
        const auto kind = RowKind(index.data(KindRole).toInt());
        const bool twoLines = kind == RowKind::Hit && !index.data(ExcerptRole).toString().isEmpty();
        const int lines = twoLines ? 2 : 1;
        // A heading gets half a line of extra height; with a 18-pixel line, a heading is 18+9+2=29
        // pixels, a hit with an excerpt 2×18+2+2=40.
        const int gap = kind == RowKind::Heading ? metrics.height() / 2 : 2;
        return {option.rect.width(), lines * metrics.height() + gap + 2};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const auto kind = RowKind(index.data(KindRole).toInt());
        const bool selected = option.state & QStyle::State_Selected;
        painter->save();
        // Text keeps 4 pixels from each side and 1 from the top and bottom, while the selection
        // fills the whole row.
        QRect r = option.rect.adjusted(4, 1, -4, -1);
        if (selected)
            painter->fillRect(option.rect, Colors::LightBlue);
        QFont font = option.font;
        const QFontMetrics metrics(font);
        if (kind == RowKind::Heading) {
            font.setBold(true);
            painter->setFont(font);
            painter->setPen(Colors::LightBlue);
            // A heading is drawn in the bottom line of its row, so the extra height shows as space
            // above it.
            r.setTop(r.bottom() - metrics.height());
            painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
        } else if (kind == RowKind::Note) {
            font.setItalic(true);
            painter->setFont(font);
            painter->setPen(Colors::Yellow);
            painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
                              metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, r.width()));
        } else {
            const QString excerpt = index.data(ExcerptRole).toString();
            // Strips " — " and the excerpt from the display text: "Bob — phone" with excerpt
            // "phone" loses 5+3 characters and leaves "Bob".
            const QString label = index.data(Qt::DisplayRole).toString().chopped(
                excerpt.isEmpty() ? 0 : excerpt.size() + 3);
            painter->setFont(font);
            painter->setPen(selected ? Colors::Black : Colors::Orange);
            QRect line(r.left(), r.top(), r.width(), metrics.height());
            painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(label, Qt::ElideRight, line.width()));
            if (!excerpt.isEmpty()) {
                // The excerpt goes on the second line, indented 12 pixels and narrowed to match.
                line.translate(12, metrics.height());
                line.setWidth(r.width() - 12);
                painter->setPen(selected ? Colors::Black : Colors::Pink);
                painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                                  metrics.elidedText(excerpt, Qt::ElideRight, line.width()));
            }
        }
        painter->restore();
    }
};

// Turns a keeper into the caption that the console's showRecord takes; an unlisted value gives an
// empty string.
QString captionOf(Keeper keeper)
{
    switch (keeper) {
    case Keeper::Memos: return Caption::MemoPad;
    case Keeper::Contacts: return Caption::AddressBook;
    case Keeper::Tasks: return Caption::ToDoList;
    case Keeper::LogBook: return Caption::Logbook;
    }
    return {};
}

} // namespace

SearchPanel::SearchPanel(QWidget* frame, ZARN_IFace* console)
    : QWidget(frame)
    , m_console(console)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setupChildForm(this, u"ALERT_Search"_s, 6105, 4740);

    makePicture(this, u"Image1"_s, u"block_module.bmp"_s, 15, 0, 825, 4740);
    auto* close = new ImageButton(this, u"B_Close"_s, 15, 105, 825, 360, u"sqbutton_red_close.bmp"_s);
    auto* label = makeLabel(this, u"Label1"_s, u"Find:"_s, 900, 60, 840, 420, Colors::Yellow,
                            formFont(u"Arial"_s, 15.75), Align::Left, true);
    m_text = makeLineEdit(this, u"SearchText"_s, 1770, 60, 4305, 420, Colors::Pink, formFont(u"Arial"_s, 14.25), true);
    m_text->setAccessibleName(u"Search for"_s);
    m_text->setAccessibleDescription(u"Every word typed must occur in a record; case and accents do not matter."_s);
    m_summary = makeFittingLabel(this, u"Summary"_s, u"Type a word to search your memos, contacts, tasks and log book."_s,
                                 900, 540, 5175, 300, Colors::LightBlue, formFont(u"Arial"_s, 9.75), Align::Left);

    m_model = new SearchResultsModel(this);
    m_results = new QListView(this);
    m_results->setObjectName(u"SearchResults"_s);
    m_results->setGeometry(twipsRect(885, 870, 5190, 3840));
    m_results->setModel(m_model);
    m_results->setItemDelegate(new ResultsDelegate(m_results));
    m_results->setFont(formFont(u"Arial"_s, 11.25));
    m_results->setFrameShape(QFrame::NoFrame);
    m_results->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_results->setSelectionMode(QAbstractItemView::SingleSelection);
    m_results->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_results->setAccessibleName(u"Search results"_s);
    setColors(m_results, Colors::Orange);
    setColors(m_results->viewport(), Colors::Orange);

    connect(close, &ImageButton::clicked, this, &SearchPanel::B_Close_Click);
    connect(m_text, &QLineEdit::textChanged, this, &SearchPanel::SearchText_Change);
    connect(m_text, &QLineEdit::returnPressed, this, &SearchPanel::openCurrent);
    // openRow ignores headings and notes, so double-clicking one does nothing.
    connect(m_results, &QListView::doubleClicked, this, [this](const QModelIndex& index) { openRow(index.row()); });
    // Both widgets pass their keys through eventFilter first, which handles Escape and moving
    // between the box and the list.
    m_text->installEventFilter(this);
    m_results->installEventFilter(this);

    // The lambda reads the animation setting each time, so the hover follows a change made while
    // the panel is open.
    auto* hover = new HoverScheme(this, [] { return appState().AnimationOn; });
    hover->addButton(close, u"sqbutton_green_close.bmp"_s, u"sqbutton_red_close.bmp"_s);
    for (QWidget* area : {static_cast<QWidget*>(this), static_cast<QWidget*>(label),
                          static_cast<QWidget*>(m_text), static_cast<QWidget*>(m_results),
                          static_cast<QWidget*>(m_summary)})
        hover->addNeutral(area, HoverScheme::Order::ResetThenClear);
    setTabChain({m_text, m_results});
    setAccessibleName(u"Search"_s);
    setAccessibleDescription(u"Type words to find; Down moves to the results, Return opens one, Escape closes."_s);

    // The index is brought up to date while the user starts typing.
    SearchIndex* index = &sessionSearchIndex();
    // The task holds a pointer into g_index, not the panel; the destructor and the first text
    // change wait for it.
    m_warmUp = std::async(std::launch::async, [index] { index->refresh(); });

    move(twipsPoint(1650, 1800));
    setStatus(Caption::AwaitingInput);
    // `console` is dereferenced without a check and must not be null.
    console->setEnabled(false);
    PlayCue(u"question"_s);
}

SearchPanel::~SearchPanel()
{
    // Closing before anything is typed waits here for the refresh to finish.
    if (m_warmUp.valid())
        m_warmUp.wait();
}

void SearchPanel::SearchText_Change()
{
    // get() waits and then invalidates the future, so only the first change waits; an exception
    // thrown by refresh comes out here.
    if (m_warmUp.valid())
        m_warmUp.get();
    const QString typed = m_text->text();
    const auto results = sessionSearchIndex().find(typed, kShownPerKeeper);
    m_model->show(results);
    qsizetype total = 0;
    for (const SearchResults& r : results)
        total += r.total;
    // Blank or all-space text brings back the opening prompt; the count adds every keeper's total,
    // for example 130 memos and 2 tasks give "132 records found".
    if (typed.trimmed().isEmpty())
        m_summary->setText(u"Type a word to search your memos, contacts, tasks and log book."_s);
    else if (total == 0)
        m_summary->setText(u"Nothing holds \"%1\"."_s.arg(typed.trimmed()));
    else
        m_summary->setText(total == 1 ? u"1 record found; Return opens it."_s
                                      : u"%1 records found; Return opens the chosen one."_s.arg(total));
    const int first = m_model->firstHit();
    // The first hit is made current, so Return in the text box opens it without moving to the
    // list.
    if (first >= 0)
        m_results->setCurrentIndex(m_model->index(first));
}

void SearchPanel::openCurrent()
{
    const QModelIndex current = m_results->currentIndex();
    // With no current row, Return falls back to the first hit; no hit at all plays the error cue.
    const int row = current.isValid() ? current.row() : m_model->firstHit();
    if (row < 0 || m_model->row(row).kind != RowKind::Hit) {
        PlayCue(u"error"_s);
        return;
    }
    openRow(row);
}

void SearchPanel::openRow(int row)
{
    if (row < 0 || row >= m_model->rowCount() || m_model->row(row).kind != RowKind::Hit)
        return;
    // The row and console pointer are copied before close(), which deletes the panel, and the
    // record is shown only after the console is enabled again.
    const SearchResultsModel::Row hit = m_model->row(row);
    ZARN_IFace* console = m_console;
    enableConsole();
    setStatus(Caption::Ready);
    close();
    console->showRecord(captionOf(hit.keeper), hit.record);
}

void SearchPanel::B_Close_Click()
{
    PlayCue(u"processing"_s);
    enableConsole();
    setStatus(Caption::Ready);
    close();
}

bool SearchPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            B_Close_Click();
            return true;
        }
        // Down leaves the text box only when there is a hit to go to, and keeps a row the user
        // already chose.
        if (watched == m_text && key->key() == Qt::Key_Down && m_model->firstHit() >= 0) {
            m_results->setFocus();
            if (!m_results->currentIndex().isValid())
                m_results->setCurrentIndex(m_model->index(m_model->firstHit()));
            return true;
        }
        if (watched == m_results && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            openCurrent();
            return true;
        }
        // Up on the first hit goes back to the text box; on any other row the list moves up as
        // usual.
        if (watched == m_results && key->key() == Qt::Key_Up && m_results->currentIndex().row() == m_model->firstHit()) {
            m_text->setFocus();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace zarn
