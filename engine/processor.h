// The processor: the one place that knows what it supports and, where the
// fastest form of a kernel is found by timing, which form the timing picked.
//
// Each effect's vector kernels live in a file of their own beside it
// (effects/<name>/kernels.cpp), each kernel plain and in vector forms that
// give the plain form's bits. Which form runs is decided here and nowhere
// else: an effect asks features() when it is made (or its kernels file when
// the program loads) and runs the widest form the processor has. For warble's
// sine bank the fastest form depends on the processor (gathers are slow on
// some), so the first effect made in a process times the forms and every
// effect takes the form sineBankLoop() holds; the choice is pickBankLoop, a
// plain function of the measured times.
//
// Threads: any. Nothing here allocates or locks once sineBankLoop has
// answered its first call, which is made when an effect is constructed,
// never on the audio thread.
#pragma once

#include <array>
#include <cstdint>

namespace processor {

// ---- what the processor supports ----------------------------------------------------------

struct Features {
    bool avx2 = false;
    bool fma = false;
    bool avx512f = false;
    bool avx512dq = false;
};
// Read from the processor; also right when asked before the program's
// constructors have run.
Features features();

// ---- the sine bank's inner loop ---------------------------------------------------------

// The oscillators one at a time, or several at a time in vectors of four
// lanes (any processor), eight (AVX2) or sixteen (AVX-512), the table read
// by vector gathers or by one load per lane.
enum class BankLoop { Scalar, Vec4, Avx2Gather, Avx2Loads, Avx512Gather, Avx512Loads };
constexpr int kBankLoops = 6;
// Time of each form (any unit, 0 for a form that was not timed).
using BankTimes = std::array<int64_t, kBankLoops>;

// Whether the processor has the instructions of a form.
bool runsHere(BankLoop loop);
// The widest gathering form the processor has (four lanes without AVX2).
BankLoop widestGather();
// The timing's choice: the standing form stays unless another timed form is
// faster by more than a tenth of its time (so a busy machine's noise does
// not swap forms that run about as fast); then the fastest of those.
BankLoop pickBankLoop(const BankTimes& times, BankLoop standing);
// The form every effect in this process runs: the first call times the
// forms with `time` on its own thread (a few milliseconds) and picks with
// pickBankLoop from widestGather(); later calls return that form.
BankLoop sineBankLoop(BankTimes (*time)());

}  // namespace processor
