// rondo-rtas through the simulated host: the bundle's identity, its 18
// controls against the effect's own displays, the sound against the effect run
// alone (with a layer loaded from a file, so it is not silence), MIDI notes and
// bend, bypass, the file-path chunks, the bank chunk that keeps the layers not
// on the controls, meters, sessions, and the real-time check on the render.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <stdlib.h>

#include "effects/rondo/rondo.h"
#include "host/rtashost.h"
#include "platform/rtas/rtas.h"
#include "rtas/common/converters.h"
#include "tests/rtas/bundle_checks.h"
#include "tests/support/fademix.h"
#include "tests/support/noise.h"
#include "tests/support/rtcheck.h"
#include "tests/support/switchsteps.h"
#include "tests/rondo/soundfiles.h"

using namespace rondofx;

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kBlock = 512;
const OSType kBank = FourCC("rnbk");

// A mono 32-bit float AIFF-C file of seeded noise at a quarter of full scale
// (read back bit-exactly).
std::string writeNoiseFile(const TempDir& dir, const char* name, size_t frames, unsigned seed) {
    const std::string path = dir.path(name);
    std::vector<float> samples = testsignals::noise(frames, seed);
    for (float& x : samples) x *= 0.25f;
    MRSoundFile f;
    EXPECT_EQ(f.Create(path.c_str(), kTypeAIFC, kFormatF32, kRate, 1), 0);
    EXPECT_EQ(f.WriteFloatBlock(int64_t(frames), samples.data()), int64_t(frames));
    EXPECT_EQ(f.FinishWrite(), 0);
    return path;
}

rtashost::Chunk* findChunk(std::vector<rtashost::Chunk>& doc, OSType id) {
    for (auto& c : doc)
        if (c.id == id) return &c;
    return nullptr;
}

struct Loaded : rtastest::LoadedBundle {
    Loaded() : LoadedBundle(FX_RONDO_RTAS) {}
};

// The long of step k of control index (a stepped control snaps to it).
int32_t step(rtashost::Instance& in, int32_t index, int32_t k) {
    return ParamToLong(float(double(k) / (in.control(index).numSteps - 1)));
}

// One layer of a program as a document's bank chunk carries it.
struct LayerFile {
    int layer;
    std::string path;
    float shift, start, end;
};

// The instance's bank chunk with program 0's layers loading these files
// (usefile on, full gain, from the file's start).
rtashost::Chunk bankWith(rtashost::Instance& in, const std::vector<LayerFile>& files) {
    std::vector<rtashost::Chunk> doc;
    EXPECT_EQ(in.save(&doc), 0);
    rtashost::Chunk bank = *findChunk(doc, kBank);
    EXPECT_EQ(bank.bytes.size(), size_t(kChunkHeaderSize) + 2 * sizeof(rondoprogram));
    rondoprogram rec;
    std::memcpy(static_cast<void*>(&rec), bank.bytes.data() + kChunkHeaderSize, sizeof rec);
    for (const LayerFile& f : files) {
        std::memset(rec.filePath[f.layer], 0, sizeof rec.filePath[f.layer]);
        std::strcpy(rec.filePath[f.layer], f.path.c_str());
        rec.usefile[f.layer] = 1.0f;
        rec.shift[f.layer] = f.shift;
        rec.start[f.layer] = f.start;
        rec.end[f.layer] = f.end;
        rec.gain[f.layer] = 1.0f;
        rec.filepos[f.layer] = 0.0f;
    }
    std::memcpy(bank.bytes.data() + kChunkHeaderSize, &rec, sizeof rec);
    return bank;
}

// The effect run alone as the instance holds it: set up as the process sets
// it up, every control's value applied, then the bank (after which the
// controls other than the layer's own 13 to 18 are applied again: the bank
// holds the layers).
std::unique_ptr<rondo> aloneLike(rtashost::Instance& in, const rtashost::Chunk* bank) {
    auto fx = std::make_unique<rondo>(AdapterHostCallback, rondo::Build::Rtas);
    fx->channelMode = in.channels() == 2 ? 1 : 0;
    fx->arrangementSet = true;
    fx->setSampleRate(float(kRate));
    fx->hostTempo = float(in.host().bpm);
    auto applyControls = [&](int32_t last) {
        for (int32_t i = 2; i <= last; ++i) fx->setParameter(i, LongToParam(in.value(i)));
    };
    applyControls(18);
    if (bank) {
        std::vector<unsigned char> data(bank->bytes.begin() + kChunkHeaderSize, bank->bytes.end());
        EXPECT_EQ(fx->setChunk(data.data(), VstInt32(data.size()), false), VstInt32(data.size()));
        applyControls(12);
    }
    return fx;
}

