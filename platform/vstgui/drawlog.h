// The log a frame can carry for tests: every drawing call made on its
// contexts (see testaids.h). The drawing code records into it; nothing else
// of the test aids is part of the kit.
#pragma once

#include <string>
#include <vector>

#include "platform/vstgui/vstgui.h"

// One recorded drawing call. `context` is 0 for the recording context and
// 1, 2, ... for each off-screen image made on its frame, in order. Drawing
// calls carry the colour they paint with (fill colour for fills, frame colour
// for outlines and lines, font colour for text) and the line width.
struct DrawCall {
    int context = 0;
    std::string op;          // the kit's operation name, "offscreen" for a new image
    std::vector<int> args;   // rectangle (l, t, r, b), point, sizes, or polygon style then points
    CColor color{0, 0, 0, 0};
    int lineWidth = 0;
    long fontSize = 0;
    std::string text;
    // drawString: the ink of the text as placed, in the context's pixels
    // (empty for a text with no ink), and the part of it that was drawn:
    // inside the clip and the image. A text is whole when the two agree.
    CRect extent;
    CRect shown;
};

struct DrawLog {
    std::vector<DrawCall> calls;
    int contexts = 0;  // off-screen images made so far
    // Texts are recorded but not drawn, so a test can see what lies behind them.
    bool hideTexts = false;

    // Calls named op, in order.
    std::vector<DrawCall> named(const std::string& op) const;
    void clear() { calls.clear(); contexts = 0; }
};
