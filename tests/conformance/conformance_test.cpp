// Conformance of every bundle through the binary interface, as a third-party
// host sees it: identity, bounded texts, programs, hostile parameter values and
// block sizes, bad input samples, real-time rules, in-place and accumulating
// processing, chunks, and calls from a second thread.
#include <gtest/gtest.h>
#include <elf.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <thread>
#include <utility>

#include "host/plugin.h"
#include "host/signals.h"
#include "tests/support/bundles.h"
#include "tests/support/callermodes.h"
#include "tests/support/noise.h"
#include "tests/support/rtcheck.h"

using fxhost::Plugin;

namespace {

std::unique_ptr<Plugin> loadReady(const std::string& path, float rate = 44100.0f, int block = 4096) {
    std::string error;
    auto p = Plugin::load(path, &error);
    EXPECT_TRUE(p) << error;
    if (!p) return p;
    p->setSampleRate(rate);
    p->setBlockSize(block);
    p->open();
    return p;
}

// Stereo block buffers with room for the largest block.
struct Buffers {
    explicit Buffers(int frames) : in(2, std::vector<float>(size_t(frames))), out(2, std::vector<float>(size_t(frames))) {}
    float* ins[2];
    float* outs[2];
    float** inputs() { ins[0] = in[0].data(); ins[1] = in[1].data(); return ins; }
    float** outputs() { outs[0] = out[0].data(); outs[1] = out[1].data(); return outs; }
    std::vector<std::vector<float>> in, out;
};

bool allFinite(const std::vector<float>& v, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

const float kHostileValues[] = {-1.0f, 2.0f, 1e30f, -1e30f, std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                0.0f, 1.0f, 0.5f};

class Conformance : public ::testing::TestWithParam<std::string> {};

// What a host can read of an effect's state without changing it.
struct State {
    int program;
    std::vector<float> params;
    std::vector<char> preset, bank;
    bool operator==(const State&) const = default;
};

State stateOf(Plugin& p) {
    State s{p.program(), {}, {}, {}};
    for (int i = 0; i < p.numParams(); ++i) s.params.push_back(p.getParameter(i));
    if (p.effect()->flags & effFlagsProgramChunks) {
        s.preset = p.getChunk(true);
        s.bank = p.getChunk(false);
    }
    return s;
}

// ---- identity and texts ------------------------------------------------------

// Fills a host buffer with a sentinel, calls the opcode, and checks the text ends
// within `limit` bytes and nothing beyond was touched.
void expectBoundedText(Plugin& p, VstInt32 opcode, VstInt32 index, VstIntPtr value, size_t limit,
                       const char* what) {
    char buffer[512];
    std::memset(buffer, 0x5A, sizeof(buffer));
    p.dispatch(opcode, index, value, buffer);
    const void* nul = std::memchr(buffer, 0, limit);
    if (buffer[0] == 0x5A && buffer[1] == 0x5A) return;  // untouched: allowed for "no text"
    EXPECT_NE(nul, nullptr) << what << " " << index << " not terminated within " << limit;
    for (size_t i = limit; i < sizeof(buffer); ++i)
        ASSERT_EQ(buffer[i], 0x5A) << what << " " << index << " wrote past " << limit << " bytes";
}

TEST_P(Conformance, IdentityAndBoundedTexts) {
    auto p = loadReady(GetParam());
    ASSERT_TRUE(p);
    AEffect* e = p->effect();
    EXPECT_EQ(e->magic, kEffectMagic);
    EXPECT_EQ(e->numInputs, 2);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_NE(e->uniqueID, 0);
    EXPECT_TRUE(e->flags & effFlagsCanReplacing);
    EXPECT_NE(e->processReplacing, nullptr);
    EXPECT_NE(e->process, nullptr);
    EXPECT_EQ(p->dispatch(effGetVstVersion), kVstVersion);
    EXPECT_EQ(p->dispatch(effGetPlugCategory), kPlugCategEffect);
    EXPECT_FALSE(p->effectName().empty());

    expectBoundedText(*p, effGetEffectName, 0, 0, kVstMaxEffectNameLen, "effect name");
    expectBoundedText(*p, effGetVendorString, 0, 0, kVstMaxVendorStrLen, "vendor");
    expectBoundedText(*p, effGetProductString, 0, 0, kVstMaxProductStrLen, "product");
    // Parameter texts: a few indices outside the range too; they must be refused quietly.
    for (int i = -2; i < e->numParams + 2; ++i) {
        expectBoundedText(*p, effGetParamName, i, 0, 24, "param name");
        expectBoundedText(*p, effGetParamLabel, i, 0, kVstMaxParamStrLen + 1, "param label");
        expectBoundedText(*p, effGetParamDisplay, i, 0, 24, "param display");
    }
    for (int i = -1; i <= e->numPrograms; ++i)
        expectBoundedText(*p, effGetProgramNameIndexed, i, -1, kVstMaxProgNameLen, "indexed program name");
}

TEST_P(Conformance, HostileTextInputsAreBounded) {
    auto p = loadReady(GetParam());
    ASSERT_TRUE(p);
    // A program name longer than the host limit, then a canDo text without terminator limit.
    std::string longName(300, 'x');
    p->dispatch(effSetProgramName, 0, 0, longName.data());
    EXPECT_LT(p->programName().size(), size_t(kVstMaxProgNameLen));
    std::string longCanDo(4000, 'b');
    EXPECT_LE(p->canDo(longCanDo.c_str()), 0);
    EXPECT_EQ(p->dispatch(effCanDo, 0, 0, nullptr), 0);
    EXPECT_EQ(p->dispatch(effSetProgramName, 0, 0, nullptr), 0);
    EXPECT_EQ(p->dispatch(effGetChunk, 0, 0, nullptr), 0);
    EXPECT_EQ(p->dispatch(effSetSpeakerArrangement, 0, 0, nullptr), 0);
    EXPECT_EQ(p->dispatch(9999), 0);
}

// ---- programs and parameters ---------------------------------------------------

TEST_P(Conformance, EveryProgramSelectableAndBadIndicesIgnored) {
    auto p = loadReady(GetParam());
    ASSERT_TRUE(p);
    const int n = p->numPrograms();
    for (int i = 0; i < n; ++i) {
        p->setProgram(i);
        EXPECT_EQ(p->program(), i);
        EXPECT_LT(p->programName().size(), size_t(kVstMaxProgNameLen));
    }
    if (n > 0) {
        p->setProgram(0);
        for (int bad : {-1, n, n + 1, 1 << 30}) {
            p->dispatch(effSetProgram, 0, bad);
            EXPECT_EQ(p->program(), 0) << "program index " << bad;
        }
    }
    // Parameter calls with indices outside the range are ignored.
    const State before = stateOf(*p);
    for (int bad : {-1, p->numParams(), 1 << 30}) {
        p->setParameter(bad, 0.75f);
        EXPECT_EQ(p->getParameter(bad), 0.0f) << "parameter index " << bad;
    }
    EXPECT_TRUE(stateOf(*p) == before) << "a parameter call with a bad index changed the state";
}

// ---- processing under hostile conditions -----------------------------------------

struct StressResult {
    bool finiteAtEnd = true;
    rtcheck::Counts rt;
};

// Random automation (values outside 0..1, NaN), random block sizes including 0,
// 1 and 4096, silence, full-scale noise and bursts of NaN/Inf; then clean input.
StressResult stress(Plugin& p, uint32_t seed, bool inPlace) {
    StressResult result;
    std::mt19937 rng(seed);
    const int maxBlock = 4096;
    Buffers buf(maxBlock);
    const int blockSizes[] = {0, 1, 2, 3, 63, 64, 255, 256, 257, 1000, 1023, 4096};
    std::uniform_real_distribution<float> uni(-1.0f, 1.0f);
    const int nParams = p.numParams();
    p.resume();

    auto run = [&](int frames, int kind) {
        float** ins = buf.inputs();
        float** outs = inPlace ? ins : buf.outputs();
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i) {
                float v = 0.0f;
                if (kind == 1) v = uni(rng);
                if (kind == 2) v = (i % 3 == 0) ? std::numeric_limits<float>::quiet_NaN()
                                                : ((i % 3 == 1) ? std::numeric_limits<float>::infinity() : -1e38f);
                ins[c][i] = v;
            }
        // MIDI: notes, control changes and pitch bend with random bytes.
        std::vector<VstMidiEvent> events;
        for (int k = 0; k < 3; ++k) {
            VstMidiEvent ev{};
            ev.type = kVstMidiType;
            ev.byteSize = sizeof(VstMidiEvent);
            ev.deltaFrames = frames > 0 ? int(rng() % unsigned(frames)) : 0;
            static const unsigned char status[] = {0x90, 0x80, 0xB0, 0xE0, 0xB5, 0x9F};
            ev.midiData[0] = char(status[rng() % 6]);
            ev.midiData[1] = char(rng() & 0xFF);
            ev.midiData[2] = char(rng() & 0xFF);
            events.push_back(ev);
        }
        {
            rtcheck::RealtimeScope scope;
            p.sendEvents(events);
            p.processBlock(ins, outs, frames, false);
            rtcheck::Counts c = scope.counts();
            result.rt.allocations += c.allocations;
            result.rt.locks += c.locks;
            result.rt.fileOpens += c.fileOpens;
        }
    };

    // Phase 1: hostile automation and block sizes.
    for (int round = 0; round < 120; ++round) {
        if (nParams > 0) {
            int index = int(rng() % unsigned(nParams));
            float value = (rng() % 2) ? kHostileValues[rng() % std::size(kHostileValues)] : (uni(rng) + 1.0f) * 0.5f;
            p.setParameter(index, value);
        }
        int frames = blockSizes[rng() % std::size(blockSizes)];
        run(frames, int(rng() % 3));
    }
    // Phase 2: sane values (each program's own), NaN/Inf burst, then clean noise.
    if (p.numPrograms() > 0) p.setProgram(int(seed % unsigned(p.numPrograms())));
    for (int k = 0; k < 4; ++k) run(512, 2);
    const int cleanFrames = 44100 * 3;
    bool finite = true;
    for (int done = 0; done < cleanFrames; done += 1024) {
        run(1024, 1);
        if (done >= cleanFrames - 44100)  // the last second must be clean
            for (int c = 0; c < 2; ++c) finite = finite && allFinite(inPlace ? buf.in[c] : buf.out[c], 1024);
    }
    result.finiteAtEnd = finite;
    p.suspend();
    return result;
}

TEST_P(Conformance, HostileAutomationBlocksAndSamples) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        auto p = loadReady(GetParam());
        ASSERT_TRUE(p);
        StressResult r = stress(*p, seed, seed == 2);
        EXPECT_TRUE(r.finiteAtEnd) << "seed " << seed << ": output not finite after bad input passed";
        if (rtcheck::available()) {
            EXPECT_EQ(r.rt.allocations, 0) << "heap allocation in the audio path (seed " << seed << ")";
            EXPECT_EQ(r.rt.locks, 0) << "lock in the audio path (seed " << seed << ")";
            EXPECT_EQ(r.rt.fileOpens, 0) << "file access in the audio path (seed " << seed << ")";
        }
    }
}

