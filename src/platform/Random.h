#pragma once

#include <QtGlobal>
#include <random>

namespace zarn {

// A reseedable source of values r with 0 <= r < 1.
class Random
{
public:
    virtual ~Random() = default;
    virtual void reseed(quint32 seed) = 0;
    virtual double next() = 0;
};

class SystemRandom final : public Random
{
public:
    SystemRandom();
    void reseed(quint32 seed) override;
    double next() override;

private:
    std::mt19937 m_engine;
    quint32 m_mix;
};

} // namespace zarn