// Renders the effect alone in blocks; `midi` runs at the start of each block.
template <class Midi>
std::vector<std::vector<float>> renderAlone(rondo& fx, const std::vector<std::vector<float>>& in, int channels,
                                            Midi&& midi) {
    const size_t n = in[0].size();
    std::vector<std::vector<float>> out(size_t(channels), std::vector<float>(n, 0.0f));
    for (size_t pos = 0; pos < n; pos += kBlock) {
        const int m = int(std::min(size_t(kBlock), n - pos));
        midi(pos);
        float* ins[2] = {const_cast<float*>(in[0].data()) + pos,
                         channels == 2 ? const_cast<float*>(in[1].data()) + pos : nullptr};
        float* outs[2] = {out[0].data() + pos, channels == 2 ? out[1].data() + pos : nullptr};
        fx.setSampleRate(float(kRate));
        fx.processReplacing(ins, outs, m);
    }
    return out;
}
std::vector<std::vector<float>> renderAlone(rondo& fx, const std::vector<std::vector<float>>& in, int channels) {
    return renderAlone(fx, in, channels, [](size_t) {});
}

std::vector<std::vector<float>> input(size_t n) {
    return {testsignals::noise(n, 21), testsignals::noise(n, 22)};  // different left and right
}

double energy(const std::vector<float>& v, size_t from = 0, size_t to = SIZE_MAX) {
    double e = 0;
    for (size_t i = from; i < std::min(to, v.size()); ++i) e += double(v[i]) * v[i];
    return e;
}

std::vector<std::vector<float>> render(rtashost::Instance& in, const std::vector<std::vector<float>>& sig,
                                       bool inPlace = false, std::vector<rtashost::TimedMidi> midi = {}) {
    rtashost::RenderPlan plan;
    plan.block = kBlock;
    plan.inPlace = inPlace;
    plan.midi = std::move(midi);
    std::vector<std::vector<float>> out;
    EXPECT_EQ(rtashost::renderAll(in, plan, sig, out), 0);
    return out;
}

// ---- identity and controls ------------------------------------------------------------------

TEST(RondoRtas, GroupAndTypes) {
    Loaded l;
    rtastest::expectIdentity(*l.bundle, {"Murrelet +rondo\n+rondo\n+rndo", FourCC("+rn1"), FourCC("+rn2"),
                                         FourCC("+rnd"), 2048, "RondoPageTables", "NoUIView"});
}

TEST(RondoRtas, ControlTableAndChunks) {
    Loaded l;
    auto in = l.make();
    const struct {
        const char* id;
        const char* names;
        int32_t kind;
        double min, max;
        int32_t steps;
        double def;  // shown to six significant digits
        bool automatable;
        bool stepped;  // holds only its steps' values
    } rows[] = {
        {"bypa", "Master Bypass\nBypass", kRTASOnOff, 0, 1, 2, 0, true, true},
        {"knb1", "stretch\nstrc", kRTASLog, 1, 100, 128, 2, true, false},
        {"knb2", "bands\nbnds", kRTASLog, 8, 8192, 11, 1024, true, true},
        {"knb3", "attack\nattk", kRTASLog, 0.01, 5, 128, 0.01, true, false},
        {"knb4", "release\nreles", kRTASLog, 0.01, 5, 128, 0.01, true, false},
        {"knb5", "bpm\nbpm", kRTASLog, 30, 480, 128, 120, true, false},
        {"layr", "layer\nlyer", kRTASLinear, 0, 3, 4, 0, true, true},
        {"but1", "bpmlock\ntmlck", kRTASOnOff, 0, 1, 2, 0, true, true},
        {"knb6", "transport 1\ntrn1", kRTASLinear, 0, 3, 4, 0, false, true},
        {"knb7", "transport 2\ntrn2", kRTASLinear, 0, 3, 4, 0, false, true},
        {"knb8", "transport 3\ntrn3", kRTASLinear, 0, 3, 4, 0, false, true},
        {"knb9", "transport 4\ntrn4", kRTASLinear, 0, 3, 4, 0, false, true},
        {"knba", "shift\nshft", kRTASLinear, -36, 36, 73, 0, true, true},
        {"knbb", "start\nstrt", kRTASLinear, 0, 100, 101, 0, true, false},
        {"knbc", "end\nend", kRTASLinear, 0, 100, 101, 10, true, false},
        {"knbd", "gain\ngain", kRTASLinearGain, -60, 0, 61, -15, true, false},
        {"knbe", "filepos\nfpos", kRTASLinear, 0, 100, 101, 0, true, false},
        {"but2", "usefile\nfile", kRTASOnOff, 0, 1, 2, 0, false, true},
    };
    ASSERT_EQ(in->numControls(), 18);
    EXPECT_EQ(in->masterBypass(), 1);
    for (int32_t i = 1; i <= 18; ++i) {
        const auto& r = rows[i - 1];
        const RTASControlInfo c = in->control(i);
        SCOPED_TRACE(r.names);
        EXPECT_EQ(rtashost::fourCCText(c.id), r.id);
        EXPECT_STREQ(c.names, r.names);
        EXPECT_EQ(c.kind, r.kind);
        EXPECT_EQ(c.minimum, r.min);
        EXPECT_EQ(c.maximum, r.max);
        EXPECT_EQ(c.numSteps, r.steps);
        EXPECT_NEAR(in->number(i, c.defaultValue), r.def, 5e-7 * std::fabs(r.def));
        EXPECT_EQ(c.automatable, r.automatable ? 1 : 0);
        EXPECT_EQ(c.stepped, r.stepped ? 1 : 0);
        EXPECT_EQ(in->value(i), c.defaultValue);
    }
    EXPECT_EQ(in->text(16, in->defaultValue(16)), "-15 dB");
    EXPECT_EQ(in->set(19, 0), kRTASErrBadIndex);  // parameter 19 has no control

    const std::vector<RTASChunkInfo> chunks = in->chunks();
    const struct {
        const char* id;
        const char* name;
        int32_t size;
    } chunkRows[] = {{"sfl0", "sample file zero", 1080},  {"sfl1", "sample file one", 1080},
                     {"sfl2", "sample file two", 1080},   {"sfl3", "sample file three", 1080},
                     {"rnbk", "rondo bank", 56 + 8520}};
    ASSERT_EQ(chunks.size(), 6u);  // the controls chunk first
    EXPECT_EQ(chunks[0].id, kControlsChunkID);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(rtashost::fourCCText(chunks[i + 1].id), chunkRows[i].id);
        EXPECT_STREQ(chunks[i + 1].name, chunkRows[i].name);
        EXPECT_EQ(chunks[i + 1].size, chunkRows[i].size);
    }
}

