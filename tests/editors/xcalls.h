// Counts the X requests and event reads made through XCB by each thread, by
// interposing a few XCB functions in the test executable: every frame window
// flushes requests, reads events or waits for replies through them, inside
// dlopened bundles too. A thread counts only inside a Scope.
#pragma once

namespace xcalls {

class Scope {
public:
    Scope();
    ~Scope();
    long count() const;  // XCB calls by this thread since the scope began

private:
    long start;
};

}  // namespace xcalls
