// A power-up of its own for a test that needs more than one board (a
// restart on the same files, a board per case): the firmware's globals
// and the board's fixed mappings exist once per process, so each further
// board runs in a child process.
#pragma once

#include <functional>
#include <string>

namespace fwtest {

struct ChildEnd {
    int code = -1;     // the child's exit code; -1 when it did not exit (a signal)
    std::string back;  // what it handed back
    bool ok() const { return code == 0; }
};

// Runs fn in a child process and waits until it has ended.  The process's
// temporary folder (temp_dir) is made first, so the child's board files
// lie where the parent's and the other children's do.  The child's
// exit code is what fn returns (1 when fn throws, with the reason on
// standard error); what fn puts into its argument comes back to the parent.
// Output is flushed on both sides of the fork, so nothing is printed
// twice or lost, and the child ends with _exit: neither the parent's exit
// handlers nor its test framework run in it.
ChildEnd in_child(const std::function<int(std::string& back)>& fn);

}  // namespace fwtest
