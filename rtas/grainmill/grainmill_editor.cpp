#include "rtas/grainmill/grainmill_editor.h"

#include <iterator>

namespace {

using Row = WidgetRow;

// Tags are the effect's parameter indices, which are the RTAS control indices.
const Row kRows[] = {
    {Row::Logo, CGrainmillVSTEditor::kLogoTag, CRect(0, 0, 535, 40), "+ g r a i n m i l l"},
    {Row::Knob, robot::kBands, CRect(5, 53, 90, 123), nullptr},
    {Row::Knob, robot::kBandShift, CRect(90, 50, 175, 120), nullptr},
    {Row::Knob, robot::kPhaseShift, CRect(180, 55, 265, 125), nullptr},
    {Row::Knob, robot::kPhaseNull, CRect(270, 50, 355, 120), nullptr},
    {Row::Knob, robot::kPhaseNoise, CRect(360, 53, 445, 123), nullptr},
    {Row::Knob, robot::kGain, CRect(450, 55, 535, 125), nullptr},
    {Row::TextButton, robot::kScramble, CRect(5, 130, 85, 145), nullptr},
    {Row::TextButton, robot::kPhaseReset, CRect(95, 130, 175, 145), nullptr},
};

}  // namespace

const rtas::EditorLayout CGrainmillVSTEditor::kLayout = {
    535,
    153,
    kBackgroundId,
    {{165, 43, 104, 200}, {104, 78, 155, 200}, {220, 30, 0, 200}, {255, 255, 255, 255}},
    kRows,
    std::size(kRows),
    0,
    robot::kGain,
};

CGrainmillVSTEditor::CGrainmillVSTEditor(rtas::IProcess* process, AudioEffect* effect)
    : rtas::HostedEditor(process, effect, kLayout) {}

void CGrainmillVSTEditor::refresh() {
    if (VGTControl* button = widget(robot::kPhaseReset)) button->setValue(effect->getParameter(robot::kPhaseReset));
}
