// The sound system in a module of its own: Qt Multimedia and the audio
// libraries behind it are loaded at the first cue, not at start-up.
#include "platform/SoundPlayer.h"

#include <QFileInfo>
#include <QAudioDevice>
#include <QHash>
#include <QMediaDevices>
#include <QPointer>
#include <QSoundEffect>
#include <QUrl>
#include <optional>

namespace zarn {

namespace {

// One preloaded effect per file; playing never waits. Without an audio
// output nothing is loaded and nothing plays.
class QtSoundPlayer final : public SoundPlayer
{
public:
    void play(const QString& filePath) override
    {
        if (!m_hasOutput)
            m_hasOutput = !QMediaDevices::audioOutputs().isEmpty();
        if (!*m_hasOutput || !QFileInfo::exists(filePath))
            return;
        if (m_current && m_current->isPlaying())
            m_current->stop();
        QSoundEffect* effect = m_effects.value(filePath);
        if (!effect) {
            effect = new QSoundEffect(&m_owner);
            effect->setSource(QUrl::fromLocalFile(filePath));
            m_effects.insert(filePath, effect);
        }
        effect->play();
        m_current = effect;
    }

private:
    std::optional<bool> m_hasOutput;
    QObject m_owner;
    QHash<QString, QSoundEffect*> m_effects;
    QPointer<QSoundEffect> m_current;
};

} // namespace

} // namespace zarn

extern "C" Q_DECL_EXPORT zarn::SoundPlayer* zarn_create_sound_player()
{
    return new zarn::QtSoundPlayer;
}
