// The files behind the flash and the EEPROM, where the disk will not take
// them: the message names the file, the cause and the size the file needs.
#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "backing_file.h"
#include "support/files.h"

namespace {

// What open_backing_file throws, "" when it does not.
std::string refusal(const std::string& path, uint64_t size)
{
    try {
        close(sim::open_backing_file(path, size, 0xFF, "the flash file " + path));
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(BackingFile, AFullDeviceIsNamedWithTheSizeTheFileNeeds)
{
    // /dev/full takes no byte: every write says the device is full.
    EXPECT_EQ(refusal("/dev/full", 65536),
              "cannot write the flash file /dev/full: No space left on device (the file must hold 65536 bytes and "
              "holds 0)");
}

TEST(BackingFile, AWriteCutShortSaysWhyAndHowFarItWent)
{
    // A file size limit cuts a write short as a filling disk does; the
    // limit is the child's alone.
    const fwtest::TempDir dir("backing");
    const std::string path = dir.path() + "/flash.bin";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        std::signal(SIGXFSZ, SIG_IGN);  // past the limit a write fails instead of ending the process
        const rlimit limit{100000, 100000};
        const std::string said = setrlimit(RLIMIT_FSIZE, &limit) == 0 ? refusal(path, 1 << 20) : "no limit";
        _exit(write(fds[1], said.data(), said.size()) == ssize_t(said.size()) ? 0 : 1);
    }
    close(fds[1]);
    std::string said;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        said.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child did not hand back what it was told";
    EXPECT_EQ(said, "cannot write the flash file " + path +
                        ": File too large (the file must hold 1048576 bytes and holds 100000)");
}