// ---- in-place and accumulating processing ------------------------------------------

// Renders a signal through a fresh instance; mode 0 separate buffers, 1 in
// place, 2 accumulating onto outputs holding 0.25.
std::vector<std::vector<float>> renderMode(const std::string& path, int mode, int program) {
    auto p = loadReady(path, 44100.0f, 512);
    std::vector<std::vector<float>> signal;
    fxhost::makeSignal("mix", 2, 44100, 44100.0f, signal);
    if (p->numPrograms() > 0) p->setProgram(program);
    p->resume();
    std::vector<std::vector<float>> out(2, std::vector<float>(signal[0].size()));
    Buffers buf(512);
    for (size_t pos = 0; pos < signal[0].size(); pos += 512) {
        int n = int(std::min<size_t>(512, signal[0].size() - pos));
        float** ins = buf.inputs();
        float** outs = mode == 1 ? ins : buf.outputs();
        for (int c = 0; c < 2; ++c) {
            std::copy_n(signal[size_t(c)].begin() + long(pos), n, ins[c]);
            if (mode == 2) std::fill_n(outs[c], n, 0.25f);
        }
        p->processBlock(ins, outs, n, mode == 2);
        for (int c = 0; c < 2; ++c) std::copy_n(outs[c], n, out[size_t(c)].begin() + long(pos));
    }
    return out;
}

