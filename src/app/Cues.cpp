/*
 * Plays the program's sounds through the platform's sound service, only while SoundOn is set
 * unless the caller asks for always. Also reads and writes the console's status label when one is
 * registered.
 */
#include "app/Cues.h"

#include "app/AppState.h"

#include <QLabel>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

void PlayCue(const QString& name)
{
    static const QStringList cues = {u"type"_s,     u"error"_s,      u"listselect"_s,
                                     u"toggle"_s,   u"display"_s,    u"processing"_s,
                                     u"moveover"_s, u"question"_s};
    if (!cues.contains(name))
        return;
    // For example, "error" plays error.wav from the sounds folder.
    playSoundFile(name + u".wav"_s);
}

void playSoundFile(const QString& fileName)
{
    if (appState().SoundOn)
        playSoundFileAlways(fileName);
}

void playSoundFileAlways(const QString& fileName)
{
    // Without a sound service, nothing plays.
    if (platform().sound)
        platform().sound->play(installation().soundsPath + u'/' + fileName);
}

void setStatus(const QString& caption)
{
    // With no status label registered, setting does nothing and statusText() gives a null string.
    if (QLabel* label = appState().status)
        label->setText(caption);
}

QString statusText()
{
    if (QLabel* label = appState().status)
        return label->text();
    return QString();
}

} // namespace zarn