std::string display(rondo& fx, int index) {
    char text[kTextScratch] = {};
    fx.getParameterDisplay(index, text);
    return text;
}

// For every step of every control, the effect reads what the control shows.
TEST(RondoRtas, EveryStepLandsOnTheValueItDisplays) {
    Loaded l;
    auto in = l.make();
    rondo fx(AdapterHostCallback, rondo::Build::Rtas);
    const std::vector<std::string> transports = {"stop", "play", "record", "play/rec"};
    for (int32_t index = 2; index <= 18; ++index) {
        const RTASControlInfo c = in->control(index);
        for (int32_t k = 0; k < c.numSteps; ++k) {
            ASSERT_EQ(in->set(index, step(*in, index, k)), 0);
            const int32_t stored = in->value(index);
            const float v = LongToParam(stored);
            fx.setParameter(index, v);
            const double shown = in->number(index, stored);
            const std::string text = display(fx, index);
            SCOPED_TRACE(std::string(c.names) + " step " + std::to_string(k) + " shows " + text);
            switch (index - 2) {
            case rondo::kStretch:  // the factor 10^(2v) on the same logarithmic scale
                ASSERT_NEAR(std::pow(10.0, 2.0 * v), shown, 1e-5 * shown);
                break;
            case rondo::kAttack:
            case rondo::kRelease:
                // The host's logarithmic taper is its own display; the effect
                // reads the position linearly (0.005 s to 5 s). They meet at the top.
                if (k == c.numSteps - 1) {
                    ASSERT_EQ(text, "5.00");
                }
                break;
            case rondo::kLayer: {
                ASSERT_EQ(fx.currentLayer(), int(shown));
                char name[kTextScratch] = {};
                fx.getParameterName(2 + rondo::kShift, name);
                ASSERT_EQ(std::string(name), "shift " + std::to_string(int(shown) + 1));
                break;
            }
            case rondo::kBpmLock:  // the tempo follows the host only at exactly 1
                ASSERT_EQ(fx.bpmlock == 1.0f, shown == 1.0);
                ASSERT_EQ(text, shown == 1.0 ? "on" : "off");
                break;
            case rondo::kUseFile: ASSERT_EQ(text, shown == 1.0 ? "on" : "off"); break;
            case rondo::kTransport1:
            case rondo::kTransport1 + 1:
            case rondo::kTransport1 + 2:
            case rondo::kTransport1 + 3: ASSERT_EQ(text, transports[size_t(shown)]); break;
            case rondo::kBands:
            case rondo::kShift: ASSERT_EQ(std::atoi(text.c_str()), int(shown)); break;
            default:  // bpm, start, end, gain, filepos: one decimal (bpm's law
                          // carries log2(30) to nine digits)
                ASSERT_NEAR(std::atof(text.c_str()), shown, 0.05 + 1e-6 * std::fabs(shown));
            }
        }
    }
}

// ---- sound ------------------------------------------------------------------------------------

TEST(RondoRtas, RendersAsTheEffectAloneInBothTypes) {
    TempDir dir;
    const std::string file = writeNoiseFile(dir, "a.aif", 30000, 5);
    Loaded l;
    for (const char* type : {"mono", "stereo"}) {
        for (bool inPlace : {false, true}) {
            SCOPED_TRACE(std::string(type) + (inPlace ? " in place" : ""));
            auto in = l.make(type);
            const rtashost::Chunk bank = bankWith(*in, {{1, file, 0.5f + 3.0f / 72, 0.0f, 0.05f}});
            ASSERT_EQ(in->restore({bank}), 0);
            in->set(10, step(*in, 10, 1));  // transport 2: play
            in->set(2, ParamToLong(0.3f));
            auto fx = aloneLike(*in, &bank);
            const auto sig = input(40000);
            const auto out = render(*in, sig, inPlace);
            const auto alone = renderAlone(*fx, sig, in->channels());
            ASSERT_EQ(out.size(), alone.size());
            for (size_t c = 0; c < out.size(); ++c) EXPECT_EQ(out[c], alone[c]);
            EXPECT_GT(energy(out.back()), 0.01);  // the loaded layer sounds
        }
    }
}

