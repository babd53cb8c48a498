/*
 * Provides the base for editors drawn with the GUI layer. A derived editor builds the frame after
 * open, and this class owns it until close or destruction. Host idle and draw calls, and idle
 * during mouse tracking, are forwarded to the frame, and a control's edit brackets go to the host
 * through the effect. Every frame call checks for null first, so calls made before a frame exists
 * or after close do nothing.
 */
#include "platform/vst/aeffguieditor.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>

AEffGUIEditor::AEffGUIEditor(AudioEffect* fx) : AEffEditor(fx) {}

AEffGUIEditor::~AEffGUIEditor() {
    delete frame;
    frame = nullptr;
}

// The frame, with every control and its child window, is deleted before the base forgets the
// system window. Nulling it makes the destructor's later delete harmless.
void AEffGUIEditor::close() {
    delete frame;
    frame = nullptr;
    AEffEditor::close();
}

void AEffGUIEditor::idle() {
    if (frame) frame->idle();
}

void AEffGUIEditor::draw(ERect*) {
    if (frame) frame->redraw();
}

bool AEffGUIEditor::copyImage(EditorImage& image) {
    // Answers false without touching the image when there is no frame or no room to copy into.
    if (!frame || !image.pixels || image.width <= 0 || image.height <= 0) return false;
    frame->redraw();
    cairo_surface_t* surface = frame->getContext()->getSurface();
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // The copy is cut to the smaller size on each axis. For example, a 300x200 surface into
    // 256x256 of room copies 256 words from each of 200 rows. Host rows are image.width words
    // apart, while surface rows are stride bytes apart.
    image.copiedWidth = std::min(width, image.width);
    image.copiedHeight = std::min(height, image.height);
    for (int y = 0; y < image.copiedHeight; ++y)
        std::memcpy(image.pixels + size_t(y) * size_t(image.width), data + size_t(y) * size_t(stride),
                    size_t(image.copiedWidth) * 4);
    return true;
}

void AEffGUIEditor::setParameter(VstInt32, float) {}

// Only effects of the extended kind can tell the host about edits.
void AEffGUIEditor::beginEdit(long index) {
    if (auto* fx = dynamic_cast<AudioEffectX*>(effect)) fx->beginEdit(static_cast<VstInt32>(index));
}

void AEffGUIEditor::endEdit(long index) {
    if (auto* fx = dynamic_cast<AudioEffectX*>(effect)) fx->endEdit(static_cast<VstInt32>(index));
}

void AEffGUIEditor::doIdleStuff() { idle(); }
