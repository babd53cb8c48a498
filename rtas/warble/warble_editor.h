// The pitch effect's editor inside the RTAS host's plug-in window: the layout
// of its plug-in editor with tags 2 higher, fixed captions on the tuning and
// output buttons, and the midiharmonics knob enabled only with the vocoder.
#pragma once

#include "effects/warble/pvocpitch.h"
#include "rtas/common/hosted.h"

class CWarbleVSTEditor : public rtas::HostedEditor {
public:
    static constexpr long kPitchTag = 2 + warble::pvocpitch::kPitchShift;
    static constexpr long kHarmonicsTag = 2 + warble::pvocpitch::kMidiHarmonics;
    static constexpr long kOutputTag = 2 + warble::pvocpitch::kSineFft;
    static constexpr long kVocoderTag = 2 + warble::pvocpitch::kMidiVocoder;
    static constexpr long kTuningTag = 2 + warble::pvocpitch::kTuning;
    static const rtas::EditorLayout kLayout;

    CWarbleVSTEditor(rtas::IProcess* process, AudioEffect* effect);

    bool open(void* window) override;

protected:
    // The vocoder enables the harmonics knob; the tuning changes the pitch
    // knob's step texts.
    void showChange(long index) override;

private:
    void applyVocoder();
};
