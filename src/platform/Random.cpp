#include "platform/Random.h"

namespace zarn {

SystemRandom::SystemRandom()
    : m_engine(std::random_device{}())
    , m_mix(std::random_device{}())
{
}

void SystemRandom::reseed(quint32 seed)
{
    // Reseeding from the clock's seconds alone would give every field
    // enciphered within one second the same key; mixing in a per-process
    // value and a counter keeps the keys spread while staying reseedable.
    m_engine.seed(seed ^ m_mix);
    m_mix = m_mix * 1664525u + 1013904223u;
}

double SystemRandom::next()
{
    return std::uniform_real_distribution<double>(0.0, 1.0)(m_engine);
}

} // namespace zarn
