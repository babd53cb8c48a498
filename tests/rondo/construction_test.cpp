// rondo's construction when memory runs out: an allocation made to fail at
// each step of it, through the entry points hosts call (the VST entry of both
// builds and the RTAS library's instantiation). Every attempt either gives
// the host no effect or a working one; the host lives (a thread left
// joinable would end it), and nothing made before the failure is left
// behind.
//
// This binary replaces the global operator new and delete: they count the
// allocations made on the thread that is building an effect, fail the one
// asked for, and keep a count of those still alive.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "effects/rondo/rondo.h"
#include "platform/rtas/rtas.h"
#include "platform/vst/vstexport.h"
#include "rtas/rondo/rondo_rtas.h"

using namespace rondofx;

namespace {

// The allocation hook. Each block carries a header just before it: the
// pointer malloc gave and whether it was made while counting.
struct Header {
    void* raw;
    uint64_t counted;
};
static_assert(sizeof(Header) == 16);

thread_local bool counting = false;  // on the thread building an effect
thread_local long made = 0;          // allocations asked for since counting began
thread_local long failAt = 0;        // the one to fail (1: the first), 0: none
thread_local bool failed = false;    // whether it was reached
std::atomic<long> alive{0};          // counted allocations not yet freed

// True when this allocation is the one to fail.
bool failHere() {
    if (!counting) return false;
    ++made;
    if (made != failAt) return false;
    failed = true;
    return true;
}

void* allocate(size_t n, size_t alignment) {
    if (alignment < alignof(Header)) alignment = alignof(Header);
    const size_t room = (sizeof(Header) + alignment - 1) / alignment * alignment;
    void* raw = nullptr;
    if (posix_memalign(&raw, alignment, room + (n ? n : 1)) != 0) return nullptr;
    auto* user = static_cast<unsigned char*>(raw) + room;
    Header* h = reinterpret_cast<Header*>(user) - 1;
    h->raw = raw;
    h->counted = counting ? 1 : 0;
    if (counting) alive.fetch_add(1, std::memory_order_relaxed);
    return user;
}

void release(void* p) noexcept {
    if (!p) return;
    Header* h = static_cast<Header*>(p) - 1;
    if (h->counted) alive.fetch_sub(1, std::memory_order_relaxed);
    std::free(h->raw);
}

void* allocateOrThrow(size_t n, size_t alignment) {
    if (failHere()) throw std::bad_alloc();
    void* p = allocate(n, alignment);
    if (!p) throw std::bad_alloc();
    return p;
}

void* allocateOrNull(size_t n, size_t alignment) noexcept { return failHere() ? nullptr : allocate(n, alignment); }

}  // namespace

void* operator new(size_t n) { return allocateOrThrow(n, alignof(std::max_align_t)); }
void* operator new[](size_t n) { return allocateOrThrow(n, alignof(std::max_align_t)); }
void* operator new(size_t n, std::align_val_t a) { return allocateOrThrow(n, size_t(a)); }
void* operator new[](size_t n, std::align_val_t a) { return allocateOrThrow(n, size_t(a)); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return allocateOrNull(n, alignof(std::max_align_t)); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return allocateOrNull(n, alignof(std::max_align_t)); }
void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateOrNull(n, size_t(a)); }
void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocateOrNull(n, size_t(a));
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }

namespace {

// Builds with the n-th allocation failing; reports whether the n-th was reached.
template <class Build>
bool buildFailing(long n, Build&& build) {
    made = 0;
    failAt = n;
    failed = false;
    counting = true;
    build();
    counting = false;
    return failed;
}

VstIntPtr quietHost(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float) { return 0; }

// A block through the effect: it works.
void playBlock(AEffect* e) {
    float in[64] = {}, outL[64] = {}, outR[64] = {};
    float* ins[2] = {in, in};
    float* outs[2] = {outL, outR};
    e->processReplacing(e, ins, outs, 64);
}

AudioEffect* newVst(audioMasterCallback m) { return new rondo(m, rondo::Build::Vst); }
AudioEffect* newRtas(audioMasterCallback m) { return new rondo(m, rondo::Build::Rtas); }

class VstEntry : public ::testing::TestWithParam<rondo::Build> {};

TEST_P(VstEntry, EveryFailedAllocationGivesNoEffectAndLeavesNothing) {
    const vst::EffectFactory factory = GetParam() == rondo::Build::Vst ? &newVst : &newRtas;
    // Once, so that what a process makes once (FFT plans, pictures) is made.
    AEffect* warm = vst::pluginMain(quietHost, factory);
    ASSERT_NE(warm, nullptr);
    warm->dispatcher(warm, effClose, 0, 0, nullptr, 0.0f);
    ASSERT_EQ(alive.load(), 0);

    long steps = 0;
    for (long n = 1;; ++n) {
        AEffect* e = nullptr;
        const bool reached = buildFailing(n, [&] { e = vst::pluginMain(quietHost, factory); });
        if (!reached) {
            // Construction made fewer than n allocations: it succeeded.
            ASSERT_NE(e, nullptr);
            steps = n - 1;
        }
        // A failure the effect could work around gives a working effect.
        if (e) {
            playBlock(e);
            e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
        }
        ASSERT_EQ(alive.load(), 0) << "left behind after failing allocation " << n;
        if (!reached) break;
    }
    EXPECT_GT(steps, 20);
}

INSTANTIATE_TEST_SUITE_P(Builds, VstEntry, ::testing::Values(rondo::Build::Vst, rondo::Build::Rtas),
                         [](const auto& info) { return info.param == rondo::Build::Vst ? "vst" : "rtas"; });

// The RTAS face: the library instantiates the loop adapter's process, which
// builds the effect; a failure anywhere in it gives the host no instance.
TEST(RtasEntry, EveryFailedAllocationGivesNoInstanceAndLeavesNothing) {
    const RTASDispatch* d = nullptr;
    RTASGroup* g = nullptr;
    ASSERT_EQ(rtaslib::newMachOPlugIn(&NewRondoGroup, &d, &g), 0);
    RTASHostContext context{nullptr, 44100, 0, nullptr, nullptr};
    const long before = alive.load();
    int32_t result = 0;
    RTASInstance* warm = d->instantiate(g, 1, &context, &result);
    ASSERT_NE(warm, nullptr) << result;
    d->destroy(warm);

    long steps = 0;
    for (long n = 1;; ++n) {
        RTASInstance* in = nullptr;
        result = 0;
        const bool reached = buildFailing(n, [&] { in = d->instantiate(g, 1, &context, &result); });
        if (!reached) {
            ASSERT_NE(in, nullptr) << result;
            steps = n - 1;
        }
        if (in) {
            float block[64] = {}, outL[64] = {}, outR[64] = {};
            float* ins[2] = {block, block};
            float* outs[2] = {outL, outR};
            EXPECT_EQ(d->render(in, ins, outs, 64), 0);
            d->destroy(in);
        } else {
            EXPECT_NE(result, 0) << n;
        }
        ASSERT_EQ(alive.load(), before) << "left behind after failing allocation " << n;
        if (!reached) break;
    }
    EXPECT_GT(steps, 20);
    rtaslib::closeMachOPlugIn(g);
}

}  // namespace