TEST_P(Conformance, InPlaceAndAccumulatingMatchReplacing) {
    auto reference = renderMode(GetParam(), 0, 0);
    auto inPlace = renderMode(GetParam(), 1, 0);
    auto accumulated = renderMode(GetParam(), 2, 0);
    // Accumulating either adds the same samples onto what the output held, or,
    // for an effect that keeps the SDK's do-nothing process, leaves it untouched.
    bool untouched = true;
    for (const auto& channel : accumulated)
        for (float v : channel) untouched = untouched && v == 0.25f;
    double energy = 0.0;
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < reference[size_t(c)].size(); ++i) {
            ASSERT_EQ(inPlace[size_t(c)][i], reference[size_t(c)][i]) << "in-place differs at " << c << ":" << i;
            if (!untouched) {
                ASSERT_FLOAT_EQ(accumulated[size_t(c)][i], reference[size_t(c)][i] + 0.25f) << c << ":" << i;
            }
            energy += reference[size_t(c)][i] * reference[size_t(c)][i];
        }
    if (!testbundles::silentUntilFed(GetParam())) {
        EXPECT_GT(energy, 0.0) << "program 0 produced silence from the test signal";
    }
}

// ---- lifecycle ----------------------------------------------------------------------

TEST_P(Conformance, LifecycleRateAndBlockChanges) {
    // Two instances take the same calls and blocks of noise, except that only
    // the first is also sent rates and block sizes a host must never send:
    // those must be ignored, so both must then sound the same, sample for sample.
    std::string error;
    auto p = Plugin::load(GetParam(), &error);
    auto twin = Plugin::load(GetParam(), &error);
    ASSERT_TRUE(p && twin) << error;
    // Info calls before effOpen, as scanners make them.
    EXPECT_EQ(p->dispatch(effGetPlugCategory), kPlugCategEffect);
    EXPECT_FALSE(p->effectName().empty());
    EXPECT_NE(p->canDo("receiveVstEvents"), 0);
    for (Plugin* q : {p.get(), twin.get()}) {
        q->dispatch(effGetVstVersion);
        q->setSampleRate(48000.0f);  // rate and block size before open
        q->setBlockSize(64);
        q->open();
    }
    std::vector<std::vector<float>> noise;
    fxhost::makeSignal("noise", 2, 4096, 44100.0f, noise);
    auto block = [&](Plugin& q, Buffers& buf, int frames) {
        float** ins = buf.inputs();
        for (int c = 0; c < 2; ++c) std::copy_n(noise[size_t(c)].begin(), frames, ins[c]);
        q.processBlock(ins, buf.outputs(), frames);
    };
    Buffers buf(4096), twinBuf(4096);
    const float rates[] = {22050.0f, 0.0f, 44100.0f, -1.0f, 96000.0f, std::numeric_limits<float>::quiet_NaN(),
                           192000.0f, std::numeric_limits<float>::infinity()};
    const int blocks[] = {1, 0, 64, -5, 4096, 1 << 30};
    for (float rate : rates)
        for (int size : blocks) {
            const bool validRate = std::isfinite(rate) && rate > 0.0f;
            const bool validSize = size > 0 && size <= 4096;
            for (Plugin* q : {p.get(), twin.get()}) {
                q->suspend();
                if (q == p.get() || validRate) q->setSampleRate(rate);
                if (q == p.get() || validSize) q->setBlockSize(size);
                q->resume();
            }
            const int frames = validSize ? size : 97;
            block(*p, buf, frames);
            block(*twin, twinBuf, frames);
        }
    p->suspend();
    p->suspend();  // twice in a row is harmless
    p->resume();
    p->resume();
    twin->suspend();
    twin->resume();
    for (int k = 0; k < 20; ++k) {
        block(*p, buf, 4096);
        block(*twin, twinBuf, 4096);
        for (int c = 0; c < 2; ++c)
            for (size_t i = 0; i < 4096; ++i)
                ASSERT_EQ(buf.out[size_t(c)][i], twinBuf.out[size_t(c)][i]) << "block " << k << ", " << c << ":" << i;
    }
    EXPECT_TRUE(allFinite(buf.out[0], 4096));
}

