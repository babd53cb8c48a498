// A private request of our own bundles: the picture of an open editor, for
// offline hosts (fxhost snapshot) that show no window. Sent as
// effVendorSpecific with index kEditorImageIndex, value kEditorImageValue and
// ptr an EditorImage; answered 1 when the picture was copied, 0 otherwise
// (no editor, editor not open, or no room given).
#pragma once

#include <cstdint>

#include "platform/vst/aeffect.h"

constexpr VstInt32 kEditorImageIndex = fourCC('f', 'x', 'E', 'd');
constexpr VstIntPtr kEditorImageValue = fourCC('I', 'm', 'g', '1');

struct EditorImage {
    VstInt32 width;    // pixels the host made room for, per row
    VstInt32 height;   // rows the host made room for
    uint32_t* pixels;  // width x height premultiplied ARGB words, rows top down
    VstInt32 copiedWidth;   // filled by the editor: the picture's size
    VstInt32 copiedHeight;  // (the copy is cut to the room given)
};
