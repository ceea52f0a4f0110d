/*
 * Turns a typed address into a mailto or an http(s) URL that the desktop may open, refusing
 * everything else. openTarget then passes a checked URL to the platform shell and reports through
 * the error panel when nothing opens it.
 */
#include "app/Launch.h"

#include "app/AppState.h"
#include "app/ErrorPanel.h"

#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

std::optional<QUrl> mailTarget(const QString& address)
{
    const QString trimmed = address.trimmed();
    // Control characters refuse the address. A space is not one of them here, so it stays and is
    // percent-encoded.
    for (QChar c : trimmed)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return std::nullopt;
    // Everything but the characters an address itself is made of is
    // encoded, "?", "&", "=", "#", "%" and blanks included.
    const QByteArray encoded = QUrl::toPercentEncoding(trimmed, "@.+-_!~*'()$/:;");
    // StrictMode leaves a malformed address invalid instead of correcting it, so the check below
    // refuses it.
    QUrl url(u"mailto:"_s + QString::fromLatin1(encoded), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<QUrl> webTarget(const QString& address)
{
    QString text = address.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // Unlike the mail check, this one also refuses the space, since a web address has none.
    for (QChar c : text)
        if (c.unicode() <= 0x20 || c.unicode() == 0x7F)
            return std::nullopt;
    static const QRegularExpression scheme(u"^([A-Za-z][A-Za-z0-9+.-]*):"_s);
    const auto m = scheme.match(text);
    // "host:8080/path" has a port, not a scheme.
    const bool hasScheme = m.hasMatch()
        && !(m.capturedEnd() < text.size() && text.at(m.capturedEnd()).isDigit());
    if (!hasScheme)
        text.prepend(u"http://"_s);
    QUrl url(text, QUrl::StrictMode);
    const QString s = url.scheme().toLower();
    if (!url.isValid() || (s != u"http"_s && s != u"https"_s) || url.host().isEmpty())
        return std::nullopt;
    return url;
}

void openTarget(const QUrl& target)
{
    // Only a false answer from the shell leads to the error panel.
    if (platform().shell->open(target))
        return;
    // ShowError sounds the error cue.
    ShowError(u"No program on this desktop could open \"%1\"."_s.arg(target.toDisplayString()));
}

} // namespace zarn