// ---- chunks -------------------------------------------------------------------------

TEST_P(Conformance, ChunksRoundTripAndRefuseGarbage) {
    auto p = loadReady(GetParam());
    ASSERT_TRUE(p);
    // Truncated chunks with random bytes: refused with 0, nothing changed.
    auto expectRefused = [&](const std::vector<char>& like, bool preset) {
        std::mt19937 rng(7);
        const State before = stateOf(*p);
        for (size_t cut : {size_t(0), size_t(1), like.size() / 2, like.size() - 1}) {
            std::vector<char> bad(like.begin(), like.begin() + long(std::min(cut, like.size())));
            for (char& b : bad) b = char(rng());
            EXPECT_EQ(p->setChunk(bad, preset), 0) << (preset ? "preset" : "bank") << " chunk of " << cut << " bytes";
            EXPECT_TRUE(stateOf(*p) == before) << "a refused chunk of " << cut << " bytes changed the state";
        }
    };
    if (!(p->effect()->flags & effFlagsProgramChunks)) {
        // Without chunks the host stores parameters: any chunk is refused.
        expectRefused(std::vector<char>(100, 'j'), true);
        GTEST_SKIP() << "bundle saves no chunks";
    }
    for (bool preset : {true, false}) {
        SCOPED_TRACE(preset ? "preset" : "bank");
        const State saved = stateOf(*p);
        const std::vector<char> chunk = preset ? saved.preset : saved.bank;
        ASSERT_FALSE(chunk.empty());
        // Change what the chunk holds, then bring it back from the chunk.
        if (p->numParams() > 0) p->setParameter(0, p->getParameter(0) < 0.5f ? 0.75f : 0.25f);
        std::string renamed = "Changed";
        p->dispatch(effSetProgramName, 0, 0, renamed.data());
        EXPECT_NE(p->getChunk(preset), chunk) << "the chunk does not follow the state";
        EXPECT_NE(p->setChunk(chunk, preset), 0) << "own chunk refused";
        EXPECT_EQ(p->getChunk(preset), chunk);
        EXPECT_TRUE(stateOf(*p) == saved) << "state not restored from its chunk";
        expectRefused(chunk, preset);
    }
}

