#pragma once

#include <QString>
#include <QWidget>
#include <functional>

namespace zarn {

// The record keepers the console opens, found by their status caption
// ("Memo Pad", "Address Book", "ToDo List", "Logbook"). The executable
// registers the four forms; the console knows none of them by type.
using ModuleFactory = std::function<QWidget*(QWidget* parent)>;

void registerModule(const QString& caption, ModuleFactory factory);
ModuleFactory moduleFactory(const QString& caption);

// The record keeper form open under `caption`, or null.
QWidget* openModule(const QString& caption);
void setOpenModule(const QString& caption, QWidget* form);

// What every record keeper's Close does after its own cue: the console
// takes input again, the status reads "LCARS Ready", no record keeper is
// open, and the form goes.
void enableConsole();
void closeModuleForm(QWidget* form);

} // namespace zarn
