#include "app/FormKit.h"

#include "app/AppState.h"
#include "platform/Twips.h"

#include <QFontDatabase>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <algorithm>
#include <array>
#include <numeric>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

void installFontSubstitutions()
{
    QFont::insertSubstitution(u"MS Sans Serif"_s, u"Liberation Sans"_s);
    QFont::insertSubstitution(u"Small Fonts"_s, u"Liberation Sans"_s);
    QFont::insertSubstitution(u"Arial"_s, u"Liberation Sans"_s);
    QFont::insertSubstitution(u"Arial Narrow"_s, u"Liberation Sans Narrow"_s);
    QFont::insertSubstitution(u"Swiss911 UCm BT"_s, u"Liberation Sans Narrow"_s);
}

QFont formFont(const QString& family, double points, bool bold)
{
    QFont font(family);
    // Classic point sizes were laid out at 96 dpi.
    font.setPixelSize(qMax(1, qRound(points * 96.0 / 72.0)));
    font.setBold(bold);
    return font;
}

QPixmap bitmap(const QString& fileName)
{
    static QHash<QString, QPixmap> cache;
    const QString path = appState().GraphicsPath + u'/' + fileName;
    auto it = cache.constFind(path);
    if (it != cache.constEnd())
        return it.value();
    QPixmap pixmap(path);
    if (!pixmap.isNull())
        cache.insert(path, pixmap);
    return pixmap;
}

void setColors(QWidget* w, const QColor& fg, const QColor& bg)
{
    QPalette p = w->palette();
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(role, fg);
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
        p.setColor(role, bg);
    p.setColor(QPalette::Disabled, QPalette::Text, fg.darker(150));
    // A form that waits for a record keeper or a panel keeps its look.
    p.setColor(QPalette::Disabled, QPalette::WindowText, fg);
    p.setColor(QPalette::Disabled, QPalette::Base, bg);
    p.setColor(QPalette::Highlight, QColor(0, 0, 160));
    p.setColor(QPalette::HighlightedText, Colors::Yellow);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

QLabel* makeLabel(QWidget* parent, const QString& name, const QString& text, int left, int top,
                  int width, int height, const QColor& fg, const QFont& font, Align align,
                  bool autoSize, bool wrap)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, fg);
    label->setPalette(p);
    const Qt::Alignment h = align == Align::Center ? Qt::AlignHCenter
                            : align == Align::Right ? Qt::AlignRight
                                                    : Qt::AlignLeft;
    label->setAlignment(h | Qt::AlignTop);
    label->setWordWrap(wrap);
    if (autoSize) {
        label->move(twips(left), twips(top));
        label->adjustSize();
    } else {
        label->setGeometry(twipsRect(left, top, width, height));
    }
    return label;
}

namespace {

// A picture looks the same whether its form takes input or not.
class Picture final : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QPixmap pm = pixmap();
        if (pm.isNull())
            return;
        QPainter painter(this);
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
    picture->setPixmap(bitmap(fileName));
    picture->setScaledContents(stretch);
    picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return picture;
}

QLineEdit* makeLineEdit(QWidget* parent, const QString& name, int left, int top, int width,
                        int height, const QColor& fg, const QFont& font, bool border)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setGeometry(twipsRect(left, top, width, height));
    edit->setFont(font);
    edit->setFrame(border);
    setColors(edit, fg);
    return edit;
}

QPlainTextEdit* makeTextBox(QWidget* parent, const QString& name, int left, int top, int width,
                            int height, const QColor& fg, const QFont& font)
{
    auto* box = new QPlainTextEdit(parent);
    box->setObjectName(name);
    box->setGeometry(twipsRect(left, top, width, height));
    box->setFont(font);
    box->setFrameShape(QFrame::NoFrame);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setColors(box, fg);
    setColors(box->viewport(), fg);
    return box;
}

