/*
 * Builds the program's form controls from positions and sizes in form units, with fonts sized in
 * pixels at the classic 96 dpi, and gives them the shared colours, focus and key handling. Each
 * kind of control has its own maker. Event filters made as children of a widget give it key
 * answers or a viewport name and live as long as that widget. A fitting label shrinks its font a
 * pixel at a time until its text fits. The list helpers pass entries and record changes on to
 * RecordList, and the text conversions keep stored CR LF line ends apart from the boxes' LF.
 */
#include "app/FormKit.h"

#include "app/ErrorPanel.h"

#include "app/AppState.h"
#include "app/Artwork.h"
#include "platform/Twips.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

void installFontSubstitutions()
{
    // Substitutes are used only where the named family is absent, so forms laid out for these
    // classic faces get a similar face. The narrow faces map to the narrow Liberation face.
    QFont::insertSubstitution(u"MS Sans Serif"_s, u"Liberation Sans"_s);
    QFont::insertSubstitution(u"Small Fonts"_s, u"Liberation Sans"_s);
    QFont::insertSubstitution(u"Arial"_s, u"Liberation Sans"_s);
    QFont::insertSubstitution(u"Arial Narrow"_s, u"Liberation Sans Narrow"_s);
    QFont::insertSubstitution(u"Swiss911 UCm BT"_s, u"Liberation Sans Narrow"_s);
}

namespace {

// Classic point sizes were laid out at 96 dpi.
int pixelsOf(double points)
{
    // For example, 9.75 points gives 13 pixels, 14.25 gives 19 and 20.25 gives 27. The lower bound
    // of 1 keeps a tiny size from making a zero-pixel font.
    return qMax(1, qRound(points * 96.0 / 72.0));
}

} // namespace

QFont formFont(const QString& family, double points, bool bold)
{
    QFont font(family);
    // A pixel size keeps text at its classic size whatever dpi the screen reports.
    font.setPixelSize(pixelsOf(points));
    font.setBold(bold);
    return font;
}

QPixmap bitmap(const QString& fileName)
{
    return artwork(fileName);
}

void setColors(QWidget* w, const QColor& fg, const QColor& bg)
{
    QPalette p = w->palette();
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(role, fg);
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
        p.setColor(role, bg);
    // Disabled text is drawn at two thirds of the foreground's brightness.
    p.setColor(QPalette::Disabled, QPalette::Text, fg.darker(150));
    // A form that waits for a record keeper or a panel keeps its look.
    p.setColor(QPalette::Disabled, QPalette::WindowText, fg);
    p.setColor(QPalette::Disabled, QPalette::Base, bg);
    // The selection colours are the same for every widget, whatever its foreground and background.
    p.setColor(QPalette::Highlight, QColor(0, 0, 160));
    p.setColor(QPalette::HighlightedText, Colors::Yellow);
    w->setPalette(p);
    // Without auto-fill, the Window colour set above would not be painted behind the widget.
    w->setAutoFillBackground(true);
}

namespace {

QLabel* setUpLabel(QLabel* label, const QString& name, int left, int top, int width, int height,
                   const QColor& fg, const QFont& font, Align align, bool autoSize, bool wrap)
{
    label->setObjectName(name);
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, fg);
    label->setPalette(p);
    // Alignment is horizontal only; every label's text starts at the top.
    const Qt::Alignment h = align == Align::Center ? Qt::AlignHCenter
                            : align == Align::Right ? Qt::AlignRight
                                                    : Qt::AlignLeft;
    label->setAlignment(h | Qt::AlignTop);
    label->setWordWrap(wrap);
    // When autoSize is set, width and height are ignored: the label sits at left and top, sized to
    // its text.
    if (autoSize) {
        label->move(twips(left), twips(top));
        label->adjustSize();
    } else {
        label->setGeometry(twipsRect(left, top, width, height));
    }
    return label;
}

// Form fonts are sized in pixels (formFont); a fitting label's text gets
// smaller a pixel at a time.
constexpr int kFitStep = 1;

} // namespace

