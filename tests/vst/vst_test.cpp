// The plug-in interface layer, driven in-process through the AEffect thunks.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/fpmode.h"
#include "platform/vst/vstexport.h"
#include "tests/support/callermodes.h"
#include "tests/support/rtcheck.h"

namespace {

// Records what the host callback was asked.
struct HostLog {
    VstInt32 lastOpcode = -1;
    VstInt32 lastIndex = 0;
    VstIntPtr lastValue = 0;
    // The value testHost returns for audioMasterPinConnected; tests set it to steer
    // isInputConnected and isOutputConnected, then put it back to 0.
    VstIntPtr pinAnswer = 0;
    // Returned as a pointer for audioMasterGetTime; null stands for a host that has no time to
    // give, so getTimeInfo must answer null.
    VstTimeInfo* time = nullptr;
    int calls = 0;
};
// One log shared by every test in this file, so a test that changes pinAnswer or time resets it
// before it ends, leaving the defaults for the next one.
HostLog hostLog;

// Records opcode, index and value of every call, whatever the opcode, then answers only three
// opcodes from the log or a constant; every other request gets 0.
VstIntPtr testHost(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr value, void*, float) {
    ++hostLog.calls;
    hostLog.lastOpcode = opcode;
    hostLog.lastIndex = index;
    hostLog.lastValue = value;
    if (opcode == audioMasterPinConnected) return hostLog.pinAnswer;
    if (opcode == audioMasterGetTime) return reinterpret_cast<VstIntPtr>(hostLog.time);
    if (opcode == audioMasterVersion) return 2400;
    return 0;
}

// An effect that writes over-long texts, records which calls reached it, and
// throws on request.
class Probe : public AudioEffectX {
public:
    // Three programs and four parameters: the tests treat parameter 3 as the last valid index and
    // 4 as one past the end.
    explicit Probe(audioMasterCallback m) : AudioEffectX(m, 3, 4) { setUniqueID(fourCC('p', 'r', 'b', 'e')); }
    ~Probe() override { ++destroyed; }
    // Records the index so a test can tell whether the layer let a call through, and writes 200
    // characters with no terminator, far past any host limit; the 300-byte test buffer absorbs it,
    // and the layer must cut it down.
    void getParameterName(VstInt32 index, char* t) override {
        lastParamIndex = index;
        std::memset(t, 'n', 200);
    }
    void getParameterLabel(VstInt32, char* t) override { std::memset(t, 'l', 200); }
    void getParameterDisplay(VstInt32, char* t) override { std::memset(t, 'd', 200); }
    void getProgramName(char* t) override { std::memset(t, 'p', 200); }
    // Keeps a copy of whatever the layer hands over, so its length shows how much the layer passed
    // on.
    void setProgramName(char* t) override { receivedName = t; }
    bool getEffectName(char* t) override { std::memset(t, 'e', 200); return true; }
    bool getVendorString(char* t) override { std::memset(t, 'v', 200); return true; }
    bool getProductString(char* t) override { std::memset(t, 'q', 200); return true; }
    // Program 2 throws, to check that the dispatcher catches it and the current program stays
    // unchanged.
    void setProgram(VstInt32 p) override {
        if (p == 2) throw std::runtime_error("refused");
        curProgram = p;
    }
    void setParameter(VstInt32 index, float) override { lastSetIndex = index; }
    // Counts calls, so the first list that reaches it returns 1 and any return of 0 means the
    // layer answered without calling it.
    VstInt32 processEvents(VstEvents*) override { return ++eventCalls; }

