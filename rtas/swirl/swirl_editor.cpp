#include "rtas/swirl/swirl_editor.h"

#include "effects/swirl/swirllayout.h"

using swirl::TarnSwirl;

static_assert(CSwirlVSTEditor::kLogoTag == swirl::kLogoTag + TarnSwirl::kRtasBase);

rtas::EditorLayout CSwirlVSTEditor::layoutFor(rtas::IProcess* process) {
    int16_t saved = 0;
    if (process) saved = process->UseResourceFile();
    const rtas::EditorLayout layout = swirl::editorLayout(TarnSwirl::kRtasBase, kLastTag);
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
