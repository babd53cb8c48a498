// The call sequences of real Linux hosts and plug-in scanners, replayed on every
// bundle through the binary interface with the offline host. Each host differs
// in what it sends before effOpen, how it activates, what it sends around
// processing and what its output buffers hold; none of that may change the
// sound. Scanners open, ask and close without processing; what they read must
// be what a fully set-up host reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/plugin.h"
#include "host/signals.h"
#include "tests/support/bundles.h"
#include "tests/support/noise.h"
#include "tests/support/rtcheck.h"

using fxhost::Plugin;

namespace {

constexpr float kRate = 44100.0f;
constexpr int kBlock = 512;
constexpr int kBlocks = 100;  // a little over a second: every effect's latency has passed

std::unique_ptr<Plugin> loadBundle(const std::string& path) {
    std::string error;
    auto p = Plugin::load(path, &error);
    EXPECT_TRUE(p) << error;
    return p;
}

const std::vector<std::vector<float>>& testSignal() {
    static const std::vector<std::vector<float>> signal = [] {
        std::vector<std::vector<float>> s;
        fxhost::makeSignal("mix", 2, long(kBlock) * kBlocks, kRate, s);
        return s;
    }();
    return signal;
}

// ---- what each host does ----------------------------------------------------------

// What the output buffers hold when processReplacing is called.
enum class Outputs {
    InPlace,  // the input buffers themselves (Ardour maps both from one buffer set)
    Zeroed,   // zeroed by the host first (Carla)
    Stale,    // left as they are: whatever the host had there
};

struct HostScript {
    const char* name;
    void (*load)(Plugin&);        // from the entry point to ready for activation
    void (*activate)(Plugin&);
    void (*deactivate)(Plugin&);
    Outputs outputs;
    bool eventsEveryBlock;        // an effProcessEvents before every block, empty when no MIDI
};

void selectFirstProgram(Plugin& p) {
    if (p.numPrograms() > 0) p.setProgram(0);
}

void connectAllPins(Plugin& p) {
    for (int i = 0; i < p.numInputs(); ++i) p.dispatch(effConnectInput, i, 1);
    for (int i = 0; i < p.numOutputs(); ++i) p.dispatch(effConnectOutput, i, 1);
}

const char* const kHostCanDos[] = {"receiveVstEvents", "receiveVstMidiEvent", "sendVstEvents",
                                   "sendVstMidiEvent", "receiveVstTimeInfo", "bypass", "offline",
                                   "midiProgramNames", "MPE", "hasCockosExtensions", "supportsViewDpiScaling"};

// Reference: the offline host's own order.
void plainLoad(Plugin& p) {
    p.setSampleRate(kRate);
    p.setBlockSize(kBlock);
    p.open();
    selectFirstProgram(p);
}
void plainActivate(Plugin& p) { p.resume(); }
void plainDeactivate(Plugin& p) { p.suspend(); }

// Ardour: rate and block size after effOpen; a block-size change goes through
// suspend and resume.
void ardourLoad(Plugin& p) {
    p.open();
    p.dispatch(effGetVstVersion);
    p.setSampleRate(kRate);
    p.setBlockSize(4 * kBlock);
    selectFirstProgram(p);
}
void ardourActivate(Plugin& p) {
    p.resume();
    p.suspend();
    p.setBlockSize(kBlock);
    p.resume();
}

// Carla: identify, precision and both set-up forms of rate and block size
// before effOpen, pins connected, every capability asked; start and stop
// process around processing.
void carlaSetup(Plugin& p) {
    p.dispatch(effSetProcessPrecision, 0, 0);
    p.dispatch(effSetBlockSizeAndSampleRate, 0, kBlock, nullptr, kRate);
    p.setSampleRate(kRate);
    p.setBlockSize(kBlock);
}
void carlaLoad(Plugin& p) {
    p.dispatch(effIdentify);
    carlaSetup(p);
    p.open();
    p.dispatch(effGetPlugCategory);
    EXPECT_NE(p.uniqueID(), 0) << "Carla refuses an effect whose unique ID is 0 after effOpen";
    (void)p.effectName();
    connectAllPins(p);
    p.dispatch(effGetVstVersion);
    for (const char* text : kHostCanDos) (void)p.canDo(text);
    selectFirstProgram(p);
}
void carlaActivate(Plugin& p) {
    carlaSetup(p);
    p.resume();
    p.dispatch(effStartProcess);
}
void stopAndSuspend(Plugin& p) {
    p.dispatch(effStopProcess);
    p.suspend();
}

// JUCE host: identify, rate and block size before effOpen, program 0 without
// the set-program bracket, pins connected; on prepare a stereo speaker
// arrangement, rate, block size, and for effects without an editor parameter 0
// moved away and back.
void juceLoad(Plugin& p) {
    p.dispatch(effIdentify);
    p.setSampleRate(kRate);
    p.setBlockSize(kBlock);
    p.open();
    if (p.numPrograms() > 0) p.dispatch(effSetProgram, 0, 0);
    connectAllPins(p);
}
void juceActivate(Plugin& p) {
    VstSpeakerArrangement in{}, out{};
    for (VstSpeakerArrangement* a : {&in, &out}) {
        a->type = kSpeakerArrStereo;
        a->numChannels = 2;
        a->speakers[0].type = kSpeakerL;
        a->speakers[1].type = kSpeakerR;
    }
    p.dispatch(effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&in), &out);
    p.setSampleRate(kRate);
    p.setBlockSize(kBlock);
    if ((p.effect()->flags & effFlagsCanReplacing) && (p.effect()->flags & effFlagsCanDoubleReplacing))
        p.dispatch(effSetProcessPrecision, 0, 0);
    p.resume();
    p.dispatch(effStartProcess);
    (void)p.effect()->initialDelay;
    if (!(p.effect()->flags & effFlagsHasEditor) && p.numParams() > 0) {
        const float v = p.getParameter(0);
        p.setParameter(0, v > 0.5f ? 0.0f : 1.0f);
        p.setParameter(0, v);
    }
}

