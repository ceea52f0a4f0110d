#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace zarn {

// The shell opens only these targets: "mailto:" with the address
// percent-encoded (so "?attach=" or a second header cannot be smuggled in),
// and http or https web addresses ("http://" is put before an address
// without a scheme). Anything else gives nullopt and is refused.
std::optional<QUrl> mailTarget(const QString& address);
std::optional<QUrl> webTarget(const QString& address);

// Hands a checked target to the desktop's opener; when no program opens it,
// the "error" cue sounds and the error panel says so.
void openTarget(const QUrl& target);

} // namespace zarn
