#include "assets/Synth.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace zarn::assets {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
// Long enough to hide the start and end of a waveform from the ear (no
// click), short enough to keep a tick crisp.
constexpr double kFadeSeconds = 0.005;

// The pitch ladder of the computer warble, as multiples of its base pitch.
constexpr double kWarbleSteps[] = {1.0, 1.5, 1.25, 2.0, 1.125, 1.75, 1.333, 1.875};
constexpr double kWarbleStepSeconds = 0.03;

// One oscillator that follows a changing frequency without jumps in phase.
class Oscillator
{
public:
    double next(double frequency)
    {
        const double value = m_phase;
        m_phase += kTwoPi * frequency / kSampleRate;
        if (m_phase > kTwoPi)
            m_phase -= kTwoPi;
        return value;
    }

private:
    double m_phase = 0;
};

double glide(double from, double to, double progress)
{
    return from * std::pow(to / from, progress);
}

double sampleOf(const SoundAsset& s, Oscillator& main, Oscillator& second, double t)
{
    const double progress = t / s.seconds;
    switch (s.voice) {
    case Voice::Tick:
        return std::sin(main.next(s.from)) * std::exp(-t / 0.007);
    case Voice::Buzz: {
        // Odd harmonics give the square-ish buzz; a slightly detuned twin
        // makes it beat.
        const double a = main.next(s.from);
        const double b = second.next(s.from * 1.03);
        double value = 0;
        for (int k = 1; k <= 9; k += 2)
            value += (std::sin(k * a) + std::sin(k * b)) / k;
        return value;
    }
    case Voice::Blip: {
        const double x = main.next(s.from);
        return (std::sin(x) + 0.3 * std::sin(2 * x)) * std::sin(std::numbers::pi * progress);
    }
    case Voice::TwoTone: {
        const double x = main.next(progress < 0.5 ? s.from : s.to);
        return std::sin(x) * std::exp(-std::fmod(t, s.seconds / 2) / 0.03);
    }
    case Voice::Chime: {
        const double x = main.next(s.from);
        const double y = second.next(s.to);
        return (std::sin(x) + 0.6 * std::sin(y) + 0.25 * std::sin(2 * x)) * std::exp(-t / 0.12);
    }
    case Voice::Sweep: {
        const double x = main.next(glide(s.from, s.to, progress));
        return std::sin(x) + 0.25 * std::sin(2 * x);
    }
    case Voice::Warble: {
        const int step = int(t / kWarbleStepSeconds) % int(std::size(kWarbleSteps));
        const double x = main.next(s.from * kWarbleSteps[step]);
        return std::sin(x) + 0.2 * std::sin(3 * x);
    }
    }
    return 0;
}

void putLe16(QByteArray& out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void putLe32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

} // namespace

QList<qint16> synthesize(const SoundAsset& asset)
{
    const int count = int(std::lround(asset.seconds * kSampleRate));
    const int fade = int(std::lround(kFadeSeconds * kSampleRate));
    std::vector<double> wave(size_t(count), 0.0);
    Oscillator main;
    Oscillator second;
    for (int i = 0; i < count; ++i)
        wave[size_t(i)] = sampleOf(asset, main, second, double(i) / kSampleRate);

    // Raised-cosine fades that reach exactly zero at the first and the last
    // sample.
    for (int i = 0; i < fade && i < count; ++i) {
        const double gain = 0.5 - 0.5 * std::cos(std::numbers::pi * i / fade);
        wave[size_t(i)] *= gain;
        wave[size_t(count - 1 - i)] *= gain;
    }

    double peak = 0;
    for (double v : wave)
        peak = std::max(peak, std::abs(v));
    const double scale = peak > 0 ? kPeakLevel * 32767 / peak : 0;
    QList<qint16> samples;
    samples.reserve(count);
    for (double v : wave)
        samples.append(qint16(std::lround(v * scale)));
    return samples;
}

QByteArray waveFile(const QList<qint16>& samples, int sampleRate)
{
    const quint32 dataBytes = quint32(samples.size()) * 2;
    QByteArray out;
    out.reserve(44 + qsizetype(dataBytes));
    out.append("RIFF");
    putLe32(out, 36 + dataBytes);
    out.append("WAVE");
    out.append("fmt ");
    putLe32(out, 16); // size of the format chunk
    putLe16(out, 1);  // PCM
    putLe16(out, 1);  // mono
    putLe32(out, quint32(sampleRate));
    putLe32(out, quint32(sampleRate) * 2); // bytes per second
    putLe16(out, 2);                       // bytes per sample frame
    putLe16(out, 16);                      // bits per sample
    out.append("data");
    putLe32(out, dataBytes);
    for (qint16 s : samples)
        putLe16(out, quint16(s));
    return out;
}

} // namespace zarn::assets