// vst-rs host: identity, category and version before effOpen; it refuses
// effects older than 2400.
void vstrsLoad(Plugin& p) {
    (void)p.productString();
    (void)p.vendorString();
    p.dispatch(effGetPlugCategory);
    EXPECT_GE(p.dispatch(effGetVstVersion), 2400);
    p.open();
    p.setSampleRate(kRate);
    p.setBlockSize(kBlock);
    selectFirstProgram(p);
}

const HostScript kPlain{"plain", plainLoad, plainActivate, plainDeactivate, Outputs::Stale, false};

const HostScript kHosts[] = {
    {"ardour", ardourLoad, ardourActivate, plainDeactivate, Outputs::InPlace, false},
    {"carla", carlaLoad, carlaActivate, stopAndSuspend, Outputs::Zeroed, true},
    {"juce", juceLoad, juceActivate, stopAndSuspend, Outputs::Stale, false},
    {"vstrs", vstrsLoad, plainActivate, plainDeactivate, Outputs::Stale, false},
};

// Something a plug-in would never write: shows outputs left untouched or added to.
constexpr float kStale = 12345.0f;

struct RenderResult {
    std::vector<std::vector<float>> out;
    rtcheck::Counts rt;
};

// Runs the test signal through a fresh instance set up by `host`, in blocks of
// kBlock. `between` runs on this thread between blocks, as a host's GUI thread
// would between two audio cycles.
template <typename Between>
RenderResult render(const std::string& path, const HostScript& host, Between between) {
    RenderResult result;
    auto p = loadBundle(path);
    if (!p) return result;
    host.load(*p);
    host.activate(*p);
    const auto& signal = testSignal();
    std::vector<std::vector<float>> in(2, std::vector<float>(kBlock)), out(2, std::vector<float>(kBlock, kStale));
    result.out.assign(2, std::vector<float>(signal[0].size()));
    VstEvents noEvents{};
    for (int b = 0; b < kBlocks; ++b) {
        const size_t pos = size_t(b) * kBlock;
        for (int c = 0; c < 2; ++c) {
            std::copy_n(signal[size_t(c)].begin() + long(pos), kBlock, in[size_t(c)].begin());
            if (host.outputs == Outputs::Zeroed) std::fill(out[size_t(c)].begin(), out[size_t(c)].end(), 0.0f);
            if (host.outputs == Outputs::Stale) std::fill(out[size_t(c)].begin(), out[size_t(c)].end(), kStale);
        }
        float* ins[2] = {in[0].data(), in[1].data()};
        float* outs[2] = {out[0].data(), out[1].data()};
        float** target = host.outputs == Outputs::InPlace ? ins : outs;
        {
            rtcheck::RealtimeScope scope;
            if (host.eventsEveryBlock) p->dispatch(effProcessEvents, 0, 0, &noEvents);
            p->processBlock(ins, target, kBlock);
            const rtcheck::Counts c = scope.counts();
            result.rt.allocations += c.allocations;
            result.rt.locks += c.locks;
            result.rt.fileOpens += c.fileOpens;
        }
        for (int c = 0; c < 2; ++c) std::copy_n(target[c], kBlock, result.out[size_t(c)].begin() + long(pos));
        between(*p, b);
    }
    host.deactivate(*p);
    return result;
}

