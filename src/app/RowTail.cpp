/*
 * Installs an item delegate on a list view that, when a row's text is wider than the row, shortens
 * the part before the last separator with "…" and keeps the part from the separator on whole at
 * the row's end. Its sizeHint caps each row's width at the viewport's, and the horizontal scroll
 * bar is switched off, so painting always works within the visible width.
 */
#include "app/RowTail.h"

#include <QApplication>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>

namespace zarn {

namespace {

class RowTailDelegate final : public QStyledItemDelegate
{
public:
    RowTailDelegate(QListView* list, QString separator)
        : QStyledItemDelegate(list)
        , m_list(list)
        , m_separator(std::move(separator))
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        // The room is the item rect less textMargin on both sides.
        const int room = o.rect.width() - 2 * textMargin(o);
        const QFontMetrics fm(o.font);
        if (fm.horizontalAdvance(o.text) > room) {
            // With separator "  (", "Buy milk  (due Monday)" splits into head "Buy milk" and tail
            // "  (due Monday)". A separator at position 0, or none, leaves the whole text as head.
            // When the tail alone is wider than the room, the head is given width 0 rather than a
            // negative one.
            const qsizetype at = o.text.lastIndexOf(m_separator);
            const QString tail = at > 0 ? o.text.mid(at) : QString();
            const QString head = at > 0 ? o.text.left(at) : o.text;
            o.text = fm.elidedText(head, Qt::ElideRight, qMax(0, room - fm.horizontalAdvance(tail))) + tail;
        }
        const QWidget* widget = o.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &o, painter, widget);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // Capping at the viewport keeps the view from reckoning any row wider than itself.
        size.setWidth(qMin(size.width(), m_list->viewport()->width()));
        return size;
    }

private:
    static int textMargin(const QStyleOptionViewItem& o)
    {
        const QWidget* widget = o.widget;
        const QStyle* style = widget ? widget->style() : QApplication::style();
        return style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    }

    QListView* m_list;
    QString m_separator;
};

} // namespace

void keepRowTailsInSight(QListView* list, const QString& separator)
{
    list->setItemDelegate(new RowTailDelegate(list, separator));
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

} // namespace zarn
