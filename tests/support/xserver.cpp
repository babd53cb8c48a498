/*
 * Starts Xvfb as a child process, learns the display number it picked through a pipe, and keeps
 * one xcb connection to it before pointing DISPLAY at it. Each failure step records a reason in
 * why and returns early, and display is filled only at the very end, so ok() is true only when
 * every step succeeded. The destructor disconnects, sends SIGTERM and reaps the child whenever a
 * pid was recorded, even if setup failed later.
 */
#include "tests/support/xserver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace testx {

namespace {
// Where Debian's xvfb package puts the server, else the first on PATH.
std::string findServer() {
    if (access("/usr/bin/Xvfb", X_OK) == 0) return "/usr/bin/Xvfb";
    const char* path = std::getenv("PATH");
    std::string all = path ? path : "";
    size_t start = 0;
    // The <= bound visits the entry after a final colon too; relative entries are skipped by the
    // leading-slash check below.
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        const std::string candidate = all.substr(start, end - start) + "/Xvfb";
        if (candidate[0] == '/' && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}
}  // namespace

VirtualServer::VirtualServer() {
    const std::string server = findServer();
    if (server.empty()) {
        why = "Xvfb is not installed (Debian package xvfb)";
        return;
    }
    // The server writes the display number it chose to this pipe.
    int ready[2];
    if (pipe(ready) != 0) {
        why = "no pipe";
        return;
    }
    // Only the read end is close-on-exec; the write end must survive into the server, whose number
    // is passed as -displayfd.
    fcntl(ready[0], F_SETFD, FD_CLOEXEC);
    const std::string fd = std::to_string(ready[1]);
    // -terminate: the server ends when its last client goes, so the
    // connection kept below takes it down even when this process dies.
    std::vector<std::string> args = {server,      "-displayfd", fd,    "-screen",   "0", "1024x768x24",
                                     "-nolisten", "tcp",        "-noreset", "-terminate"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(&pid, server.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end so a server that exits without reporting gives EOF at once
    // rather than a 20-second poll timeout.
    close(ready[1]);
    if (spawned != 0) {
        pid = 0;
        close(ready[0]);
        why = "cannot start " + server;
        return;
    }
    std::string number;
    for (;;) {
        pollfd p{ready[0], POLLIN, 0};
        // Each byte gets up to 20 s; a timeout, EOF or newline ends the number.
        if (poll(&p, 1, 20000) <= 0) break;
        char c;
        if (read(ready[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(ready[0]);
    // The spawned pid stays set here, so the destructor still stops a server that never reported.
    if (number.empty()) {
        why = "Xvfb did not report a display";
        return;
    }
    // With -terminate this connection keeps the server alive; closing it in the destructor lets
    // the server exit.
    keeper = xcb_connect((":" + number).c_str(), nullptr);
    if (xcb_connection_has_error(keeper)) {
        why = "cannot connect to Xvfb :" + number;
        return;
    }
    display = ":" + number;
    // Overwrites any inherited DISPLAY, so child processes started through environ reach this
    // server.
    setenv("DISPLAY", display.c_str(), 1);
}

VirtualServer::~VirtualServer() {
    if (keeper) xcb_disconnect(keeper);
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status;
    // Retries only on EINTR, so the child is reaped and leaves no zombie.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace testx