RenderResult render(const std::string& path, const HostScript& host) {
    return render(path, host, [](Plugin&, int) {});
}

// Sample-exact: the same float operations on the same input in the same blocks.
void expectSameSound(const RenderResult& got, const RenderResult& reference, const std::string& what) {
    ASSERT_EQ(got.out.size(), reference.out.size()) << what;
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < reference.out[c].size(); ++i)
            ASSERT_EQ(got.out[c][i], reference.out[c][i]) << what << ": differs at channel " << c << " frame " << i;
}

class HostSequences : public ::testing::TestWithParam<std::string> {};

// ---- processing hosts -----------------------------------------------------------------

TEST_P(HostSequences, EveryHostsSetUpGivesTheSameSound) {
    const RenderResult reference = render(GetParam(), kPlain);
    ASSERT_FALSE(reference.out.empty());
    double energy = 0.0;
    for (const auto& ch : reference.out)
        for (float v : ch) {
            ASSERT_TRUE(std::isfinite(v));
            ASSERT_NE(v, kStale) << "an output sample was left as the host had it";
            energy += double(v) * v;
        }
    if (!testbundles::silentUntilFed(GetParam())) {
        EXPECT_GT(energy, 0.0) << "program 0 made silence from the test signal";
    }
    for (const HostScript& host : kHosts) {
        SCOPED_TRACE(host.name);
        const RenderResult got = render(GetParam(), host);
        expectSameSound(got, reference, host.name);
        if (rtcheck::available()) {
            EXPECT_EQ(got.rt.allocations, 0) << "heap allocation in effProcessEvents or processReplacing";
            EXPECT_EQ(got.rt.locks, 0) << "lock in effProcessEvents or processReplacing";
            EXPECT_EQ(got.rt.fileOpens, 0) << "file access in effProcessEvents or processReplacing";
        }
    }
}

