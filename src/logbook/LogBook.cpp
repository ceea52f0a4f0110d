#include "logbook/LogBook.h"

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
#include "platform/Ansi.h"
#include "platform/Twips.h"

#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalBlocker>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

// `LogText` in browsing mode; writing mode takes 300 twips off it.
constexpr int kTextHeight = 4020;
constexpr int kWritingShrink = 300;

// A straight line between two points in twips, `width` pixels thick.
QFrame* makeLine(QWidget* parent, const QString& name, int x1, int y1, int x2, int y2,
                 const QColor& color, int width)
{
    auto* line = new QFrame(parent);
    line->setObjectName(name);
    const QPoint a = twipsPoint(x1, y1);
    const QPoint b = twipsPoint(x2, y2);
    if (a.x() == b.x())
        line->setGeometry(a.x() - width / 2, qMin(a.y(), b.y()), width, qAbs(b.y() - a.y()) + 1);
    else
        line->setGeometry(qMin(a.x(), b.x()), a.y() - width / 2, qAbs(b.x() - a.x()) + 1, width);
    setColors(line, color, color);
    return line;
}

QLabel* makeHeading(QWidget* parent, const QString& name, const QString& caption, int left,
                    int top, const QColor& fg, Align align)
{
    QLabel* label = makeLabel(parent, name, caption, left, top, 0, 0, fg,
                              formFont(u"Arial"_s, 12), align, true);
    // Opaque, so the heading breaks the decorative bar beneath it.
    setColors(label, fg);
    return label;
}

void setShown(ImageButton* button, bool shown)
{
    button->setVisible(shown);
    button->setEnabled(shown);
}

} // namespace

