#pragma once

#include "platform/Platform.h"

#include <QDateTime>
#include <QList>
#include <QQueue>
#include <QStringList>
#include <QUrl>

namespace zarn::testing {

// One question the program asked through a message or input box.
struct DialogCall
{
    enum Kind { Message, Input, Choice, OpenFile, OpenFiles, SaveFile, Progress };
    Kind kind;
    QString text;
    QString title;
    int style = 0;          // message boxes
    InputEcho echo = InputEcho::Normal; // input boxes
    QStringList options = {}; // a choice's buttons; a file box's filter
    QString initial = {};     // what an input box starts with
};

// A progress window of the script: records each step and cancels at the
// step the script says.
class ScriptedProgress final : public ProgressWindow
{
public:
    explicit ScriptedProgress(QList<std::pair<qint64, qint64>>& steps, int cancelAt)
        : m_steps(steps), m_cancelAt(cancelAt)
    {
    }
    bool step(qint64 done, qint64 total) override;

private:
    QList<std::pair<qint64, qint64>>& m_steps;
    int m_cancelAt;
};

// Answers from a script and records every question. An input box with no
// scripted answer left is cancelled; a message box with none left answers
// OK (style 16) or No (style 36); a choice with none left is closed (-1);
// a file box with none left is cancelled.
class ScriptedDialogs final : public Dialogs
{
public:
    int messageBox(const QString& text, const QString& title, int style) override;
    std::optional<QString> inputBox(const QString& prompt, const QString& title, InputEcho echo,
                                    const QString& text) override;
    int choose(const QString& text, const QString& title, const QStringList& buttons) override;
    std::optional<QString> openFile(const QString& title, const QString& filter) override;
    QStringList openFiles(const QString& title, const QString& filter) override;
    std::optional<QString> saveFile(const QString& title, const QString& suggestedPath,
                                    const QString& filter) override;
    std::unique_ptr<ProgressWindow> progress(const QString& label, const QString& title) override;

    QQueue<std::optional<QString>> inputs;
    QQueue<int> answers;
    QQueue<int> choices;            // button indices
    QQueue<QStringList> files;      // file boxes' answers; an empty list is Cancel
    int cancelProgressAt = -1;      // the step (from 0, over all progress windows) that cancels
    QList<std::pair<qint64, qint64>> progressSteps;
    QList<DialogCall> calls;

    QStringList messageTexts() const;
    QStringList inputPrompts() const;
    QList<DialogCall> callsOf(DialogCall::Kind kind) const;

private:
    QStringList nextFiles();
};

class RecordingSoundPlayer final : public SoundPlayer
{
public:
    void play(const QString& filePath) override { played.append(filePath); }
    // The played files' names without their folder, e.g. "type.wav".
    QStringList names() const;
    QStringList played;
};

class RecordingShell final : public Shell
{
public:
    bool open(const QUrl& target) override
    {
        opened.append(target);
        return opens;
    }
    QList<QUrl> opened;
    bool opens = true; // what every open answers
};

class FakeTrayIcon final : public TrayIcon
{
public:
    bool available() const override { return isAvailable; }
    void add(const QString& tip, const QString& iconPath) override;
    void remove() override;
    bool present() const override { return isPresent; }
    QString tip() const override { return m_tip; }
    void send(int message) { Q_EMIT mouseMessage(message); }

    bool isAvailable = true;
    bool isPresent = false;
    int adds = 0;
    int removes = 0;

private:
    QString m_tip;
};

// Records every notification; `shows` is what each notify() answers (false
// stands for a desktop with neither a notification service nor a tray).
class RecordingNotifier final : public Notifier
{
public:
    struct Shown
    {
        QString title;
        QString text;
    };
    bool notify(const QString& title, const QString& text) override
    {
        shown.append({title, text});
        return shows;
    }
    QList<Shown> shown;
    bool shows = true;
};

class FixedClock final : public Clock
{
public:
    QDateTime now() const override { return time; }
    QDateTime time = QDateTime(QDate(2003, 12, 1), QTime(21, 30, 0));
};

// Yields the scripted values in turn, then repeats the last one.
class ScriptedRandom final : public Random
{
public:
    void reseed(quint32 seed) override { seeds.append(seed); }
    double next() override;
    QList<double> values{0.5};
    QList<quint32> seeds;

private:
    qsizetype m_next = 0;
};

// A full set of doubles, with typed access for the test.
struct DoublePlatform
{
    ScriptedDialogs* dialogs;
    RecordingSoundPlayer* sound;
    RecordingShell* shell;
    FakeTrayIcon* tray;
    FixedClock* clock;
    ScriptedRandom* random;
    RecordingNotifier* notifier;
};

// Fills `platform` with fresh doubles and returns them.
DoublePlatform installDoubles(Platform& platform);

} // namespace zarn::testing
