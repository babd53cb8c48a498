// The desktop's own open-file dialog: zenity, or kdialog, when one is
// installed. It runs as a child process started with an argument vector,
// never through a shell, so no title, path or file type can become a
// command. It blocks the editor's thread until the user answers, as a modal
// dialog does. With neither program installed the request is cancelled.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/vst/fileselect.h"
#include "platform/vstgui/vstgui.h"

extern char** environ;

namespace {

// The most a dialog may print: a path and its newline.
constexpr size_t kMaxAnswer = 4096;

// An executable file of that name in an absolute directory of PATH; relative
// entries are skipped, so the working directory never supplies the program.
std::string findProgram(const char* name) {
    const char* path = std::getenv("PATH");
    if (!path) return "";
    const std::string all = path;
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        const std::string dir = all.substr(start, end - start);
        start = end + 1;
        if (dir.empty() || dir[0] != '/') continue;
        const std::string candidate = dir + "/" + name;
        struct stat st{};
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

// The starting folder: "~" means the home folder; anything not absolute is
// left out, so it cannot be read as an option.
std::string startFolder(const char* initial) {
    if (!initial || !*initial) return "";
    std::string p = initial;
    if (p == "~" || p.rfind("~/", 0) == 0) {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') return "";
        p = std::string(home) + p.substr(1);
    }
    return p[0] == '/' ? p : "";
}

std::string boundedText(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// "*.aif *.wav" from the request's Unix extensions; extensions other than
// letters and digits are left out (they would change the filter's syntax).
std::string patterns(const VstFileSelect& r) {
    std::string out;
    for (VstInt32 i = 0; r.fileTypes && i < r.nbFileTypes; ++i) {
        const std::string ext = boundedText(r.fileTypes[i].unixType, sizeof r.fileTypes[i].unixType);
        bool plain = !ext.empty();
        for (char c : ext) plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
        if (!plain) continue;
        if (!out.empty()) out += ' ';
        out += "*." + ext;
    }
    return out;
}

std::vector<std::string> zenityArguments(const VstFileSelect& r, const std::string& folder) {
    std::vector<std::string> a = {"zenity", "--file-selection", "--title=" + boundedText(r.title, sizeof r.title)};
    if (r.command == kVstFileSave) a.push_back("--save");
    if (r.command == kVstDirectorySelect) a.push_back("--directory");
    if (!folder.empty()) a.push_back("--filename=" + folder + (folder.back() == '/' ? "" : "/"));
    const std::string filter = patterns(r);
    if (!filter.empty() && r.command != kVstDirectorySelect) {
        a.push_back("--file-filter=" + filter);
        a.push_back("--file-filter=*");
    }
    return a;
}

std::vector<std::string> kdialogArguments(const VstFileSelect& r, const std::string& folder) {
    const char* what = r.command == kVstFileSave          ? "--getsavefilename"
                       : r.command == kVstDirectorySelect ? "--getexistingdirectory"
                                                          : "--getopenfilename";
    const char* home = std::getenv("HOME");
    std::string start = folder;
    if (start.empty()) start = home && home[0] == '/' ? home : "/";
    std::vector<std::string> a = {"kdialog", "--title", boundedText(r.title, sizeof r.title), what, start};
    const std::string filter = patterns(r);
    if (!filter.empty() && r.command != kVstDirectorySelect) a.push_back(filter);
    return a;
}

// Runs the program and collects what it prints; true when it exited with 0
// and printed no more than kMaxAnswer bytes.
bool runForAnswer(const std::string& program, const std::vector<std::string>& arguments, std::string& answer) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return false;
    }
    // Read to the end, keeping at most one byte past the limit, so the
    // program never blocks on a full pipe.
    bool tooLong = false;
    char buffer[1024];
    for (;;) {
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (answer.size() + static_cast<size_t>(n) > kMaxAnswer)
            tooLong = true;
        else
            answer.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    // A host that ignores SIGCHLD leaves no status to collect: then the
    // answer alone counts, as these dialogs print nothing when cancelled.
    const bool exitedWell = waited < 0 ? errno == ECHILD : WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return exitedWell && !tooLong;
}

class DesktopFileDialog : public FileDialog {
public:
    bool choose(const VstFileSelect& request, char* path, long size) override {
        const std::string folder = startFolder(request.initialPath);
        // KDE desktops get their own dialog first.
        const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
        const bool kde = desktop && std::strstr(desktop, "KDE");
        const char* order[2] = {kde ? "kdialog" : "zenity", kde ? "zenity" : "kdialog"};
        for (const char* name : order) {
            const std::string program = findProgram(name);
            if (program.empty()) continue;
            const auto arguments = std::string(name) == "zenity" ? zenityArguments(request, folder)
                                                                 : kdialogArguments(request, folder);
            std::string answer;
            if (!runForAnswer(program, arguments, answer)) return false;
            if (!answer.empty() && answer.back() == '\n') answer.pop_back();
            // One absolute path that fits whole: a cut path would name another file.
            if (answer.empty() || answer[0] != '/' || answer.find('\n') != std::string::npos ||
                answer.size() + 1 > static_cast<size_t>(size))
                return false;
            std::memcpy(path, answer.c_str(), answer.size() + 1);
            return true;
        }
        return false;
    }
};

}  // namespace

FileDialog* desktopFileDialog() {
    static DesktopFileDialog dialog;
    return &dialog;
}
