// Starts a program and measures it as a user would see it start:
//   velk_bench_launch [--settle MS] [--memory TREEMEM] -- PROGRAM ARGS...
// Prints the time from the start to the program's first viewable top-level window
// (visible_ms), the CPU time its process tree had used by then (cpu_ms), and, with --memory,
// runs TREEMEM on the program MS milliseconds later (its output passes through). Then ends
// the program's process group.
//
// A window is the program's when its _NET_WM_PID names the started process, so neither
// titles nor a window manager are needed.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

bool owned_by(Display* display, Window window, Atom pid_atom, pid_t pid)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) != Success)
        return false;
    bool owned = data && count == 1 && format == 32 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
    if (data)
        XFree(data);
    return owned;
}

bool has_viewable_window(Display* display, Atom pid_atom, pid_t pid)
{
    Window root_return = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count))
        return false;
    bool found = false;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes {};
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable
            && attributes.width > 100 && owned_by(display, children[i], pid_atom, pid))
            found = true;
    }
    if (children)
        XFree(children);
    return found;
}

// The fields of /proc/PID/stat from the third (the state) on; empty when the process is gone.
std::vector<std::string> stat_fields(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    auto close = text.rfind(')');
    if (close == std::string::npos)
        return {};
    std::istringstream stream(text.substr(close + 2));
    std::vector<std::string> fields;
    for (std::string field; stream >> field;)
        fields.push_back(field);
    return fields;
}

std::map<int, int> parents()
{
    std::map<int, int> parent;
    DIR* proc = opendir("/proc");
    while (dirent* entry = readdir(proc)) {
        int pid = std::atoi(entry->d_name);
        if (pid <= 0)
            continue;
        if (auto fields = stat_fields(pid); fields.size() > 1)
            parent[pid] = std::atoi(fields[1].c_str());
    }
    closedir(proc);
    return parent;
}

// utime + stime of `pid` and every live descendant, in milliseconds.
double tree_cpu_ms(pid_t root)
{
    auto parent = parents();
    double ticks = 0;
    for (auto [pid, pp] : parent) {
        int x = pid;
        bool inside = false;
        for (int hop = 0; hop < 16 && x > 1; ++hop) {
            if (x == root) {
                inside = true;
                break;
            }
            x = parent.contains(x) ? parent[x] : 0;
        }
        if (!inside)
            continue;
        // Fields 14 and 15: utime and stime.
        if (auto fields = stat_fields(pid); fields.size() > 12)
            ticks += std::stod(fields[11]) + std::stod(fields[12]);
    }
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Windows come and go while we look: a window gone between listing and asking is no error.
int ignore_x_error(Display*, XErrorEvent*)
{
    return 0;
}

void end_group(pid_t pid)
{
    kill(-pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

} // namespace

int main(int argc, char** argv)
{
    int settle_ms = 3000;
    std::string treemem;
    int at = 1;
    for (; at < argc && std::strcmp(argv[at], "--") != 0; ++at) {
        if (std::strcmp(argv[at], "--settle") == 0 && at + 1 < argc)
            settle_ms = std::atoi(argv[++at]);
        else if (std::strcmp(argv[at], "--memory") == 0 && at + 1 < argc)
            treemem = argv[++at];
    }
    if (at + 1 >= argc) {
        std::fprintf(stderr, "usage: %s [--settle MS] [--memory TREEMEM] -- PROGRAM ARGS...\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display (DISPLAY is \"%s\")\n", getenv("DISPLAY") ? getenv("DISPLAY") : "");
        return 1;
    }
    XSetErrorHandler(ignore_x_error);
    Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);

    auto const started = Clock::now();
    pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        // Ended with us, should we end early: the program never outlives its measurement.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        execvp(argv[at + 1], argv + at + 1);
        std::perror("exec");
        _exit(127);
    }
    setpgid(child, child);

    bool visible = false;
    while (Clock::now() - started < std::chrono::seconds(60)) {
        if (waitpid(child, nullptr, WNOHANG) == child) {
            std::fprintf(stderr, "%s ended before showing a window\n", argv[at + 1]);
            return 1;
        }
        if (has_viewable_window(display, pid_atom, child)) {
            visible = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    auto const shown = Clock::now();
    if (!visible) {
        std::fprintf(stderr, "%s showed no window within 60 s\n", argv[at + 1]);
        end_group(child);
        return 1;
    }
    std::printf("visible_ms %.1f\ncpu_ms %.0f\n", std::chrono::duration<double, std::milli>(shown - started).count(), tree_cpu_ms(child));
    std::fflush(stdout);
    if (!treemem.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(settle_ms));
        std::string command = treemem + " " + std::to_string(child);
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "%s failed\n", command.c_str());
    }
    end_group(child);
    XCloseDisplay(display);
    return 0;
}
