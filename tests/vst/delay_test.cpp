// When the host hears of a changed delay: at any dispatcher call made outside
// process, processReplacing and processEvents, whatever thread makes it, and
// never from inside processing. Checked in both shapes hosts have: everything
// on one thread (offline hosts, plug-in checkers), and processing on a thread
// of its own (Ardour and the other live hosts).
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include "platform/teller.h"
#include "platform/vst/vstexport.h"
#include "tests/support/rtcheck.h"

namespace {

// An effect that announces a delay from wherever it is asked to: its audio
// callbacks or a program change. With `callBack` set, its audio callbacks ask
// the host for the time, and the host answers by calling the dispatcher: a
// dispatcher call made from inside processing.
class DelayProbe : public AudioEffectX {
public:
    explicit DelayProbe(audioMasterCallback m) : AudioEffectX(m, 4, 1) { setInitialDelay(1024); }
    void processReplacing(float**, float**, VstInt32) override { duringProcessing(); }
    VstInt32 processEvents(VstEvents*) override {
        duringProcessing();
        return 1;
    }
    void setProgram(VstInt32 p) override {
        curProgram = p;
        announceDelay(100 * (p + 1));
    }
    static constexpr VstInt32 kNone = INT32_MIN;
    VstInt32 delayFromAudio = kNone;
    bool callBack = false;
    std::atomic<bool> inside{false};
    // Called inside processReplacing, after the announcement (the concurrency test).
    void (*whileInside)() = nullptr;

private:
    void duringProcessing() {
        inside = true;
        if (delayFromAudio != kNone) announceDelay(delayFromAudio);
        if (callBack) hostCall(audioMasterGetTime, kVstTempoValid);
        if (whileInside) whileInside();
        inside = false;
    }
};

// What the host heard: each audioMasterIOChanged, with the initial delay at
// that moment, the thread it came on, and whether it came from inside the
// probe's processing on that same thread.
struct Heard {
    VstInt32 delay;
    std::thread::id thread;
    bool fromInside;
};
std::vector<Heard> heard;
DelayProbe* probe = nullptr;
thread_local bool processingHere = false;  // the test's own mark, set by its audio thread

VstIntPtr delayHost(AEffect* e, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    if (opcode == audioMasterIOChanged && e)
        heard.push_back({e->initialDelay, std::this_thread::get_id(), processingHere && probe->inside});
    if (opcode == audioMasterGetTime && e) e->dispatcher(e, effEditIdle, 0, 0, nullptr, 0.0f);  // calls back in
    return 0;
}

enum class Shape { OneThread, OwnThread };

class VstDelay : public ::testing::TestWithParam<Shape> {
protected:
    void SetUp() override {
        heard.clear();
        e = vst::pluginMain(delayHost, [](audioMasterCallback m) -> AudioEffect* { return new DelayProbe(m); });
        ASSERT_NE(e, nullptr);
        probe = fx = static_cast<DelayProbe*>(static_cast<AudioEffect*>(e->object));
    }
    void TearDown() override {
        for (const Heard& h : heard) EXPECT_FALSE(h.fromInside) << "told from inside processing: " << h.delay;
        if (e) e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
        probe = nullptr;
    }

    // Runs f where the host runs processing: on the test's thread, or on a
    // thread of its own.
    template <class F>
    void onAudioThread(F&& f) {
        auto marked = [&] {
            processingHere = true;
            f();
            processingHere = false;
        };
        if (GetParam() == Shape::OneThread) {
            marked();
        } else {
            std::thread audio(marked);
            audio.join();
        }
    }
    // One host block.
    void block() {
        onAudioThread([&] {
            float in[8] = {}, out[8] = {};
            float* ins[2] = {in, in};
            float* outs[2] = {out, out};
            e->processReplacing(e, ins, outs, 8);
        });
    }
    // One event list, as hosts send it before a block.
    void events() {
        onAudioThread([&] {
            VstMidiEvent note{};
            note.type = kVstMidiType;
            note.byteSize = sizeof(note);
            VstEvents ev{};
            ev.numEvents = 1;
            ev.events[0] = reinterpret_cast<VstEvent*>(&note);
            e->dispatcher(e, effProcessEvents, 0, 0, &ev, 0.0f);
        });
    }
    // A dispatcher call on the thread that runs processing, between blocks.
    VstIntPtr callOnAudioThread(VstInt32 opcode, VstIntPtr value = 0) {
        VstIntPtr result = 0;
        onAudioThread([&] { result = e->dispatcher(e, opcode, 0, value, nullptr, 0.0f); });
        return result;
    }
    AEffect* e = nullptr;
    DelayProbe* fx = nullptr;
};

TEST_P(VstDelay, AnnouncedInProcessingIsToldAtTheNextCallOutsideIt) {
    fx->delayFromAudio = 4096;
    block();
    EXPECT_TRUE(heard.empty()) << "not from inside processing";
    EXPECT_EQ(e->initialDelay, 1024);

    // A call on the processing thread between blocks is outside processing.
    callOnAudioThread(effGetProgram);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].delay, 4096);  // the field is set before the host hears
    EXPECT_EQ(e->initialDelay, 4096);
    if (GetParam() == Shape::OneThread) {
        EXPECT_EQ(heard[0].thread, std::this_thread::get_id());
    }
    e->dispatcher(e, effEditIdle, 0, 0, nullptr, 0.0f);
    callOnAudioThread(effEditIdle);
    EXPECT_EQ(heard.size(), 1u) << "told once";

    // Several changes before the host calls: only the last one counts, and one
    // that ends where the host already is tells nothing. Event lists are
    // processing: they tell nothing either.
    fx->delayFromAudio = 512;
    block();
    events();
    fx->delayFromAudio = 4096;
    block();
    events();
    EXPECT_EQ(heard.size(), 1u);
    e->dispatcher(e, effEditIdle, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(heard.size(), 1u);
    fx->delayFromAudio = -5;  // counts as none
    events();
    EXPECT_EQ(heard.size(), 1u);
    callOnAudioThread(effGetVstVersion);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1].delay, 0);
    EXPECT_EQ(e->initialDelay, 0);
}

