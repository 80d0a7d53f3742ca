#include "backing_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

int open_backing_file(const std::string& path, uint64_t size, uint8_t fill, const std::string& name)
{
    const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot open " + name + ": " + std::strerror(errno));
    struct stat st {};
    fstat(fd, &st);
    std::vector<uint8_t> block;
    for (uint64_t pos = static_cast<uint64_t>(st.st_size); pos < size;) {
        block.assign(std::min<uint64_t>(size - pos, 65536), fill);
        const ssize_t n = pwrite(fd, block.data(), block.size(), static_cast<off_t>(pos));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write cut short (a full disk, a file size limit) is taken
            // as far as it went; the next one says why.  One that writes
            // nothing and names no cause has found no room.
            const int error = n < 0 ? errno : ENOSPC;
            close(fd);
            throw std::runtime_error("cannot write " + name + ": " + std::strerror(error) + " (the file must hold " +
                                     std::to_string(size) + " bytes and holds " + std::to_string(pos) + ")");
        }
        pos += static_cast<uint64_t>(n);
    }
    return fd;
}

}  // namespace sim
