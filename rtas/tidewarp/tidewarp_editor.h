// The smear effect's editor inside the RTAS host's plug-in window: the layout
// of its plug-in editor with tags 2 higher, fixed captions on the type button,
// the knobs of the other mode disabled, and the rate knob following the tempo
// lock through the timed refresh.
#pragma once

#include "effects/tidewarp/pvocsmear.h"
#include "rtas/common/hosted.h"

class CTidewarpVSTEditor : public rtas::HostedEditor {
public:
    static constexpr long kBase = 2;
    static const rtas::EditorLayout kLayout;

    CTidewarpVSTEditor(rtas::IProcess* process, AudioEffect* effect);

    bool open(void* window) override;
    void setParameterFromHost(long index, float value) override;

protected:
    // The tempo lock changes the rate inside the effect without telling the host.
    void refresh() override;

private:
    void applyMode();
    void refreshStretch();
};
