// Drives code from several threads at once, the way hosts do: an audio thread
// runs blocks while other threads (dispatcher, automation, editor idle, file
// loads) make their calls. For test binaries declared with THREADS, which the
// thread-sanitizer pass runs: what matters is that the calls really overlap.
#pragma once

#include <atomic>
#include <functional>
#include <latch>
#include <thread>
#include <vector>

namespace threadrig {

// Runs audio(0), audio(1), ... audio(blocks - 1) on a thread of its own while
// each function of `others` runs on a thread of its own, called with 0, 1,
// 2, ... until the audio thread has run its last block, and at least
// `minCalls` times. Every thread starts at the same moment. Returns how many
// calls each of `others` made.
inline std::vector<int> runAlongside(int blocks, const std::function<void(int block)>& audio,
                                     const std::vector<std::function<void(int call)>>& others, int minCalls = 1) {
    std::latch start(std::ptrdiff_t(others.size()) + 1);
    std::atomic<bool> audioDone{false};
    std::vector<int> calls(others.size(), 0);
    std::vector<std::thread> threads;
    threads.reserve(others.size());
    for (size_t t = 0; t < others.size(); ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            int call = 0;
            while (call < minCalls || !audioDone.load(std::memory_order_acquire)) others[t](call++);
            calls[t] = call;
        });
    }
    std::thread audioThread([&] {
        start.arrive_and_wait();
        for (int block = 0; block < blocks; ++block) audio(block);
        audioDone.store(true, std::memory_order_release);
    });
    audioThread.join();
    for (std::thread& t : threads) t.join();
    return calls;
}

// The same with one other thread.
inline int runAlongside(int blocks, const std::function<void(int block)>& audio,
                        const std::function<void(int call)>& other, int minCalls = 1) {
    return runAlongside(blocks, audio, std::vector<std::function<void(int)>>{other}, minCalls)[0];
}

}  // namespace threadrig
