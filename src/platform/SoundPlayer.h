#pragma once

#include <QString>

namespace zarn {

// Starts playing a wave file and returns at once; a new sound cuts the one
// that is playing. A missing file or a machine without audio stays silent.
class SoundPlayer
{
public:
    virtual ~SoundPlayer() = default;
    virtual void play(const QString& filePath) = 0;
};

} // namespace zarn
