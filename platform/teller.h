// Telling a host of a change that any thread may make and any of the host's
// threads may deliver (a plug-in's delay, say): one thread tells at a time,
// and it tells until nothing is pending, so whatever the interleaving the
// last change is the one told last and none is left untold.
//
// Threads: any. Nothing waits: a thread that finds another telling leaves at
// once; the teller checks again after it stops, so a change made meanwhile is
// told by one of them. The change's store and pending()'s loads must be
// sequentially consistent atomics, as the flag here is.
#pragma once

#include <atomic>

class Teller {
public:
    // Runs tell() while pending() holds, on one thread at a time. tell() must
    // make progress (take the pending change), or pending() turn false.
    template <class Pending, class Tell>
    void run(Pending&& pending, Tell&& tell) {
        while (pending()) {
            if (busy_.exchange(true)) return;  // the teller will see it
            while (pending()) tell();
            busy_.store(false);
        }
    }

private:
    std::atomic<bool> busy_{false};
};