    // Counts destructor runs across every Probe, including the one built on the stack; tests
    // compare it before and after, not against a fixed number.
    static int destroyed;
    // -100 marks "never called", since no valid index is negative.
    VstInt32 lastParamIndex = -100, lastSetIndex = -100;
    std::string receivedName;
    int eventCalls = 0;
};
int Probe::destroyed = 0;

AEffect* makeProbe() { return vst::pluginMain(testHost, [](audioMasterCallback m) -> AudioEffect* { return new Probe(m); }); }
// The AEffect's object holds an AudioEffect pointer, so it is cast to that type first and only
// then down to Probe.
Probe* probeOf(AEffect* e) { return static_cast<Probe*>(static_cast<AudioEffect*>(e->object)); }

TEST(VstCopyBounded, TruncatesAndTerminates) {
    struct Case { const char* src; size_t limit; const char* expect; };
    // The limit counts the terminator: "hello" with limit 5 keeps four characters, "hell"; limit 1
    // leaves only the terminator; a null source gives an empty string.
    const Case cases[] = {{"hello", 10, "hello"}, {"hello", 6, "hello"}, {"hello", 5, "hell"},
                          {"hello", 1, ""}, {nullptr, 4, ""}, {"", 4, ""}};
    for (const Case& c : cases) {
        char out[16];
        // Prefilled with 'x' so that a copy that forgot its terminator makes the comparison fail.
        std::memset(out, 'x', sizeof(out));
        vst::copyBounded(out, c.src, c.limit);
        EXPECT_STREQ(out, c.expect) << "limit " << c.limit;
    }
}

TEST(VstDispatcher, TextsAreBoundedToHostLimits) {
    AEffect* e = makeProbe();
    ASSERT_NE(e, nullptr);
    struct Case { VstInt32 opcode; VstInt32 index; size_t limit; };
    const Case cases[] = {{effGetParamName, 1, 24},     {effGetParamLabel, 1, 9},
                          {effGetParamDisplay, 1, 24},  {effGetProgramName, 0, 24},
                          {effGetEffectName, 0, 32},    {effGetVendorString, 0, 64},
                          {effGetProductString, 0, 64}, {effGetProgramNameIndexed, 0, 24}};
    for (const Case& c : cases) {
        char buffer[300];
        // With 0x7F everywhere, strlen equal to limit-1 shows the terminator sits at index
        // limit-1, and an untouched buffer[limit] shows nothing went further; for the label, eight
        // 'l's, a terminator at 8, and buffer[9] still 0x7F.
        std::memset(buffer, 0x7F, sizeof(buffer));
        e->dispatcher(e, c.opcode, c.index, 0, buffer, 0.0f);
        EXPECT_EQ(std::strlen(buffer), c.limit - 1) << "opcode " << c.opcode;
        EXPECT_EQ(buffer[c.limit], 0x7F) << "opcode " << c.opcode << " wrote past its limit";
    }
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
}

TEST(VstDispatcher, IndicesAreCheckedBeforeTheEffectSeesThem) {
    AEffect* e = makeProbe();
    Probe* fx = probeOf(e);
    char buffer[64] = "untouched";
    // -1, one past the end and a huge value; for programs, 4 is also out of range and 2 is avoided
    // because it throws.
    for (VstInt32 bad : {-1, 4, 1 << 30}) {
        e->dispatcher(e, effGetParamName, bad, 0, buffer, 0.0f);
        e->setParameter(e, bad, 0.5f);
        EXPECT_EQ(e->getParameter(e, bad), 0.0f);
        EXPECT_EQ(e->dispatcher(e, effGetProgramNameIndexed, bad, 0, buffer, 0.0f), 0);
        e->dispatcher(e, effSetProgram, 0, bad, nullptr, 0.0f);
    }
    EXPECT_EQ(fx->lastParamIndex, -100);
    EXPECT_EQ(fx->lastSetIndex, -100);
    EXPECT_STREQ(buffer, "untouched");
    // The program is still 0, so no out-of-range program reached setProgram.
    EXPECT_EQ(e->dispatcher(e, effGetProgram, 0, 0, nullptr, 0.0f), 0);
    e->setParameter(e, 3, 0.5f);
    EXPECT_EQ(fx->lastSetIndex, 3);
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
}

TEST(VstDispatcher, RatesAndBlockSizesOutsideTheRangeAreIgnored) {
    AEffect* e = makeProbe();
    Probe* fx = probeOf(e);
    struct Case { VstInt32 opcode; VstIntPtr block; float rate; float wantRate; VstInt32 wantBlock; };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Rows run in order on one effect, and each expectation carries over the last accepted value:
    // a rejected rate of 0 leaves the 48000 set by the row before. The combined opcode checks
    // block and rate separately, so 256 with -1.0 takes the block but keeps 96000.
    const Case cases[] = {
        {effSetSampleRate, 0, 48000.0f, 48000.0f, 1024},
        {effSetSampleRate, 0, 0.0f, 48000.0f, 1024},
        {effSetSampleRate, 0, -44100.0f, 48000.0f, 1024},
        {effSetSampleRate, 0, nan, 48000.0f, 1024},
        {effSetSampleRate, 0, inf, 48000.0f, 1024},
        {effSetBlockSize, 64, 0.0f, 48000.0f, 64},
        {effSetBlockSize, 0, 0.0f, 48000.0f, 64},
        {effSetBlockSize, -5, 0.0f, 48000.0f, 64},
        {effSetBlockSize, VstIntPtr(1) << 40, 0.0f, 48000.0f, 64},
        {effSetBlockSizeAndSampleRate, 512, 96000.0f, 96000.0f, 512},
        {effSetBlockSizeAndSampleRate, 0, nan, 96000.0f, 512},
        {effSetBlockSizeAndSampleRate, 256, -1.0f, 96000.0f, 256},
        {effSetBlockSizeAndSampleRate, -1, 22050.0f, 22050.0f, 256},
    };
    for (const Case& c : cases) {
        e->dispatcher(e, c.opcode, 0, c.block, nullptr, c.rate);
        EXPECT_EQ(fx->getSampleRate(), c.wantRate) << "opcode " << c.opcode << ", rate " << c.rate;
        EXPECT_EQ(fx->getBlockSize(), c.wantBlock) << "opcode " << c.opcode << ", block " << c.block;
    }
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
}

TEST(VstDispatcher, ProgramNameFromHostFitsTheRecord) {
    AEffect* e = makeProbe();
    std::string longName(100, 'z');
    e->dispatcher(e, effSetProgramName, 0, 0, longName.data(), 0.0f);
    // The 100-character name arrives as kVstMaxProgNameLen-1 characters, so the layer copies it
    // into a bounded, terminated record before calling setProgramName.
    EXPECT_EQ(probeOf(e)->receivedName.size(), size_t(kVstMaxProgNameLen - 1));
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
}

TEST(VstDispatcher, ExceptionsNeverReachTheHost) {
    AEffect* e = makeProbe();
    // Returns 0 instead of letting the exception out, and program 0 stays current.
    EXPECT_EQ(e->dispatcher(e, effSetProgram, 0, 2, nullptr, 0.0f), 0);  // the effect throws
    EXPECT_EQ(e->dispatcher(e, effGetProgram, 0, 0, nullptr, 0.0f), 0);
    const int before = Probe::destroyed;
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
    // The effect that threw is still closed and destroyed exactly once.
    EXPECT_EQ(Probe::destroyed, before + 1);

    // A factory that throws makes pluginMain return null instead of an effect.
    AEffect* none = vst::pluginMain(testHost, [](audioMasterCallback) -> AudioEffect* { throw std::bad_alloc(); });
    EXPECT_EQ(none, nullptr);
}

TEST(VstDispatcher, EventsAndNullPointersAreFiltered) {
    AEffect* e = makeProbe();
    // Both the null list and the empty list return 0 without reaching the effect: the one-event
    // list that follows returns 1, as the first call Probe counts.
    EXPECT_EQ(e->dispatcher(e, effProcessEvents, 0, 0, nullptr, 0.0f), 0);
    VstEvents empty{};
    EXPECT_EQ(e->dispatcher(e, effProcessEvents, 0, 0, &empty, 0.0f), 0);
    VstEvents one{};
    one.numEvents = 1;
    VstMidiEvent ev{};
    one.events[0] = reinterpret_cast<VstEvent*>(&ev);
    EXPECT_EQ(e->dispatcher(e, effProcessEvents, 0, 0, &one, 0.0f), 1);
    // No editor is attached, so the rect request answers 0 and writes nothing through the null
    // pointer.
    EXPECT_EQ(e->dispatcher(e, effEditGetRect, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(e->dispatcher(e, effGetVstVersion, 0, 0, nullptr, 0.0f), 2400);
    EXPECT_TRUE(e->flags & effFlagsCanReplacing);
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
}

TEST(VstHostServices, PinConnectionIsInvertedAndTimeMayBeAbsent) {
    AEffect* e = makeProbe();
    Probe* fx = probeOf(e);
    hostLog.pinAnswer = 0;
    // The host's 0 means connected and 1 means not; the index reaches the host as is, and value is
    // 0 for an input query, 1 for an output query.
    EXPECT_TRUE(fx->isInputConnected(1));
    EXPECT_EQ(hostLog.lastIndex, 1);
    EXPECT_EQ(hostLog.lastValue, 0);
    hostLog.pinAnswer = 1;
    EXPECT_FALSE(fx->isInputConnected(1));
    EXPECT_FALSE(fx->isOutputConnected(0));
    EXPECT_EQ(hostLog.lastValue, 1);
    hostLog.pinAnswer = 0;

    hostLog.time = nullptr;
    EXPECT_EQ(fx->getTimeInfo(0x400), nullptr);
    EXPECT_EQ(hostLog.lastValue, 0x400);  // the filter mask reaches the host
    VstTimeInfo t{};
    t.tempo = 99.0;
    hostLog.time = &t;
    ASSERT_NE(fx->getTimeInfo(0x400), nullptr);
    EXPECT_EQ(fx->getTimeInfo(0x400)->tempo, 99.0);
    hostLog.time = nullptr;

    // Tells the host through audioMasterAutomate and also sets the parameter on the effect itself.
    fx->setParameterAutomated(2, 0.25f);
    EXPECT_EQ(hostLog.lastOpcode, audioMasterAutomate);
    EXPECT_EQ(fx->lastSetIndex, 2);
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);

    // Without a host callback every service answers 0 and nothing crashes.
    Probe alone(nullptr);
    EXPECT_EQ(alone.getTimeInfo(0x400), nullptr);
    EXPECT_TRUE(alone.isInputConnected(1));
}

TEST(VstEditor, RegistersItselfAndIsDeletedByTheEffect) {
    // Static, so the local Editor type can count without a capture.
    static int editorsAlive = 0;
    struct Editor : AEffEditor {
        // The rect is top, left, bottom, right, so the width the test checks is 200 and the height
        // 100.
        explicit Editor(AudioEffect* fx) : AEffEditor(fx) { ++editorsAlive; rect = {0, 0, 100, 200}; }
        ~Editor() override { --editorsAlive; }
    };
    AEffect* e = makeProbe();
    // Not deleted here: the effect takes ownership on registration and deletes the editor at
    // effClose, as editorsAlive dropping to 0 shows.
    new Editor(probeOf(e));
    EXPECT_TRUE(e->flags & effFlagsHasEditor);
    ERect* r = nullptr;
    EXPECT_EQ(e->dispatcher(e, effEditGetRect, 0, 0, &r, 0.0f), 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->right - r->left, 200);
    EXPECT_EQ(editorsAlive, 1);
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(editorsAlive, 0);
}

// The processing mode, from a caller in each of the modes a host may be in:
// inside, flush-to-zero, denormals-are-zero, rounding to nearest and every
// exception masked, whatever the caller had; work inside raises the inexact
// flag (and reads a denormal as zero, flushes a denormal result); afterwards
// the caller has its own word back exactly, status flags included: neither
// the flag raised inside is left set nor a flag of the caller's own cleared.
TEST(ProcessingMode, InsideItsOwnModeAfterwardsTheCallersWordExactly) {
    using platform::ProcessingMode;
    for (const callermodes::Mode& mode : callermodes::kModes) {
        SCOPED_TRACE(mode.name);
        unsigned inside = 0, raised = 0;
        float third = 0.0f, denormalRead = 1.0f, denormalMade = 1.0f;
        const unsigned after = callermodes::callIn(mode.mxcsr, [&] {
            // Set for the lifetime of this object only; the word after the lambda is the caller's
            // mode again.
            const ProcessingMode processing;
            inside = _mm_getcsr();
            // Volatile keeps the compiler from folding these at build time, so they run under the
            // live control word; 1e-39 is below the smallest normal float, a denormal.
            volatile float one = 1.0f, three = 3.0f, tiny = 1e-39f, small = 1e-30f;
            // One third is inexact, which sets the 0x20 status flag checked below; under
            // round-to-nearest it matches the compile-time quotient.
            third = one / three;
            denormalRead = tiny * one;
            denormalMade = small * small;
            raised = _mm_getcsr() & ProcessingMode::kStatusFlags;
        });
        // Status flags are masked off because the work inside has just raised inexact.
        EXPECT_EQ(inside & ~ProcessingMode::kStatusFlags, ProcessingMode::kMode) << std::hex << inside;
        EXPECT_NE(raised & 0x20u, 0u) << "inexact raised inside";
        EXPECT_EQ(third, 1.0f / 3.0f);
        EXPECT_EQ(denormalRead, 0.0f);
        EXPECT_EQ(denormalMade, 0.0f);
        EXPECT_EQ(after, mode.mxcsr) << std::hex << "0x" << mode.mxcsr << " came back as 0x" << after;
    }
}

// The real-time checker itself must see what it is meant to catch, also when
// the calls come from inside a dlopened library as a bundle's do.
TEST(RealtimeCheck, SeesAllocationsLocksAndOpens) {
    if (!rtcheck::available()) GTEST_SKIP() << "sanitizer build owns the allocator";
    // Loaded local, so the checker has to catch calls made from another library, not only from the
    // test binary.
    void* module = dlopen(FX_RTPROBE_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto misbehave = reinterpret_cast<void (*)()>(dlsym(module, "rtProbeMisbehave"));
    ASSERT_NE(misbehave, nullptr);
    rtcheck::Counts c;
    {
        rtcheck::RealtimeScope scope;
        misbehave();
        c = scope.counts();
    }
    EXPECT_EQ(c.allocations, 2);  // malloc and posix_memalign
    EXPECT_EQ(c.locks, 1);
    EXPECT_EQ(c.fileOpens, 3);  // fopen, fseeko, fread
    {
        rtcheck::RealtimeScope scope;
        int* volatile q = new int(3);  // operator new lives in libstdc++
        delete q;
        EXPECT_EQ(scope.counts().allocations, 1);
    }
    // Unloaded only after both scopes have closed, so the unload itself is not counted.
    dlclose(module);
}

}  // namespace
