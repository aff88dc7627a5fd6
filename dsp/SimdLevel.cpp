#include "dsp/SimdLevel.h"

namespace
{
    SimdLevel readSimdLevel() noexcept
    {
       #if (defined (__x86_64__) || defined (__i386__)) && (defined (__GNUC__) || defined (__clang__))
        // Statics read the level while they are set up, possibly before the
        // processor's features have been read for this program: read them now.
        __builtin_cpu_init();
        if (! __builtin_cpu_supports ("avx"))
            return SimdLevel::plain;
        if (! (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma")))
            return SimdLevel::avx;
        if (! __builtin_cpu_supports ("avx512f"))
            return SimdLevel::avx2;
        return SimdLevel::avx512;
       #else
        return SimdLevel::plain;
       #endif
    }
}

SimdLevel bestSimdLevel() noexcept
{
    static const SimdLevel best = readSimdLevel();
    return best;
}

bool isSupported (SimdLevel level) noexcept
{
    return level <= bestSimdLevel();
}