// ---- floating-point mode -------------------------------------------------------------

// Note-ons of three keys: the pitch effect's vocoder programs sound only with
// notes; effects without MIDI ignore them.
std::vector<VstMidiEvent> heldNotes() {
    std::vector<VstMidiEvent> notes;
    for (char key : {45, 52, 57}) {
        VstMidiEvent e{};
        e.type = kVstMidiType;
        e.byteSize = sizeof e;
        e.midiData[0] = char(0x90);
        e.midiData[1] = key;
        e.midiData[2] = 100;
        notes.push_back(e);
    }
    return notes;
}

// Every processing entry gives a host in any floating-point mode its own
// MXCSR back, status flags included: processReplacing, process,
// processEvents and a block refused for want of inputs. The samples of the
// first blocks are denormal, so a caller's unmasked denormal-operand
// exception reaching the processing would trap; those of the later ones are
// noise, whose processing raises the inexact flag inside, so a caller already
// in the processing mode finds out whether that flag is left behind.
TEST_P(Conformance, ProcessingGivesTheCallerItsFloatingPointModeBack) {
    Buffers tiny(512), loud(512);
    for (int c = 0; c < 2; ++c) {
        tiny.in[size_t(c)] = callermodes::denormalNoise(512, unsigned(c + 1));
        loud.in[size_t(c)] = testsignals::noise(512, unsigned(c + 3));
    }
    const std::vector<VstMidiEvent> notes = heldNotes();
    for (const callermodes::Mode& mode : callermodes::kModes) {
        SCOPED_TRACE(mode.name);
        auto p = loadReady(GetParam(), 44100.0f, 512);
        ASSERT_TRUE(p);
        p->resume();
        AEffect* e = p->effect();
        Buffers* buf = &tiny;
        const std::pair<const char*, std::function<void()>> calls[] = {
            {"processEvents", [&] { p->sendEvents(notes); }},
            {"processReplacing", [&] { e->processReplacing(e, buf->inputs(), buf->outputs(), 512); }},
            {"process", [&] { e->process(e, buf->inputs(), buf->outputs(), 512); }},
            {"processReplacing without inputs", [&] { e->processReplacing(e, nullptr, buf->outputs(), 512); }},
        };
        for (const auto& [what, call] : calls)
            for (int block = 0; block < 8; ++block) {
                buf = block < 4 ? &tiny : &loud;
                const unsigned after = callermodes::callIn(mode.mxcsr, call);
                EXPECT_TRUE(callermodes::givenBack(mode.mxcsr, after))
                    << what << ", block " << block << ": 0x" << std::hex << mode.mxcsr << " came back as 0x" << after;
            }
    }
}

// Inside processing the mode is the processing mode, whatever the caller's:
// every host callback an effect makes from inside processReplacing, process
// or processEvents finds flush-to-zero and denormals-are-zero set (and
// rounding to nearest, every exception masked), read there, for a host that
// calls in its default mode and for one that rounds toward zero; at every
// program, its tempo lock on, with notes and a pitch bend sent. The entries
// each bundle is known to call back from (the tempo locks' time requests, the
// pin checks) must be seen to.
TEST_P(Conformance, HostCallbacksFromInsideProcessingSeeTheProcessingMode) {
    const std::string name = testbundles::testName(GetParam());
    // Bundle -> the entries it calls the host back from (swirl's process is the
    // SDK's, which does nothing).
    const std::map<std::string, std::vector<std::string>> callsBack = {
        {"rondo_au", {"processReplacing", "process"}},
        {"rondo_rtas", {"processReplacing", "process"}},
        {"tidewarp_au", {"processReplacing", "process"}},
        {"swirl_au", {"processReplacing"}},
    };
    Buffers buf(512);
    for (int c = 0; c < 2; ++c) buf.in[size_t(c)] = testsignals::noise(512, unsigned(c + 5));
    std::vector<VstMidiEvent> events = heldNotes();
    VstMidiEvent bend = events.front();
    bend.midiData[0] = char(0xE0);
    bend.midiData[1] = 0;
    bend.midiData[2] = 0x50;
    events.push_back(bend);
    struct Seen {
        VstInt32 opcode;
        unsigned mxcsr;
        const char* entry;
    };
    int programs = 1;
    {
        auto p = loadReady(GetParam());
        ASSERT_TRUE(p);
        programs = std::max(1, p->numPrograms());
    }
    for (int program = 0; program < programs; ++program)
        for (unsigned mode : {callermodes::kDefault, callermodes::kTowardZero}) {
            SCOPED_TRACE(testing::Message() << "program " << program << ", caller 0x" << std::hex << mode);
            auto p = loadReady(GetParam(), 44100.0f, 512);
            ASSERT_TRUE(p);
            if (p->numPrograms() > 0) p->setProgram(program);
            for (int i = 0; i < p->numParams(); ++i) {
                const std::string param = p->paramName(i);
                if (param == "bpmlock" || param == "tempolock" || param == "lfo lock") p->setParameter(i, 1.0f);
            }
            p->resume();
            std::vector<Seen> seen;
            seen.reserve(4096);
            const char* entry = nullptr;  // the processing call running now, if any
            p->onHostCall = [&](VstInt32 opcode) {
                const unsigned mxcsr = _mm_getcsr();
                if (entry && seen.size() < seen.capacity()) seen.push_back({opcode, mxcsr, entry});
            };
            AEffect* e = p->effect();
            const std::pair<const char*, std::function<void()>> calls[] = {
                {"processEvents", [&] { p->sendEvents(events); }},
                {"processReplacing", [&] { e->processReplacing(e, buf.inputs(), buf.outputs(), 512); }},
                {"process", [&] { e->process(e, buf.inputs(), buf.outputs(), 512); }},
            };
            for (int block = 0; block < 8; ++block)
                for (const auto& [what, call] : calls) {
                    entry = what;
                    callermodes::callIn(mode, call);
                    entry = nullptr;
                }
            p->onHostCall = nullptr;
            for (const Seen& s : seen) {
                EXPECT_EQ(s.mxcsr & ~callermodes::kStatusFlags, callermodes::kProcessing)
                    << s.entry << ": host call " << s.opcode << " found 0x" << std::hex << s.mxcsr;
            }
            const auto known = callsBack.find(name);
            if (known == callsBack.end()) continue;
            for (const std::string& from : known->second)
                EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](const Seen& s) { return s.entry == from; }))
                    << "no host call from inside " << from;
        }
}

