// The phaser's editor layout: background bitmap, colours and one entry per
// widget in the order the editor adds them. Tags are the plug-in build's
// parameter indices; the RTAS-hosted editor adds 2. The window takes the
// bitmap's size, and the logo its width.
#pragma once

#include <iterator>

#include "widgets/layout.h"

namespace swirl {

constexpr long kBackgroundBitmap = 128;
// The controls' extent: the least size of the background bitmap, and the
// window's size when the bitmap is missing.
constexpr int kEditorMinWidth = 395;
constexpr int kEditorMinHeight = 246;
constexpr long kLogoTag = 13;
constexpr int kEditorTags = 13;  // parameter controls 0..12

// Background and frame, face, accent, text.
inline constexpr CColor kEditorPalette[kPaletteSize] = {
    {40, 118, 150, 255}, {118, 150, 40, 255}, {196, 196, 125, 255}, {20, 0, 0, 255}};

// The logo first (its right edge is the bitmap's width), then the controls.
inline constexpr VGTLayoutEntry kEditorLayout[] = {
    {VGTKind::Logo, kLogoTag, 0, 0, kFrameRight, 40, VGTCaption::Fixed, "+ s w i r l", false, VGTInitial::None},
    {VGTKind::DonutKnob, 0, 5, 65, 85, 135, VGTCaption::ParameterName, nullptr, true, VGTInitial::Parameter},
    {VGTKind::DonutKnob, 1, 100, 70, 170, 130, VGTCaption::ParameterName, nullptr, false, VGTInitial::Parameter},
    {VGTKind::DonutKnob, 2, 185, 65, 265, 135, VGTCaption::ParameterName, nullptr, true, VGTInitial::Parameter},
    {VGTKind::DonutKnob, 3, 280, 70, 350, 130, VGTCaption::ParameterName, nullptr, true, VGTInitial::Parameter},
    {VGTKind::DonutKnob, 4, 25, 150, 95, 210, VGTCaption::ParameterName, nullptr, true, VGTInitial::Parameter},
    {VGTKind::DonutKnob, 5, 105, 145, 185, 215, VGTCaption::ParameterName, nullptr, false, VGTInitial::Parameter},
    {VGTKind::DonutKnob, 6, 200, 150, 270, 210, VGTCaption::ParameterName, nullptr, false, VGTInitial::Parameter},
    {VGTKind::DonutKnob, 8, 285, 145, 365, 215, VGTCaption::ParameterName, nullptr, false, VGTInitial::Parameter},
    {VGTKind::TextButton, 9, 5, 230, 75, 246, VGTCaption::ParameterName, nullptr, false, VGTInitial::Parameter},
    {VGTKind::TextButton, 10, 80, 230, 150, 246, VGTCaption::ParameterName, nullptr, false, VGTInitial::Parameter},
    {VGTKind::TextButton, 11, 155, 230, 225, 246, VGTCaption::ParameterName, nullptr, false, VGTInitial::Parameter},
    {VGTKind::TextButton, 12, 230, 230, 300, 246, VGTCaption::ParameterName, nullptr, false, VGTInitial::Parameter},
    {VGTKind::TextButton, 7, 325, 230, 395, 246, VGTCaption::ParameterName, nullptr, false, VGTInitial::Parameter},
};

// The editor's layout with its tags raised by tagOffset: the window takes the
// size of the background picture found now, or the controls' extent without
// one.
inline EditorLayout editorLayout(long tagOffset, long lastIndex) {
    CBitmap* picture = new CBitmap(kBackgroundBitmap);
    const bool loaded = picture->isLoaded();
    const EditorLayout layout = {
        loaded ? picture->getWidth() : kEditorMinWidth,
        loaded ? picture->getHeight() : kEditorMinHeight,
        kBackgroundBitmap,
        {kEditorPalette[0], kEditorPalette[1], kEditorPalette[2], kEditorPalette[3]},
        kEditorLayout,
        std::size(kEditorLayout),
        tagOffset,
        lastIndex,
    };
    picture->forget();
    return layout;
}

}  // namespace swirl
