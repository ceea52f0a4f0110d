#pragma once

#include "assets/AssetTable.h"

#include <QByteArray>
#include <QList>

namespace zarn::assets {

// The samples of one sound: 16-bit mono at kSampleRate, faded in and out,
// scaled to kPeakLevel.
QList<qint16> synthesize(const SoundAsset& asset);

// A complete RIFF/WAVE file (PCM, 16-bit, mono) holding `samples`.
QByteArray waveFile(const QList<qint16>& samples, int sampleRate);

} // namespace zarn::assets
