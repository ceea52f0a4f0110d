#include "app/RecordKeeper.h"

#include "app/AppState.h"
#include "app/Cues.h"
#include "app/ErrorPanel.h"
#include "app/Modules.h"
#include "app/RecordList.h"
#include "platform/Clock.h"

#include <QHash>
#include <QMouseEvent>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

void closeRecordKeeper(const QString& caption, QWidget* form, const std::function<void()>& ownStep,
                       CloseCue cue)
{
    AppState& s = appState();
    if (cue == CloseCue::First) {
        PlayCue(u"processing"_s);
        enableConsole();
        setStatus(Caption::Ready);
        s.ModuleOpen = false;
    } else {
        s.ModuleOpen = false;
        enableConsole();
        setStatus(Caption::Ready);
        PlayCue(u"processing"_s);
    }
    if (ownStep)
        ownStep();
    closeModuleForm(caption, form);
}

bool confirmDelete(const QString& question)
{
    AppState& s = appState();
    if (!s.DelConfOn)
        return true;
    PlayCue(u"question"_s);
    return s.platform.dialogs->messageBox(question, u"Delete Confirmation"_s, MsgStyle::Question) ==
           MsgAnswer::Yes;
}

namespace {

// Lives as a child of its list. A left press on the viewport holds back the
// current-row signal it causes; the release then picks, wherever on the list
// it lands, so a click beside the entries shows the chosen record again.
class ListPick final : public QObject
{
public:
    ListPick(RecordList* list, std::function<void()> pick) : QObject(list), m_pick(std::move(pick))
    {
        list->viewport()->installEventFilter(this);
        connect(list, &RecordList::currentRowChanged, this, [this] {
            if (!m_pressed)
                m_pick();
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const auto leftButton = [event] {
            return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        };
        if (event->type() == QEvent::MouseButtonPress && leftButton()) {
            m_pressed = true;
        } else if (event->type() == QEvent::MouseButtonRelease && m_pressed && leftButton()) {
            m_pressed = false;
            m_pick();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_pick;
    bool m_pressed = false;
};

} // namespace

void onListPick(RecordList* list, std::function<void()> pick)
{
    new ListPick(list, std::move(pick));
}

namespace {

struct UnaskedClose
{
    UnsavedEditProbe probe;
    std::function<void()> close;
};

QHash<QWidget*, UnaskedClose>& unaskedCloses()
{
    static QHash<QWidget*, UnaskedClose> closes;
    return closes;
}

} // namespace

void setUnaskedClose(QWidget* form, UnsavedEditProbe probe, std::function<void()> close)
{
    unaskedCloses().insert(form, {std::move(probe), std::move(close)});
    QObject::connect(form, &QObject::destroyed, [form] { unaskedCloses().remove(form); });
}

bool closeRecordKeeperUnasked()
{
    AppState& s = appState();
    if (!s.ModuleOpen)
        return true;
    // An error panel over the record keeper goes first, as its OK would.
    if (ALERT_Error* error = errorPanel(); error && error->isVisible())
        error->B_OK_Click();
    for (const QString& caption : {Caption::MemoPad, Caption::AddressBook, Caption::ToDoList, Caption::Logbook}) {
        QWidget* form = openModule(caption);
        if (!form)
            continue;
        const auto known = unaskedCloses().constFind(form);
        if (known == unaskedCloses().cend()) {
            closeRecordKeeper(caption, form);
            continue;
        }
        const UnaskedClose unasked = *known;
        if (const std::optional<UnsavedEdit> edit = unasked.probe()) {
            const QDateTime now = s.platform.clock ? s.platform.clock->now() : QDateTime::currentDateTime();
            if (const Status kept = Bin(s.UserPath).keepUnsaved(edit->kind, edit->record, now); !kept.ok()) {
                ShowError(u"Your edit could not be kept in the bin, so you are still signed in: "_s + kept.message());
                return false;
            }
        }
        unasked.close();
    }
    return !s.ModuleOpen;
}

} // namespace zarn
