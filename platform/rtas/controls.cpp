/*
 * Maps a control's 32-bit host value (a long) to a position in 0..1, and on to the number it
 * stands for along a linear or logarithmic curve, and back again. A control with two or more
 * positions snaps every long to the lowest long of its nearest step, found by a binary search over
 * positionOfLong, so the number and text for any long are those of its step. Construction checks
 * the range, clamps the default and derives the default long through the same snapping. Subclasses
 * fix the kind, unit, step count and display decimals. GetValueString turns a long into text,
 * dividing by thousands through the allowed metric prefixes.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/rtas/rtas.h"

namespace rtaslib {

// INT32_MIN gives 0. INT32_MAX converts to 2^31 as a float, so its quotient lies just above 1 and
// rounds back to 1.0f. The float conversion makes many neighbouring longs share one position.
float positionOfLong(int32_t value) {
    return float((double(float(value)) + 2147483648.0) / 4294967295.0);
}

// Inverse of positionOfLong, rounding to the nearest long: 0 gives INT32_MIN, 0.5 gives 0, and 1
// gives INT32_MAX (the floor of 2147483647.5).
int32_t longOfPosition(double position) {
    if (!(position <= 1.0)) position = 1.0;  // NaN too
    if (position < 0.0) position = 0.0;
    return int32_t(std::floor(position * 4294967295.0 - 2147483648.0 + 0.5));
}

}  // namespace rtaslib

namespace {

// Metric prefixes by power of a thousand; GetValueString indexes this with the prefix count,
// clamped to 0..5.
constexpr const char* kPrefixes[] = {"", "k", "M", "G", "T", "P"};

// Digits after the point that show a step: 1 -> 0, 0.1 -> 1, 0.01 -> 2.
int decimalsForStep(double step) {
    if (!(step > 0.0) || step >= 1.0) return 0;
    // The 1e-9 keeps exact powers of ten from rounding up: for 0.1, -log10 is 1 and may come out a
    // hair above it, which ceil would turn into 2. A step of 0.25 gives ceil(0.602) = 1.
    const int d = int(std::ceil(-std::log10(step) - 1e-9));
    return std::clamp(d, 0, 6);
}

}  // namespace

// A steps value below 2 is stored as 0, meaning continuous.
CPluginControl::CPluginControl(int32_t kind, OSType id, const char* names, double min, double max, int32_t steps,
                               double defaultNumber, bool automatable, PrefixRange prefixes, const char* unit)
    : kind_(kind),
      id_(id),
      names_(names ? names : ""),
      min_(min),
      max_(max),
      steps_(steps > 1 ? steps : 0),
      automatable_(automatable),
      prefixes_(prefixes),
      unit_(unit) {
    // Non-finite bounds, or a log curve over zero or negative bounds, would give no usable
    // positions, so construction fails with kRTASErrBadArgument.
    if (!std::isfinite(min) || !std::isfinite(max)) throw CDAEError{kRTASErrBadArgument};
    if (kind_ == kRTASLog || kind_ == kRTASLogFrequency) {
        if (!(min > 0.0) || !(max > 0.0)) throw CDAEError{kRTASErrBadArgument};
    }
    // A default outside the range (or NaN) is clamped into it, so its position
    // is finite wherever it is used.
    const double lo = std::min(min, max), hi = std::max(min, max);
    defaultNumber_ = std::isnan(defaultNumber) ? lo : std::clamp(defaultNumber, lo, hi);
    // discrete_ must be set before Constrain runs, since Positions reads it. Only an on-off
    // control is stepped from the start; others become stepped through SetDiscrete.
    discrete_ = kind_ == kRTASOnOff;
    default_ = Constrain(rtaslib::longOfPosition(PositionOf(defaultNumber_)));
    value_ = default_;
}

// Turning discrete on changes what Constrain returns for a control with steps, so the default is
// derived again and the current value is snapped.
void CPluginControl::SetDiscrete() {
    discrete_ = true;
    default_ = Constrain(rtaslib::longOfPosition(PositionOf(defaultNumber_)));
    value_ = Constrain(value_);
}

// Zero means continuous: a control with steps that was never made discrete still takes any long.
int32_t CPluginControl::Positions() const {
    if (kind_ == kRTASOnOff) return 2;
    return discrete_ && steps_ >= 2 ? steps_ : 0;
}

namespace {

// Twelve significant digits: the arithmetic's last-digit noise (63.9999999
// for 64) never reaches a display.
double clean(double x) {
    // Zero has no logarithm, and infinities and NaN pass through unchanged. Example:
    // 63.99999999999 has magnitude 1 and scale 1e10, and rounds to 64.
    if (x == 0.0 || !std::isfinite(x)) return x;
    const double scale = std::pow(10.0, 11.0 - std::floor(std::log10(std::fabs(x))));
    return std::round(x * scale) / scale;
}

}  // namespace

double CPluginControl::NumberAt(double p) const {
    if (kind_ == kRTASOnOff) return p >= 0.5 ? 1.0 : 0.0;
    // Snaps the position to the nearest of n evenly spaced ones: with n = 5, p = 0.4 gives
    // round(1.6) = 2, so 0.5.
    if (const int32_t n = Positions(); n >= 2) p = std::round(p * double(n - 1)) / double(n - 1);
    // The top position returns max_ exactly, free of pow and rounding noise.
    if (p >= 1.0) return max_;
    // Geometric between the bounds: 20 to 20000 at p = 0.5 gives 20 * sqrt(1000), about 632.46.
    if (kind_ == kRTASLog || kind_ == kRTASLogFrequency) return clean(min_ * std::pow(max_ / min_, p));
    return clean(min_ + (max_ - min_) * p);
}

double CPluginControl::PositionOf(double number) const {
    double p = 0.0;
    if (kind_ == kRTASOnOff) {
        p = number >= 0.5 ? 1.0 : 0.0;
    } else if (kind_ == kRTASLog || kind_ == kRTASLogFrequency) {
        p = std::log(number / min_) / std::log(max_ / min_);
    } else {
        p = (number - min_) / (max_ - min_);
    }
    // A zero-width range, or a non-positive number on a log curve, gives NaN or an infinity, which
    // is taken as position 0. Other results are clamped into 0..1. Example: -24 to 24 with number
    // 0 gives 0.5.
    return std::isfinite(p) ? std::clamp(p, 0.0, 1.0) : 0.0;
}

int32_t CPluginControl::StepValue(int32_t k) const {
    const int32_t last = (kind_ == kRTASOnOff ? 2 : steps_) - 1;  // a continuous control's increments too
    // The first and last steps are the two ends of the long range.
    if (k <= 0) return INT32_MIN;
    if (k >= last) return INT32_MAX;
    // Lowest long whose position is not below k / last.
    const double target = double(k) / double(last);
    // The search runs in 64 bits so that mid + 1 and hi - lo cannot overflow. positionOfLong never
    // decreases, so about 32 halvings find the first long at or past target.
    int64_t lo = INT32_MIN, hi = INT32_MAX;
    while (lo < hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (double(rtaslib::positionOfLong(int32_t(mid))) >= target)
            hi = mid;
        else
            lo = mid + 1;
    }
    return int32_t(lo);
}

int32_t CPluginControl::Constrain(int32_t value) const {
    const int32_t positions = Positions();
    if (positions < 2) return value;  // continuous: any long
    const double p = rtaslib::positionOfLong(value);
    // Rounds the position to the nearest step index and returns that step's lowest long, so every
    // long within a step maps to one value.
    return StepValue(int32_t(std::lround(p * double(positions - 1))));
}

double CPluginControl::ToNumber(int32_t value) const {
    // The long is snapped first, so the number for any long is the number of its step.
    return NumberAt(double(rtaslib::positionOfLong(Constrain(value))));
}

void CPluginControl::GetValueString(int32_t value, char* text, int32_t size) const {
    if (!text || size <= 0) return;
    const double number = ToNumber(value);
    if (kind_ == kRTASOnOff) {
        // Texts set by CPluginControl_OnOff replace On and Off when they are not null.
        const char* t = number >= 0.5 ? (onText_ ? onText_ : "On") : (offText_ ? offText_ : "Off");
        std::snprintf(text, size_t(size), "%s", t);
        return;
    }
    double shown = number;
    int prefix = prefixes_.low;
    // Divides by a thousand while the prefix range allows: 2500 in a Hz control whose prefixes
    // start at none becomes 2.5 with prefix k.
    while (std::fabs(shown) >= 1000.0 && prefix < prefixes_.high) {
        shown /= 1000.0;
        ++prefix;
    }
    int decimals = decimals_;
    // A log control (decimals_ -1), or a value that took a prefix, shows three significant digits:
    // 2.5 has magnitude 0 and gets two decimals (2.50 kHz), while 632.46 gets none.
    if (decimals < 0 || prefix != prefixes_.low) {  // three significant digits
        const double magnitude = std::fabs(shown) > 0.0 ? std::floor(std::log10(std::fabs(shown))) : 0.0;
        decimals = std::clamp(2 - int(magnitude), 0, 6);
    }
    const char* p = kPrefixes[std::clamp(prefix, 0, 5)];
    const char* u = unit_ ? unit_ : "";
    // The space goes in only when a prefix or a unit follows.
    if (*p || *u)
        std::snprintf(text, size_t(size), "%.*f %s%s", decimals, shown, p, u);
    else
        std::snprintf(text, size_t(size), "%.*f", decimals, shown);
}

CPluginControl_OnOff::CPluginControl_OnOff(OSType id, const char* names, bool defaultOn, bool automatable,
                                           const char* offText, const char* onText)
    : CPluginControl(kRTASOnOff, id, names, 0.0, 1.0, 2, defaultOn ? 1.0 : 0.0, automatable, kPrefixNoneToPeta,
                     nullptr) {
    // A null text leaves GetValueString showing On or Off.
    offText_ = offText;
    onText_ = onText;
}

namespace {
// Whole intervals of a linear range for a step; 0 for a continuous control.
int32_t linearPositions(double min, double max, double step) {
    // A step that is not positive or not finite, or an empty range, makes the control continuous.
    if (!(step > 0.0) || !std::isfinite(step) || min == max) return 0;
    const double intervals = std::round(std::fabs(max - min) / step);
    // Example: -24 to 24 by 0.5 is 96 intervals, so 97 positions. A step that rounds to no whole
    // interval, or one giving more than a million, is refused.
    if (!(intervals >= 1.0) || intervals > 1e6) throw CDAEError{kRTASErrBadArgument};
    return int32_t(intervals) + 1;
}
}  // namespace

CPluginControl_Linear::CPluginControl_Linear(OSType id, const char* names, double min, double max, double step,
                                             double defaultValue, bool automatable, PrefixRange prefixes)
    : CPluginControl_Linear(kRTASLinear, nullptr, id, names, min, max, step, defaultValue, automatable, prefixes) {}

CPluginControl_Linear::CPluginControl_Linear(int32_t kind, const char* unit, OSType id, const char* names, double min,
                                             double max, double step, double defaultValue, bool automatable,
                                             PrefixRange prefixes)
    : CPluginControl(kind, id, names, min, max, linearPositions(min, max, step), defaultValue, automatable, prefixes,
                     unit) {
    // Decimals follow the step; a continuous control shows two.
    decimals_ = step > 0.0 ? decimalsForStep(step) : 2;
}

CPluginControl_LinearGain::CPluginControl_LinearGain(OSType id, const char* names, double min, double max, double step,
                                                     double defaultValue, bool automatable, PrefixRange prefixes)
    : CPluginControl_Linear(kRTASLinearGain, "dB", id, names, min, max, step, defaultValue, automatable, prefixes) {}

CPluginControl_Log::CPluginControl_Log(OSType id, const char* names, double min, double max, int32_t numSteps,
                                       double defaultValue, bool automatable, PrefixRange prefixes)
    : CPluginControl_Log(kRTASLog, nullptr, id, names, min, max, numSteps, defaultValue, automatable, prefixes) {}

CPluginControl_Log::CPluginControl_Log(int32_t kind, const char* unit, OSType id, const char* names, double min,
                                       double max, int32_t numSteps, double defaultValue, bool automatable,
                                       PrefixRange prefixes)
    : CPluginControl(kind, id, names, min, max, numSteps, defaultValue, automatable, prefixes, unit) {
    // -1 selects three significant digits in GetValueString.
    decimals_ = -1;
}

// Same curve as CPluginControl_Log, shown in Hz, so the prefixes give kHz and above.
CPluginControl_LogFrequency::CPluginControl_LogFrequency(OSType id, const char* names, double min, double max,
                                                         int32_t numSteps, double defaultValue, bool automatable,
                                                         PrefixRange prefixes)
    : CPluginControl_Log(kRTASLogFrequency, "Hz", id, names, min, max, numSteps, defaultValue, automatable,
                         prefixes) {}
