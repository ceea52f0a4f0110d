#pragma once

#include <QString>

namespace zarn {

// Plays a named cue ("type", "error", "listselect", "toggle", "display",
// "processing", "moveover", "question") while sound is on. Names are
// compared exactly; any other name plays nothing.
void PlayCue(const QString& name);

// Plays a file of the sounds folder while sound is on ("comp1.wav").
void playSoundFile(const QString& fileName);

// Plays a file of the sounds folder whatever the sound setting says.
void playSoundFileAlways(const QString& fileName);

// The console's status line `LCARS_Status`.
void setStatus(const QString& caption);
QString statusText();

namespace Caption {
inline const QString Ready = QStringLiteral("LCARS Ready");
inline const QString AwaitingInput = QStringLiteral("Awaiting Input");
inline const QString Error = QStringLiteral("Error");
inline const QString MemoPad = QStringLiteral("Memo Pad");
inline const QString AddressBook = QStringLiteral("Address Book");
inline const QString ToDoList = QStringLiteral("ToDo List");
inline const QString Logbook = QStringLiteral("Logbook");
} // namespace Caption

} // namespace zarn
