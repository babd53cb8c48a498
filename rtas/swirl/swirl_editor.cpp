#include "rtas/swirl/swirl_editor.h"

#include <iterator>

#include "effects/swirl/swirllayout.h"

static_assert(CSwirlVSTEditor::kLogoTag == swirl::kLogoTag + TarnSwirl::kRtasBase);

rtas::EditorLayout CSwirlVSTEditor::layoutFor(rtas::IProcess* process) {
    int16_t saved = 0;
    if (process) saved = process->UseResourceFile();
    CBitmap* picture = new CBitmap(swirl::kBackgroundBitmap);
    const bool loaded = picture->isLoaded();
    rtas::EditorLayout layout = {
        loaded ? picture->getWidth() : swirl::kEditorMinWidth,
        loaded ? picture->getHeight() : swirl::kEditorMinHeight,
        swirl::kBackgroundBitmap,
        {swirl::kEditorPalette[0], swirl::kEditorPalette[1], swirl::kEditorPalette[2], swirl::kEditorPalette[3]},
        swirl::kEditorLayout,
        std::size(swirl::kEditorLayout),
        TarnSwirl::kRtasBase,
        kLastTag,
    };
    picture->forget();
    if (process) process->RestoreResourceFile(saved);
    return layout;
}

CSwirlVSTEditor::CSwirlVSTEditor(rtas::IProcess* process, AudioEffect* effect)
    : rtas::HostedEditor(process, effect, layoutFor(process)) {}

bool CSwirlVSTEditor::open(void* window) {
    rtas::HostedEditor::open(window);
    // A project's automation may have moved the host's controls away from
    // the effect's program: the controls show what the host holds.
    if (!ownerProcess) return true;
    for (long tag = kFirstIndex; tag <= kLastTag; ++tag) {
        int32_t value = 0;
        VGTControl* w = widget(tag);
        if (w && ownerProcess->GetControlValue(int32_t(tag), &value) == 0) w->setValue(LongToParam(value));
    }
    return true;
}
