#include "platform/TestDoubles.h"

#include <QFileInfo>

namespace zarn::testing {

int ScriptedDialogs::messageBox(const QString& text, const QString& title, int style)
{
    calls.append({DialogCall::Message, text, title, style, InputEcho::Normal});
    if (!answers.isEmpty())
        return answers.dequeue();
    // With `answers` used up, a Question-style box answers No and any other style answers Ok.
    return style == MsgStyle::Question ? MsgAnswer::No : MsgAnswer::Ok;
}

std::optional<QString> ScriptedDialogs::inputBox(const QString& prompt, const QString& title, InputEcho echo,
                                                 const QString& text)
{
    // The prompt is recorded as the call's text and the box's starting text as `initial`; style
    // stays 0.
    calls.append({DialogCall::Input, prompt, title, 0, echo, {}, text});
    if (!inputs.isEmpty())
        return inputs.dequeue();
    return std::nullopt;
}

int ScriptedDialogs::choose(const QString& text, const QString& title, const QStringList& buttons)
{
    calls.append({DialogCall::Choice, text, title, 0, InputEcho::Normal, buttons});
    // -1 stands for a closed choice box once `choices` is empty.
    return choices.isEmpty() ? -1 : choices.dequeue();
}

QStringList ScriptedDialogs::nextFiles()
{
    return files.isEmpty() ? QStringList() : files.dequeue();
}

std::optional<QString> ScriptedDialogs::openFile(const QString& title, const QString& filter)
{
    // The filter is kept as the call's only option, and the text stays empty.
    calls.append({DialogCall::OpenFile, QString(), title, 0, InputEcho::Normal, {filter}});
    const QStringList answer = nextFiles();
    // Only the first path of the scripted list is used, and an empty list reads as Cancel.
    return answer.isEmpty() ? std::nullopt : std::optional<QString>(answer.first());
}

QStringList ScriptedDialogs::openFiles(const QString& title, const QString& filter)
{
    calls.append({DialogCall::OpenFiles, QString(), title, 0, InputEcho::Normal, {filter}});
    return nextFiles();
}

std::optional<QString> ScriptedDialogs::saveFile(const QString& title, const QString& suggestedPath,
                                                 const QString& filter)
{
    // The suggested path is recorded as the call's text.
    calls.append({DialogCall::SaveFile, suggestedPath, title, 0, InputEcho::Normal, {filter}});
    const QStringList answer = nextFiles();
    return answer.isEmpty() ? std::nullopt : std::optional<QString>(answer.first());
}

std::unique_ptr<ProgressWindow> ScriptedDialogs::progress(const QString& label, const QString& title)
{
    calls.append({DialogCall::Progress, label, title, 0, InputEcho::Normal, {}});
    // Every window writes to the same progressSteps list and reads the same cancelProgressAt, so
    // steps are counted across all progress windows together.
    return std::make_unique<ScriptedProgress>(progressSteps, cancelProgressAt);
}

bool ScriptedProgress::step(qint64 done, qint64 total)
{
    m_steps.append({done, total});
    // The size is checked after the append: with cancelAt 2, sizes 1 and 2 go on and size 3 (step
    // 2 from 0) cancels. A negative cancelAt never cancels.
    return m_cancelAt < 0 || m_steps.size() <= m_cancelAt;
}

QList<DialogCall> ScriptedDialogs::callsOf(DialogCall::Kind kind) const
{
    QList<DialogCall> out;
    for (const auto& c : calls)
        if (c.kind == kind)
            out.append(c);
    return out;
}

QStringList ScriptedDialogs::messageTexts() const
{
    QStringList out;
    for (const auto& c : calls)
        if (c.kind == DialogCall::Message)
            out.append(c.text);
    return out;
}

QStringList ScriptedDialogs::inputPrompts() const
{
    QStringList out;
    for (const auto& c : calls)
        if (c.kind == DialogCall::Input)
            out.append(c.text);
    return out;
}

QStringList RecordingSoundPlayer::names() const
{
    QStringList out;
    for (const auto& p : played)
        out.append(QFileInfo(p).fileName());
    return out;
}

void FakeTrayIcon::add(const QString& tip, const QString&)
{
    // Each call is counted, even when the icon is already present.
    ++adds;
    isPresent = true;
    m_tip = tip;
}

void FakeTrayIcon::remove()
{
    ++removes;
    isPresent = false;
}

double ScriptedRandom::next()
{
    if (values.isEmpty())
        return 0.0;
    // The index is clamped to the last value: with {0.2, 0.7}, the calls return 0.2, 0.7, 0.7 and
    // so on.
    const double v = values.at(qMin(m_next, values.size() - 1));
    ++m_next;
    return v;
}

DoublePlatform installDoubles(Platform& platform)
{
    auto dialogs = std::make_unique<ScriptedDialogs>();
    auto sound = std::make_unique<RecordingSoundPlayer>();
    auto shell = std::make_unique<RecordingShell>();
    auto tray = std::make_unique<FakeTrayIcon>();
    auto clock = std::make_unique<FixedClock>();
    auto random = std::make_unique<ScriptedRandom>();
    auto notifier = std::make_unique<RecordingNotifier>();
    // The pointers are taken before the moves and stay valid for as long as `platform` keeps these
    // members.
    DoublePlatform d{dialogs.get(), sound.get(), shell.get(), tray.get(), clock.get(), random.get(), notifier.get()};
    platform.dialogs = std::move(dialogs);
    platform.sound = std::move(sound);
    platform.shell = std::move(shell);
    platform.tray = std::move(tray);
    platform.clock = std::move(clock);
    platform.random = std::move(random);
    platform.notifier = std::move(notifier);
    return d;
}

} // namespace zarn::testing