QListWidget* makeList(QWidget* parent, const QString& name, int left, int top, int width,
                      int height, const QColor& fg, const QFont& font, bool sorted)
{
    auto* list = new QListWidget(parent);
    list->setObjectName(name);
    list->setGeometry(twipsRect(left, top, width, height));
    list->setFont(font);
    list->setUniformItemSizes(true);
    list->setFrameShape(QFrame::Box);
    list->setProperty("sorted", sorted);
    setColors(list, fg);
    setColors(list->viewport(), fg);
    return list;
}

void setupChildForm(QWidget* form, const QString& name, int width, int height)
{
    form->setObjectName(name);
    form->setWindowFlags(Qt::Widget);
    form->resize(twips(width), twips(height));
    setColors(form, Colors::Yellow);
}

QString toBoxText(const QString& storedText)
{
    QString t = storedText;
    t.replace(u"\r\n"_s, u"\n"_s);
    return t;
}

QString fromBoxText(const QString& boxText)
{
    QString t = boxText;
    t.replace(u"\r\n"_s, u"\n"_s);
    t.replace(u'\n', u"\r\n"_s);
    return t;
}

bool listLess(const QString& a, const QString& b)
{
    const int c = QString::compare(a, b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
}

namespace {

// Writes `text` to `out` with every character case-folded as a case-insensitive
// compare folds it, one code point at a time, so that an exact compare of
// two folded texts orders them as listLess() does without folding at every
// comparison. The folded text has as many UTF-16 units as `text`.
void foldInto(QStringView text, char16_t* out)
{
    const char16_t* d = text.utf16();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (d[i] < 0x80) {
            // ASCII folds A-Z to a-z and leaves the rest.
            out[i] = d[i] >= u'A' && d[i] <= u'Z' ? char16_t(d[i] + (u'a' - u'A')) : d[i];
        } else if (QChar::isHighSurrogate(d[i]) && i + 1 < n && QChar::isLowSurrogate(d[i + 1])) {
            const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(d[i], d[i + 1]));
            out[i] = QChar::highSurrogate(folded);
            out[i + 1] = QChar::lowSurrogate(folded);
            ++i;
        } else {
            out[i] = char16_t(QChar::toCaseFolded(char32_t(d[i])));
        }
    }
}

// One entry's place in the sort: where its folded text lies, and the first
// 16 UTF-16 units of that text, four to a number with the first unit
// highest and zeros past its end. Two texts whose prefixes differ compare
// as the prefixes do (a text that ends early is padded with zeros and so
// sorts before a longer one, as a compare of the texts has it); equal
// prefixes leave the decision to the whole texts. Most comparisons of a
// large list are so decided without reaching into the texts' memory.
struct SortKey
{
    std::array<quint64, 4> prefix{};
    qsizetype start = 0;
    qsizetype size = 0;
    qsizetype index = 0;
};

// A list item that holds its record index itself: storing it as item data
// costs a search, an allocation and a change notice per item.
class RecordItem : public QListWidgetItem
{
public:
    RecordItem(const QString& text, qsizetype record)
        : QListWidgetItem(text)
        , m_record(qlonglong(record))
    {
    }

    QListWidgetItem* clone() const override { return new RecordItem(*this); }

    QVariant data(int role) const override
    {
        return role == Qt::UserRole ? m_record : QListWidgetItem::data(role);
    }

    void setData(int role, const QVariant& value) override
    {
        if (role == Qt::UserRole)
            m_record = value;
        QListWidgetItem::setData(role, value);
    }

    // Renumbers the item quietly: the list shows no record numbers.
    void setRecord(qsizetype record) { m_record = qlonglong(record); }

private:
    QVariant m_record;
};

