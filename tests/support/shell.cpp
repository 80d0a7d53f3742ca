/*
 * Runs fixture commands through popen and collects their standard output and exit status in an
 * Outcome. run merges errors into the output, output_of drops them, and must turns a non-zero
 * status into an exception. The card helpers use these calls: make_card lays down an image,
 * put_on_card copies into its root, and free_on_card reads mdir's listing.
 */
#include "support/shell.h"

#include <cstdio>
#include <stdexcept>
#include <sys/wait.h>

namespace fwtest {

namespace {

// The command line run by the shell: what it wrote to its standard output
// and its exit status.
Outcome shell(const std::string& line)
{
    FILE* p = popen(line.c_str(), "r");
    if (!p)
        return {-1, ""};
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    int st = pclose(p);
    // A failed popen, or a command ended by a signal, gives status -1, which must also treats as
    // failure.
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

}  // namespace

Outcome run(const std::string& cmd)
{
    // The variable prefixes the whole command; 2>&1 puts error text in out, so must's exception
    // shows it.
    return shell("MTOOLS_SKIP_CHECK=1 " + cmd + " 2>&1");
}

std::string output_of(const std::string& cmd, int* status)
{
    const Outcome r = shell(cmd + " 2>/dev/null");
    if (status)
        *status = r.status;
    return r.out;
}

void must(const std::string& cmd)
{
    Outcome r = run(cmd);
    if (r.status != 0)
        throw std::runtime_error("fixture command failed: " + cmd + "\n" + r.out);
}

void make_card(const std::string& path)
{
    // mkfs.fat -C creates the file itself, so a leftover image from an earlier run is removed
    // first.
    std::remove(path.c_str());
    must("mkfs.fat -C -F 16 -s 2 -n VELMCARD " + path + " 16384 >/dev/null");
}

void put_on_card(const std::string& card, const std::string& src, const std::string& name)
{
    must("mcopy -o -i " + card + " " + src + " '::" + name + "'");
}

uint64_t free_on_card(const std::string& card)
{
    const std::string out = run("mdir -i " + card + " ::").out;
    const size_t end = out.find("bytes free");
    if (end == std::string::npos)
        throw std::runtime_error("mdir tells no free space of " + card + ": " + out);
    std::string digits;  // "16 694 272 bytes free"
    // The digits run from the start of the line holding "bytes free" up to it, with the grouping
    // spaces skipped: "16 694 272 bytes free" gives 16694272.
    for (size_t i = out.rfind('\n', end) + 1; i < end; ++i)
        if (out[i] >= '0' && out[i] <= '9')
            digits += out[i];
    return std::stoull(digits);
}

}  // namespace fwtest
