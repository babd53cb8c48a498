// Widgets built from an editor's layout table.
#include "widgets/layout.h"

#include "platform/vst/audioeffect.h"

void applyInitial(VGTControl* widget, const VGTLayoutEntry& entry, AudioEffect* effect, long tag) {
    // With no effect nothing is set, whatever the entry says: the widget keeps its own value.
    if (!widget || !effect) return;
    switch (entry.initial) {
    case VGTInitial::None: break;
    case VGTInitial::Parameter: widget->setValue(effect->getParameter(tag)); break;
    // Example: 0.5 sets 1, 0.49 sets 0.
    case VGTInitial::Switch: widget->setValue(effect->getParameter(tag) >= 0.5f ? 1.0f : 0.0f); break;
    case VGTInitial::Off: widget->setValue(0.0f); break;
    }
}

VGTControl* buildWidget(const VGTLayoutEntry& entry, const VGTBuildContext& context) {
    // This sum is both the widget's tag and the parameter index asked of the effect: entry tag 3
    // becomes 5 in an RTAS-hosted editor.
    const long tag = entry.tag + context.tagOffset;
    // kFrameRight makes the widget reach the frame's right edge.
    const CRect rect(entry.left, entry.top, entry.right == kFrameRight ? context.frameWidth : entry.right,
                     entry.bottom);
    VGTControl* widget = nullptr;
    switch (entry.kind) {
    case VGTKind::Logo: widget = new VGTLogo(rect, context.listener, tag, context.palette); break;
    case VGTKind::DonutKnob:
        widget = new VGTDonutKnob(rect, context.listener, tag, context.palette, context.effect, context.angle);
        break;
    case VGTKind::TextButton:
        widget = new VGTTextButton(rect, context.listener, tag, context.palette, context.effect);
        break;
    case VGTKind::Square: widget = new VGTSquare(rect, context.listener, tag, context.palette, context.effect); break;
    case VGTKind::TransportButton:
        widget = new VGTTransportButton(rect, context.listener, tag, context.palette, context.effect);
        break;
    case VGTKind::Wave: widget = new VGTWave(rect, context.listener, tag, context.palette, context.effect); break;
    }
    // Parameter texts fit in kTextScratch; the widget keeps at most kTextMax.
    char text[kTextScratch] = {};
    switch (entry.caption) {
    case VGTCaption::Fixed: widget->setName(entry.text ? entry.text : ""); break;
    case VGTCaption::ParameterName:
        if (context.effect) context.effect->getParameterName(static_cast<VstInt32>(tag), text);
        widget->setName(text);
        break;
    case VGTCaption::ParameterDisplay:
        if (context.effect) context.effect->getParameterDisplay(static_cast<VstInt32>(tag), text);
        widget->setName(text);
        break;
    }
    // The label is asked for only when the entry wants one and there is an effect.
    if (entry.label && context.effect) {
        char label[kTextScratch] = {};
        context.effect->getParameterLabel(static_cast<VstInt32>(tag), label);
        widget->setLabel(label);
    }
    // The initial value comes last, after the caption and label.
    applyInitial(widget, entry, context.effect, tag);
    return widget;
}
