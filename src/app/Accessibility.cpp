/*
 * Describes Zarn's own controls to screen readers by installing a factory with Qt's accessibility
 * system. zarnControls compares the class name Qt passes with each custom control class and wraps
 * the object in an interface that reports its role, name, state, actions and key bindings. For
 * Zarn windows and forms, it builds an interface that leaves decoration widgets out of the child
 * list. The actions a control offers are carried out through the widget's click() or showPopup().
 * installAccessibility installs the factory once per process, however often it is called.
 */
#include "app/Accessibility.h"

#include "app/FormKit.h"
#include "app/ImageButton.h"
#include "app/TextButton.h"
#include "app/TextView.h"

#include <QAccessibleWidget>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

// Maps an image button's kind to the role announced; a push button, and any kind not listed, reads
// as a plain button.
QAccessible::Role roleOf(ImageButton::Kind kind)
{
    switch (kind) {
    case ImageButton::Kind::CheckBox:
        return QAccessible::CheckBox;
    case ImageButton::Kind::RadioButton:
        return QAccessible::RadioButton;
    case ImageButton::Kind::PushButton:
        break;
    }
    return QAccessible::Button;
}

// The constructor passes Button, but role() is overridden, so the role actually reported follows
// the button's kind at each query.
class AccessibleImageButton final : public QAccessibleWidget
{
public:
    explicit AccessibleImageButton(ImageButton* button)
        : QAccessibleWidget(button, QAccessible::Button)
    {
    }

    ImageButton* button() const { return static_cast<ImageButton*>(widget()); }

    QAccessible::Role role() const override { return roleOf(button()->kind()); }

    QString text(QAccessible::Text t) const override
    {
        // The name falls back to the caption when no accessible name was set, so an unnamed button
        // is still read out by what it shows.
        if (t == QAccessible::Name)
            return button()->accessibleName().isEmpty() ? button()->caption()
                                                        : button()->accessibleName();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // A button is focusable only when it is enabled and its focus policy takes focus at all.
        s.focusable = button()->isEnabled() && button()->focusPolicy() != Qt::NoFocus;
        // Check boxes and radio buttons report checkable and their current checked state; push
        // buttons report neither.
        if (button()->kind() != ImageButton::Kind::PushButton) {
            s.checkable = true;
            s.checked = button()->isChecked();
        }
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        // A disabled button offers no action of its own. A push button offers press and the other
        // kinds offer toggle, placed before the base class's actions.
        if (button()->isEnabled())
            names << (button()->kind() == ImageButton::Kind::PushButton ? pressAction() : toggleAction());
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override
    {
        // While the button is disabled, every action is refused, the base ones included, in line
        // with actionNames leaving its own action out.
        if (!button()->isEnabled())
            return;
        if (action == pressAction() || action == toggleAction())
            button()->click();
        else
            QAccessibleWidget::doAction(action);
    }

    QStringList keyBindingsForAction(const QString& action) const override
    {
        // Both press and toggle are bound to Space; any other action name falls to the base class.
        if (action == pressAction() || action == toggleAction())
            return {u"Space"_s};
        return QAccessibleWidget::keyBindingsForAction(action);
    }
};

// A panel's red word that is a button.
class AccessibleTextButton final : public QAccessibleWidget
{
public:
    explicit AccessibleTextButton(TextButton* button)
        : QAccessibleWidget(button, QAccessible::Button)
    {
    }

    TextButton* button() const { return static_cast<TextButton*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return button()->accessibleName().isEmpty() ? button()->text() : button()->accessibleName();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // Here focusable follows only whether the button is enabled, with no look at its focus
        // policy.
        s.focusable = button()->isEnabled();
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        // Press is listed only while the button is enabled.
        if (button()->isEnabled())
            names << pressAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override
    {
        if (action == pressAction())
            button()->click();
        else
            QAccessibleWidget::doAction(action);
    }

    QStringList keyBindingsForAction(const QString& action) const override
    {
        if (action == pressAction())
            return {u"Space"_s};
        return QAccessibleWidget::keyBindingsForAction(action);
    }
};

// A drop-down list named by its caption, its current entry as its value.
class AccessibleLabelledComboBox final : public QAccessibleWidget
{
public:
    explicit AccessibleLabelledComboBox(QComboBox* box)
        : QAccessibleWidget(box, QAccessible::ComboBox)
    {
    }

    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        // Only the value is overridden, and it reports the current entry's text; the name and
        // other texts come from the base class.
        if (t == QAccessible::Value)
            return box()->currentText();
        return QAccessibleWidget::text(t);
    }

    // Show-menu is offered in every state of the box, ahead of the base actions.
    QStringList actionNames() const override { return QStringList{showMenuAction()} + QAccessibleWidget::actionNames(); }

    void doAction(const QString& action) override
    {
        if (action == showMenuAction())
            box()->showPopup();
        else
            QAccessibleWidget::doAction(action);
    }

