// What the fuzzers share: how a property that fails is reported, and the
// places a seed picks for cutting bytes into reads.
#pragma once

#include <cstdlib>

// A property that fails ends the run, which libFuzzer reports with the
// input that did it.
inline void Require(bool condition)
{
    if (!condition)
        std::abort();
}

// Where the reads are cut and how far apart they come, from a seed.
class Splitter {
public:
    explicit Splitter(unsigned seed) : state(seed) {}
    // A number below bound.
    unsigned Next(unsigned bound)
    {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % bound;
    }

private:
    unsigned state;
};
