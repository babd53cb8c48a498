// An editor's layout as data: one entry per widget, in the order the editor
// adds them to its frame, with the editor's size and four colours. An effect
// keeps its layout in a header of its own so that both of its editors (the
// plug-in editor and the RTAS-hosted one, whose tags are 2 higher) build from
// the same table.
#pragma once

#include <cstddef>

#include "widgets/widgets.h"

enum class VGTKind { Logo, DonutKnob, TextButton, Square, TransportButton, Wave };

// Where a widget's caption (setName) comes from.
enum class VGTCaption {
    Fixed,             // the entry's text
    ParameterName,     // the effect's getParameterName for the tag
    ParameterDisplay,  // the effect's getParameterDisplay for the tag
};

// How a widget's value is set when the editor opens.
enum class VGTInitial {
    None,       // left at the widget's own
    Parameter,  // the effect's getParameter for the tag
    Switch,     // 1 when getParameter is 0.5 or more, else 0
    Off,        // 0
};

// An entry's right edge that is the frame's (a layout whose width follows its
// background bitmap).
constexpr int kFrameRight = -1;

struct VGTLayoutEntry {
    VGTKind kind;
    long tag;  // the parameter index in the plug-in build
    int left, top, right, bottom;  // right may be kFrameRight
    VGTCaption caption;
    const char* text;  // the fixed caption, else null
    bool label;        // setLabel with the effect's getParameterLabel for the tag
    VGTInitial initial;

};

// What the editor gives every widget it builds.
struct VGTBuildContext {
    CControlListener* listener;
    CColor* palette;
    AudioEffect* effect;
    long tagOffset;  // added to every entry's tag (2 in the RTAS-hosted editors)
    DonutAngle angle;
    CCoord frameWidth;  // the right edge of entries at kFrameRight
};

// A whole editor's layout: the frame's size, its background bitmap, the
// palette, and the widgets' entries in the order they are added.
struct EditorLayout {
    CCoord width, height;
    long backgroundId;  // bitmap resource of the bundle
    CColor palette[kPaletteSize];
    const VGTLayoutEntry* entries;
    size_t numEntries;
    long tagOffset;  // added to every entry's tag: 2 in the RTAS-hosted editors
    long lastIndex;  // the highest parameter tag a widget shows (after the offset)
};

// Builds the widget of one entry with its rectangle, tag, caption, label and
// initial value.
VGTControl* buildWidget(const VGTLayoutEntry& entry, const VGTBuildContext& context);

// Sets a widget's value from the effect the way the entry says.
void applyInitial(VGTControl* widget, const VGTLayoutEntry& entry, AudioEffect* effect, long tag);
