// Counts heap allocations, mutex locks and file access (opens, reads, seeks)
// made by the current thread while a RealtimeScope is alive (rand and random
// count as locks: the C library locks inside them). The counters work by
// interposing the C library's allocation, lock and file functions in the
// test executable, so
// they also see calls made inside dlopened bundles. Sanitizer builds own the
// allocator, so there the check is unavailable (rtcheck::available() false).
#pragma once

namespace rtcheck {

struct Counts {
    long allocations = 0;
    long locks = 0;
    long fileOpens = 0;  // fopen, open, fread, fseeko
    long total() const { return allocations + locks + fileOpens; }
};

bool available();

class RealtimeScope {
public:
    RealtimeScope();
    ~RealtimeScope();
    Counts counts() const;  // what this thread did since the scope began
private:
    Counts start_;
};

}  // namespace rtcheck
