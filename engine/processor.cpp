/*
 * Reports which vector instructions the processor has and picks the sine bank's loop form from
 * measured times. runsHere and widestGather build on features(); sineBankLoop times once and
 * passes those times to pickBankLoop.
 */
#include "engine/processor.h"

#include <cstddef>

namespace processor {

Features features() {
    __builtin_cpu_init();  // idempotent; needed when asked from another static's initialiser
    Features f;
    f.avx2 = __builtin_cpu_supports("avx2");
    f.fma = __builtin_cpu_supports("fma");
    f.avx512f = __builtin_cpu_supports("avx512f");
    f.avx512dq = __builtin_cpu_supports("avx512dq");
    return f;
}

bool runsHere(BankLoop loop) {
    switch (loop) {
    case BankLoop::Scalar:
    case BankLoop::Vec4: return true;
    case BankLoop::Avx2Gather:
    case BankLoop::Avx2Loads: return features().avx2;
    case BankLoop::Avx512Gather:
    case BankLoop::Avx512Loads: return features().avx512f;
    }
    return false;
}

BankLoop widestGather() {
    return runsHere(BankLoop::Avx512Gather) ? BankLoop::Avx512Gather
           : runsHere(BankLoop::Avx2Gather) ? BankLoop::Avx2Gather
                                            : BankLoop::Vec4;
}

BankLoop pickBankLoop(const BankTimes& times, BankLoop standing) {
    BankLoop chosen = standing;
    // A rival must beat 90% of the standing time: standing 1000 gives 900, so 850 wins and 950
    // does not. An untimed standing form (0) is never replaced.
    int64_t best = times[std::size_t(standing)] * 9 / 10;
    for (int f = 0; f < kBankLoops; ++f)
        if (times[std::size_t(f)] > 0 && times[std::size_t(f)] < best) {
            chosen = BankLoop(f);
            best = times[std::size_t(f)];
        }
    return chosen;
}

BankLoop sineBankLoop(BankTimes (*time)()) {
    // A function-local static, so time() runs once, guarded against concurrent first calls; later
    // calls return the stored form.
    static const BankLoop chosen = pickBankLoop(time(), widestGather());
    return chosen;
}

}  // namespace processor
