#include "app/Keepers.h"

#include "app/AppState.h"

#include <QHash>
#include <QPointer>

namespace zarn {

namespace {

QHash<QString, KeeperFactory>& factories()
{
    static QHash<QString, KeeperFactory> f;
    return f;
}

QHash<QString, QPointer<QWidget>>& openForms()
{
    static QHash<QString, QPointer<QWidget>> f;
    return f;
}

QHash<QString, QPointer<QWidget>>& openers()
{
    static QHash<QString, QPointer<QWidget>> o;
    return o;
}

} // namespace

void registerKeeper(const QString& caption, KeeperFactory factory)
{
    factories().insert(caption, std::move(factory));
}

KeeperFactory keeperFactory(const QString& caption)
{
    return factories().value(caption);
}

QWidget* openKeeperUnder(const QString& caption)
{
    return openForms().value(caption);
}

QWidget* openKeeper(QString* caption)
{
    for (auto it = openForms().cbegin(); it != openForms().cend(); ++it) {
        if (it.value()) {
            if (caption)
                *caption = it.key();
            return it.value();
        }
    }
    return nullptr;
}

bool anyKeeperOpen()
{
    return openKeeper() != nullptr;
}

void keeperClosing(const QString& caption, QWidget* form)
{
    if (openForms().value(caption) == form)
        openForms().remove(caption);
}

void setOpenKeeper(const QString& caption, QWidget* form, QWidget* opener)
{
    openForms().insert(caption, form);
    openers().insert(caption, opener);
}

void enableConsole()
{
    if (QWidget* console = appState().console)
        console->setEnabled(true);
}

void closeKeeperForm(const QString& caption, QWidget* form)
{
    if (!form)
        return;
    keeperClosing(caption, form);
    const QPointer<QWidget> opener = openers().take(caption);
    form->hide();
    form->deleteLater();
    // Hiding the form moved the focus on to whatever came next (Log Out, as
    // a rule); the next key goes where the user came from.
    if (opener && opener->isVisible() && opener->isEnabled())
        opener->setFocus(Qt::OtherFocusReason);
    // The console is the active window again; its activation refreshes it.
    if (appState().consoleActivated)
        appState().consoleActivated();
}

} // namespace zarn
