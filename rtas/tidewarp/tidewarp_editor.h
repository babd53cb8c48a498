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

protected:
    // The rate's unit follows the tempo lock; the bands and the type change
    // the stretch knob's text, and the type the mode's knobs.
    void showChange(long index) override;
    // The tempo lock changes the rate inside the effect without telling the host.
    void refresh() override;

private:
    void applyMode();
    void refreshStretch();
};