QLabel* makeLabel(QWidget* parent, const QString& name, const QString& text, int left, int top,
                  int width, int height, const QColor& fg, const QFont& font, Align align,
                  bool autoSize, bool wrap)
{
    return setUpLabel(new QLabel(text, parent), name, left, top, width, height, fg, font, align, autoSize, wrap);
}

FittingLabel::FittingLabel(QWidget* parent, double smallestPoints)
    : QLabel(parent)
    , m_smallest(smallestPoints)
{
}

// Without wrap, the text must fit on one line, both in width and in line height. With wrap, the
// text wrapped to the room's width must fit inside the room, so a single word wider than the room
// never fits.
bool FittingLabel::fits(const QFont& font) const
{
    const QFontMetrics fm(font);
    const QRect room = contentsRect();
    if (!wordWrap())
        return fm.horizontalAdvance(text()) <= room.width() && fm.height() <= room.height();
    const QRect needed = fm.boundingRect(QRect(0, 0, room.width(), QWIDGETSIZE_MAX),
                                         int(alignment()) | Qt::TextWordWrap, text());
    return needed.width() <= room.width() && needed.height() <= room.height();
}

QFont FittingLabel::fittedFont() const
{
    QFont f = font();
    const int smallest = pixelsOf(m_smallest);
    // Steps down one pixel while the text does not fit and the next size stays at or above the
    // smallest. For example, a 21 px font with a smallest of 9.75 points (13 px) tries 20, 19 and
    // so on, and stops at 13 even if the text still does not fit.
    while (!fits(f) && f.pixelSize() - kFitStep >= smallest)
        f.setPixelSize(f.pixelSize() - kFitStep);
    return f;
}

void FittingLabel::paintEvent(QPaintEvent* event)
{
    const QFont fitted = fittedFont();
    // When no shrinking was needed, QLabel paints as usual. Otherwise the text is drawn with the
    // smaller font while the label's own font stays unchanged, so size hints and the next fit
    // start from the full size.
    if (fitted == font()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setFont(fitted);
    const int flags = int(alignment()) | (wordWrap() ? int(Qt::TextWordWrap) : 0);
    // Passing the enabled state and the foreground role draws with the same palette colours QLabel
    // would use.
    style()->drawItemText(&painter, contentsRect(), flags, palette(), isEnabled(), text(), foregroundRole());
}

FittingLabel* makeFittingLabel(QWidget* parent, const QString& name, const QString& text, int left, int top,
                               int width, int height, const QColor& fg, const QFont& font, Align align,
                               bool wrap, double smallestPoints)
{
    auto* label = new FittingLabel(parent, smallestPoints);
    label->setText(text);
    // A fitting label always keeps its given box, because its fit is measured against that box.
    setUpLabel(label, name, left, top, width, height, fg, font, align, false, wrap);
    return label;
}

namespace {

// A picture looks the same whether its form takes input or not.
class Picture final : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    // Paints straight from the pixmap, with no enabled-state handling: stretched over the whole
    // label when scaled contents is on, otherwise at the top-left corner at the pixmap's own
    // logical size.
    void paintEvent(QPaintEvent*) override
    {
        const QPixmap pm = pixmap();
        if (pm.isNull())
            return;
        QPainter painter(this);
        // A picture drawn for another scale is smoothed, not pixel-doubled.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, pm.devicePixelRatio() != devicePixelRatioF());
        if (hasScaledContents())
            painter.drawPixmap(rect(), pm);
        else
            painter.drawPixmap(0, 0, pm);
    }
};

} // namespace

QLabel* makePicture(QWidget* parent, const QString& name, const QString& fileName, int left,
                    int top, int width, int height, bool stretch)
{
    auto* picture = new Picture(parent);
    picture->setObjectName(name);
    picture->setGeometry(twipsRect(left, top, width, height));
    // The pixmap comes from the artwork cache, so on a scaled screen the doubled bitmap is used
    // when the folder holds one.
    picture->setPixmap(bitmap(fileName));
    picture->setScaledContents(stretch);
    picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    markDecoration(picture);
    return picture;
}