// A host suspends and resumes an effect when it stops, relocates or changes the
// sample rate, and expects it to start clean: after 2 s of noise, a suspend and
// a resume (with and without a rate change), the instance sounds exactly as a
// fresh one with the same settings does. Every program; left and right differ.
// The phaser's LFO position is control state that resume keeps, so its LFO
// depth is 0 here (the LFO then moves nothing); a block of silence in both
// instances lets its parameter smoothing (which starts from 0 in a new
// instance) reach the settings before the comparison.
TEST_P(HostSequences, ResumedInstanceSoundsAsAFreshOne) {
    constexpr long kBefore = 2 * long(kRate), kAfter = 3 * long(kRate) / 2;
    std::vector<std::vector<float>> before = {testsignals::noise(size_t(kBefore), 1),
                                              testsignals::noise(size_t(kBefore), 2)};
    std::vector<std::vector<float>> after = {testsignals::noise(size_t(kAfter), 3),
                                             testsignals::noise(size_t(kAfter), 4)};
    for (auto* s : {&before, &after})
        for (auto& ch : *s)
            for (float& v : ch) v *= 0.5f;
    auto play = [](Plugin& p, std::vector<std::vector<float>>& in, std::vector<std::vector<float>>* out) {
        std::vector<std::vector<float>> o(2, std::vector<float>(in[0].size()));
        for (size_t pos = 0; pos < in[0].size(); pos += kBlock) {
            const int n = int(std::min<size_t>(kBlock, in[0].size() - pos));
            float* ins[2] = {in[0].data() + pos, in[1].data() + pos};
            float* outs[2] = {o[0].data() + pos, o[1].data() + pos};
            p.processBlock(ins, outs, n);
        }
        if (out) *out = std::move(o);
    };
    auto setUp = [](Plugin& p, int program, float rate) {
        p.setSampleRate(rate);
        p.setBlockSize(kBlock);
        p.open();
        p.setProgram(program);
        for (int i = 0; i < p.numParams(); ++i)
            if (p.paramName(i) == "lfo depth") p.setParameter(i, 0.0f);
    };
    auto settle = [](Plugin& p) {
        std::vector<std::vector<float>> silence(2, std::vector<float>(kBlock));
        auto out = silence;
        float* ins[2] = {silence[0].data(), silence[1].data()};
        float* outs[2] = {out[0].data(), out[1].data()};
        p.processBlock(ins, outs, kBlock);
    };
    auto probe = loadBundle(GetParam());
    ASSERT_TRUE(probe);
    const int programs = std::max(1, probe->numPrograms());
    probe.reset();
    for (const float rate : {kRate, 48000.0f}) {
        for (int program = 0; program < programs; ++program) {
            SCOPED_TRACE(testing::Message() << "program " << program << ", resumed at " << rate << " Hz");
            auto used = loadBundle(GetParam());
            auto fresh = loadBundle(GetParam());
            ASSERT_TRUE(used && fresh);
            setUp(*used, program, kRate);
            used->resume();
            play(*used, before, nullptr);
            used->suspend();
            used->samplePosition = 0.0;  // the host relocates to the start
            used->setSampleRate(rate);
            used->resume();
            settle(*used);
            setUp(*fresh, program, rate);
            fresh->resume();
            settle(*fresh);
            std::vector<std::vector<float>> got, want;
            play(*used, after, &got);
            play(*fresh, after, &want);
            for (size_t c = 0; c < 2; ++c)
                for (size_t i = 0; i < want[c].size(); ++i)
                    ASSERT_EQ(got[c][i], want[c][i]) << "channel " << c << " frame " << i;
        }
    }
}

// Opcodes that hosts send from their GUI thread between audio cycles and that
// an effect answers without any change of state: deprecated, informational or
// unsupported ones. None may disturb the sound.
TEST_P(HostSequences, HostOnlyOpcodesBetweenBlocksChangeNothing) {
    struct Call {
        VstInt32 opcode;
        VstInt32 index;
        VstIntPtr value;
        float opt;
    };
    const Call calls[] = {
        {effIdentify, 0, 0, 0.0f},
        {9 /* effGetVu */, 0, 0, 0.0f},
        {20 /* effEditTop */, 0, 0, 0.0f},
        {21 /* effEditSleep */, 0, 0, 0.0f},
        {effEditIdle, 0, 0, 0.0f},
        {effIdle, 0, 0, 0.0f},
        {effConnectInput, 0, 1, 0.0f},
        {effConnectInput, 1, 0, 0.0f},  // a mono track: the second input disconnected
        {effConnectOutput, 1, 1, 0.0f},
        {effConnectInput, 7, 1, 0.0f},  // pins the effect does not have
        {effConnectOutput, -1, 1, 0.0f},
        {effGetTailSize, 0, 0, 0.0f},
        {effGetVstVersion, 0, 0, 0.0f},
        {effGetPlugCategory, 0, 0, 0.0f},
        {effGetProgram, 0, 0, 0.0f},
        {effGetNumMidiInputChannels, 0, 0, 0.0f},
        {effGetNumMidiOutputChannels, 0, 0, 0.0f},
        {effVendorSpecific, fourCC('P', 'r', 'e', 'S'), fourCC('A', 'e', 'C', 's'), 2.0f},  // editor scale
        {effSetProcessPrecision, 0, 1, 0.0f},  // 64-bit asked of a 32-bit effect
        {73 /* effSetTotalSampleToProcess */, 0, 1 << 20, 0.0f},
        {effGetProgramNameIndexed, 0, 0, 0.0f},  // no buffer
        {effGetChunk, 0, 0, 0.0f},               // no pointer to store into
        {effSetChunk, 0, 16, 0.0f},              // size without data
        {9999, 0, 0, 0.0f},
    };
    const RenderResult reference = render(GetParam(), kPlain);
    const RenderResult got = render(GetParam(), kPlain, [&](Plugin& p, int) {
        for (const Call& c : calls) p.dispatch(c.opcode, c.index, c.value, nullptr, c.opt);
        (void)p.canDo("bypass");
        (void)p.paramDisplay(0);
        (void)p.programName();
    });
    expectSameSound(got, reference, "with host-only opcodes between blocks");
}

