/*
 * Runs an opened plug-in over a whole planar stereo buffer offline. It sets the rate, block size,
 * program, preset chunk and parameters, then resumes and cuts the input into fixed or
 * pseudo-random blocks. Each block gets the MIDI events that fall inside it before it is
 * processed, and its output is copied out; the plug-in is suspended at the end. Peak, RMS and the
 * thread's CPU time inside the plug-in's calls are then taken from the finished output.
 */
#include "host/render.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace fxhost {

int64_t threadCpuNanoseconds() {
    timespec t{};
    // A failing clock reads as 0, so the render reports no cost rather than an error.
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return 0;
    return int64_t(t.tv_sec) * 1000000000 + int64_t(t.tv_nsec);
}

RenderStats render(Plugin& plugin, const RenderOptions& options, const std::vector<std::vector<float>>& input,
                   std::vector<std::vector<float>>& output) {
    RenderStats stats;
    // The length comes from the first channel only; empty input gives zero frames, and the block
    // loop never runs.
    const size_t frames = input.empty() ? 0 : input[0].size();
    // Clamped to at least 1 so that fixed-size blocks always advance pos.
    const int maxBlock = std::max(1, options.blockSize);
    output.assign(2, std::vector<float>(frames, 0.0f));

    plugin.setSampleRate(options.sampleRate);
    plugin.setBlockSize(maxBlock);
    // The order matters: the chunk and the parameters land after the program change, so they are
    // not overwritten by it, and everything is set before resume.
    if (options.program >= 0) plugin.setProgram(options.program);
    if (!options.presetChunk.empty()) plugin.setChunk(options.presetChunk, true);
    for (auto [index, value] : options.params) plugin.setParameter(index, value);
    plugin.resume();

    std::vector<float> inL(static_cast<size_t>(maxBlock)), inR(static_cast<size_t>(maxBlock));
    std::vector<float> outL(static_cast<size_t>(maxBlock)), outR(static_cast<size_t>(maxBlock));
    float* ins[2] = {inL.data(), inR.data()};
    float* outs[2] = {outL.data(), outR.data()};

    std::vector<MidiNote> midi = options.midi;
    // A stable sort keeps events on the same frame in the order they were given, e.g. a note-off
    // before a note-on at frame 100.
    std::stable_sort(midi.begin(), midi.end(), [](const MidiNote& a, const MidiNote& b) { return a.frame < b.frame; });
    size_t nextEvent = 0;
    uint32_t rng = options.seed;
    int64_t busy = 0;  // CPU nanoseconds of this thread inside the plug-in's calls

    size_t pos = 0;
    while (pos < frames) {
        int n = maxBlock;
        if (options.randomBlocks) {
            rng = rng * 1664525u + 1013904223u;
            // A linear congruential step. With a block size of 512 the size is (rng >> 8) % 513,
            // so 0..512; zero-frame blocks are still sent to the plug-in.
            n = static_cast<int>((rng >> 8) % static_cast<uint32_t>(maxBlock + 1));  // 0 included
        }
        n = static_cast<int>(std::min<size_t>(static_cast<size_t>(n), frames - pos));
        for (int c = 0; c < 2; ++c) {
            // A single input channel feeds both inputs.
            const std::vector<float>& src = input[std::min<size_t>(static_cast<size_t>(c), input.size() - 1)];
            std::copy_n(src.begin() + static_cast<long>(pos), n, ins[c]);
            // process() adds into its outputs, so they are cleared first.
            if (options.accumulate) std::fill_n(outs[c], n, 0.0f);
        }
        std::vector<VstMidiEvent> events;
        // An event goes to the block whose end it precedes. Events at or past the last frame are
        // never sent, and frames before 0 are clamped to delta 0 below.
        while (nextEvent < midi.size() && midi[nextEvent].frame < static_cast<int64_t>(pos + static_cast<size_t>(n))) {
            VstMidiEvent e{};
            e.type = kVstMidiType;
            e.byteSize = sizeof(VstMidiEvent);
            e.deltaFrames = static_cast<VstInt32>(std::max<int64_t>(0, midi[nextEvent].frame - static_cast<int64_t>(pos)));
            for (int b = 0; b < 3; ++b) e.midiData[b] = static_cast<char>(midi[nextEvent].bytes[b]);
            events.push_back(e);
            ++nextEvent;
        }
        const int64_t start = threadCpuNanoseconds();
        plugin.sendEvents(events);
        plugin.processBlock(ins, outs, n, options.accumulate);
        // Only the events and processing calls are timed, not the copying.
        busy += threadCpuNanoseconds() - start;
        for (int c = 0; c < 2; ++c) std::copy_n(outs[c], n, output[static_cast<size_t>(c)].begin() + static_cast<long>(pos));
        pos += static_cast<size_t>(n);
    }
    plugin.suspend();

    double sum = 0.0;
    for (const auto& ch : output)
        for (float v : ch) {
            // Non-finite samples are left out of peak and sum but still count in the 2 * frames
            // divisor of the RMS.
            if (!std::isfinite(v)) {
                stats.finite = false;
                continue;
            }
            stats.peak = std::max(stats.peak, std::fabs(v));
            sum += static_cast<double>(v) * v;
        }
    stats.rms = frames ? std::sqrt(sum / (2.0 * static_cast<double>(frames))) : 0.0;
    stats.cpuSeconds = double(busy) * 1e-9;
    stats.audioSeconds = frames / static_cast<double>(options.sampleRate);
    return stats;
}

}  // namespace fxhost
