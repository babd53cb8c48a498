// An RTAS-only bundle on the adapter template with MIDI notes and host tempo,
// for the simulated host's tests. Its effect plays what reached it: channel 0
// carries the notes counted so far (note-ons count 1, note-offs 1000),
// channel 1 the host tempo.
#include "platform/rtas/rtasexport.h"
#include "rtas/common/adapter.h"

namespace {

struct Counter : AudioEffectX {
    Counter() : AudioEffectX(AdapterHostCallback, 1, 4) {}
    int channelMode = 0;
    bool arrangementSet = false;
    float hostTempo = 0.0f;
    float count = 0.0f;
    void processReplacing(float**, float** out, VstInt32 n) override {
        for (VstInt32 i = 0; i < n; ++i) {
            out[0][i] = count;
            if (out[1]) out[1][i] = hostTempo;
        }
    }
};

struct CounterAdapter : rtas::SpectEffect<Counter> {
    static constexpr rtas::Identity kIdentity{"Probe\nPrb", FourCC("+pr1"), FourCC("+pr2"), FourCC("+prb"), 2048,
                                              "ProbePageTables", "NoUIView"};
    static constexpr rtas::ControlRow kControls[] = {rtas::kBypassRow};
    static constexpr int32_t kLastForwarded = 1;
    static constexpr bool kMidiLayer = true, kMidiNotes = true, kHostTempo = true;
    static Counter* create() { return new Counter; }
    static void noteOn(Counter& e, int, int, int) { e.count += 1.0f; }
    static void noteOff(Counter& e, int, int) { e.count += 1000.0f; }
    static void storeTempo(Counter& e, float bpm) { e.hostTempo = bpm; }
};

CEffectGroup* NewProbeGroup() { return new rtas::AdapterGroup<CounterAdapter>; }

}  // namespace

FX_RTAS_EXPORT_ENTRY(NewProbeGroup)
