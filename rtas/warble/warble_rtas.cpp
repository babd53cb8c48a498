#include "rtas/warble/warble_rtas.h"

#include <cmath>

// The octave law truncates 6v - 3 toward zero, so the position a step's long
// reads (never below the step) falls into the step above for -1 and -2. The
// effect gets the step's own position, rounded to a float on the side away from
// the centre, where the truncation lands on the step the control shows.
float WarbleAdapter::toParam(int32_t index, int32_t value) {
    const float position = LongToParam(value);
    if (index != kOctaveControl) return position;
    constexpr int kCentre = 3, kLast = 6;
    const int step = int(std::lround(double(position) * kLast));
    const double exact = double(step) / kLast;
    float v = float(exact);
    if (step < kCentre && double(v) > exact) v = std::nextafter(v, 0.0f);
    if (step > kCentre && double(v) < exact) v = std::nextafter(v, 1.0f);
    return v;
}

CEffectGroup* NewWarbleGroup() { return new CWarbleGroup; }

CEffectProcess* NewWarbleProcessRTAS() { return CWarbleProcessRTAS::create(); }

rtas::ICustomUI* NewWarbleCustomUI(rtas::IProcess* process) {
    return rtas::newCustomUI<WarbleAdapter, CWarbleVSTEditor>(process);
}

rtas::ICustomUI* WarbleAdapter::newCustomUI(rtas::IProcess* process) { return NewWarbleCustomUI(process); }