// A fresh instance at a program renders one second in 512-frame blocks,
// notes held from the first, each call made from a caller in `mode`.
std::vector<std::vector<float>> renderFrom(const std::string& path, int program, unsigned mode,
                                           const std::vector<std::vector<float>>& input) {
    auto p = loadReady(path, 44100.0f, 512);
    if (p->numPrograms() > 0) p->setProgram(program);
    p->resume();
    const std::vector<VstMidiEvent> notes = heldNotes();
    callermodes::callIn(mode, [&] { p->sendEvents(notes); });
    AEffect* e = p->effect();
    std::vector<std::vector<float>> out(2, std::vector<float>(input[0].size()));
    for (size_t pos = 0; pos < input[0].size(); pos += 512) {
        float* ins[2] = {const_cast<float*>(input[0].data()) + pos, const_cast<float*>(input[1].data()) + pos};
        float* outs[2] = {out[0].data() + pos, out[1].data() + pos};
        callermodes::callIn(mode, [&] { e->processReplacing(e, ins, outs, 512); });
    }
    return out;
}

// Inside processing a denormal reads as zero, every result is flushed to zero
// and rounding is to nearest, whatever the caller's mode: at every program,
// denormal noise renders exactly as silence does (a denormal left in the
// arithmetic would leave a trace or a different state), and noise renders the
// same bits for a caller that rounds toward zero as for one in the default mode.
TEST_P(Conformance, ProcessingFlushesDenormalsAndRoundsToNearest) {
    constexpr size_t kFrames = 44032;  // whole blocks, about one second
    const std::vector<std::vector<float>> silence(2, std::vector<float>(kFrames, 0.0f));
    const std::vector<std::vector<float>> tiny = {callermodes::denormalNoise(kFrames, 1),
                                                  callermodes::denormalNoise(kFrames, 2)};
    std::vector<std::vector<float>> noise = {testsignals::noise(kFrames, 3), testsignals::noise(kFrames, 4)};
    for (auto& channel : noise)
        for (float& x : channel) x *= 0.3f;
    auto p = loadReady(GetParam());
    ASSERT_TRUE(p);
    const int programs = std::max(1, p->numPrograms());
    p.reset();
    for (int program = 0; program < programs; ++program) {
        SCOPED_TRACE("program " + std::to_string(program));
        const unsigned plain = callermodes::kDefault, towardZero = callermodes::kTowardZero;
        EXPECT_EQ(renderFrom(GetParam(), program, plain, tiny), renderFrom(GetParam(), program, plain, silence));
        EXPECT_EQ(renderFrom(GetParam(), program, towardZero, noise), renderFrom(GetParam(), program, plain, noise));
    }
}

// ---- threads --------------------------------------------------------------------------