void markDecoration(QWidget* widget)
{
    widget->setProperty(kDecorationProperty, true);
}

bool isDecoration(const QObject* object)
{
    // An object without the property gives an invalid QVariant, which reads as false.
    return object->property(kDecorationProperty).toBool();
}

LabelledComboBox::LabelledComboBox(QWidget* parent)
    : QComboBox(parent)
{
}

QLineEdit* makeLineEdit(QWidget* parent, const QString& name, int left, int top, int width,
                        int height, const QColor& fg, const QFont& font, bool border)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setGeometry(twipsRect(left, top, width, height));
    edit->setFont(font);
    // With border false, the edit draws no frame.
    edit->setFrame(border);
    setColors(edit, fg);
    return edit;
}

QComboBox* makeComboBox(QWidget* parent, const QString& name, int left, int top, int width, int height,
                        const QColor& fg, const QFont& font)
{
    auto* box = new LabelledComboBox(parent);
    box->setObjectName(name);
    box->setGeometry(twipsRect(left, top, width, height));
    box->setFont(font);
    setColors(box, fg);
    return box;
}

namespace {

// A text box's viewport holds the keyboard's focus on its box's behalf, and
// a screen reader lands on it: it carries the box's name, taken when the
// box shows or takes the focus (its form names it after making it).
class ViewportName final : public QObject
{
public:
    // The filter is a child of the box, so it is deleted together with the box.
    explicit ViewportName(QPlainTextEdit* box)
        : QObject(box)
        , m_box(box)
    {
        box->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The name is copied on Show or FocusIn, and only when it differs, so a name the form sets
        // after making the box still reaches the viewport before a screen reader lands on it.
        if (watched == m_box && (event->type() == QEvent::Show || event->type() == QEvent::FocusIn)
            && m_box->viewport()->accessibleName() != m_box->accessibleName())
            m_box->viewport()->setAccessibleName(m_box->accessibleName());
        return QObject::eventFilter(watched, event);
    }

private:
    QPlainTextEdit* m_box;
};

} // namespace

QPlainTextEdit* makeTextBox(QWidget* parent, const QString& name, int left, int top, int width,
                            int height, const QColor& fg, const QFont& font)
{
    auto* box = new QPlainTextEdit(parent);
    box->setObjectName(name);
    box->setGeometry(twipsRect(left, top, width, height));
    box->setFont(font);
    box->setFrameShape(QFrame::NoFrame);
    // The vertical bar is always shown; the horizontal bar is off because lines wrap at the
    // widget's width.
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Tab moves on to the next control, as in every form's other boxes.
    box->setTabChangesFocus(true);
    setColors(box, fg);
    // The viewport paints the text area, so it needs the same colours as the box.
    setColors(box->viewport(), fg);
    new ViewportName(box);
    return box;
}

RecordList* makeList(QWidget* parent, const QString& name, int left, int top, int width,
                     int height, const QColor& fg, const QFont& font, bool sorted)
{
    auto* list = new RecordList(parent);
    list->setObjectName(name);
    list->setGeometry(twipsRect(left, top, width, height));
    list->setFont(font);
    list->setFrameShape(QFrame::Box);
    // The sort choice is kept as a dynamic property on the list.
    list->setProperty("sorted", sorted);
    setColors(list, fg);
    setColors(list->viewport(), fg);
    return list;
}

void setTabChain(const QList<QWidget*>& widgets)
{
    // Links each widget to the next one; with fewer than two widgets nothing is set. For example,
    // {a, b, c} sets a to b and b to c.
    for (qsizetype i = 1; i < widgets.size(); ++i)
        QWidget::setTabOrder(widgets.at(i - 1), widgets.at(i));
}

void setupChildForm(QWidget* form, const QString& name, int width, int height)
{
    form->setObjectName(name);
    // The Qt::Widget flag makes the form a child inside its parent instead of a top-level window.
    form->setWindowFlags(Qt::Widget);
    form->resize(twips(width), twips(height));
    setColors(form, Colors::Yellow);
}

