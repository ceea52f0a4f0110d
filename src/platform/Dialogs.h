#pragma once

#include <QString>
#include <optional>

namespace zarn {

// Message-box styles and answers, as the program has always used them.
namespace MsgStyle {
inline constexpr int Critical = 16; // critical-stop icon, OK
inline constexpr int Question = 36; // question icon, Yes and No
} // namespace MsgStyle

namespace MsgAnswer {
inline constexpr int Ok = 1;
inline constexpr int Yes = 6;
inline constexpr int No = 7;
} // namespace MsgAnswer

enum class InputEcho { Normal, Password };

// Modal message and input boxes. Both wait for the answer.
class Dialogs
{
public:
    virtual ~Dialogs() = default;
    virtual int messageBox(const QString& text, const QString& title, int style) = 0;
    // No default text. std::nullopt is Cancel; callers that treat Cancel as
    // the empty answer use value_or().
    virtual std::optional<QString> inputBox(const QString& prompt, const QString& title,
                                            InputEcho echo = InputEcho::Normal) = 0;
};

} // namespace zarn
