// The dry path of a soft bypass, for an effect that tells its host a fixed
// delay: two channels of the input exactly kDelay samples ago. The effect
// feeds it with every block it processes, bypassed or not, so switching the
// bypass on mid-stream moves nothing in time: the first bypassed sample is the
// input of kDelay samples before it.
//
// Threads: feed and play run on the audio thread (no allocation: the storage
// is the object's own); clear runs on whichever thread restarts the effect,
// while no block runs.
#pragma once

#include <cstring>

template <int kDelay>
class DryDelay {
    static_assert(kDelay > 0 && (kDelay & (kDelay - 1)) == 0, "a power of two: positions wrap by masking");

public:
    static constexpr int kChannels = 2;

    void clear() {
        std::memset(ring_, 0, sizeof(ring_));
        pos_[0] = pos_[1] = 0;
    }

    // Channel c takes n input samples.
    void feed(int c, const float* in, int n) {
        float* ring = ring_[c];
        int& pos = pos_[c];
        while (n > 0) {
            const int m = n < kDelay - pos ? n : kDelay - pos;
            std::memcpy(ring + pos, in, sizeof(float) * size_t(m));
            pos = (pos + m) & (kDelay - 1);
            in += m;
            n -= m;
        }
    }

    // Channel c takes n input samples and gives out[i] = the input kDelay
    // samples before in[i]. out may be in: each sample is read before it is
    // written.
    void play(int c, const float* in, float* out, int n) {
        float* ring = ring_[c];
        int& pos = pos_[c];
        while (n > 0) {
            const int m = n < kDelay - pos ? n : kDelay - pos;
            float* r = ring + pos;
            for (int i = 0; i < m; ++i) {
                const float x = in[i];
                out[i] = r[i];
                r[i] = x;
            }
            pos = (pos + m) & (kDelay - 1);
            in += m;
            out += m;
            n -= m;
        }
    }

private:
    float ring_[kChannels][kDelay] = {};
    int pos_[kChannels] = {0, 0};
};
