#pragma once

#include <QString>
#include <QWidget>
#include <functional>

namespace zarn {

// The record keepers the console opens, found by their status caption
// ("Memo Pad", "Address Book", "ToDo List", "Logbook"). The executable
// registers the four forms; the console knows none of them by type.
using KeeperFactory = std::function<QWidget*(QWidget* parent)>;

void registerKeeper(const QString& caption, KeeperFactory factory);
KeeperFactory keeperFactory(const QString& caption);

// The record keeper form open under `caption`, or null.
QWidget* openKeeperUnder(const QString& caption);
// The record keeper form that is open (one at most) and its caption in
// `caption`; null when none is.
QWidget* openKeeper(QString* caption = nullptr);
// Whether a record keeper is open: the console waits meanwhile.
bool anyKeeperOpen();
// A record keeper's Close has begun: `form` is no longer the open one under
// `caption` (the console takes input again); closeKeeperForm removes it.
void keeperClosing(const QString& caption, QWidget* form);
// `opener` (the console button that opened the form) takes the focus back
// when the form closes.
void setOpenKeeper(const QString& caption, QWidget* form, QWidget* opener = nullptr);

// Lets the console take input again.
void enableConsole();

// The last step of every record keeper's Close: the form is no longer the
// open one under `caption`, it goes, the button that opened it has the
// focus again, and the console refreshes.
void closeKeeperForm(const QString& caption, QWidget* form);

} // namespace zarn
