/*
 * Runs one piece of test work in a forked child and collects its exit code and the bytes it hands
 * back through a pipe. The parent reads the pipe to end-of-file, which comes once the child's
 * write end is closed by its exit, and only then reaps the child, so a child that writes more than
 * the pipe holds never blocks while the parent waits.
 */
#include "support/child.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "support/files.h"

namespace fwtest {

ChildEnd in_child(const std::function<int(std::string& back)>& fn)
{
    // Made before the fork, the folder is the child's as well.
    temp_dir();
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("no pipe for a child process");
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("no child process");
    if (pid == 0) {
        close(fds[0]);
        int code = 1;
        std::string back;
        try {
            code = fn(back);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "the child process stopped: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "the child process stopped on an exception\n");
        }
        for (size_t at = 0; at < back.size();) {
            const ssize_t n = write(fds[1], back.data() + at, back.size() - at);
            if (n <= 0) {
                // A failed write turns a zero code into 1, so a child whose reply was cut short
                // never reads as ok(); a nonzero code from fn stands.
                code = code ? code : 1;
                break;
            }
            at += static_cast<size_t>(n);
        }
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(code);
    }
    // The parent must close its own write end, or read would never see end-of-file.
    close(fds[1]);
    ChildEnd end;
    char buf[65536];
    // read returns 0 only once every write end is closed; a negative return other than EINTR ends
    // the loop with what has arrived so far.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) != 0;) {
        if (n > 0)
            end.back.append(buf, static_cast<size_t>(n));
        else if (errno != EINTR)
            break;
    }
    close(fds[0]);
    int status = 0;
    pid_t waited;
    while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (waited == pid && WIFEXITED(status))
        end.code = WEXITSTATUS(status);
    return end;
}

}  // namespace fwtest