// ---- scanners -----------------------------------------------------------------------

// What a fully set-up host reads; scanners must read the same.
struct Identity {
    std::string name, vendor, product;
    int id = 0, inputs = 0, outputs = 0, params = 0, programs = 0;
    std::vector<std::string> paramNames, programNames;
};

Identity identityOf(Plugin& p) {
    Identity i;
    i.name = p.effectName();
    i.vendor = p.vendorString();
    i.product = p.productString();
    i.id = p.uniqueID();
    i.inputs = p.numInputs();
    i.outputs = p.numOutputs();
    i.params = p.numParams();
    i.programs = p.numPrograms();
    for (int k = 0; k < p.numParams(); ++k) i.paramNames.push_back(p.paramName(k));
    for (int k = 0; k < p.numPrograms(); ++k) i.programNames.push_back(p.programNameIndexed(k).value_or(""));
    return i;
}

// A VstParameterProperties-sized buffer, filled with a sentinel.
struct Properties {
    unsigned char bytes[152];
    Properties() { std::memset(bytes, 0xA5, sizeof(bytes)); }
    bool untouched() const {
        return std::all_of(std::begin(bytes), std::end(bytes), [](unsigned char b) { return b == 0xA5; });
    }
};

// Sequences traced from the two scanners that tools/hosts.sh runs, and
// Carla's "crash-free test". Each returns what it read.
Identity ardourScan(Plugin& p) {
    p.open();
    p.dispatch(effGetVstVersion);
    Identity i;
    i.name = p.effectName();
    i.vendor = p.vendorString();
    p.dispatch(effGetPlugCategory);
    for (const char* t : {"receiveVstEvents", "receiveVstMidiEvent", "receiveVstMidiEvents", "sendVstEvents",
                          "sendVstMidiEvent", "sendVstMidiEvents"})
        (void)p.canDo(t);
    p.dispatch(effGetVstVersion);
    i.id = p.uniqueID();
    i.inputs = p.numInputs();
    i.outputs = p.numOutputs();
    p.dispatch(effMainsChanged, 0, 0);  // a suspend that no resume preceded, then effClose
    return i;
}

Identity museScan(Plugin& p) {
    p.dispatch(effGetPlugCategory);  // before effOpen
    p.open();
    Identity i;
    i.name = p.effectName();
    i.vendor = p.vendorString();
    i.product = p.productString();
    p.dispatch(effGetVendorVersion);
    p.dispatch(effGetVstVersion);
    i.id = p.uniqueID();
    i.inputs = p.numInputs();
    i.outputs = p.numOutputs();
    for (int k = 0; k < p.numParams(); ++k) {
        Properties props;
        const VstIntPtr answered = p.dispatch(effGetParameterProperties, k, 0, props.bytes);
        if (!answered) {
            EXPECT_TRUE(props.untouched()) << "parameter " << k << ": properties written but refused";
        }
        i.paramNames.push_back(p.paramName(k));
    }
    for (const char* t : {"receiveVstEvents", "sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo",
                          "receiveVstMidiEvent", "receiveVstTimeInfo", "offline", "plugAsChannelInsert",
                          "plugAsSend", "mixDryWet", "midiProgramNames", "receiveVstEvents"})
        (void)p.canDo(t);
    return i;  // effClose without a suspend
}

