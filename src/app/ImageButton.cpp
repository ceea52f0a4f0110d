/*
 * Provides the picture button used across the forms and works out what each bitmap means for
 * screen readers. setBitmap loads the picture and reads the bitmap's file name through stem() and
 * meaningOf() into a caption, a kind and a checked state. It announces name or state changes only
 * when accessibility is active. Mouse, key and focus events turn presses into the clicked signal
 * and decide whether paintEvent draws the keyboard focus mark.
 */
#include "app/ImageButton.h"

#include "app/Accessibility.h"
#include "app/Artwork.h"
#include "platform/Twips.h"

#include <QAccessible>
#include <QFocusEvent>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

struct BitmapMeaning
{
    QString caption;
    ImageButton::Kind kind = ImageButton::Kind::PushButton;
    bool checked = false;
};

// What a bitmap says, whatever its colour or state: "sqbutton_red_close"
// and "sqbutton_green_close" are both "close", "soundtoggle_on" and
// "soundtoggle_off" both "soundtoggle".
QString stem(const QString& fileName, QString* state)
{
    // Only a lowercase ".bmp" suffix is removed.
    QString base = fileName;
    if (base.endsWith(u".bmp"_s))
        base.chop(4);
    static const QStringList kDropped = {u"sqbutton"_s, u"red"_s,  u"green"_s, u"blue"_s,
                                         u"cyan"_s,     u"ltblue"_s, u"on"_s,  u"off"_s};
    QStringList kept;
    for (const QString& part : base.split(u'_')) {
        // `state` ends up as the last dropped word. "sqbutton_red_close" drops "sqbutton" and then
        // "red", so state is "red" and the stem is "close".
        if (kDropped.contains(part))
            *state = part;
        else
            kept.append(part);
    }
    return kept.join(u'_');
}

BitmapMeaning meaningOf(const QString& fileName)
{
    using Kind = ImageButton::Kind;
    static const QHash<QString, std::pair<QString, Kind>> kCaptions = {
        // Sign-in form.
        {u"login_ok"_s, {u"Sign in"_s, Kind::PushButton}},
        {u"login_exit"_s, {u"Exit"_s, Kind::PushButton}},
        {u"login_new"_s, {u"New user"_s, Kind::PushButton}},
        {u"login_remove"_s, {u"Remove user"_s, Kind::PushButton}},
        {u"login_password"_s, {u"New password"_s, Kind::PushButton}},
        // Console.
        {u"memobutton"_s, {u"Memo"_s, Kind::PushButton}},
        {u"addressbutton"_s, {u"Address"_s, Kind::PushButton}},
        {u"todobutton"_s, {u"ToDo List"_s, Kind::PushButton}},
        {u"logbookbutton"_s, {u"Log Book"_s, Kind::PushButton}},
        {u"databutton"_s, {u"Data in and out"_s, Kind::PushButton}},
        {u"searchbutton"_s, {u"Search"_s, Kind::PushButton}},
        {u"accountbutton"_s, {u"Account"_s, Kind::PushButton}},
        {u"syncbutton"_s, {u"Sync"_s, Kind::PushButton}},
        {u"logoutbutton"_s, {u"Log out"_s, Kind::PushButton}},
        {u"exitbutton"_s, {u"Exit Zarn"_s, Kind::PushButton}},
        {u"minimizebutton"_s, {u"Trayconize"_s, Kind::PushButton}},
        {u"soundtoggle"_s, {u"Sound effects"_s, Kind::CheckBox}},
        {u"anitoggle"_s, {u"Button lighting"_s, Kind::CheckBox}},
        {u"delconf"_s, {u"Delete confirmation"_s, Kind::CheckBox}},
        {u"emailbutton"_s, {u"E-Mail"_s, Kind::PushButton}},
        {u"websitebutton"_s, {u"Web site"_s, Kind::PushButton}},
        // Record keepers.
        {u"update"_s, {u"Update"_s, Kind::PushButton}},
        {u"clear"_s, {u"Clear"_s, Kind::PushButton}},
        {u"delete"_s, {u"Delete"_s, Kind::PushButton}},
        {u"close"_s, {u"Close"_s, Kind::PushButton}},
        {u"new"_s, {u"New"_s, Kind::PushButton}},
        {u"edit"_s, {u"Edit"_s, Kind::PushButton}},
        {u"ok"_s, {u"OK"_s, Kind::PushButton}},
        {u"cancel"_s, {u"Cancel"_s, Kind::PushButton}},
        {u"launch_mail"_s, {u"Write an e-mail"_s, Kind::PushButton}},
        {u"launch_web"_s, {u"Open the web site"_s, Kind::PushButton}},
        {u"calbutton"_s, {u"Choose the due date"_s, Kind::PushButton}},
        {u"donetoggle"_s, {u"Done"_s, Kind::CheckBox}},
        {u"hidedone"_s, {u"Hide done tasks"_s, Kind::CheckBox}},
        // The address book's sort keys: the chosen one is green.
        {u"fname"_s, {u"Sort by first name"_s, Kind::RadioButton}},
        {u"lname"_s, {u"Sort by last name"_s, Kind::RadioButton}},
        {u"street"_s, {u"Sort by street"_s, Kind::RadioButton}},
        {u"phone"_s, {u"Sort by phone number"_s, Kind::RadioButton}},
        {u"email"_s, {u"Sort by e-mail address"_s, Kind::RadioButton}},
    };
    QString state;
    const auto it = kCaptions.constFind(stem(fileName, &state));
    // An unknown stem gives an empty caption and an unchecked push button, so caption() falls back
    // to the control's name.
    if (it == kCaptions.constEnd())
        return {};
    const auto& [caption, kind] = it.value();
    // Only "on" checks a check box, and only "green" checks a radio button. So "fname_green.bmp"
    // is the chosen "Sort by first name" and "fname_red.bmp" is not chosen.
    const bool checked = (kind == Kind::CheckBox && state == u"on"_s)
                         || (kind == Kind::RadioButton && state == u"green"_s);
    return {caption, kind, checked};
}

