#pragma once

#include <QString>

namespace zarn {

// The outcome of a store operation: success, or a message that says what
// failed. Store functions never throw.
class [[nodiscard]] Status
{
public:
    static Status success() { return Status(); }
    static Status failure(const QString& message) { return Status(message.isEmpty() ? QStringLiteral("Unknown error") : message); }

    bool ok() const { return m_message.isEmpty(); }
    explicit operator bool() const { return ok(); }
    const QString& message() const { return m_message; }

private:
    Status() = default;
    explicit Status(const QString& message) : m_message(message) {}
    QString m_message;
};

} // namespace zarn
