#include "platform/TestDoubles.h"

#include <QFileInfo>

namespace zarn::testing {

int ScriptedDialogs::messageBox(const QString& text, const QString& title, int style)
{
    calls.append({DialogCall::Message, text, title, style, InputEcho::Normal});
    if (!answers.isEmpty())
        return answers.dequeue();
    return style == MsgStyle::Question ? MsgAnswer::No : MsgAnswer::Ok;
}

std::optional<QString> ScriptedDialogs::inputBox(const QString& prompt, const QString& title,
                                                 InputEcho echo)
{
    calls.append({DialogCall::Input, prompt, title, 0, echo});
    if (!inputs.isEmpty())
        return inputs.dequeue();
    return std::nullopt;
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
    DoublePlatform d{dialogs.get(), sound.get(), shell.get(), tray.get(), clock.get(), random.get()};
    platform.dialogs = std::move(dialogs);
    platform.sound = std::move(sound);
    platform.shell = std::move(shell);
    platform.tray = std::move(tray);
    platform.clock = std::move(clock);
    platform.random = std::move(random);
    return d;
}

} // namespace zarn::testing
