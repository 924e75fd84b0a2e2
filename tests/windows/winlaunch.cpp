// Starts a Windows program as Explorer or cmd would, so that a test can see where a windowed
// program's text goes (plain Win32, no Qt):
//   winlaunch --console PROGRAM [ARGS...]   from a console of its own, as cmd would: the
//                                           program gets no standard handles, only the console;
//                                           then prints every line the console shows.
//   winlaunch --box TITLE PROGRAM [ARGS...] with no console and no standard handles, as
//                                           Explorer would: waits for a window of the program
//                                           titled TITLE, says so ("box: TITLE") and closes it.
// Prints "exit N", the program's exit code, last. Exits 0 when the program ran.

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

/// The command line of the program: the arguments from `first` on, each quoted.
std::string commandLine(int argc, char **argv, int first)
{
    std::string line;
    for (int i = first; i < argc; ++i) {
        if (!line.empty())
            line += ' ';
        line += '"';
        line += argv[i];
        line += '"';
    }
    return line;
}

struct FoundWindow
{
    DWORD process = 0;
    const char *title = nullptr;
    HWND window = nullptr;
};

BOOL CALLBACK findWindow(HWND window, LPARAM param)
{
    auto *found = reinterpret_cast<FoundWindow *>(param);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char title[256] = {};
    GetWindowTextA(window, title, sizeof title);
    if (process == found->process && IsWindowVisible(window) &&
        std::string(title) == found->title) {
        found->window = window;
        return FALSE;
    }
    return TRUE;
}

/// Every line the console shows, without trailing blanks.
void printConsole()
{
    const HANDLE console =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (console == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(console, &info)) {
        std::printf("winlaunch: cannot read the console (%lu)\n", GetLastError());
        return;
    }
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        std::string line(size_t(info.dwSize.X), ' ');
        DWORD read = 0;
        ReadConsoleOutputCharacterA(console, &line[0], DWORD(line.size()), COORD{0, y}, &read);
        line.resize(read);
        line.erase(line.find_last_not_of(' ') + 1);
        std::printf("console: %s\n", line.c_str());
    }
}

} // namespace

int main(int argc, char **argv)
{
    const bool console = argc >= 3 && std::string(argv[1]) == "--console";
    const bool box = argc >= 4 && std::string(argv[1]) == "--box";
    if (!console && !box) {
        std::fprintf(stderr, "usage: winlaunch --console PROGRAM [ARGS...]\n"
                             "       winlaunch --box TITLE PROGRAM [ARGS...]\n");
        return 2;
    }
    if (console) {
        // A console of its own, wide enough that no line of the program's text wraps.
        FreeConsole();
        if (!AllocConsole()) {
            std::printf("winlaunch: no console (%lu)\n", GetLastError());
            return 1;
        }
        const HANDLE out =
            CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        SetConsoleScreenBufferSize(out, COORD{200, 300});
    }

    // No standard handles: the program finds only what a console or a desktop gives it.
    STARTUPINFOA start = {};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    PROCESS_INFORMATION process = {};
    std::string line = commandLine(argc, argv, console ? 2 : 3);
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, box ? DETACHED_PROCESS : 0,
                        nullptr, nullptr, &start, &process)) {
        std::printf("winlaunch: cannot start %s (%lu)\n", line.c_str(), GetLastError());
        return 1;
    }

    if (box) {
        FoundWindow found{process.dwProcessId, argv[2], nullptr};
        // Up to 60 s: Wine may make its first window slowly.
        for (int i = 0; i < 600 && !found.window; ++i) {
            if (WaitForSingleObject(process.hProcess, 100) == WAIT_OBJECT_0)
                break;
            EnumWindows(findWindow, reinterpret_cast<LPARAM>(&found));
        }
        if (found.window) {
            std::printf("box: %s\n", argv[2]);
            PostMessageA(found.window, WM_CLOSE, 0, 0);
        } else {
            std::printf("winlaunch: no window titled %s\n", argv[2]);
        }
    }
    if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) {
        std::printf("winlaunch: the program did not end\n");
        TerminateProcess(process.hProcess, 1);
        return 1;
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    if (console)
        printConsole();
    std::printf("exit %lu\n", code);
    std::fflush(stdout);
    return 0;
}
