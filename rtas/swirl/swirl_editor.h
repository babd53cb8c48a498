// The phaser's editor inside the RTAS host's plug-in window: the layout of its
// plug-in editor with tags 2 higher, on a window of its background picture's
// size. When it opens, its controls show the host's control values.
#pragma once

#include "effects/swirl/swirl.h"
#include "rtas/common/hosted.h"

class CSwirlVSTEditor : public rtas::HostedEditor {
public:
    static constexpr long kLogoTag = 15;  // no host control
    static constexpr long kLastTag = swirl::TarnSwirl::kRtasBase + swirl::TarnSwirl::kStage8;

    CSwirlVSTEditor(rtas::IProcess* process, AudioEffect* effect);

    // The layout on the window the background picture gives.
    static rtas::EditorLayout layoutFor(rtas::IProcess* process);

    bool open(void* window) override;
};
