// An editor's layout as data: which widget sits where with which tag and
// caption. An effect's VST editor and its RTAS-hosted editor share one table;
// the hosted editor raises every tag by 2 (the RTAS parameter numbering).
//
// Threads: ui.
#pragma once

#include "widgets/widgets.h"

struct WidgetRow {
    enum Kind { Logo, Knob, TextButton, Square, Transport, Wave };
    Kind kind;
    long tag;
    CRect rect;
    const char* name;  // the logo's name; null: the effect's parameter name (or none)
};

// The widget of a row with the given tag (the row's, raised as the editor
// numbers its parameters), captioned with `name` or else with the effect's
// parameter name, and with the effect's unit text on a knob. Knobs turn
// their needle by `angle`.
VGTControl* createWidget(const WidgetRow& row, long tag, CControlListener* listener, CColor* palette,
                         AudioEffect* effect, DonutAngle angle);
