/*
 * Builds the grainmill editor's layout table, and a refresh that keeps the phasereset button in
 * step with the effect, which drops that switch by itself.
 */
#include "rtas/grainmill/grainmill_editor.h"

#include <iterator>

using grainmill::robot;

namespace {

// Tags are the effect's parameter indices, which are the RTAS control indices
// (the effect has one build, numbered as RTAS numbers).
constexpr VGTCaption kName = VGTCaption::ParameterName;
constexpr VGTInitial kValue = VGTInitial::Parameter;
constexpr VGTInitial kSwitch = VGTInitial::Switch;
// Each entry gives kind, tag, rectangle in frame coordinates, caption source and text. The logo's
// tag 10 lies above kGain, so isHostControl excludes it.
constexpr VGTLayoutEntry kEntries[] = {
    {VGTKind::Logo, CGrainmillVSTEditor::kLogoTag, 0, 0, 535, 40, VGTCaption::Fixed, "+ g r a i n m i l l", false,
     VGTInitial::None},
    {VGTKind::DonutKnob, robot::kBands, 5, 53, 90, 123, kName, nullptr, true, kValue},
    {VGTKind::DonutKnob, robot::kBandShift, 90, 50, 175, 120, kName, nullptr, true, kValue},
    {VGTKind::DonutKnob, robot::kPhaseShift, 180, 55, 265, 125, kName, nullptr, true, kValue},
    {VGTKind::DonutKnob, robot::kPhaseNull, 270, 50, 355, 120, kName, nullptr, true, kValue},
    {VGTKind::DonutKnob, robot::kPhaseNoise, 360, 53, 445, 123, kName, nullptr, true, kValue},
    {VGTKind::DonutKnob, robot::kGain, 450, 55, 535, 125, kName, nullptr, true, kValue},
    {VGTKind::TextButton, robot::kScramble, 5, 130, 85, 145, kName, nullptr, false, kSwitch},
    {VGTKind::TextButton, robot::kPhaseReset, 95, 130, 175, 145, kName, nullptr, false, kSwitch},
};

}  // namespace

// Width 535, height 153, the background resource, four RGBA colours and the entries. Tag offset is
// 0 because tags already are RTAS indices, and last index kGain (9) bounds isHostControl.
const rtas::EditorLayout CGrainmillVSTEditor::kLayout = {
    535,
    153,
    kBackgroundId,
    {{165, 43, 104, 200}, {104, 78, 155, 200}, {220, 30, 0, 200}, {255, 255, 255, 255}},
    kEntries,
    std::size(kEntries),
    0,
    robot::kGain,
};

CGrainmillVSTEditor::CGrainmillVSTEditor(rtas::IProcess* process, AudioEffect* effect)
    : rtas::HostedEditor(process, effect, kLayout) {}

void CGrainmillVSTEditor::refresh() {
    // Read at each refresh, because host changes never move this button: phasereset (8) lies
    // outside followsHost's 2..7.
    if (VGTControl* button = widget(robot::kPhaseReset)) button->setValue(effect->getParameter(robot::kPhaseReset));
}
