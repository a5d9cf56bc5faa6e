// The steady path's vector pass with eight lanes, for processors that run AVX2: this source
// alone is compiled for AVX2 (without FMA), and QMix::widestKernels() takes it only where the
// processor runs it. The output is the baseline's, bit for bit.
#include "QMix.h"

#if defined(__AVX2__) && defined(__GNUC__) && !defined(QUILLON_SCALAR_MIX)
#define QUILLON_MIX_NAMESPACE QMixAvx2
#define QUILLON_MIX_LANES 8
#include "QMixLanes.h"

const QMix::Kernels* QMix::avx2Kernels() noexcept
{
    static constexpr Kernels kernels = QMixAvx2::makeKernels("AVX2");
    return &kernels;
}
#else
const QMix::Kernels* QMix::avx2Kernels() noexcept
{
    return nullptr;
}
#endif
