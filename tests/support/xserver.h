// A private X server for tests of editor windows: Xvfb on a free display
// number, started on construction and stopped on destruction. DISPLAY is
// set to it for the test process and the programs it starts.
#pragma once

#include <sys/types.h>

#include <string>

typedef struct xcb_connection_t xcb_connection_t;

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
    xcb_connection_t* keeper = nullptr;  // held for the server's lifetime
    std::string display;
    std::string why;
};

}  // namespace testx
