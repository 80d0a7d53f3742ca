/*
 * Makes and removes temporary folders for the tests and reads or writes whole files. The
 * process-wide folder's path is kept in a file-scope string: it is made on the first temp_dir call
 * and cleared by remove_temp_dir, so a later temp_dir makes a new one. TempDir makes its own
 * folder the same way and removes it in its destructor.
 */
#include "support/files.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <iterator>
#include <stdexcept>

namespace fwtest {

namespace {

std::string make_dir(const std::string& name)
{
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; mkdtemp replaces the six Xs in place and returns null when
    // no folder could be made.
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/velm-" + name + "-XXXXXX";
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("cannot make a temporary folder");
    return tmpl;
}

void remove_dir(const std::string& path)
{
    // FTW_DEPTH visits a folder's contents before the folder itself, so remove() finds each folder
    // empty, and FTW_PHYS removes symbolic links rather than following them; a nonzero return from
    // remove ends the walk.
    nftw(path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
         FTW_DEPTH | FTW_PHYS);
}

std::string dir;

}  // namespace

std::string temp_dir()
{
    // An empty path means no folder exists yet.
    if (dir.empty())
        dir = make_dir("test");
    return dir;
}

void remove_temp_dir()
{
    if (dir.empty())
        return;
    remove_dir(dir);
    dir.clear();
}

TempDir::TempDir(const std::string& name) : path_(make_dir(name)) {}

TempDir::~TempDir()
{
    remove_dir(path_);
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> file_bytes(const std::string& path, uint64_t offset, size_t n)
{
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::vector<uint8_t> bytes(n);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(n));
    return bytes;
}

void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing before the check means a failure to flush on close also throws.
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    write_file(path, std::string(bytes.begin(), bytes.end()));
}

}  // namespace fwtest
