// A value written on one thread and read on another: parameter values, tempo,
// sample rate, flags shared by the host's threads, the editor and the audio
// thread. Every read and every write is a relaxed atomic access (a plain load
// or store on x86, so it costs nothing) and the value is never torn; code
// reads and writes it like the plain value. It holds exactly one T, so a
// record whose bytes are a stored format keeps its size, offsets and bytes.
//
// A read-modify-write (+=, ++) is a load and then a store: only for values
// that one thread writes. Where two threads write, exchange and
// compareExchange are the atomic forms.
#pragma once

#include <atomic>
#include <type_traits>

template <class T>
class Relaxed {
    static_assert(std::is_trivially_copyable_v<T> && std::atomic_ref<T>::is_always_lock_free,
                  "a value that loads and stores whole without a lock");

public:
    constexpr Relaxed() noexcept : value_() {}
    constexpr Relaxed(T v) noexcept : value_(v) {}
    Relaxed(const Relaxed& other) noexcept : value_(other.load()) {}
    Relaxed& operator=(const Relaxed& other) noexcept {
        store(other.load());
        return *this;
    }
    T operator=(T v) noexcept {
        store(v);
        return v;
    }
    operator T() const noexcept { return load(); }

    T load() const noexcept { return std::atomic_ref<T>(const_cast<T&>(value_)).load(std::memory_order_relaxed); }
    void store(T v) noexcept { std::atomic_ref<T>(value_).store(v, std::memory_order_relaxed); }
    T exchange(T v) noexcept { return std::atomic_ref<T>(value_).exchange(v, std::memory_order_relaxed); }
    // Stores desired when the value is expected (compared bit for bit); else
    // expected receives the value. May fail spuriously: for loops.
    bool compareExchange(T& expected, T desired) noexcept {
        return std::atomic_ref<T>(value_).compare_exchange_weak(expected, desired, std::memory_order_relaxed);
    }

    // The sum is taken in the operands' common type, as for plain values.
    template <class U>
    T operator+=(U v) noexcept {
        return *this = T(load() + v);
    }
    template <class U>
    T operator-=(U v) noexcept {
        return *this = T(load() - v);
    }
    T operator++() noexcept { return *this = T(load() + 1); }
    T operator--() noexcept { return *this = T(load() - 1); }
    T operator++(int) noexcept {
        const T old = load();
        store(T(old + 1));
        return old;
    }

private:
    alignas(std::atomic_ref<T>::required_alignment) T value_;
};

static_assert(sizeof(Relaxed<float>) == sizeof(float) && alignof(Relaxed<float>) == alignof(float) &&
                  std::is_standard_layout_v<Relaxed<float>>,
              "a record of relaxed floats has the layout of one of plain floats");