// With the tempo lock on the loops follow the host's tempo; a host that gives
// none plays them at 120 beats per minute.
TEST(RondoRtas, TempoLockFollowsTheHostOr120) {
    TempDir dir;
    const std::string file = writeNoiseFile(dir, "a.aif", 30000, 13);
    Loaded l;
    std::vector<std::vector<float>> sound[2];
    for (bool given : {true, false}) {
        SCOPED_TRACE(given ? "host tempo 90" : "no host tempo");
        auto in = l.make();
        in->host().bpm = 90.0;
        in->host().tempo = given;
        const rtashost::Chunk bank = bankWith(*in, {{1, file, 0.5f, 0.0f, 0.02f}});
        ASSERT_EQ(in->restore({bank}), 0);
        in->set(10, step(*in, 10, 1));  // transport 2: play
        in->set(8, INT32_MAX);          // bpmlock on
        auto fx = aloneLike(*in, &bank);
        fx->hostTempo = given ? 90.0f : 120.0f;
        const auto sig = input(200 * kBlock);
        sound[given] = render(*in, sig);
        EXPECT_EQ(sound[given], renderAlone(*fx, sig, 2));
        EXPECT_GT(energy(sound[given][0]), 0.01);
    }
    EXPECT_NE(sound[0], sound[1]);
}

// Notes on channels 1 to 4 start and stop their layers (a note-on of velocity
// 0 stops); channels 5 to 16 reach nothing; bend bytes form a 14-bit value.
TEST(RondoRtas, MidiNotesAndBend) {
    TempDir dir;
    const std::string file = writeNoiseFile(dir, "a.aif", 30000, 6);
    Loaded l;
    auto in = l.make();
    const rtashost::Chunk bank = bankWith(*in, {{0, file, 0.5f, 0.0f, 0.05f}, {1, file, 0.5f, 0.0f, 0.05f}});
    ASSERT_EQ(in->restore({bank}), 0);
    auto fx = aloneLike(*in, &bank);
    const size_t b = kBlock;
    const std::vector<rtashost::TimedMidi> midi = {
        {int64_t(5 * b), 0x94, 67, 100},   // channel 5: no layer
        {int64_t(5 * b), 0x9F, 67, 100},   // channel 16
        {int64_t(20 * b), 0x90, 64, 90},   // layer 1 starts, 4 semitones up
        {int64_t(40 * b), 0xE0, 0x00, 0x50},  // bend up
        {int64_t(60 * b), 0x90, 64, 0},    // velocity 0: layer 1 stops
        {int64_t(60 * b), 0x81, 50, 0},    // note-off on channel 2: layer 2 was never started
    };
    const auto sig = input(100 * b);
    const auto out = render(*in, sig, false, midi);
    const auto alone = renderAlone(*fx, sig, 2, [&](size_t pos) {
        if (pos == 20 * b) fx->noteOn(64, 90, 0);
        if (pos == 40 * b) fx->bendPitch(0x50 * 128);
        if (pos == 60 * b) {
            fx->noteOff(64, 0);
            fx->noteOff(50, 1);
        }
    });
    EXPECT_EQ(out, alone);
    EXPECT_EQ(energy(out[0], 0, 20 * b), 0.0);  // nothing played before the first note on channel 1
    EXPECT_GT(energy(out[0], 30 * b, 40 * b), 0.01);
    EXPECT_EQ(energy(out[0], 80 * b), 0.0);  // released
}

