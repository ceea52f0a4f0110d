/*
 * Keeps function-local registries of form factories by caption and of the form open under each
 * caption. Each open form is held through a QPointer, so an entry reads null once its widget is
 * destroyed. Closing clears the entry, hides and deletes the form, then lets the console refresh
 * itself.
 */
#include "app/Modules.h"

#include "app/AppState.h"

#include <QHash>
#include <QPointer>

namespace zarn {

namespace {

QHash<QString, ModuleFactory>& factories()
{
    static QHash<QString, ModuleFactory> f;
    return f;
}

QHash<QString, QPointer<QWidget>>& openForms()
{
    static QHash<QString, QPointer<QWidget>> f;
    return f;
}

} // namespace

void registerModule(const QString& caption, ModuleFactory factory)
{
    factories().insert(caption, std::move(factory));
}

ModuleFactory moduleFactory(const QString& caption)
{
    return factories().value(caption);
}

QWidget* openModule(const QString& caption)
{
    return openForms().value(caption);
}

void setOpenModule(const QString& caption, QWidget* form)
{
    openForms().insert(caption, form);
}

void enableConsole()
{
    if (QWidget* console = appState().console)
        console->setEnabled(true);
}

void closeModuleForm(const QString& caption, QWidget* form)
{
    if (!form)
        return;
    // The entry is removed only while it still names this form, so closing an older form leaves a
    // newer one under the same caption recorded.
    if (openForms().value(caption) == form)
        openForms().remove(caption);
    form->hide();
    form->deleteLater();
    // The console is the active window again; its activation refreshes it.
    if (appState().consoleActivated)
        appState().consoleActivated();
}

} // namespace zarn