LogBook::LogBook(QWidget* parent)
    : QWidget(parent)
{
    setupChildForm(this, u"LogBook"_s, 6090, 4755);

    // Pictures and lines first, then headings and buttons, then the boxes, so
    // that each lies above what it overlaps.
    QLabel* image1 = makePicture(this, u"Image1"_s, u"bar_module.bmp"_s, 0, 0, 6105, 300, false);
    QLabel* image2 = makePicture(this, u"Image2"_s, u"block_module.bmp"_s, 0, 1110, 825, 3285);
    makePicture(this, u"Image3"_s, u"bar_module.bmp"_s, 0, 4410, 6105, 300, false);
    makeLine(this, u"Line1"_s, 2475, 435, 2475, 4530, Colors::Yellow, 2);
    makeLine(this, u"Line2"_s, 2445, 435, 840, 435, Colors::Orange, 2);
    makeLine(this, u"Line3"_s, 2475, 435, 6090, 435, Colors::Yellow, 2);
    makeHeading(this, u"Label1"_s, u" Selected Entry "_s, 4290, 0, Colors::Yellow, Align::Center);
    makeHeading(this, u"Label2"_s, u" Entries "_s, 915, 4470, Colors::Orange, Align::Left);
    makeHeading(this, u"Label3"_s, u" Log Text "_s, 4935, 4470, Colors::Orange, Align::Center);
    // It ends where the heading starts; a long name is set smaller.
    m_logStat = makeFittingLabel(this, u"LogStat"_s, QString(), 900, 195, 3390, 240, Colors::LightBlue,
                                 formFont(u"MS Sans Serif"_s, 8.25, true), Align::Right);
    // It lies over the top bar; on black its light blue stays readable.
    setColors(m_logStat, Colors::LightBlue);

    m_new = new ImageButton(this, u"B_New"_s, 0, 330, 825, 360, u"sqbutton_red_new.bmp"_s);
    m_close = new ImageButton(this, u"B_Close"_s, 0, 720, 825, 360, u"sqbutton_red_close.bmp"_s);
    m_ok = new ImageButton(this, u"B_OK"_s, 3150, 4170, 825, 300, u"sqbutton_ok.bmp"_s);
    m_cancel = new ImageButton(this, u"B_Cancel"_s, 4635, 4170, 825, 300, u"sqbutton_cancel.bmp"_s);
    setShown(m_ok, false);
    setShown(m_cancel, false);

    m_logList = makeList(this, u"LogList"_s, 870, 465, 1545, 3825, Colors::Yellow,
                         formFont(u"Small Fonts"_s, 6.75), false);
    m_logText = makeTextBox(this, u"LogText"_s, 2550, 450, 3495, kTextHeight, Colors::Green,
                            formFont(u"MS Sans Serif"_s, 8.25, true));

    connect(m_new, &ImageButton::clicked, this, &LogBook::B_New_Click);
    connect(m_close, &ImageButton::clicked, this, &LogBook::B_Close_Click);
    connect(m_ok, &ImageButton::clicked, this, &LogBook::B_OK_Click);
    connect(m_cancel, &ImageButton::clicked, this, &LogBook::B_Cancel_Click);
    m_logList->setAccessibleName(u"Entries"_s);
    m_logText->setAccessibleName(u"Entry"_s);
    onListPick(m_logList, [this] { LogList_Click(); });
    m_logText->installEventFilter(this);

    // Each control handles its own mouse moves; none passes them on.
    for (QWidget* w : findChildren<QWidget*>())
        w->setAttribute(Qt::WA_NoMousePropagation);
    setAttribute(Qt::WA_NoMousePropagation);

    m_hover = new HoverScheme(this, [] { return appState().AnimationOn; });
    m_hover->addButton(m_new, u"sqbutton_green_new.bmp"_s, u"sqbutton_red_new.bmp"_s);
    m_hover->addButton(m_close, u"sqbutton_green_close.bmp"_s, u"sqbutton_red_close.bmp"_s);
    // The form's background is no neutral area here.
    for (QWidget* area : {static_cast<QWidget*>(m_logList), static_cast<QWidget*>(image1),
                          static_cast<QWidget*>(image2)})
        m_hover->addNeutral(area, HoverScheme::Order::ClearThenReset);

    // The log book deletes nothing, but an entry being written when the
    // console signs the user out unasked is kept in the bin; the bin view
    // puts it back at the end of the log book, under the title it had.
    m_bin = new ImageButton(this, u"B_Bin"_s, 0, 1110, 825, 360, u"sqbutton_red_bin.bmp"_s);
    m_bin->setAttribute(Qt::WA_NoMousePropagation);
    m_hover->addButton(m_bin, u"sqbutton_green_bin.bmp"_s, u"sqbutton_red_bin.bmp"_s);
    m_binPanel = new BinPanel(
        this, BinKind::LogEntry, u"log entries"_s,
        [](const BinItem& item) { return QString::fromLatin1(item.fields.value(0).text); },
        [this](const BinItem& item) {
            const Status added = book().append(QString::fromLatin1(item.fields.value(0).text),
                                               DecryptField(item.fields.value(1).text),
                                               [](const QString& plain) { return EncryptField(plain); });
            if (!added.ok()) {
                ShowError(u"The entry was not put back: "_s + added.message());
                return false;
            }
            UpdateLogList();
            return true;
        });
    connect(m_bin, &ImageButton::clicked, this,
            [this] { m_binPanel->open(QFileInfo(userFiles().logbook).absolutePath()); });
    setUnaskedClose(
        this,
        [this]() -> std::optional<UnsavedEdit> {
            const QString text = fromBoxText(m_logText->toPlainText());
            if (!m_ok->isVisible() || text.isEmpty())
                return std::nullopt;
            return UnsavedEdit{BinKind::LogEntry,
                               {Field::quotedText(m_newEntryTitle.toLatin1()), Field::quotedText(EncryptField(text))}};
        },
        [this] { closeRecordKeeper(Caption::Logbook, this, {}, CloseCue::Last); });
    installRecordKeeperKeys(this, [this] { B_Close_Click(); },
                            {.save = m_ok, .newRecord = m_new, .bin = m_bin, .close = m_close}, m_binPanel, m_logList);
    // The list first: the keyboard starts there when the log book opens.
    setTabChain({m_logList, m_logText, m_ok, m_cancel, m_new, m_close, m_bin});

    UpdateLogList();
}

LogBookFile LogBook::book()
{
    return LogBookFile(userFiles().logbook);
}

void LogBook::UpdateLogList()
{
    const LogListing listing = book().list();
    QList<ListEntry> entries;
    entries.reserve(listing.entries.size());
    for (const LogEntry& e : listing.entries)
        entries.append({e.title, e.record});
    fillList(m_logList, std::move(entries), false);
    if (!listing.error.isEmpty())
        ShowError(u"The log book could not be read: "_s + listing.error);
}

