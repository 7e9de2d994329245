// bench-window-shown REPORT PROGRAM [ARGS...]: starts PROGRAM on the current X
// display and times it from the start until its first top-level window is
// mapped, that is shown on screen. Writes "PID WINDOW MILLISECONDS" into REPORT
// as soon as that happens (so a script can drive the window), then waits for
// PROGRAM and exits with its status. Gives up after 30 s without a window.
#include <X11/Xlib.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

bool writeReport(const std::string& path, pid_t pid, Window window, double milliseconds)
{
    std::string partial = path + ".part";
    std::FILE* out = std::fopen(partial.c_str(), "w");
    if (!out)
        return false;
    std::fprintf(out, "%d 0x%lx %.3f\n", int(pid), window, milliseconds);
    return std::fclose(out) == 0 && std::rename(partial.c_str(), path.c_str()) == 0;
}

// Waits for the next X event until deadline; false when none came in time.
bool nextEvent(Display* display, XEvent& event, Clock::time_point deadline)
{
    while (XPending(display) == 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd entry{ConnectionNumber(display), POLLIN, 0};
        ::poll(&entry, 1, int(left.count()));
    }
    XNextEvent(display, &event);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench-window-shown REPORT PROGRAM [ARGS...]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "bench-window-shown: cannot open display\n");
        return 1;
    }
    Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const auto started = Clock::now();
    pid_t child = ::fork();
    if (child == 0) {
        ::close(ConnectionNumber(display));
        ::execvp(argv[2], argv + 2);
        std::fprintf(stderr, "bench-window-shown: cannot start %s: %s\n", argv[2], std::strerror(errno));
        ::_exit(127);
    }
    if (child < 0) {
        std::perror("bench-window-shown: fork");
        return 1;
    }

    const auto deadline = started + std::chrono::seconds(30);
    bool shown = false;
    XEvent event;
    while (!shown && nextEvent(display, event, deadline)) {
        if (event.type != MapNotify || event.xmap.event != root || event.xmap.override_redirect)
            continue;
        const double milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        shown = writeReport(argv[1], child, event.xmap.window, milliseconds);
    }
    XCloseDisplay(display);
    if (!shown) {
        std::fprintf(stderr, "bench-window-shown: %s showed no window within 30 s\n", argv[2]);
        ::kill(child, SIGKILL);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!shown)
        return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