// The host answers a request made from inside processing by calling the
// dispatcher: that call is inside processing, and tells nothing.
TEST_P(VstDelay, NeverToldFromInsideProcessing) {
    fx->callBack = true;
    fx->delayFromAudio = 2048;
    block();
    fx->delayFromAudio = 8192;
    events();
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(e->initialDelay, 1024);
    callOnAudioThread(effEditIdle);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].delay, 8192);
}

// A change a dispatcher call makes (a program change) is told before that call
// returns, whichever thread makes it, also after processing ran on it.
TEST_P(VstDelay, ChangeMadeInACallIsToldBeforeItReturns) {
    block();
    e->dispatcher(e, effSetProgram, 0, 2, nullptr, 0.0f);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].delay, 300);
    EXPECT_EQ(e->initialDelay, 300);
    callOnAudioThread(effSetProgram, 3);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1].delay, 400);
}

INSTANTIATE_TEST_SUITE_P(HostShapes, VstDelay, ::testing::Values(Shape::OneThread, Shape::OwnThread),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                             return info.param == Shape::OneThread ? "OneThread" : "OwnThread";
                         });

// While processing runs on its own thread, a call from another host thread is
// outside processing: it tells, there and then.
std::atomic<int> stage{0};  // 1: the audio thread is inside processing; 2: the host thread has called

TEST(VstDelayThreads, CallFromAnotherThreadWhileProcessingRunsTells) {
    heard.clear();
    stage = 0;
    AEffect* e =
        vst::pluginMain(delayHost, [](audioMasterCallback m) -> AudioEffect* { return new DelayProbe(m); });
    auto* fx = probe = static_cast<DelayProbe*>(static_cast<AudioEffect*>(e->object));
    fx->delayFromAudio = 256;
    fx->whileInside = [] {
        stage = 1;
        stage.notify_all();
        stage.wait(1);  // until the host thread has made its call
    };
    std::thread audio([e] {
        float in[8] = {}, out[8] = {};
        float* ins[2] = {in, in};
        float* outs[2] = {out, out};
        e->processReplacing(e, ins, outs, 8);
    });
    stage.wait(0);
    e->dispatcher(e, effEditIdle, 0, 0, nullptr, 0.0f);
    const size_t told = heard.size();
    stage = 2;
    stage.notify_all();
    audio.join();
    ASSERT_EQ(told, 1u);
    EXPECT_EQ(heard[0].delay, 256);
    EXPECT_EQ(heard[0].thread, std::this_thread::get_id());
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
    probe = nullptr;
}

// Two host threads change the program (which announces a delay) and call the
// dispatcher at once, as hosts do from their editor and automation threads.
// Whatever the interleaving, once both calls have returned the effect
// structure and the last notice the host heard hold the delay announced last.
std::atomic<VstInt32> lastHeard{-1};
VstIntPtr heardHost(AEffect* e, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    if (opcode == audioMasterIOChanged && e) lastHeard = e->initialDelay;
    return 0;
}

TEST(VstDelayThreads, TwoHostThreadsNeverLeaveAnOlderDelayTold) {
    lastHeard = -1;
    AEffect* e =
        vst::pluginMain(heardHost, [](audioMasterCallback m) -> AudioEffect* { return new DelayProbe(m); });
    ASSERT_NE(e, nullptr);
    auto* fx = static_cast<DelayProbe*>(static_cast<AudioEffect*>(e->object));
    constexpr int kChecks = 8000;
    std::barrier round(2);
    std::atomic<int> stale{0};
    auto host = [&](int w) {
        for (int r = 0; r < kChecks; ++r) {
            round.arrive_and_wait();
            // The two threads select different programs: delays 100 to 400.
            e->dispatcher(e, effSetProgram, 0, (2 * r + w) % 4, nullptr, 0.0f);
            round.arrive_and_wait();
            if (w != 0) continue;
            const VstInt32 announced = fx->lastAnnouncedDelay();
            if (e->initialDelay != announced || lastHeard.load() != announced) stale.fetch_add(1);
        }
    };
    std::thread other(host, 1);
    host(0);
    other.join();
    EXPECT_EQ(stale.load(), 0) << "of " << kChecks << " checks";
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
}

