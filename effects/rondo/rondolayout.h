// The loop effect's editor layout: size, background bitmap, colours and one
// entry per widget in the order the editor adds them. Tags are the plug-in
// build's parameter indices (rondo::Param); the RTAS-hosted editor raises the
// parameter tags by 2. The logo, beat lamp and waveform carry the tag-only
// index 17, which reaches no parameter.
#pragma once

#include "effects/rondo/rondo.h"
#include "widgets/layout.h"

namespace rondofx {

namespace rondoui {

constexpr int kEditorWidth = 455;
constexpr int kEditorHeight = 245;
constexpr long kBackgroundBitmap = 129;
constexpr long kTagOnly = rondo::kTag;
// Tags 0..16 belong to parameters; each has at most one widget.
constexpr int kEditorTags = rondo::kTag;
// The effect's own changes (tempo lock, MIDI notes, transports, beats,
// captures) are picked up at most this often, in microseconds.
constexpr uint32_t kRefreshInterval = 20000;
// x of waveform point i: i / 39.
constexpr float kWaveStep = 0.025641026f;

// The per-layer widgets that follow the layer selection, besides the file
// button: shift, start, end, gain and filepos of the current layer.
inline constexpr long kLayerKnobs[] = {rondo::kShift, rondo::kStart, rondo::kEnd, rondo::kGain, rondo::kFilePos};

// Background and frame, face, accent, text.
inline constexpr CColor kEditorPalette[kPaletteSize] = {
    {192, 128, 0, 200}, {160, 0, 22, 200}, {192, 64, 192, 200}, {255, 255, 255, 255}};

inline constexpr VGTLayoutEntry kEditorLayout[] = {
    {VGTKind::Logo, kTagOnly, 0, 0, 455, 40, VGTCaption::Fixed, "+ r o n d o", false, VGTInitial::None},
    {VGTKind::DonutKnob, rondo::kStretch, 5, 42, 90, 110, VGTCaption::ParameterName, nullptr, true, VGTInitial::Parameter},
    {VGTKind::DonutKnob, rondo::kBands, 95, 42, 180, 110, VGTCaption::ParameterName, nullptr, true, VGTInitial::Parameter},
    {VGTKind::DonutKnob, rondo::kAttack, 185, 44, 270, 112, VGTCaption::ParameterName, nullptr, true, VGTInitial::Parameter},
    {VGTKind::DonutKnob, rondo::kRelease, 275, 42, 360, 110, VGTCaption::ParameterName, nullptr, true, VGTInitial::Parameter},
    {VGTKind::DonutKnob, rondo::kBpm, 365, 44, 450, 112, VGTCaption::ParameterName, nullptr, true, VGTInitial::Parameter},
    {VGTKind::Square, kTagOnly, 449, 40, 453, 44, VGTCaption::Fixed, nullptr, false, VGTInitial::Off},
    {VGTKind::Wave, kTagOnly, 0, 115, 455, 150, VGTCaption::Fixed, nullptr, false, VGTInitial::None},
    {VGTKind::DonutKnob, rondo::kShift, 5, 153, 90, 221, VGTCaption::ParameterName, nullptr, true, VGTInitial::Parameter},
    {VGTKind::DonutKnob, rondo::kStart, 95, 154, 180, 222, VGTCaption::ParameterName, nullptr, true, VGTInitial::Parameter},
    {VGTKind::DonutKnob, rondo::kEnd, 185, 157, 270, 225, VGTCaption::ParameterName, nullptr, true, VGTInitial::Parameter},
    {VGTKind::DonutKnob, rondo::kGain, 275, 151, 360, 219, VGTCaption::ParameterName, nullptr, true, VGTInitial::Parameter},
    {VGTKind::DonutKnob, rondo::kFilePos, 355, 154, 440, 220, VGTCaption::ParameterName, nullptr, true, VGTInitial::Parameter},
    {VGTKind::TransportButton, rondo::kTransport1, 5, 225, 55, 240, VGTCaption::Fixed, " 1 ", false, VGTInitial::Parameter},
    {VGTKind::TransportButton, rondo::kTransport1 + 1, 75, 225, 125, 240, VGTCaption::Fixed, " 2 ", false, VGTInitial::Parameter},
    {VGTKind::TransportButton, rondo::kTransport1 + 2, 145, 225, 195, 240, VGTCaption::Fixed, " 3 ", false, VGTInitial::Parameter},
    {VGTKind::TransportButton, rondo::kTransport1 + 3, 215, 225, 265, 240, VGTCaption::Fixed, " 4 ", false, VGTInitial::Parameter},
    {VGTKind::TextButton, rondo::kBpmLock, 275, 225, 355, 240, VGTCaption::ParameterName, nullptr, false, VGTInitial::Switch},
    {VGTKind::TextButton, rondo::kUseFile, 360, 225, 440, 240, VGTCaption::ParameterName, nullptr, false, VGTInitial::Switch},
};

}  // namespace rondoui

}  // namespace rondofx
