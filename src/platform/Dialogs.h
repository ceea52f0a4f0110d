#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace zarn {

// Message-box styles and answers, as the program has always used them.
namespace MsgStyle {
inline constexpr int Critical = 16; // critical-stop icon, OK
inline constexpr int Question = 36; // question icon, Yes and No
inline constexpr int Information = 64; // information icon, OK
} // namespace MsgStyle

namespace MsgAnswer {
inline constexpr int Ok = 1;
inline constexpr int Yes = 6;
inline constexpr int No = 7;
} // namespace MsgAnswer

enum class InputEcho { Normal, Password };

// A window that shows how far a long piece of work is, with a Cancel
// button; it goes when the object goes.
class ProgressWindow
{
public:
    virtual ~ProgressWindow() = default;
    // `done` of `total` steps; false once the user cancelled.
    virtual bool step(qint64 done, qint64 total) = 0;
};

// Modal message, input and file boxes. All wait for the answer.
class Dialogs
{
public:
    virtual ~Dialogs() = default;
    virtual int messageBox(const QString& text, const QString& title, int style) = 0;
    // The box starts with `text` (a refused answer given back for a
    // correction). std::nullopt is Cancel; callers that treat Cancel as the
    // empty answer use value_or().
    virtual std::optional<QString> inputBox(const QString& prompt, const QString& title,
                                            InputEcho echo = InputEcho::Normal, const QString& text = {}) = 0;
    // A question answered by one of `buttons`: its index, or -1 when the box
    // was closed without one. The first button is the default (Return); the
    // last one answers Escape, so it should be the one that cancels.
    virtual int choose(const QString& text, const QString& title, const QStringList& buttons) = 0;

    // File boxes; `filter` as Qt writes it ("vCard (*.vcf);;CSV (*.csv)").
    // std::nullopt (an empty list) is Cancel.
    virtual std::optional<QString> openFile(const QString& title, const QString& filter) = 0;
    virtual QStringList openFiles(const QString& title, const QString& filter) = 0;
    virtual std::optional<QString> saveFile(const QString& title, const QString& suggestedPath,
                                            const QString& filter) = 0;

    // A progress window for work that may take a while; it shows itself
    // only when the work lasts more than half a second.
    virtual std::unique_ptr<ProgressWindow> progress(const QString& label, const QString& title) = 0;
};

} // namespace zarn
