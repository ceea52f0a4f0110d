#include "app/ErrorPanel.h"

#include "app/AppState.h"
#include "app/Cues.h"
#include "app/FormKit.h"
#include "app/HoverScheme.h"
#include "app/Keepers.h"
#include "platform/Twips.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPointer>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

QPointer<ErrorPanel> g_panel;

// Only these three record keepers are disabled while the panel shows.
QWidget* keeperToCover()
{
    QString caption;
    QWidget* form = openKeeper(&caption);
    if (caption == Caption::MemoPad || caption == Caption::AddressBook || caption == Caption::ToDoList)
        return form;
    return nullptr;
}

class ClickLabel final : public QLabel
{
public:
    using QLabel::QLabel;
    std::function<void()> onClick;

protected:
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onClick)
            onClick();
    }
};

} // namespace

ErrorPanel::ErrorPanel(QWidget* parent)
    : QWidget(parent)
{
    setupChildForm(this, u"ALERT_Error"_s, 6090, 1035);
    // A long message is set smaller, so that all of it shows.
    m_errMsg = makeFittingLabel(this, u"ErrMsg"_s, QString(), 45, 60, 5325, 870, Colors::Red,
                                formFont(u"Arial"_s, 15.75), Align::Center, true);
    auto* ok = new ClickLabel(u"OK"_s, this);
    ok->setObjectName(u"B_OK"_s);
    ok->setFont(formFont(u"Arial"_s, 20.25));
    setLabelColor(ok, Colors::Red);
    ok->move(twips(5370), twips(270));
    ok->adjustSize();
    ok->onClick = [this] { B_OK_Click(); };
    const auto answer = [this] { B_OK_Click(); };
    answerKeys(this, {{Qt::Key_Return, answer}, {Qt::Key_Enter, answer}, {Qt::Key_Escape, answer},
                      {Qt::Key_Space, answer}});
    m_ok = ok;
    m_hover = new TextButtonHover(this);
    m_hover->addButton(m_ok);
    m_hover->addResetArea(m_errMsg);
    m_hover->addResetArea(this);
    // Placed by its load at left 1650, top 0 of the frame.
    move(twips(1650), 0);
}

void ErrorPanel::setMessage(const QString& text)
{
    m_errMsg->setText(text);
    // A screen reader reads the error when the panel takes the focus.
    setAccessibleName(text);
}

QString ErrorPanel::message() const
{
    return m_errMsg->text();
}

void ErrorPanel::B_OK_Click()
{
    AppState& s = appState();
    PlayCue(u"processing"_s);
    setStatus(s.SavedStatus);
    if (m_covered)
        m_covered->setEnabled(true);
    hide();
    deleteLater();
    g_panel.clear();
}

void ErrorPanel::cover(QWidget* form)
{
    m_covered = form;
    if (form)
        form->setEnabled(false);
}

void ShowError(const QString& message)
{
    AppState& s = appState();
    PlayCue(u"error"_s);
    if (g_panel && g_panel->isVisible()) {
        // Already up: the status and the disabled form stay as they are.
        g_panel->setMessage(message);
        return;
    }
    if (!g_panel)
        g_panel = new ErrorPanel(s.frame);
    g_panel->cover(keeperToCover());
    g_panel->setMessage(message);
    g_panel->show();
    g_panel->raise();
    s.SavedStatus = statusText();
    setStatus(Caption::Error);
}

ErrorPanel* errorPanel()
{
    return g_panel;
}

} // namespace zarn