Identity carlaCrashTest(Plugin& p) {
    carlaLoad(p);
    Identity i;
    i.name = p.effectName();
    i.id = p.uniqueID();
    i.inputs = p.numInputs();
    i.outputs = p.numOutputs();
    p.resume();
    p.dispatch(effStartProcess);
    std::vector<VstMidiEvent> notes(2);
    for (size_t k = 0; k < 2; ++k) {
        notes[k].type = kVstMidiType;
        notes[k].byteSize = sizeof(VstMidiEvent);
        notes[k].deltaFrames = k == 0 ? 0 : kBlock / 2;
        notes[k].midiData[0] = char(k == 0 ? 0x90 : 0x80);
        notes[k].midiData[1] = 60;
        notes[k].midiData[2] = char(k == 0 ? 100 : 0);
    }
    p.sendEvents(notes);
    std::vector<std::vector<float>> in(2, std::vector<float>(kBlock, 0.25f)), out(2, std::vector<float>(kBlock, 0.0f));
    float* ins[2] = {in[0].data(), in[1].data()};
    float* outs[2] = {out[0].data(), out[1].data()};
    p.processBlock(ins, outs, kBlock);
    for (const auto& ch : out)
        for (float v : ch) EXPECT_TRUE(std::isfinite(v));
    p.dispatch(effStopProcess);
    p.suspend();
    return i;
}

TEST_P(HostSequences, ScannersReadWhatAFullySetUpHostReads) {
    Identity full;
    {
        auto p = loadBundle(GetParam());
        ASSERT_TRUE(p);
        plainLoad(*p);
        p->resume();
        full = identityOf(*p);
    }
    EXPECT_FALSE(full.name.empty());
    EXPECT_EQ(full.inputs, 2);
    EXPECT_EQ(full.outputs, 2);
    struct Scanner {
        const char* name;
        Identity (*scan)(Plugin&);
    };
    const Scanner scanners[] = {{"ardour-vst-scanner", ardourScan}, {"muse_plugin_scan", museScan},
                                {"carla crash-free test", carlaCrashTest}};
    for (const Scanner& s : scanners) {
        SCOPED_TRACE(s.name);
        auto p = loadBundle(GetParam());
        ASSERT_TRUE(p);
        const Identity seen = s.scan(*p);
        EXPECT_EQ(seen.name, full.name);
        EXPECT_EQ(seen.id, full.id);
        EXPECT_EQ(seen.inputs, full.inputs);
        EXPECT_EQ(seen.outputs, full.outputs);
        // Only what this scanner asks for is compared.
        if (!seen.vendor.empty()) {
            EXPECT_EQ(seen.vendor, full.vendor);
        }
        if (!seen.product.empty()) {
            EXPECT_EQ(seen.product, full.product);
        }
        if (s.scan == museScan) {
            EXPECT_EQ(seen.paramNames, full.paramNames);
        }
        // The Plugin's destructor sends effClose (after a suspend only if it resumed).
    }
}

// Loaded and closed again without effOpen: a host that refuses the effect
// right after the entry point, or a scan that stops at the first question.
TEST_P(HostSequences, ClosedWithoutOpen) {
    std::string name;
    {
        auto opened = loadBundle(GetParam());
        ASSERT_TRUE(opened);
        plainLoad(*opened);
        name = opened->effectName();
    }
    for (int questions = 0; questions < 2; ++questions) {
        auto p = loadBundle(GetParam());
        ASSERT_TRUE(p);
        if (questions) {
            p->dispatch(effIdentify);
            EXPECT_EQ(p->dispatch(effGetPlugCategory), kPlugCategEffect);
            EXPECT_EQ(p->effectName(), name) << "answered before effOpen as after it";
        }
        // 1: the effect took the close and released itself (the sanitizer build
        // also reports it as a leak when it did not).
        EXPECT_EQ(p->close(), 1);
    }
}