// The master bypass is the effect's own: the host hears the input at the
// 1024 samples it is told, and the layers run on underneath, so switching back
// gives what an instance never bypassed plays.
TEST(RondoRtas, BypassIsTheInputAtTheToldDelayAndTheLayersRunOn) {
    TempDir dir;
    const std::string file = writeNoiseFile(dir, "a.aif", 30000, 7);
    Loaded l;
    for (const char* type : {"mono", "stereo"}) {
        for (bool inPlace : {false, true}) {
            SCOPED_TRACE(std::string(type) + (inPlace ? " in place" : ""));
            auto in = l.make(type);
            const rtashost::Chunk bank = bankWith(*in, {{0, file, 0.6f, 0.0f, 0.05f}});
            ASSERT_EQ(in->restore({bank}), 0);
            in->set(9, step(*in, 9, 1));  // transport 1: play
            auto fx = aloneLike(*in, &bank);
            const auto sig = input(30 * kBlock);
            const std::vector<std::vector<float>> first = {{sig[0].begin(), sig[0].begin() + 10 * kBlock},
                                                           {sig[1].begin(), sig[1].begin() + 10 * kBlock}};
            const std::vector<std::vector<float>> rest = {{sig[0].begin() + 10 * kBlock, sig[0].end()},
                                                          {sig[1].begin() + 10 * kBlock, sig[1].end()}};
            in->set(1, INT32_MAX);
            const auto dry = render(*in, first, inPlace);
            const auto played = renderAlone(*fx, first, in->channels());  // the effect alone, never bypassed
            for (int c = 0; c < in->channels(); ++c) {
                std::vector<float> delayed(first[0].size(), 0.0f);
                std::copy(first[size_t(c)].begin(), first[size_t(c)].end() - rondo::kToldDelay,
                          delayed.begin() + rondo::kToldDelay);
                EXPECT_EQ(dry[size_t(c)], delayed) << "channel " << c;
            }
            EXPECT_GT(energy(played[0]), 0.01);  // the layer was playing underneath
            in->set(1, INT32_MIN);
            const auto out = render(*in, rest, inPlace);
            // Switched off: a fade from the input at the told delay to the
            // layers, which played on underneath.
            auto alone = renderAlone(*fx, rest, in->channels());
            for (int c = 0; c < in->channels(); ++c) {
                for (int i = 0; i < BypassFade::kLength; ++i) {
                    const float d = sig[size_t(c)][size_t(10 * kBlock + i - rondo::kToldDelay)];
                    float& a = alone[size_t(c)][size_t(i)];
                    a = fadeMix(a, d, BypassFade::kLength - 1 - i);
                }
                EXPECT_EQ(out[size_t(c)], alone[size_t(c)]) << "channel " << c;
            }
            EXPECT_GT(energy(out[0]), 0.01);
            EXPECT_EQ(in->delay(), 1024);
        }
    }
}

// The master bypass switched while a layer plays a tone and a 440 Hz sine at
// 0.5 comes in: every switch, at block starts inside the engine's hops, fades
// between the layer and the input at the told delay, stepping no more than 3
// times the larger of the sine's own step and the settled output's.
TEST(RondoRtas, BypassSwitchesFadeWhileALayerPlays) {
    TempDir dir;
    std::vector<float> tone(30000);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = float(0.5 * std::sin(2.0 * M_PI * 330.0 * double(i) / kRate));
    const std::string file = dir.path("tone.aif");
    writeFile(file, 1, tone);
    Loaded l;
    auto in = l.make("stereo");
    ASSERT_EQ(in->restore({bankWith(*in, {{0, file, 0.6f, 0.0f, 0.05f}})}), 0);
    in->set(9, step(*in, 9, 1));  // transport 1: play

    const size_t frames = size_t(6 * kRate);
    std::vector<std::vector<float>> sig(2, std::vector<float>(frames));
    for (size_t i = 0; i < frames; ++i) {
        const double w = 2.0 * M_PI * 440.0 * double(i) / kRate;
        sig[0][i] = float(0.5 * std::sin(w));
        sig[1][i] = float(0.5 * std::cos(w));
    }
    // On, off, on, off, on: 0.5 to 2 s apart, at block starts.
    std::vector<size_t> switches;
    for (double t : {1.0, 1.7, 3.2, 3.9, 5.4}) switches.push_back(size_t(t * kRate) / kBlock * kBlock);
    std::vector<std::vector<float>> out(2);
    std::vector<size_t> edges = switches;
    edges.insert(edges.begin(), 0);
    edges.push_back(frames);
    for (size_t k = 0; k + 1 < edges.size(); ++k) {
        in->set(1, k % 2 == 1 ? INT32_MAX : INT32_MIN);
        std::vector<std::vector<float>> part(2);
        for (int c = 0; c < 2; ++c)
            part[size_t(c)].assign(sig[size_t(c)].begin() + long(edges[k]), sig[size_t(c)].begin() + long(edges[k + 1]));
        const auto got = render(*in, part, k % 2 == 0);
        for (int c = 0; c < 2; ++c) out[size_t(c)].insert(out[size_t(c)].end(), got[size_t(c)].begin(), got[size_t(c)].end());
    }
    EXPECT_GT(energy(out[0], edges[2], edges[3]), 100.0);  // the layer plays once bypass is off again
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE("channel " + std::to_string(c));
        switchsteps::expectNoClick(out[size_t(c)], sig[size_t(c)], switches, size_t(kRate), size_t(kRate / 4));
    }
}