    QStringList keyBindingsForAction(const QString& action) const override
    {
        // Alt+Down is reported as the key that opens the list.
        if (action == showMenuAction())
            return {u"Alt+Down"_s};
        return QAccessibleWidget::keyBindingsForAction(action);
    }
};

// A window or form of Zarn's own: a window is a frame (a dialog when it is
// one), and the form's decorations are left out of its children.
class AccessibleForm final : public QAccessibleWidget
{
public:
    AccessibleForm(QWidget* form, QAccessible::Role role)
        : QAccessibleWidget(form, role)
    {
    }

    // Rebuilt on every call from the widget's direct children, skipping separate windows and
    // widgets that isDecoration() picks out. Because of this, child(), childCount() and
    // indexOfChild() agree on one numbering, but a child added between calls shifts the indexes.
    QList<QWidget*> shownChildren() const
    {
        QList<QWidget*> out;
        for (QObject* o : widget()->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (w && !w->isWindow() && !isDecoration(w))
                out.append(w);
        }
        return out;
    }
    int childCount() const override { return int(shownChildren().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const QList<QWidget*> children = shownChildren();
        // An index outside the list yields null. For example, with three shown children, index 3
        // or -1 gives null.
        return index >= 0 && index < children.size() ? QAccessible::queryAccessibleInterface(children.at(index))
                                                     : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // A null child, or one whose object is not among the shown widgets, yields -1.
        return child ? int(shownChildren().indexOf(qobject_cast<QWidget*>(child->object()))) : -1;
    }
};

// True when any direct child widget is a decoration; zarnControls uses this to tell a Zarn form
// that is not a window from other Zarn widgets.
bool holdsDecorations(const QWidget* w)
{
    for (const QObject* o : w->children())
        if (o->isWidgetType() && isDecoration(o))
            return true;
    return false;
}

// The whole text of a read-only view, for reading line by line or at once.
class AccessibleTextView final : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit AccessibleTextView(TextView* view)
        : QAccessibleWidget(view, QAccessible::EditableText)
    {
    }

    TextView* view() const { return static_cast<TextView*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        // Focusable follows the focus policy alone, not whether the view is enabled.
        s.focusable = view()->focusPolicy() != Qt::NoFocus;
        return s;
    }

    // The text with "\n" line ends, as screen readers expect them.
    QString plain() const
    {
        QString t = view()->toPlainText();
        // Removing every carriage return turns "\r\n" into "\n". The offsets used by text(int,
        // int) and characterCount() count the text after this removal.
        t.remove(u'\r');
        return t;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return plain();
        return QAccessibleWidget::text(t);
    }

    // QAccessibleTextInterface: no selection and no caret of its own; the
    // text is read as it is shown.
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override
    {
        const QString all = plain();
        // Clamps start into [0, size] and end into [start, size], where a negative end means the
        // end of the text. With a 10-character text, (4, -1) gives characters 4 to 9 and (12, 20)
        // gives an empty string.
        start = qBound(0, start, int(all.size()));
        end = qBound(start, end < 0 ? int(all.size()) : end, int(all.size()));
        return all.mid(start, end - start);
    }
    int characterCount() const override { return int(plain().size()); }
    // No geometry is reported: every character rect is empty, and offsetAtPoint maps no point to
    // an offset.
    QRect characterRect(int) const override { return QRect(); }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    // No text attributes are reported: the run is just the offset asked about, with an empty
    // attribute string.
    QString attributes(int offset, int* start, int* end) const override
    {
        *start = offset;
        *end = offset;
        return QString();
    }
};

// Qt calls this factory for objects it needs an interface for; returning null leaves the object to
// Qt's own interfaces.
QAccessibleInterface* zarnControls(const QString& className, QObject* object)
{
    // Each test compares the name Qt passes with a control's meta-object class name, and the
    // static_cast below relies on that match.
    if (className == QLatin1String(ImageButton::staticMetaObject.className()))
        return new AccessibleImageButton(static_cast<ImageButton*>(object));
    if (className == QLatin1String(TextButton::staticMetaObject.className()))
        return new AccessibleTextButton(static_cast<TextButton*>(object));
    if (className == QLatin1String(TextView::staticMetaObject.className()))
        return new AccessibleTextView(static_cast<TextView*>(object));
    if (className == QLatin1String(LabelledComboBox::staticMetaObject.className()))
        return new AccessibleLabelledComboBox(static_cast<QComboBox*>(object));
    // Zarn's own windows and forms (Qt's classes keep Qt's interfaces).
    auto* widget = qobject_cast<QWidget*>(object);
    // A Zarn widget that is neither a window nor holds decorations falls through to null and keeps
    // Qt's default interface.
    if (widget && className.startsWith(u"zarn::"_s) && (widget->isWindow() || holdsDecorations(widget))) {
        // A form inside a window reads as a client area, a window that is a QDialog reads as a
        // dialog, and any other window reads as a plain window.
        const QAccessible::Role role = !widget->isWindow()              ? QAccessible::Client
                                       : qobject_cast<QDialog*>(widget) ? QAccessible::Dialog
                                                                        : QAccessible::Window;
        return new AccessibleForm(widget, role);
    }
    return nullptr;
}

} // namespace

void installAccessibility()
{
    // The static's initializer runs only on the first call, so the factory is installed once
    // however often this is called, and C++ makes that first initialization thread-safe.
    static const bool installed = [] {
        QAccessible::installFactory(zarnControls);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace zarn