TEST_P(Conformance, ChunkAndParameterReadsWhileProcessing) {
    auto p = loadReady(GetParam(), 44100.0f, 256);
    ASSERT_TRUE(p);
    p->resume();
    std::atomic<bool> stop{false};
    std::thread ui([&] {
        int round = 0;
        while (!stop.load()) {
            for (int i = 0; i < p->numParams(); ++i) {
                (void)p->getParameter(i);
                (void)p->paramDisplay(i);
            }
            if (p->effect()->flags & effFlagsProgramChunks) (void)p->getChunk(round % 2 == 0);
            ++round;
        }
    });
    Buffers buf(256);
    std::vector<std::vector<float>> signal;
    fxhost::makeSignal("noise", 2, 256, 44100.0f, signal);
    for (int block = 0; block < 400; ++block) {
        float** ins = buf.inputs();
        for (int c = 0; c < 2; ++c) std::copy_n(signal[size_t(c)].begin(), 256, ins[c]);
        p->processBlock(ins, buf.outputs(), 256);
    }
    stop = true;
    ui.join();
    EXPECT_TRUE(allFinite(buf.out[0], 256));
}

// ---- editors --------------------------------------------------------------------------

// A bundle announces an editor only when it has one (the RTAS builds' VST
// entries have none). With one, the editor opens without a window (drawn
// off-screen), idles, follows parameters, programs and MIDI controllers (the
// audio thread's part stays real-time safe), closes and reopens.
TEST_P(Conformance, EditorAnnouncedOnlyWhenThereIsOneAndSafeToDrive) {
    auto p = loadReady(GetParam());
    ASSERT_TRUE(p);
    const std::string name = testbundles::testName(GetParam());
    const bool announced = p->effect()->flags & effFlagsHasEditor;
    if (name.size() > 5 && name.compare(name.size() - 5, 5, "_rtas") == 0) {
        EXPECT_FALSE(announced) << "an RTAS build's VST entry has no editor";
    }
    ERect* rect = nullptr;
    const VstIntPtr gotRect = p->dispatch(effEditGetRect, 0, 0, &rect);
    if (!announced) {
        EXPECT_EQ(gotRect, 0);
        EXPECT_EQ(p->dispatch(effEditOpen), 0);
        p->dispatch(effEditIdle);
        p->dispatch(effEditClose);
        return;
    }
    ASSERT_EQ(gotRect, 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_GT(rect->right - rect->left, 0);
    EXPECT_GT(rect->bottom - rect->top, 0);
    p->resume();
    Buffers buf(256);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(p->dispatch(effEditOpen), 1);
        p->dispatch(effEditIdle);
        for (int i = 0; i < p->numParams(); ++i)
            for (float v : kHostileValues) p->setParameter(i, v);
        p->dispatch(effEditIdle);
        for (int k = 0; k < p->numPrograms(); ++k) p->setProgram(k);
        // Every controller on the audio thread, with the editor open.
        std::vector<VstMidiEvent> events;
        for (int cc = 0; cc < 128; ++cc) {
            VstMidiEvent ev{};
            ev.type = kVstMidiType;
            ev.byteSize = sizeof(VstMidiEvent);
            ev.midiData[0] = char(0xB0);
            ev.midiData[1] = char(cc);
            ev.midiData[2] = char((cc * 37) & 0x7F);
            events.push_back(ev);
        }
        {
            rtcheck::RealtimeScope scope;
            p->sendEvents(events);
            p->processBlock(buf.inputs(), buf.outputs(), 256, false);
            const rtcheck::Counts c = scope.counts();
            if (rtcheck::available()) {
                EXPECT_EQ(c.allocations, 0) << "allocation on the audio thread with the editor open";
                EXPECT_EQ(c.locks, 0) << "lock on the audio thread with the editor open";
            }
        }
        p->dispatch(effEditIdle);
        p->dispatch(effEditClose);
        p->dispatch(effEditIdle);  // closed: nothing to draw
        p->setParameter(0, 0.25f);
    }
    p->suspend();
}

// ---- unloading -----------------------------------------------------------------------

// How many lines of this process's memory map name `file` (a resolved path).
int mappingsOf(const std::string& file) {
    std::ifstream maps("/proc/self/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);) {
        const size_t at = line.find('/');
        if (at != std::string::npos && line.compare(at, std::string::npos, file) == 0) ++count;
    }
    return count;
}

// Whether any file whose path contains `part` is mapped.
bool mapsAny(const std::string& part) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