namespace {

// The focus and the keys of one panel, as an event filter on it.
class PanelKeys final : public QObject
{
public:
    PanelKeys(QWidget* panel, QList<std::pair<int, std::function<void()>>> keys)
        : QObject(panel)
        , m_panel(panel)
        , m_keys(std::move(keys))
    {
        // StrongFocus lets the panel itself take the focus and so receive the key presses this
        // filter answers.
        panel->setFocusPolicy(Qt::StrongFocus);
        panel->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The focus moves to the panel on show, so its keys work at once.
        if (watched == m_panel && event->type() == QEvent::Show)
            m_panel->setFocus(Qt::OtherFocusReason);
        if (watched == m_panel && event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            for (const auto& [answered, action] : m_keys) {
                // Only the key code is compared, so modifiers are ignored. The first matching pair
                // runs and consumes the press; unmatched keys pass on.
                if (answered == key) {
                    action();
                    return true;
                }
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* m_panel;
    QList<std::pair<int, std::function<void()>>> m_keys;
};

} // namespace

void answerKeys(QWidget* panel, QList<std::pair<int, std::function<void()>>> keys)
{
    // The filter is a child of the panel and lives as long as it does.
    new PanelKeys(panel, std::move(keys));
}

bool tooLongToShow(const QString& what, qsizetype length)
{
    // A length equal to kLongestShownRecord still shows. One more character raises the error
    // panel, and the call returns true.
    if (length <= kLongestShownRecord)
        return false;
    ShowError(u"This %1 is too long to show here (%2 characters). It is kept as it is; nothing was changed."_s
                  .arg(what)
                  .arg(length));
    return true;
}

QString toBoxText(const QString& storedText)
{
    QString t = storedText;
    // Only CR LF pairs become LF; a lone CR stays as it is.
    t.replace(u"\r\n"_s, u"\n"_s);
    return t;
}

QString fromBoxText(const QString& boxText)
{
    QString t = boxText;
    // CR LF is first turned into LF so that existing pairs are not doubled, then every LF becomes
    // CR LF. For example, "a\r\nb\nc" becomes "a\r\nb\r\nc".
    t.replace(u"\r\n"_s, u"\n"_s);
    t.replace(u'\n', u"\r\n"_s);
    return t;
}

void fillList(RecordList* list, QList<ListEntry> entries, bool sorted)
{
    // sorted maps to ListOrder::Alphabetical, and unsorted to ListOrder::File.
    fillList(list, std::move(entries), sorted ? ListOrder::Alphabetical : ListOrder::File);
}

void fillList(RecordList* list, QList<ListEntry> entries, ListOrder order)
{
    list->fill(std::move(entries), order);
}

bool followChange(RecordList* list, const RecordChange& change, bool sorted)
{
    return followChange(list, change, sorted ? ListOrder::Alphabetical : ListOrder::File);
}

bool followChange(RecordList* list, const RecordChange& change, ListOrder order)
{
    // Returns false and leaves the list untouched when the change is unknown, or when the list's
    // row count differs from the count listed before the change.
    if (!change.known() || change.listedBefore != list->count())
        return false;
    // Following a change is no pick: the list's own signals stay quiet.
    const QSignalBlocker quiet(list);
    QList<ListEntry> written;
    written.reserve(change.written.size());
    for (const auto& [text, record] : change.written)
        written.append({text, record});
    list->renumber(change.newIndex, written, order);
    // No row stays current after the change, so no record counts as picked.
    list->setCurrentRow(-1);
    return true;
}

void appendListEntry(RecordList* list, const ListEntry& entry)
{
    list->append(entry);
}

qsizetype currentRecord(const RecordList* list)
{
    const int row = list->currentRow();
    // A current row that is not selected, or no row at all, gives -1; the same check makes
    // currentText give a null string.
    return list->isSelected(row) ? list->record(row) : -1;
}

QString currentText(const RecordList* list)
{
    const int row = list->currentRow();
    return list->isSelected(row) ? list->text(row) : QString();
}

} // namespace zarn
