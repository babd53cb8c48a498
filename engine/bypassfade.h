// A bypass switch as a short crossfade. Switched either way, the output moves
// from the effect's output (wet) to its dry path, or back, over kLength
// samples, so a switch adds no step larger than the two signals' own. The
// caller keeps the wet path running while bypassed (so the fade back has
// something to fade to) and hands both signals in aligned: the dry path at
// the delay the host was told.
//
// kLength is a fixed count of samples, not a time or a hop: it needs no
// sample rate and no FFT size (a hop runs 2 to 2048 samples), 256 is 5.8 ms at
// 44.1 kHz (2.7 ms at 96 kHz), and the gain's own step, 1/256 of the
// difference of the two signals, stays well below the step of a full-scale
// sine in the audible range.
//
// Steady states are exact: settled wet, the output is the wet samples;
// settled dry, the dry samples; only the samples of a fade mix them. The
// first block after construction or reset() settles at once where the
// bypass stands, so an instance bypassed from its first block gives exactly
// its dry path (no fade from nothing).
//
// Threads: the audio thread owns a fade (steady, mix); reset runs on whatever
// thread restarts the effect, while no block runs. The bypass flag itself is
// the caller's (read once per block).
#pragma once

struct BypassFade {
    static constexpr int kLength = 256;

    // The dry path's share in steps of 1/kLength: 0 all wet, kLength all dry;
    // -1 until the first block after construction or a reset.
    int position = -1;

    // The next block starts where the bypass stands, without a fade.
    void reset() { position = -1; }

    // Audio: true when the output is settled where `bypassed` puts it (a
    // fresh or reset fade settles here). Settled wet and not bypassed, a
    // caller may write the wet signal as it is.
    bool steady(bool bypassed) {
        const int target = bypassed ? kLength : 0;
        if (position < 0) position = target;
        return position == target;
    }

    // Audio: n samples of `channels` channels toward where `bypassed` puts
    // the output, each channel with the same gains: out[c][i] = the mix of
    // wet[c][i] and dry[c][i], stored, or added to out when `add`. Each sample
    // steps the fade by one first, so a fade ends on its kLength-th sample.
    // out may be wet or dry (each sample is read before it is written).
    void mix(bool bypassed, int channels, const float* const* wet, const float* const* dry, float* const* out, int n,
             bool add) {
        steady(bypassed);
        const int step = bypassed ? 1 : -1;
        const int target = bypassed ? kLength : 0;
        int end = position;
        for (int c = 0; c < channels; ++c) {
            int p = position;
            const float* w = wet[c];
            const float* d = dry[c];
            float* o = out[c];
            for (int i = 0; i < n; ++i) {
                if (p != target) p += step;
                float v;
                if (p == 0)
                    v = w[i];
                else if (p == kLength)
                    v = d[i];
                else
                    v = w[i] + (d[i] - w[i]) * (float(p) * (1.0f / float(kLength)));
                o[i] = add ? o[i] + v : v;
            }
            end = p;
        }
        if (channels > 0) position = end;
    }
};