TEST(RondoRtas, MetersFollowTheOutputAndTheDelayStays) {
    TempDir dir;
    const std::string file = writeNoiseFile(dir, "a.aif", 30000, 8);
    Loaded l;
    auto in = l.make();
    std::vector<int32_t> levels;
    std::vector<char> clips;
    render(*in, input(8 * kBlock));  // no layer loaded: silence
    EXPECT_EQ(in->meters(&levels, &clips), 2);
    EXPECT_EQ(levels, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(clips, (std::vector<char>{0, 0}));

    ASSERT_EQ(in->restore({bankWith(*in, {{0, file, 0.5f, 0.0f, 0.05f}})}), 0);
    in->set(9, step(*in, 9, 1));
    in->set(16, ParamToLong(0.75f));  // -15 dB: below full scale
    const auto out = render(*in, input(30 * kBlock));
    in->meters(&levels, &clips);
    for (size_t c = 0; c < 2; ++c) {
        float peak = 0;
        for (float x : out[c]) peak = std::max(peak, std::fabs(x));
        ASSERT_GT(peak, 0.0f);
        ASSERT_LE(peak, 1.0f);
        EXPECT_EQ(levels[c], int32_t(double(peak) * 2147483648.0));
        EXPECT_EQ(clips[c], 0);
    }
    EXPECT_EQ(in->delay(), 1024);
    in->set(3, INT32_MAX);  // 8192 bands
    EXPECT_EQ(in->delay(), 1024);
}

// ---- chunks -------------------------------------------------------------------------------------

TEST(RondoRtas, FilePathChunksRoundTripAndRefuseHostileOnes) {
    TempDir dir;
    const std::string file = writeNoiseFile(dir, "a.aif", 30000, 9);
    Loaded l;
    auto in = l.make();
    auto twin = l.make();
    for (auto* i : {in.get(), twin.get()}) {
        ASSERT_EQ(i->restore({bankWith(*i, {{3, file, 0.5f, 0.0f, 0.05f}})}), 0);
        i->set(12, step(*i, 12, 1));  // transport 4: play
    }
    std::vector<rtashost::Chunk> doc;
    ASSERT_EQ(in->save(&doc), 0);
    const rtashost::Chunk saved = *findChunk(doc, FourCC("sfl3"));
    ASSERT_EQ(saved.bytes.size(), 1080u);
    int32_t size = 0;
    std::memcpy(&size, saved.bytes.data(), 4);
    EXPECT_EQ(size, 1080);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(saved.bytes.data()) + 56), file);  // the loaded file's path

    // A path followed by arbitrary bytes: all 1024 come back.
    rtashost::Chunk chunk = saved;
    const std::string other = "/nowhere/else.aif";
    for (size_t i = 0; i < 1024; ++i) chunk.bytes[56 + i] = uint8_t(i * 37 + 1);
    std::memcpy(chunk.bytes.data() + 56, other.c_str(), other.size() + 1);
    ASSERT_EQ(in->restore({chunk}), 0);
    ASSERT_EQ(in->save(&doc), 0);
    EXPECT_EQ(findChunk(doc, FourCC("sfl3"))->bytes, chunk.bytes);

    // Refused, and the path stays: no terminator, one byte short, one too many,
    // a header that does not describe the bytes.
    std::vector<rtashost::Chunk> hostile(4, chunk);
    std::memset(hostile[0].bytes.data() + 56, 'a', 1024);
    for (int k : {1, 2}) {
        hostile[size_t(k)].bytes.resize(k == 1 ? 1079 : 1081, 0);
        const int32_t n = int32_t(hostile[size_t(k)].bytes.size());
        std::memcpy(hostile[size_t(k)].bytes.data(), &n, 4);
    }
    hostile[3].bytes[0] ^= 1;
    hostile[3].bytes[100] = 'x';
    for (size_t k = 0; k < hostile.size(); ++k) {
        EXPECT_EQ(in->restore({hostile[k]}), kRTASErrBadChunk) << k;
        ASSERT_EQ(in->save(&doc), 0);
        EXPECT_EQ(findChunk(doc, FourCC("sfl3"))->bytes, chunk.bytes) << k;
    }

    // Only the path is stored: the layer's sound is untouched.
    const auto sig = input(30 * kBlock);
    EXPECT_EQ(render(*in, sig), render(*twin, sig));
}

