// The loop effect's RTAS adapter: its identity, its 18 controls, the MIDI
// notes and pitch bend of channels 1 to 4, the host tempo, and its chunks:
// the four layers' file paths and the effect's own bank, so the settings of
// the layers not on the host's controls survive a session; and its window's
// editor. Everything else is the template of rtas/common.
#pragma once

#include "effects/rondo/rondo.h"
#include "rtas/common/adapter.h"
#include "rtas/rondo/rondo_editor.h"

struct RondoAdapter : rtas::SpectEffect<rondo> {
    static constexpr rtas::Identity kIdentity{"Murrelet +rondo\n+rondo\n+rndo", FourCC("+rn1"), FourCC("+rn2"),
                                              FourCC("+rnd"), 2048, "RondoPageTables", "NoUIView"};

    // Index = position; control k drives effect parameter k (2..18).
    static constexpr rtas::ControlRow kControls[] = {
        rtas::kBypassRow,
        {kRTASLog, FourCC("knb1"), "stretch\nstrc", 1.0, 100.0, 128, 2.0, true},
        {kRTASLog, FourCC("knb2"), "bands\nbnds", 8.0, 8192.0, 11, 1024.0, true, rtas::kDiscrete},
        {kRTASLog, FourCC("knb3"), "attack\nattk", 0.01, 5.0, 128, 0.01, true},
        {kRTASLog, FourCC("knb4"), "release\nreles", 0.01, 5.0, 128, 0.01, true},
        {kRTASLog, FourCC("knb5"), "bpm\nbpm", 30.0, 480.0, 128, 120.0, true},
        {kRTASLinear, FourCC("layr"), "layer\nlyer", 0.0, 3.0, 1.0, 0.0, true, rtas::kDiscrete},
        {kRTASOnOff, FourCC("but1"), "bpmlock\ntmlck", 0, 1, 0, 0, true},
        {kRTASLinear, FourCC("knb6"), "transport 1\ntrn1", 0.0, 3.0, 1.0, 0.0, false, rtas::kDiscrete},
        {kRTASLinear, FourCC("knb7"), "transport 2\ntrn2", 0.0, 3.0, 1.0, 0.0, false, rtas::kDiscrete},
        {kRTASLinear, FourCC("knb8"), "transport 3\ntrn3", 0.0, 3.0, 1.0, 0.0, false, rtas::kDiscrete},
        {kRTASLinear, FourCC("knb9"), "transport 4\ntrn4", 0.0, 3.0, 1.0, 0.0, false, rtas::kDiscrete},
        {kRTASLinear, FourCC("knba"), "shift\nshft", -36.0, 36.0, 1.0, 0.0, true, rtas::kDiscrete},
        {kRTASLinear, FourCC("knbb"), "start\nstrt", 0.0, 100.0, 1.0, 0.0, true},
        {kRTASLinear, FourCC("knbc"), "end\nend", 0.0, 100.0, 1.0, 10.0, true},
        {kRTASLinearGain, FourCC("knbd"), "gain\ngain", -60.0, 0.0, 1.0, -15.0, true},
        {kRTASLinear, FourCC("knbe"), "filepos\nfpos", 0.0, 100.0, 1.0, 0.0, true},
        {kRTASOnOff, FourCC("but2"), "usefile\nfile", 0, 1, 0, 0, false},
    };
    static constexpr int32_t kLastForwarded = rondo::kUseFile + 2;
    static_assert(std::size(kControls) == kLastForwarded, "one control per RTAS index 1..18");

    static constexpr bool kMidiLayer = true, kMidiNotes = true, kHostTempo = true;

    static constexpr int32_t kPathSize = 1024;
    static constexpr int32_t kBankSize = int32_t(sizeof(rondoprogram)) * rondo::kNumPrograms;
    // sfl0..sfl3: the layers' file paths (stored only; nothing is read). The
    // bank holds every stored setting and path; after it the effect takes the
    // host's controls again.
    static constexpr rtas::ChunkRow kChunks[] = {
        {FourCC("sfl0"), "sample file zero", kPathSize},
        {FourCC("sfl1"), "sample file one", kPathSize},
        {FourCC("sfl2"), "sample file two", kPathSize},
        {FourCC("sfl3"), "sample file three", kPathSize},
        {FourCC("rnbk"), "rondo bank", kBankSize, true},
    };
    static constexpr int kBankChunk = 4;

    static rondo* create() { return new rondo(AdapterHostCallback, rondo::Build::Rtas); }

    // The effect has layers for channels 1 to 4 only.
    static void noteOn(rondo& e, int key, int velocity, int channel) {
        if (channel < rondo::kLayers) e.noteOn(key, velocity, channel);
    }
    static void noteOff(rondo& e, int key, int channel) {
        if (channel < rondo::kLayers) e.noteOff(key, channel);
    }
    static void bendPitch(rondo& e, int value) { e.bendPitch(value); }
    static void storeTempo(rondo& e, float bpm) { e.hostTempo = bpm; }

    static bool readChunk(rondo& e, int k, unsigned char* data);
    static bool writeChunk(rondo& e, int k, const unsigned char* data, int32_t size);
    static rtas::ICustomUI* newCustomUI(rtas::IProcess* process);
};

using CRondoGroup = rtas::AdapterGroup<RondoAdapter>;
using CRondoProcessRTAS = rtas::AdapterProcess<RondoAdapter>;

CEffectGroup* NewRondoGroup();
CEffectProcess* NewRondoProcessRTAS();
rtas::ICustomUI* NewRondoCustomUI(rtas::IProcess* process);