// A refill that changes at most one item's text (a record replaced, added
// or removed, as a save or a delete does) keeps the items that stay and
// renumbers them; the list ends exactly as a full refill leaves it. False,
// with the list untouched, when more changed.
bool refillInPlace(QListWidget* list, const QList<ListEntry>& entries,
                   const std::vector<qsizetype>& order)
{
    const qsizetype have = list->count();
    const qsizetype want = qsizetype(order.size());
    if (have == 0 || want == 0 || std::abs(have - want) > 1)
        return false;
    std::vector<RecordItem*> items(static_cast<size_t>(have));
    for (qsizetype j = 0; j < have; ++j) {
        items[size_t(j)] = dynamic_cast<RecordItem*>(list->item(int(j)));
        if (!items[size_t(j)])
            return false;
    }
    const auto textAt = [&](qsizetype row) -> const QString& { return entries.at(order[size_t(row)]).text; };
    const qsizetype common = std::min(have, want);
    qsizetype first = 0;
    while (first < common && items[size_t(first)]->text() == textAt(first))
        ++first;
    // Past the first difference, the rest must line up shifted by the one
    // item added or removed.
    const qsizetype shift = want - have;
    if (shift == 0 && first != have)
        return false;
    for (qsizetype j = first; shift != 0 && j < common; ++j) {
        const qsizetype itemRow = shift > 0 ? j : j + 1;
        const qsizetype entryRow = shift > 0 ? j + 1 : j;
        if (itemRow >= have || entryRow >= want || items[size_t(itemRow)]->text() != textAt(entryRow))
            return false;
    }
    if (shift > 0) {
        const ListEntry& added = entries.at(order[size_t(first)]);
        list->insertItem(int(first), new RecordItem(added.text, added.record));
    } else if (shift < 0) {
        delete list->takeItem(int(first));
    }
    for (qsizetype j = 0; j < want; ++j)
        static_cast<RecordItem*>(list->item(int(j)))->setRecord(entries.at(order[size_t(j)]).record);
    return true;
}

} // namespace

void fillList(QListWidget* list, QList<ListEntry> entries, bool sorted)
{
    std::vector<qsizetype> order(size_t(entries.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    if (sorted) {
        // Each text is folded once, into one buffer, instead of at every
        // comparison.
        qsizetype total = 0;
        for (const ListEntry& e : std::as_const(entries))
            total += e.text.size();
        std::vector<char16_t> folded(static_cast<size_t>(total));
        std::vector<SortKey> keys(order.size());
        qsizetype start = 0;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const QString& text = entries.at(i).text;
            SortKey& k = keys[size_t(i)];
            k.start = start;
            k.size = text.size();
            k.index = i;
            foldInto(text, folded.data() + start);
            for (qsizetype c = 0; c < std::min<qsizetype>(k.size, 16); ++c)
                k.prefix[size_t(c / 4)] |= quint64(folded[size_t(start + c)]) << (16 * (3 - c % 4));
            start += text.size();
        }
        // Equal texts keep their order: the entry index decides last.
        std::sort(keys.begin(), keys.end(), [&](const SortKey& a, const SortKey& b) {
            if (a.prefix != b.prefix)
                return a.prefix < b.prefix;
            const int c = QStringView(folded.data() + a.start, a.size)
                              .compare(QStringView(folded.data() + b.start, b.size));
            if (c != 0)
                return c < 0;
            const QString& ta = entries.at(a.index).text;
            const QString& tb = entries.at(b.index).text;
            return ta != tb ? ta < tb : a.index < b.index;
        });
        for (size_t i = 0; i < keys.size(); ++i)
            order[i] = keys[i].index;
    }
    list->setUpdatesEnabled(false);
    if (refillInPlace(list, entries, order)) {
        list->clearSelection();
        list->setCurrentRow(-1);
        list->setUpdatesEnabled(true);
        return;
    }
    list->clear();
    for (qsizetype i : order) {
        const ListEntry& e = entries.at(i);
        list->addItem(new RecordItem(e.text, e.record));
    }
    list->setCurrentRow(-1);
    list->setUpdatesEnabled(true);
}

void appendListEntry(QListWidget* list, const ListEntry& entry)
{
    list->addItem(new RecordItem(entry.text, entry.record));
}

qsizetype currentRecord(const QListWidget* list)
{
    const QListWidgetItem* item = list->currentItem();
    if (!item || !item->isSelected())
        return -1;
    return item->data(Qt::UserRole).toLongLong();
}

QString currentText(const QListWidget* list)
{
    const QListWidgetItem* item = list->currentItem();
    return item && item->isSelected() ? item->text() : QString();
}

} // namespace zarn
