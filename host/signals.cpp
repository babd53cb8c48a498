/*
 * Generates built-in test signals and picks a render's input. makeSignal fills each planar buffer
 * sample by sample from the named recipe, with its own noise generator per channel. renderInput
 * either reads a sound file, doubling a mono file to stereo, or makes two channels of a built-in
 * signal.
 */
#include "host/signals.h"

#include "host/audiofile.h"

#include <cmath>
#include <cstdint>

namespace fxhost {

namespace {
constexpr double kTwoPi = 6.283185307179586;

// Small deterministic generator so renders are repeatable.
struct Lcg {
    // Linear congruential step with 32-bit wraparound; reading the state as signed and dividing by
    // 2^31 gives values from -1 up to just under 1.
    uint32_t state;
    float next() {  // -1 .. 1
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(static_cast<int32_t>(state) / 2147483648.0);
    }
};
}  // namespace

bool makeSignal(const std::string& name, int channels, long frames, float sampleRate,
                std::vector<std::vector<float>>& out) {
    out.assign(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames), 0.0f));
    const double sr = sampleRate;
    for (int c = 0; c < channels; ++c) {
        // Each channel gets its own seed, so noise differs between channels but repeats between
        // runs.
        Lcg rng{12345u + static_cast<uint32_t>(c)};
        std::vector<float>& x = out[static_cast<size_t>(c)];
        double sweepPhase = 0.0;
        for (long i = 0; i < frames; ++i) {
            const double t = i / sr;
            float v = 0.0f;
            if (name == "sine") {
                v = static_cast<float>(0.5 * std::sin(kTwoPi * 440.0 * t));
            } else if (name == "sweep") {
                const double total = frames / sr;
                // Exponential sweep from 20 Hz to 20 * 1000 = 20 kHz at the end; a zero-length
                // signal divides by 1 instead of 0.
                const double f = 20.0 * std::pow(1000.0, t / (total > 0 ? total : 1.0));
                // Phase is accumulated per sample so the changing frequency causes no jumps.
                sweepPhase += kTwoPi * f / sr;
                v = static_cast<float>(0.5 * std::sin(sweepPhase));
            } else if (name == "noise") {
                v = rng.next();
            } else if (name == "impulse") {
                // One click every whole second of frames, e.g. every 44100 samples at 44.1 kHz.
                v = (i % static_cast<long>(sr)) == 0 ? 1.0f : 0.0f;
            } else if (name == "silence") {
                v = 0.0f;
            } else if (name == "mix") {
                // A-minor chord, a slow sweep, noise bursts every half second, clicks.
                const double chord = std::sin(kTwoPi * 220.0 * t) + std::sin(kTwoPi * 261.63 * t) +
                                     std::sin(kTwoPi * 329.63 * t + c);
                const double f = 100.0 * std::pow(2.0, std::fmod(t, 4.0) * 1.5);
                sweepPhase += kTwoPi * f / sr;
                const double burst = std::fmod(t, 0.5) < 0.05 ? rng.next() * 0.3 : 0.0;
                // A click every quarter second, e.g. every 11025 samples at 44.1 kHz.
                const double click = (i % static_cast<long>(sr / 4)) == 0 ? 0.5 : 0.0;
                v = static_cast<float>(0.12 * chord + 0.15 * std::sin(sweepPhase) + burst + click);
            } else {
                return false;
            }
            x[static_cast<size_t>(i)] = v;
        }
    }
    return true;
}

int renderInput(const std::string& path, const std::string& name, double seconds, double sampleRate,
                std::vector<std::vector<float>>& input, float* fileRate, std::string* error) {
    *fileRate = 0.0f;
    if (!path.empty()) {
        if (!readAudioFile(path, input, fileRate, error)) return 1;
        // A mono file is doubled into stereo.
        if (input.size() == 1) input.push_back(input[0]);
        return 0;
    }
    // Frame count truncates seconds times rate.
    if (!makeSignal(name, 2, static_cast<long>(seconds * sampleRate), static_cast<float>(sampleRate), input)) {
        *error = "unknown signal " + name;
        return 2;
    }
    return 0;
}

}  // namespace fxhost
