#include "platform/sys/browser.h"

#include <fcntl.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace pv::platform {

bool IsBrowserUrl(const std::string& url) {
    static const char* const kSchemes[] = {"http://", "https://"};
    if (url.empty() || url.size() > 8192) return false;
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f) return false;
    for (const char* s : kSchemes)
        if (url.size() > strlen(s) && strncasecmp(url.c_str(), s, strlen(s)) == 0) return true;
    return false;
}

bool OpenUrlInBrowser(const std::string& url) {
    if (!IsBrowserUrl(url)) return false;
    const char* program = "xdg-open";
    std::vector<char*> argv = {const_cast<char*>(program), const_cast<char*>(url.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The opener runs in its own process group so it outlives a terminal's Ctrl+C.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, program, &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return false;
    // xdg-open hands the address to the browser and exits; reap it on a
    // detached waiter so no zombie is left behind.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

}  // namespace pv::platform
