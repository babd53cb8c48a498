// The loop effect's RTAS adapter: its identity, its 18 controls, the MIDI
// notes and pitch bend of channels 1 to 4, the host tempo, and its chunks:
// the four layers' file paths and the effect's own bank, so the settings of
// the layers not on the host's controls survive a session; and its window's
// editor. Everything else is the template of rtas/common.
#pragma once

#include "effects/rondo/rondo.h"
#include "rtas/common/adapter.h"
#include "rtas/rondo/rondo_editor.h"

struct RondoAdapter : rtas::SpectEffect<rondofx::rondo> {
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
    static constexpr int32_t kLastForwarded = rondofx::rondo::kUseFile + 2;
    static_assert(std::size(kControls) == kLastForwarded, "one control per RTAS index 1..18");

    static constexpr bool kMidiLayer = true, kMidiNotes = true, kHostTempo = true;
    // The master bypass is the effect's own: the input comes out at the 1024
    // samples told, and the effect runs on underneath.
    static constexpr bool kBypassInEffect = true;

    static constexpr int32_t kPathSize = 1024;
    static constexpr int32_t kBankSize = int32_t(sizeof(rondofx::rondoprogram)) * rondofx::rondo::kNumPrograms;
    // sfl0..sfl3: the layers' file paths (stored only; nothing is read). The
    // bank holds every stored setting and path (the process takes the host's
    // controls again after it: CRondoProcessRTAS).
    static constexpr rtas::ChunkRow kChunks[] = {
        {FourCC("sfl0"), "sample file zero", kPathSize},
        {FourCC("sfl1"), "sample file one", kPathSize},
        {FourCC("sfl2"), "sample file two", kPathSize},
        {FourCC("sfl3"), "sample file three", kPathSize},
        {FourCC("rnbk"), "rondo bank", kBankSize},
    };
    static constexpr int kBankChunk = 4;

    // The layer control and the controls that show the layer it names.
    static constexpr int32_t kLayerControl = 2 + rondofx::rondo::kLayer;
    static constexpr int32_t kFirstLayerControl = 2 + rondofx::rondo::kShift;
    static constexpr int32_t kLastLayerControl = 2 + rondofx::rondo::kUseFile;
    static bool isLayerControl(int32_t index) { return index >= kFirstLayerControl && index <= kLastLayerControl; }

    static rondofx::rondo* create() { return new rondofx::rondo(AdapterHostCallback, rondofx::rondo::Build::Rtas); }

    // The effect has layers for channels 1 to 4 only.
    static void noteOn(rondofx::rondo& e, int key, int velocity, int channel) {
        if (channel < rondofx::rondo::kLayers) e.noteOn(key, velocity, channel);
    }
    static void noteOff(rondofx::rondo& e, int key, int channel) {
        if (channel < rondofx::rondo::kLayers) e.noteOff(key, channel);
    }
    static void bendPitch(rondofx::rondo& e, int value) { e.bendPitch(value); }
    static void storeTempo(rondofx::rondo& e, float bpm) { e.hostTempo = bpm; }

    static bool readChunk(rondofx::rondo& e, int k, unsigned char* data);
    static bool writeChunk(rondofx::rondo& e, int k, const unsigned char* data, int32_t size);
    // What control `index` (13..18) shows for layer k.
    static float layerValue(const rondofx::rondo& e, int k, int32_t index);
    static CEffectProcess* newProcess();
    static rtas::ICustomUI* newCustomUI(rtas::IProcess* process);
};

// The loop adapter's process: the template's, with host controls 13 to 18
// kept on the layer that control 7 names, so a session reloads as it was saved.
// - When control 7 names another layer, controls 13 to 18 take that layer's
//   values (stored, not applied: the layer already holds them).
// - Saving the controls stores the named layer's values in 13 to 18, also when
//   the editor (which selects a layer on the effect only) changed another
//   layer through them in between.
// - The bank chunk carries every layer exactly: after it the effect takes the
//   host's other controls again, and 13 to 18 show the bank's values.
// - A value for 13 to 18 whose long already shows what the layer holds leaves
//   the layer as it is, so a restore never moves a setting by the host's
//   rounding, whatever order the host restores its chunks in.
class CRondoProcessRTAS : public rtas::AdapterProcess<RondoAdapter> {
public:
    static CEffectProcess* create() { return new CRondoProcessRTAS; }

    void ApplyControlValue(int32_t index) override;
    int32_t ControlValueChanged(int32_t index, int32_t value) override;
    int32_t GetChunk(OSType id, SFicPlugInChunk* chunk) override;
    int32_t SetChunk(OSType id, SFicPlugInChunk* chunk) override;

private:
    using Base = rtas::AdapterProcess<RondoAdapter>;
    // Controls 13 to 18 take the values of the layer control 7 names.
    void showNamedLayer();

    int shownLayer_ = 0;    // the layer controls 13 to 18 show
    int32_t leftAsIs_ = 0;  // the layer control whose value last left the layer as it was
};

using CRondoGroup = rtas::AdapterGroup<RondoAdapter>;

CEffectGroup* NewRondoGroup();
CEffectProcess* NewRondoProcessRTAS();
rtas::ICustomUI* NewRondoCustomUI(rtas::IProcess* process);