// "B_Close" -> "Close", "T_Sound" -> "Sound".
QString plainName(const QString& objectName)
{
    const qsizetype underscore = objectName.indexOf(u'_');
    // Only an underscore at index 1 counts: "AB_X" and "Close", where indexOf gives 2 and -1, are
    // returned unchanged.
    return underscore == 1 ? objectName.mid(2) : objectName;
}

} // namespace

ImageButton::ImageButton(QWidget* parent, const QString& name, int left, int top, int width,
                         int height, const QString& fileName)
    : QLabel(parent)
{
    installAccessibility();
    setObjectName(name);
    setGeometry(twipsRect(left, top, width, height));
    setScaledContents(true);
    setMouseTracking(true);
    // Tab and a click both give it the focus, as to a push button: the
    // keyboard goes on from what was last pressed.
    setFocusPolicy(Qt::StrongFocus);
    // With no file name, m_bitmap stays empty and no picture is shown until setBitmap.
    if (!fileName.isEmpty())
        setBitmap(fileName);
}

void ImageButton::setBitmap(const QString& fileName)
{
    // Setting the same bitmap again does nothing: it neither reloads the picture nor sends
    // accessibility events.
    if (fileName == m_bitmap)
        return;
    m_bitmap = fileName;
    setPixmap(artwork(fileName));

    const BitmapMeaning meaning = meaningOf(fileName);
    // The caption before the change is read through caption(), so while a set caption overrides
    // the bitmap's caption no NameChanged event is sent.
    const QString before = caption();
    const bool wasChecked = m_checked;
    m_bitmapCaption = meaning.caption;
    m_kind = meaning.kind;
    m_checked = meaning.checked;
    if (!QAccessible::isActive())
        return;
    if (caption() != before) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
    if (m_checked != wasChecked) {
        QAccessible::State changed;
        // Only the checked bit is marked as changed, telling the screen reader which state to read
        // again.
        changed.checked = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
}

QString ImageButton::caption() const
{
    // The caption set by setCaption comes first, then the bitmap's caption, then the object name
    // without its prefix.
    if (!m_caption.isEmpty())
        return m_caption;
    if (!m_bitmapCaption.isEmpty())
        return m_bitmapCaption;
    return plainName(objectName());
}

void ImageButton::setCaption(const QString& caption)
{
    // This sends no accessibility event; the new caption shows on the next read of caption().
    m_caption = caption;
}

void ImageButton::click()
{
    // This emits directly, without the pressed-and-released test that mouse clicks pass.
    Q_EMIT clicked();
}

void ImageButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
    QLabel::mousePressEvent(event);
}

void ImageButton::mouseReleaseEvent(QMouseEvent* event)
{
    // A click needs a left press on the button and a left release inside it, so dragging off the
    // button before releasing cancels the click. The release handling never passes through to
    // QLabel.
    const bool click = m_pressed && event->button() == Qt::LeftButton
                       && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (click)
        Q_EMIT clicked();
}

void ImageButton::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return
        || event->key() == Qt::Key_Enter) {
        Q_EMIT clicked();
        return;
    }
    // Keys other than Space, Return and Enter, Tab among them, go on to QLabel's handling.
    QLabel::keyPressEvent(event);
}

void ImageButton::focusInEvent(QFocusEvent* event)
{
    // The focus mark shows only for focus that came from the keyboard.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason
                      || event->reason() == Qt::ShortcutFocusReason;
    QLabel::focusInEvent(event);
}

void ImageButton::paintEvent(QPaintEvent*)
{
    // Drawn as it is, also while its form is disabled.
    QPainter p(this);
    // QLabel::paintEvent is never called, so the picture is not drawn in the disabled look.
    const QPixmap pm = pixmap();
    if (!pm.isNull()) {
        // A picture made for another scale than the screen's is scaled
        // smoothly; at its own scale it is copied pixel for pixel.
        if (!qFuzzyCompare(pm.devicePixelRatio(), devicePixelRatioF()))
            p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The picture is stretched to the whole button, whatever its own size.
        p.drawPixmap(rect(), pm);
    }
    if (hasFocus() && m_keyboardFocus) {
        // Black and white, so the mark shows on light and dark pictures.
        const QRect edge = rect().adjusted(0, 0, -1, -1);
        p.setPen(QPen(Qt::black, 1));
        p.drawRect(edge);
        p.setPen(QPen(Qt::white, 1, Qt::DotLine));
        p.drawRect(edge.adjusted(1, 1, -1, -1));
    }
}

} // namespace zarn
