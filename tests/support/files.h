// Temporary folders of the tests, and files read or written whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fwtest {

// A fresh temporary folder for this test process (under $TMPDIR, else
// /tmp), made at the first call and removed, with all it holds, by
// remove_temp_dir (which the test programs' main calls at the end).  A
// forked child shares its parent's.
std::string temp_dir();
void remove_temp_dir();

// A fresh folder of its own (under $TMPDIR, else /tmp; its name begins
// with "velm-" and name) for files whose life is shorter than the
// process's: one test's, a fixture's, a program's.  It goes, with all it
// holds, when the object goes.
class TempDir {
public:
    explicit TempDir(const std::string& name = "test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The whole file, empty when it cannot be read; as bytes or in a string.
std::vector<uint8_t> file_bytes(const std::string& path);
std::string read_file(const std::string& path);
// The n bytes of the file from offset on (zeros past its end).
std::vector<uint8_t> file_bytes(const std::string& path, uint64_t offset, size_t n);

// Writes the file anew with the bytes; throws when it cannot (a fixture
// that cannot be made).
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes);
void write_file(const std::string& path, const std::string& bytes);

}  // namespace fwtest
