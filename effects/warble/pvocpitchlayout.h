// The pitch effect's editor layout: size, background bitmap, colours and one
// entry per widget in the order the editor adds them. Tags are the plug-in
// build's parameter indices; the RTAS-hosted editor adds 2.
#pragma once

#include <iterator>

#include "widgets/layout.h"

namespace warble {

constexpr int kEditorWidth = 535;
constexpr int kEditorHeight = 153;
constexpr long kBackgroundBitmap = 129;
constexpr long kLogoTag = 9;
constexpr int kEditorTags = 10;  // tags 0..9

// Background and frame, face, accent, text.
inline constexpr CColor kEditorPalette[kPaletteSize] = {
    {0, 128, 64, 200}, {0, 64, 128, 200}, {192, 192, 64, 200}, {255, 255, 255, 255}};

inline constexpr VGTLayoutEntry kEditorLayout[] = {
    {VGTKind::Logo, kLogoTag, 0, 0, 535, 40, VGTCaption::Fixed, "+ w a r b l e", false, VGTInitial::None},
    {VGTKind::DonutKnob, 0, 5, 53, 90, 123, VGTCaption::ParameterName, nullptr, true, VGTInitial::Parameter},      // pitchshift
    {VGTKind::DonutKnob, 1, 90, 50, 175, 120, VGTCaption::ParameterName, nullptr, true, VGTInitial::Parameter},    // octave
    {VGTKind::DonutKnob, 4, 180, 55, 265, 125, VGTCaption::ParameterName, nullptr, true, VGTInitial::Parameter},   // cents
    {VGTKind::DonutKnob, 3, 270, 50, 355, 120, VGTCaption::ParameterName, nullptr, true, VGTInitial::Parameter},   // partialgate
    {VGTKind::DonutKnob, 2, 360, 53, 445, 123, VGTCaption::ParameterName, nullptr, true, VGTInitial::Parameter},   // bands
    {VGTKind::DonutKnob, 5, 450, 50, 535, 120, VGTCaption::ParameterName, nullptr, true, VGTInitial::Parameter},   // midiharmonics
    {VGTKind::TextButton, 8, 5, 130, 85, 145, VGTCaption::ParameterDisplay, nullptr, false, VGTInitial::Switch},   // tuning
    {VGTKind::TextButton, 6, 95, 130, 185, 145, VGTCaption::ParameterDisplay, nullptr, false, VGTInitial::Switch}, // sine|fft
    {VGTKind::TextButton, 7, 440, 130, 530, 145, VGTCaption::ParameterName, nullptr, false, VGTInitial::Switch},   // midivocoder
};


// The editor's layout with its tags raised by tagOffset (2 in the RTAS-hosted
// editor); lastIndex is the highest tag a widget shows, after the offset.
constexpr EditorLayout editorLayout(long tagOffset, long lastIndex) {
    return {kEditorWidth,      kEditorHeight,       kBackgroundBitmap,
            {kEditorPalette[0], kEditorPalette[1], kEditorPalette[2], kEditorPalette[3]},
            kEditorLayout,     std::size(kEditorLayout), tagOffset, lastIndex};
}

}  // namespace warble
