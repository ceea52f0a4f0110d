#pragma once

#include <QAbstractScrollArea>
#include <QList>
#include <QString>

namespace zarn {

// A read-only, word-wrapping view of a long multi-line text. Only the lines
// in sight are laid out, so setting a text of many thousand lines costs one
// pass over its characters; a text box would build and lay out a block per
// line first. It scrolls a line of the text at a time (a line that wraps
// moves as one). Ctrl+C and the context menu copy the whole text.
class TextView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit TextView(QWidget* parent = nullptr);

    // Lines end at "\n"; a "\r" before it is dropped.
    void setPlainText(const QString& text);
    const QString& toPlainText() const { return m_text; }

    qsizetype lineCount() const { return m_starts.size(); }

    // The first line in sight.
    qsizetype firstVisibleLine() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QStringView line(qsizetype i) const;
    // What is laid out of line `i`: the line, or its start when it is very
    // long.
    QString shownLine(qsizetype i) const;
    // The height line `i` takes when wrapped to the view's width.
    int lineHeight(qsizetype i) const;
    int textWidth() const;
    void updateScrollRange();
    void copyAll() const;

    QString m_text;
    QList<qsizetype> m_starts; // where each line begins in m_text
    QList<qsizetype> m_ends;   // where each line ends (before "\r\n")
};

} // namespace zarn
