// warble's kernels (kernels.cpp): the per-bin loops of a hop and the sine
// bank's inner loops, each plain and in vector forms that give its bits. The
// effect (pvocpitch.cpp) keeps the hop's logic and calls them by name with the
// form to run. Audio thread: no allocation, no locks, bounded loops.
#pragma once

#include <cstdint>

#include "effects/warble/pvocpitch.h"
#include "engine/processor.h"

namespace warble {

// ---- the sine bank ----------------------------------------------------------------------

// A bank run's samples from where it stands up to upTo (limited to its hop),
// by the given inner loop; when the hop is done its phases go back, wrapped,
// and the run ends.
void makeBankSamples(processor::BankLoop loop, const float* sine, int32_t mask, float table, pvocpitch::BankRun& run,
                     int upTo);

// Thread CPU nanoseconds of each inner loop on a small bank (0 for loops the
// processor lacks). Runs for a few milliseconds; never on the audio thread.
processor::BankTimes timeBankLoops();

// ---- per-bin loops of the hop -----------------------------------------------------------
// The phase terms of one hop's frequency estimate.
struct Advance {
    float pi, twoPi;
    float perPhase, perBin, scale;
};

// Bins 0..count-1 of a (magnitude, phase) array: each phase's advance since
// the last hop, wrapped into [-pi, pi], becomes (advance * perPhase + j *
// perBin) * scale and the phase (0 if not finite) is kept in last.
void advanceBins(pvocpitch::Simd simd, float* polar, float* last, int count, const Advance& v);

// The sine bank's oscillators at the start of a hop: targets (amplitude,
// increment), state (amplitude, increment), table phases.
struct Bank {
    float* polar;
    float* state;
    float* osc;
    float hop, gate, binStep, table;
};

// Gates the bank's oscillators 0..count-1 (a target amplitude below the gate
// squared, below 0.0001 silent; a silent one settled at its bin centre) and
// writes the sounding ones, ascending, into active; returns their count.
int gateOscillators(pvocpitch::Simd simd, const Bank& b, int count, int32_t* active);

// The FFT path's source bins below count of one hop: their (magnitude,
// frequency) pairs in, their loudness tiers (bound[k] for k < span, a power of
// two above the tier count; tier k holds magnitudes in (bound[k + 1],
// bound[k]], padded with -1), the phase terms and the phase sums of the
// target bins. Out per source bin: its tier (-1 for none: outside the tiers
// or a target at or above count), its target bin, and the phase it sets when
// it is the first to reach its target (sum, the only state it reads, changes
// only at first placements, so the value is the same as found then).
struct Sources {
    const float* in;
    int n, count;
    const float* bound;
    int tiers, span;
    float pi, twoPi, perBin, phasePerHop;
    const float* sum;
    int32_t* tierOf;
    int32_t* targetOf;
    float* phaseOf;
};

void classifyBins(pvocpitch::Simd simd, const Sources& s);

}  // namespace warble
