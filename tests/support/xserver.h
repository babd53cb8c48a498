// A private X server for tests of editor windows: Xvfb on a free display
// number, started on construction and stopped on destruction. DISPLAY is
// set to it for the test process and the programs it starts.
#pragma once

#include <sys/types.h>

#include <string>

namespace testx {

class VirtualServer {
public:
    VirtualServer();   // check ok() before use
    ~VirtualServer();  // stops the server it started
    VirtualServer(const VirtualServer&) = delete;
    VirtualServer& operator=(const VirtualServer&) = delete;

    bool ok() const { return !display.empty(); }
    const std::string& name() const { return display; }  // ":N"
    const std::string& error() const { return why; }

private:
    pid_t pid = 0;
    std::string display;
    std::string why;
};

}  // namespace testx