void LogBook::ClearButtons()
{
    m_hover->ClearButtons();
}

void LogBook::ClearButtonBooleans()
{
    m_hover->clearFlags();
}

void LogBook::LogList_Click()
{
    const qsizetype record = currentRecord(m_logList);
    if (record >= 0) {
        // The item knows the record it was built from, so entries begun in
        // the same second each show their own text.
        const Found<LogEntry> e = book().entry(record, currentText(m_logList));
        if (!e.ok()) {
            ShowError(u"The log entry could not be read: "_s + e.error);
            return;
        }
        if (e.value && tooLongToShow(u"log entry"_s, e.value->text.size()))
            return;
        if (e.value) {
            m_logStat->setText(signedInRealName() + u"'s Log, "_s + e.value->title);
            m_logText->setPlainText(toBoxText(e.value->text));
        }
    }
    PlayCue(u"display"_s);
}

void LogBook::setTextHeight(int twipsHeight)
{
    m_logText->resize(m_logText->width(), twips(twipsHeight));
}

void LogBook::B_New_Click()
{
    PlayCue(u"processing"_s);
    setShown(m_ok, true);
    setShown(m_cancel, true);
    m_logList->setEnabled(false);
    m_logText->setReadOnly(false);
    // One reading of the clock for the title and the status line, so the
    // date and the time always belong to the same moment.
    m_newEntryTitle = LogBookFile::entryTitle(platform().clock->now());
    m_logStat->setText(u"New entry for "_s + m_newEntryTitle);
    m_logText->clear();
    setTextHeight(kTextHeight - kWritingShrink);
    m_new->setEnabled(false);
    m_close->setEnabled(false);
    m_bin->setEnabled(false);
    m_logText->setFocus();
}

void LogBook::B_OK_Click()
{
    // While the file is checked, its entries are matched against the list:
    // when the list showed exactly those and the new entry went on the end,
    // one item is added instead of reading the file again into a new list.
    const int rows = m_logList->count();
    int row = 0;
    bool same = true;
    const auto seen = [&](qsizetype record, QByteArrayView title) {
        if (!same)
            return;
        same = row < rows && m_logList->record(row) == record && m_logList->text(row) == fromAnsi(title);
        ++row;
    };
    qsizetype addedAt = -1;
    const Status saved = book().append(m_newEntryTitle, fromBoxText(m_logText->toPlainText()),
                                       [](const QString& plain) { return EncryptField(plain); }, seen,
                                       &addedAt);
    if (!saved.ok()) {
        // Still writing: the text stays for another OK, or for Cancel.
        ShowError(u"The log entry was not saved: "_s + saved.message());
        return;
    }
    PlayCue(u"processing"_s);
    leaveWritingMode();
    if (addedAt >= 0 && same && row == rows) {
        // What a refill shows: the file's entries, none chosen, from the top.
        const QSignalBlocker blocker(m_logList);
        appendListEntry(m_logList, {fromAnsi(toAnsi(m_newEntryTitle)), addedAt});
        m_logList->setCurrentRow(-1);
        m_logList->clearSelection();
        m_logList->scrollToTop();
    } else {
        UpdateLogList();
    }
    focusSavedRecord(m_logList, addedAt);
}

void LogBook::B_Cancel_Click()
{
    PlayCue(u"processing"_s);
    leaveWritingMode();
    m_logList->setFocus(Qt::OtherFocusReason);
}

void LogBook::leaveWritingMode()
{
    m_logList->setEnabled(true);
    m_logText->setReadOnly(true);
    m_logStat->clear();
    m_new->setEnabled(true);
    m_close->setEnabled(true);
    m_bin->setEnabled(true);
    setShown(m_ok, false);
    setShown(m_cancel, false);
    m_logText->clear();
    setTextHeight(kTextHeight);
}

void LogBook::B_Close_Click()
{
    closeRecordKeeperAsking(this, u"the log entry for "_s + m_newEntryTitle, [this] { B_OK_Click(); });
}

bool LogBook::eventFilter(QObject* watched, QEvent* event)
{
    // A key that types something (not a bare arrow or modifier).
    if (event->type() == QEvent::KeyPress && watched == m_logText
        && !static_cast<QKeyEvent*>(event)->text().isEmpty())
        PlayCue(u"type"_s);
    return QWidget::eventFilter(watched, event);
}

} // namespace zarn
