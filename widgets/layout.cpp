#include "widgets/layout.h"

#include "platform/vst/audioeffect.h"

VGTControl* createWidget(const WidgetRow& row, long tag, CControlListener* listener, CColor* palette,
                         AudioEffect* effect, DonutAngle angle) {
    VGTControl* w = nullptr;
    switch (row.kind) {
    case WidgetRow::Logo: w = new VGTLogo(row.rect, listener, tag, palette); break;
    case WidgetRow::Knob: w = new VGTDonutKnob(row.rect, listener, tag, palette, effect, angle); break;
    case WidgetRow::TextButton: w = new VGTTextButton(row.rect, listener, tag, palette, effect); break;
    case WidgetRow::Square: w = new VGTSquare(row.rect, listener, tag, palette, effect); break;
    case WidgetRow::Transport: w = new VGTTransportButton(row.rect, listener, tag, palette, effect); break;
    case WidgetRow::Wave: w = new VGTWave(row.rect, listener, tag, palette, effect); break;
    }
    char text[kTextScratch] = {};
    if (row.name) {
        w->setName(row.name);
    } else if (effect && row.kind != WidgetRow::Logo && row.kind != WidgetRow::Wave) {
        effect->getParameterName(VstInt32(tag), text);
        w->setName(text);
    }
    if (effect && row.kind == WidgetRow::Knob) {
        char label[kTextScratch] = {};
        effect->getParameterLabel(VstInt32(tag), label);
        w->setLabel(label);
    }
    return w;
}