// A session stores the controls, the paths and the bank: a layer that is not
// on the host's controls comes back with its file and settings.
TEST(RondoRtas, SessionRestoresTheSameSound) {
    TempDir dir;
    const std::string file = writeNoiseFile(dir, "a.aif", 40000, 10);
    Loaded l;
    auto a = l.make();
    ASSERT_EQ(a->restore({bankWith(*a, {{2, file, 0.5f - 5.0f / 72, 0.01f, 0.06f}})}), 0);
    a->set(11, step(*a, 11, 1));  // transport 3: play
    a->set(7, step(*a, 7, 1));    // the controls show layer 2, not the loaded layer 3
    a->set(13, step(*a, 13, 40));
    a->set(2, ParamToLong(0.35f));
    std::vector<rtashost::Chunk> doc;
    ASSERT_EQ(a->save(&doc), 0);
    ASSERT_EQ(doc.size(), 6u);
    std::string error;
    ASSERT_TRUE(rtashost::writeDocument(dir.path("s.rtd"), doc, &error));
    std::vector<rtashost::Chunk> loaded;
    ASSERT_TRUE(rtashost::readDocument(dir.path("s.rtd"), &loaded, &error));

    const auto sig = input(40 * kBlock);
    auto b = l.make();
    ASSERT_EQ(b->restore(loaded), 0);
    const auto outA = render(*a, sig);
    EXPECT_GT(energy(outA[0]), 0.01);
    EXPECT_EQ(render(*b, sig), outA);
    for (int32_t i = 1; i <= 18; ++i) EXPECT_EQ(b->value(i), a->value(i)) << i;

    // The bank restored last or first: the controls still rule.
    std::vector<rtashost::Chunk> reversed(loaded.rbegin(), loaded.rend());
    auto c = l.make();
    ASSERT_EQ(c->restore(reversed), 0);
    auto a2 = l.make();
    ASSERT_EQ(a2->restore(loaded), 0);
    EXPECT_EQ(render(*c, sig), render(*a2, sig));

    // An older document without the bank: it loads with its controls and paths;
    // the layer's file is only named, not read.
    std::vector<rtashost::Chunk> older;
    for (const auto& chunk : loaded)
        if (chunk.id != kBank) older.push_back(chunk);
    auto d = l.make();
    ASSERT_EQ(d->restore(older), 0);
    for (int32_t i = 1; i <= 18; ++i) EXPECT_EQ(d->value(i), a->value(i)) << i;
    std::vector<rtashost::Chunk> dDoc;
    ASSERT_EQ(d->save(&dDoc), 0);
    EXPECT_EQ(findChunk(dDoc, FourCC("sfl2"))->bytes, findChunk(loaded, FourCC("sfl2"))->bytes);
    EXPECT_EQ(energy(render(*d, sig)[0]), 0.0);

    // A truncated bank is refused and changes nothing.
    auto e = l.make();
    std::vector<rtashost::Chunk> cut = {*findChunk(loaded, kBank)};
    cut[0].bytes.resize(cut[0].bytes.size() - 5);
    EXPECT_EQ(e->restore(cut), kRTASErrBadChunk);
    EXPECT_EQ(energy(render(*e, sig)[0]), 0.0);
}

// Program 0 of the document's bank.
rondoprogram program0(std::vector<rtashost::Chunk>& doc) {
    rondoprogram rec;
    const rtashost::Chunk* bank = findChunk(doc, kBank);
    EXPECT_TRUE(bank);
    if (bank) std::memcpy(static_cast<void*>(&rec), bank->bytes.data() + kChunkHeaderSize, sizeof rec);
    return rec;
}

// The controls 13 to 18 follow the layer control 7 names. A session whose
// controls showed one layer while another was set through them reloads with
// every layer as it was, saves the same bytes again, and sounds the same,
// whatever order the host restores the chunks in.
TEST(RondoRtas, ASessionSavedLoadedAndSavedAgainIsTheSame) {
    TempDir dir;
    const std::string file = writeNoiseFile(dir, "a.aif", 40000, 14);
    Loaded l;
    auto a = l.make();
    ASSERT_EQ(a->restore({bankWith(*a, {{0, file, 0.5f, 0.0f, 0.05f}, {2, file, 0.5f, 0.0f, 0.05f}})}), 0);
    a->set(9, step(*a, 9, 1));   // layers 1 and 3 play
    a->set(11, step(*a, 11, 1));
    const int32_t layer1Shift = a->value(13), layer1Gain = a->value(16);
    EXPECT_EQ(layer1Gain, INT32_MAX);  // the bank's full gain
    a->set(7, step(*a, 7, 2));   // layer 3 on the controls
    a->set(13, step(*a, 13, 48));  // 12 semitones up
    a->set(16, ParamToLong(0.5f));   // -30 dB
    a->set(7, step(*a, 7, 0));     // back to layer 1: the controls show its values
    EXPECT_EQ(a->value(13), layer1Shift);
    EXPECT_EQ(a->value(16), layer1Gain);
    std::vector<rtashost::Chunk> doc;
    ASSERT_EQ(a->save(&doc), 0);
    const rondoprogram saved = program0(doc);
    EXPECT_EQ(saved.shift[0], 0.5f);
    EXPECT_EQ(saved.gain[0], 1.0f);
    EXPECT_EQ(saved.shift[2], LongToParam(step(*a, 13, 48)));
    EXPECT_EQ(saved.gain[2], LongToParam(ParamToLong(0.5f)));

    const auto sig = input(40 * kBlock);
    const auto heard = render(*a, sig);
    EXPECT_GT(energy(heard[0]), 0.01);
    std::vector<rtashost::Chunk> reversed(doc.rbegin(), doc.rend());
    for (const auto* order : {&doc, &reversed}) {
        SCOPED_TRACE(order == &doc ? "controls first" : "bank first");
        auto b = l.make();
        ASSERT_EQ(b->restore(*order), 0);
        std::vector<rtashost::Chunk> again;
        ASSERT_EQ(b->save(&again), 0);
        ASSERT_EQ(again.size(), doc.size());
        for (size_t i = 0; i < doc.size(); ++i)
            EXPECT_EQ(again[i].bytes, doc[i].bytes) << rtashost::fourCCText(doc[i].id);
        for (int32_t i = 1; i <= 18; ++i) EXPECT_EQ(b->value(i), a->value(i)) << i;
        EXPECT_EQ(render(*b, sig), heard);
    }
}