// The defined symbols of a shared library's dynamic table, by name, that
// `keep` accepts; {"(not ...)"} when the file is no 64-bit ELF file.
template <typename Keep>
std::vector<std::string> dynamicSymbols(const std::string& file, Keep keep) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> found;
    if (bytes.size() < sizeof(Elf64_Ehdr)) return {"(not an ELF file)"};
    Elf64_Ehdr header;
    std::memcpy(&header, bytes.data(), sizeof(header));
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_shoff + size_t(header.e_shnum) * sizeof(Elf64_Shdr) > bytes.size())
        return {"(not a 64-bit ELF file)"};
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    std::memcpy(sections.data(), bytes.data() + header.e_shoff, sections.size() * sizeof(Elf64_Shdr));
    for (const Elf64_Shdr& s : sections) {
        if (s.sh_type != SHT_DYNSYM || s.sh_link >= sections.size()) continue;
        const Elf64_Shdr& names = sections[s.sh_link];
        if (s.sh_offset + s.sh_size > bytes.size() || names.sh_offset + names.sh_size > bytes.size()) continue;
        for (size_t at = s.sh_offset; at + sizeof(Elf64_Sym) <= s.sh_offset + s.sh_size; at += sizeof(Elf64_Sym)) {
            Elf64_Sym sym;
            std::memcpy(&sym, bytes.data() + at, sizeof(sym));
            if (sym.st_shndx == SHN_UNDEF || !keep(sym)) continue;
            found.push_back(sym.st_name < names.sh_size ? std::string(bytes.data() + names.sh_offset + sym.st_name)
                                                        : std::string("?"));
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Symbols with GNU unique binding: the loader never unloads a library that has one.
std::vector<std::string> uniqueSymbols(const std::string& file) {
    return dynamicSymbols(file, [](const Elf64_Sym& sym) { return ELF64_ST_BIND(sym.st_info) == STB_GNU_UNIQUE; });
}

// Functions and objects other code can bind to: a bundle's entry points and nothing else.
std::vector<std::string> exportedSymbols(const std::string& file) {
    return dynamicSymbols(file, [](const Elf64_Sym& sym) {
        const int type = ELF64_ST_TYPE(sym.st_info);
        return ELF64_ST_BIND(sym.st_info) != STB_LOCAL && (type == STT_FUNC || type == STT_OBJECT) &&
               ELF64_ST_VISIBILITY(sym.st_other) == STV_DEFAULT;
    });
}

// A host that unloads a bundle, and loads it again after it was rebuilt,
// expects dlclose to take it out of the process: a bundle that pins itself in
// memory keeps running its old code. Through a whole life first: programs,
// texts, blocks and, where there is one, the editor. The drawing library a
// bundle brings in stays: its process-wide state would be lost with it.
TEST_P(Conformance, UnloadedBundleLeavesNoMapping) {
    const std::string file = std::filesystem::canonical(GetParam()).string();
    // What pins a library: found in the file whatever else this process has loaded before.
    EXPECT_EQ(uniqueSymbols(file), std::vector<std::string>{});
    // Only the entry points: a template's static data exported from a bundle
    // would bind to another library's copy of it.
    for (const std::string& name : exportedSymbols(file))
        EXPECT_TRUE(name == "VSTPluginMain" || name == "main" || name == "NewMachOPlugIn" ||
                    name == "CloseMachOPlugIn")
            << file << " exports " << name;
    bool drawing = false;
    {
        auto p = loadReady(GetParam());
        ASSERT_TRUE(p);
        ASSERT_GT(mappingsOf(file), 0) << "the map must show the bundle while it is loaded";
        drawing = mapsAny("/libcairo.so");
        p->setProgram(p->numPrograms() > 1 ? 1 : 0);
        for (int i = 0; i < p->numParams(); ++i) (void)p->paramDisplay(i);
        p->resume();
        Buffers buf(512);
        for (int block = 0; block < 8; ++block) p->processBlock(buf.inputs(), buf.outputs(), 512);
        if (p->effect()->flags & effFlagsHasEditor) {
            p->dispatch(effEditOpen);
            p->dispatch(effEditIdle);
            p->dispatch(effEditClose);
        }
        p->suspend();
    }
    EXPECT_EQ(mappingsOf(file), 0) << file << " is still mapped after dlclose";
    if (drawing) {
        EXPECT_TRUE(mapsAny("/libcairo.so")) << "cairo was unloaded with the bundle";
    }
}

// ---- the set of bundles ----------------------------------------------------------------

// Hosts key their plug-in lists, saved sessions and presets by the unique ID:
// two bundles with one ID would stand in for each other.
TEST(ConformanceAllBundles, NoTwoBundlesShareAUniqueID) {
    std::map<VstInt32, std::string> owners;
    const std::vector<std::string> paths = testbundles::paths();
    ASSERT_GE(paths.size(), 2u);
    for (const std::string& path : paths) {
        auto p = loadReady(path);
        ASSERT_TRUE(p);
        const auto [at, added] = owners.emplace(p->uniqueID(), path);
        EXPECT_TRUE(added) << path << " and " << at->second << " both announce unique ID " << p->uniqueID();
    }
}

INSTANTIATE_TEST_SUITE_P(Bundles, Conformance, ::testing::ValuesIn(testbundles::paths()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return testbundles::testName(info.param); });

}  // namespace
