// The loop effect's editor inside the RTAS host's plug-in window: the window
// of the plug-in editor (rondoeditor: the same layout table, tags 2 higher),
// driven through the host's controls. The logo and the beat lamp carry tag 19
// and the waveform 123, outside the control range. Idle picks up, at most
// every 120 ms, what the effect changes by itself: stretch, tempo, shift,
// file use, transports, beats and finished captures or loads.
#pragma once

#include "effects/rondo/rondo.h"
#include "effects/rondo/rondoeditor.h"
#include "rtas/common/hosted.h"

class CRondoVSTEditor : public rtas::HostedEditor {
public:
    static constexpr long kTagOffset = 2;
    static constexpr long kLampTag = rondofx::rondoui::kTagOnly + kTagOffset;  // 19: logo and beat lamp
    static constexpr long kWaveTag = 123;
    static constexpr long kLastIndex = rondofx::rondo::kUseFile + kTagOffset;  // 18
    static const rtas::EditorLayout kLayout;

    CRondoVSTEditor(rtas::IProcess* process, AudioEffect* effect);

    bool open(void* window) override;
    void valueChanged(CDrawContext* context, CControl* control) override;
    // The file dialog; loadFile's result, or -1 when cancelled.
    int32_t openSoundFile();

    VGTSquare* getBeatLamp() const { return static_cast<VGTSquare*>(widgetOfKind(VGTKind::Square)); }
    VGTWave* getWave() const { return static_cast<VGTWave*>(widgetOfKind(VGTKind::Wave)); }
    VGTTransportButton* transport(int k) const;

protected:
    // Start and end also move the waveform's marker.
    void showChange(long index) override;
    void refresh() override;
    // The layer (7) has no widget; the shift knob (13) follows the timed refresh.
    bool followsHost(long index) const override {
        return index != rondofx::rondo::kLayer + kTagOffset && index != rondofx::rondo::kShift + kTagOffset;
    }

private:
    rondofx::rondo* fx() const { return static_cast<rondofx::rondo*>(effect); }
    // The widget of a plug-in parameter number.
    VGTControl* widgetOf(long param) const { return widget(param + kTagOffset); }

    float waveShape[rondofx::looplayer::kOverviewSize] = {};
};
