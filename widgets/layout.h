// An editor's layout as data: one entry per widget, in the order the editor
// adds them to its frame, with the editor's size and four colours. An effect
// keeps its layout in a header of its own so that both of its editors (the
// plug-in editor and the RTAS-hosted one, whose tags are 2 higher) build from
// the same table.
#pragma once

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

struct VGTLayoutEntry {
    VGTKind kind;
    long tag;  // the parameter index in the plug-in build
    int left, top, right, bottom;
    VGTCaption caption;
    const char* text;  // the fixed caption, else null
    bool label;        // setLabel with the effect's getParameterLabel for the tag
    VGTInitial initial;

    CRect rect() const { return CRect(left, top, right, bottom); }
};

// What the editor gives every widget it builds.
struct VGTBuildContext {
    CControlListener* listener;
    CColor* palette;
    AudioEffect* effect;
    long tagOffset;  // added to every entry's tag (2 in the RTAS-hosted editors)
    DonutAngle angle;
};

// Builds the widget of one entry with its tag, caption, label and initial
// value. `right` replaces the entry's right edge when not negative (a layout
// whose width follows its background bitmap).
VGTControl* buildWidget(const VGTLayoutEntry& entry, const VGTBuildContext& context, int right = -1);

// Sets a widget's value from the effect the way the entry says.
void applyInitial(VGTControl* widget, const VGTLayoutEntry& entry, AudioEffect* effect, long tag);
