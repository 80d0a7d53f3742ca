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
        if (pwrite(fd, block.data(), block.size(), static_cast<off_t>(pos)) != static_cast<ssize_t>(block.size())) {
            const int error = errno;
            close(fd);
            throw std::runtime_error("cannot write " + name + ": " + std::strerror(error));
        }
        pos += block.size();
    }
    return fd;
}

}  // namespace sim