// ---- pointer opcodes ------------------------------------------------------------------

// Opcodes where the host hands over memory for the effect to fill. An effect
// either answers 1 and fills it with something usable, or answers 0 and
// leaves it alone; pins and parameters it does not have are refused.
TEST_P(HostSequences, PointerOpcodesAnswerOrLeaveHostMemoryAlone) {
    auto p = loadBundle(GetParam());
    ASSERT_TRUE(p);
    plainLoad(*p);

    // effGetSpeakerArrangement stores pointers to the effect's own arrangements.
    VstSpeakerArrangement* in = nullptr;
    VstSpeakerArrangement* out = nullptr;
    if (p->dispatch(effGetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&in), &out)) {
        ASSERT_NE(in, nullptr);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(in->numChannels, p->numInputs());
        EXPECT_EQ(out->numChannels, p->numOutputs());
    } else {
        EXPECT_EQ(in, nullptr);
        EXPECT_EQ(out, nullptr);
    }

    // VstPinProperties: 128 bytes, the label (64) first.
    for (VstInt32 opcode : {effGetInputProperties, effGetOutputProperties}) {
        const int pins = opcode == effGetInputProperties ? p->numInputs() : p->numOutputs();
        for (int pin = -1; pin <= pins; ++pin) {
            Properties props;
            const VstIntPtr answered = p->dispatch(opcode, pin, 0, props.bytes);
            if (pin < 0 || pin >= pins) {
                EXPECT_EQ(answered, 0) << "opcode " << opcode << " pin " << pin;
            }
            if (answered)
                EXPECT_NE(std::memchr(props.bytes, 0, 64), nullptr) << "pin label not terminated, pin " << pin;
            else
                EXPECT_TRUE(props.untouched()) << "opcode " << opcode << " pin " << pin << " refused but written";
        }
    }

    // VstParameterProperties: 152 bytes, the label (64) at offset 12.
    for (int k = -1; k <= p->numParams(); ++k) {
        Properties props;
        const VstIntPtr answered = p->dispatch(effGetParameterProperties, k, 0, props.bytes);
        if (k < 0 || k >= p->numParams()) {
            EXPECT_EQ(answered, 0) << "parameter " << k;
        }
        if (answered)
            EXPECT_NE(std::memchr(props.bytes + 12, 0, 64), nullptr) << "parameter label not terminated, " << k;
        else
            EXPECT_TRUE(props.untouched()) << "parameter " << k << " refused but written";
    }

    // Carla sends a null VstEvents list when it has no events; a list of none is fine too.
    EXPECT_EQ(p->dispatch(effProcessEvents, 0, 0, nullptr), 0);
    VstEvents none{};
    p->dispatch(effProcessEvents, 0, 0, &none);
}

// 64-bit processing is offered only together with its entry point.
TEST_P(HostSequences, DoublePrecisionOnlyWhenOffered) {
    auto p = loadBundle(GetParam());
    ASSERT_TRUE(p);
    const bool offered = (p->effect()->flags & effFlagsCanDoubleReplacing) != 0;
    EXPECT_EQ(offered, p->effect()->processDoubleReplacing != nullptr);
    EXPECT_EQ(p->dispatch(effSetProcessPrecision, 0, 1) != 0, offered) << "before effOpen";
    plainLoad(*p);
    EXPECT_EQ(p->dispatch(effSetProcessPrecision, 0, 1) != 0, offered) << "after effOpen";
    EXPECT_EQ(p->dispatch(effSetProcessPrecision, 0, 0), 1) << "32-bit float refused";
}

INSTANTIATE_TEST_SUITE_P(Bundles, HostSequences, ::testing::ValuesIn(testbundles::paths()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return testbundles::testName(info.param); });

}  // namespace
