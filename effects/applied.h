// Settings applied at the next block or hop. An effect keeps, for each setting
// whose change needs work (a new FFT size, a rate, an envelope step), the value
// it last applied, and applies the live value at its next block or hop where
// the two differ. "Nothing applied yet" is a state of its own, not a value:
// after construction and after every restart whatever a host, editor, program
// or chunk has set is applied, whichever value it is. Audio thread, or a host
// thread while processing is stopped (construction, resume).
#pragma once

#include <cstddef>

class Applied {
public:
    // Whether v is still to be applied: nothing is applied yet, or v differs
    // from the applied value (a NaN always differs, as it equals nothing).
    bool differs(float v) const { return !applied_ || !(v == value_); }
    // differs(v); when true, v becomes the applied value.
    bool take(float v) {
        if (!differs(v)) return false;
        set(v);
        return true;
    }
    // v is the applied value from now on (applied another way).
    void set(float v) {
        value_ = v;
        applied_ = true;
    }
    // Nothing applied: the next block or hop applies whatever is set.
    void forget() { applied_ = false; }
    // The value applied last (0 while nothing is).
    float value() const { return applied_ ? value_ : 0.0f; }

private:
    float value_ = 0.0f;
    bool applied_ = false;
};

template <std::size_t N>
void forgetAll(Applied (&settings)[N]) {
    for (Applied& s : settings) s.forget();
}