// A session saved before the controls followed the layer: controls 13 to 18
// still hold the values set on layer 3 while control 7 names layer 1. The
// bank's layers win; the controls then show layer 1 as the bank holds it.
TEST(RondoRtas, AnOlderSessionWithStaleLayerControlsKeepsTheBanksLayers) {
    Loaded l;
    auto a = l.make();
    a->set(7, step(*a, 7, 2));
    a->set(13, step(*a, 13, 48));
    a->set(16, INT32_MAX);
    a->set(7, step(*a, 7, 0));
    std::vector<rtashost::Chunk> doc;
    ASSERT_EQ(a->save(&doc), 0);
    rtashost::Chunk& controls = doc[0];
    ASSERT_EQ(controls.id, kControlsChunkID);
    for (const auto& [id, value] : {std::pair{FourCC("knba"), step(*a, 13, 48)}, std::pair{FourCC("knbd"), INT32_MAX}})
        for (size_t at = kChunkHeaderSize + 4; at + 8 <= controls.bytes.size(); at += 8) {
            uint32_t entry = 0;
            std::memcpy(&entry, controls.bytes.data() + at, 4);
            if (entry == id) std::memcpy(controls.bytes.data() + at + 4, &value, 4);
        }
    auto b = l.make();
    ASSERT_EQ(b->restore(doc), 0);
    std::vector<rtashost::Chunk> again;
    ASSERT_EQ(b->save(&again), 0);
    EXPECT_EQ(findChunk(again, kBank)->bytes, findChunk(doc, kBank)->bytes);
    const rondoprogram rec = program0(again);
    EXPECT_EQ(rec.shift[0], 0.5f);
    EXPECT_EQ(rec.gain[0], LongToParam(b->defaultValue(16)));
    EXPECT_EQ(rec.shift[2], LongToParam(step(*a, 13, 48)));
    EXPECT_EQ(rec.gain[2], 1.0f);
    EXPECT_EQ(b->value(13), a->value(13));  // layer 1's, as the bank holds it
    EXPECT_EQ(b->value(16), a->value(16));
}

// Garbled banks from a seeded generator never crash or make the render
// unbounded; a refused one changes nothing.
TEST(RondoRtas, GarbledBanksNeverCorrupt) {
    Loaded l;
    auto in = l.make();
    std::vector<rtashost::Chunk> doc;
    ASSERT_EQ(in->save(&doc), 0);
    const rtashost::Chunk good = *findChunk(doc, kBank);
    uint32_t x = 11;
    auto next = [&] { return x = x * 1664525u + 1013904223u; };
    const auto sig = input(4 * kBlock);
    int refused = 0;
    for (int round = 0; round < 40; ++round) {
        rtashost::Chunk bad = good;
        if (next() % 3 == 0) bad.bytes.resize(next() % (good.bytes.size() + 64), 0x5A);
        const int flips = 1 + int(next() % 40);
        for (int k = 0; k < flips && bad.bytes.size() > 60; ++k) {
            const size_t at = 56 + next() % (bad.bytes.size() - 56);
            bad.bytes[at] = uint8_t(next());
            if (next() % 4 == 0) std::memcpy(&bad.bytes[at & ~size_t(3)], "\xff\xff\xff\x7f", 4);  // NaN floats
        }
        if (in->restore({bad}) != 0) ++refused;
        for (const auto& c : render(*in, sig))
            for (float v : c) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 1e6f);
    }
    EXPECT_GT(refused, 0);
    EXPECT_EQ(in->restore({good}), 0);
}

// ---- real time ----------------------------------------------------------------------------------

TEST(RondoRtas, RenderIsRealtimeSafe) {
    if (!rtcheck::available()) GTEST_SKIP() << "the allocator belongs to the sanitizer";
    TempDir dir;
    const std::string file = writeNoiseFile(dir, "a.aif", 30000, 12);
    Loaded l;
    auto in = l.make();
    ASSERT_EQ(in->restore({bankWith(*in, {{0, file, 0.5f, 0.0f, 0.05f}})}), 0);
    in->set(9, step(*in, 9, 3));  // play/rec: records and plays
    in->set(8, INT32_MAX);        // tempo from the host
    std::vector<float> left = testsignals::noise(4096, 3), right = testsignals::noise(4096, 4);
    float* ins[2] = {left.data(), right.data()};
    std::vector<float> outL(4096), outR(4096);
    float* outs[2] = {outL.data(), outR.data()};
    in->render(ins, outs, 4096);  // settle sizes
    const std::vector<RTASMidiEvent> events = {{0, 0x91, 60, 100}, {1, 0xE1, 0, 0x30}, {2, 0x81, 60, 0}};
    rtcheck::RealtimeScope scope;
    for (int32_t bypass : {INT32_MIN, INT32_MAX}) {
        for (int i = 0; i < 8; ++i) {
            in->postMidi(events);
            ASSERT_EQ(in->render(ins, outs, 4096), 0);
            ASSERT_EQ(in->render(ins, ins, 333), 0);  // in place
        }
        in->set(1, bypass);
    }
    EXPECT_EQ(scope.counts().total(), 0) << scope.counts().allocations << " allocations, " << scope.counts().locks
                                         << " locks";
}

}  // namespace
