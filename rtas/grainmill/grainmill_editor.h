// The phase-mash effect's editor: a title logo, six knobs and two buttons on
// a 535 x 153 frame, inside the RTAS host's plug-in window. It is the
// effect's only editor.
#pragma once

#include "effects/grainmill/robot.h"
#include "rtas/common/hosted.h"

class CGrainmillVSTEditor : public rtas::HostedEditor {
public:
    static constexpr long kLogoTag = grainmill::robot::kLabel;  // 10: no host control
    static constexpr long kBackgroundId = 129;
    static const rtas::EditorLayout kLayout;

    CGrainmillVSTEditor(rtas::IProcess* process, AudioEffect* effect);

protected:
    // The engine drops phasereset after the hop that reset the phases.
    void refresh() override;
    // Host changes move bandshift to phasenoise; the phasereset button
    // follows the timed refresh and the gain knob keeps what it shows.
    bool followsHost(long index) const override {
        return index >= grainmill::robot::kBandShift && index <= grainmill::robot::kPhaseNoise;
    }
};
