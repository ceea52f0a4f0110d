#include "interop/FieldEncipher.h"

#include "platform/Clock.h"
#include "platform/Random.h"
#include "store/FieldCipher.h"

#include <memory>
#include <random>

namespace zarn {

namespace {

// SplitMix64: a reseed is one assignment, where the system generator fills
// a state of 624 words.
class QuickRandom final : public Random
{
public:
    QuickRandom()
        : m_mix((quint64(std::random_device{}()) << 32) | std::random_device{}())
    {
    }
    void reseed(quint32 seed) override
    {
        // The seconds since midnight alone would give every field of one
        // second the same key: a per-process value and a counter keep the
        // keys spread, as the system generator does.
        m_state = seed ^ m_mix;
        m_mix = m_mix * 6364136223846793005ull + 1442695040888963407ull;
    }
    double next() override
    {
        quint64 z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        return double(z >> 11) * (1.0 / 9007199254740992.0);
    }

private:
    quint64 m_state = 0;
    quint64 m_mix;
};

// The moment the work began: reading the system clock for every field
// would cost more than the cipher itself.
class MomentClock final : public Clock
{
public:
    QDateTime now() const override { return m_moment; }

private:
    QDateTime m_moment = QDateTime::currentDateTime();
};

struct BulkCipher
{
    QuickRandom random;
    MomentClock clock;
};

} // namespace

Encipher bulkEncipher()
{
    auto state = std::make_shared<BulkCipher>();
    return [state](const QString& text) { return encipherText(text, state->random, state->clock); };
}

} // namespace zarn
