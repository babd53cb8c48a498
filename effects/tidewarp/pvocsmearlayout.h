// The smear effect's editor layout: size, background bitmap, colours, one
// entry per widget in the order the editor adds them, and which knobs each
// mode enables. Tags are the plug-in build's parameter indices
// (pvocsmear::Param); the RTAS-hosted editor adds 2.
#pragma once

#include <iterator>

#include "effects/tidewarp/pvocsmear.h"
#include "widgets/layout.h"

namespace tidewarp {

namespace tidewarpui {

constexpr int kEditorWidth = 555;
constexpr int kEditorHeight = 155;
constexpr long kBackgroundBitmap = 129;
constexpr long kLogoTag = 8;
constexpr int kEditorTags = pvocsmear::kNumLive;  // parameter tags 0..7
// The rate knob follows the tempo lock at most this often, in microseconds.
constexpr uint32_t kRefreshInterval = 60000;

// Knobs that act in one mode only: enabled while the type parameter selects
// that mode (phase vocoder from 0.5, granular below), disabled otherwise.
struct ModeKnob {
    long tag;
    bool pvoc;
};
inline constexpr ModeKnob kModeKnobs[] = {
    {pvocsmear::kPvocbands, true}, {pvocsmear::kGrainsize, false}, {pvocsmear::kGrainshimmer, false}};

// Background and frame, face, accent, text.
inline constexpr CColor kEditorPalette[kPaletteSize] = {
    {220, 200, 104, 200}, {230, 58, 58, 200}, {248, 200, 112, 200}, {255, 255, 255, 255}};

// Knob captions and labels are the parameters' names and labels ("rate" "hz",
// "voices" "", "pvocbands" "", "grainsize" "s", "grainshimmer" "%").
inline constexpr VGTLayoutEntry kEditorLayout[] = {
    {VGTKind::Logo, kLogoTag, 0, 0, 555, 40, VGTCaption::Fixed, "+ t i d e w a r p", false, VGTInitial::None},
    {VGTKind::DonutKnob, pvocsmear::kStretch, 10, 53, 95, 123, VGTCaption::ParameterName, nullptr, true, VGTInitial::Parameter},
    {VGTKind::DonutKnob, pvocsmear::kRate, 100, 50, 185, 120, VGTCaption::ParameterName, nullptr, true, VGTInitial::Parameter},
    {VGTKind::DonutKnob, pvocsmear::kVoices, 195, 55, 280, 125, VGTCaption::ParameterName, nullptr, true, VGTInitial::Parameter},
    {VGTKind::DonutKnob, pvocsmear::kPvocbands, 285, 50, 370, 120, VGTCaption::ParameterName, nullptr, true, VGTInitial::Parameter},
    {VGTKind::DonutKnob, pvocsmear::kGrainsize, 375, 53, 460, 123, VGTCaption::ParameterName, nullptr, true, VGTInitial::Parameter},
    {VGTKind::DonutKnob, pvocsmear::kGrainshimmer, 465, 55, 550, 125, VGTCaption::ParameterName, nullptr, true, VGTInitial::Parameter},
    {VGTKind::TextButton, pvocsmear::kType, 5, 130, 85, 145, VGTCaption::ParameterDisplay, nullptr, false, VGTInitial::Switch},
    {VGTKind::TextButton, pvocsmear::kTempolock, 95, 130, 175, 145, VGTCaption::ParameterName, nullptr, false, VGTInitial::Switch},
};


// The editor's layout with its tags raised by tagOffset (2 in the RTAS-hosted
// editor); lastIndex is the highest tag a widget shows, after the offset.
constexpr EditorLayout editorLayout(long tagOffset, long lastIndex) {
    return {kEditorWidth,      kEditorHeight,       kBackgroundBitmap,
            {kEditorPalette[0], kEditorPalette[1], kEditorPalette[2], kEditorPalette[3]},
            kEditorLayout,     std::size(kEditorLayout), tagOffset, lastIndex};
}

}  // namespace tidewarpui

}  // namespace tidewarp