// A change made while another thread is telling, with the interleaving
// forced. The teller's last look finds nothing pending; at that moment
// another thread makes a change and asks to tell it, finds the teller busy
// and leaves at once. The teller, before it returns, tells that change: the
// newest is told, by the one thread that tells.
TEST(Teller, AChangeMadeAsTheTellerStopsIsToldBeforeItReturns) {
    Teller teller;
    std::atomic<int> latest{1}, told{0};
    struct Telling {
        int value;
        std::thread::id thread;
    };
    std::vector<Telling> tellings;  // written while the other thread is joined or not yet begun
    auto tell = [&] {
        const int v = latest.load();
        told.store(v);
        tellings.push_back({v, std::this_thread::get_id()});
    };
    auto pendingHere = [&] { return latest.load() != told.load(); };
    bool changed = false;
    auto pending = [&] {
        const bool p = pendingHere();
        if (!p && !changed) {  // the teller's look that would end its telling
            changed = true;
            std::thread([&] {
                latest.store(2);
                teller.run(pendingHere, tell);
            }).join();
        }
        return p;  // what it read before the change
    };
    teller.run(pending, tell);
    ASSERT_TRUE(changed);
    ASSERT_EQ(tellings.size(), 2u);
    EXPECT_EQ(tellings[0].value, 1);
    EXPECT_EQ(tellings[1].value, 2);
    for (const Telling& t : tellings) EXPECT_EQ(t.thread, std::this_thread::get_id()) << t.value;
    EXPECT_EQ(told.load(), 2);
}

// The same through the plug-in interface: while the host is being told one
// delay (inside its audioMasterIOChanged), another host thread changes the
// program, which announces another delay, and its dispatcher call finds the
// delay being told and leaves. Once the first call returns, the host has
// heard the newest delay last and the effect structure holds it.
struct ToldWhileTelling {
    AEffect* e = nullptr;
    std::vector<VstInt32> heard;  // initial delay at each audioMasterIOChanged
    bool changed = false;
};
ToldWhileTelling whileTelling;

VstIntPtr changingHost(AEffect* e, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    if (opcode != audioMasterIOChanged || !e) return 0;
    whileTelling.heard.push_back(e->initialDelay);
    if (!whileTelling.changed) {
        whileTelling.changed = true;
        std::thread([e] { e->dispatcher(e, effSetProgram, 0, 3, nullptr, 0.0f); }).join();  // 400
    }
    return 0;
}

TEST(VstDelayThreads, ChangeMadeWhileTheHostIsBeingToldIsToldBeforeTheCallReturns) {
    whileTelling = ToldWhileTelling{};
    AEffect* e =
        vst::pluginMain(changingHost, [](audioMasterCallback m) -> AudioEffect* { return new DelayProbe(m); });
    ASSERT_NE(e, nullptr);
    whileTelling.e = e;
    auto* fx = static_cast<DelayProbe*>(static_cast<AudioEffect*>(e->object));
    e->dispatcher(e, effSetProgram, 0, 1, nullptr, 0.0f);  // 200
    ASSERT_TRUE(whileTelling.changed);
    ASSERT_EQ(whileTelling.heard.size(), 2u);
    EXPECT_EQ(whileTelling.heard[0], 200);
    EXPECT_EQ(whileTelling.heard[1], 400);
    EXPECT_EQ(e->initialDelay, 400);
    EXPECT_EQ(fx->lastAnnouncedDelay(), 400);
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
}

// Announcing and marking processing neither allocate nor lock.
TEST(VstDelayRealtime, ProcessingWithAnAnnouncementIsRealtimeSafe) {
    if (!rtcheck::available()) GTEST_SKIP() << "sanitizer build owns the allocator";
    AEffect* e =
        vst::pluginMain(delayHost, [](audioMasterCallback m) -> AudioEffect* { return new DelayProbe(m); });
    auto* fx = probe = static_cast<DelayProbe*>(static_cast<AudioEffect*>(e->object));
    fx->delayFromAudio = 77;
    float in[8] = {}, out[8] = {};
    float* ins[2] = {in, in};
    float* outs[2] = {out, out};
    {
        rtcheck::RealtimeScope scope;
        e->processReplacing(e, ins, outs, 8);
        EXPECT_EQ(scope.counts().total(), 0);
    }
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
    probe = nullptr;
}

}  // namespace
