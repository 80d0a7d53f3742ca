// Reading what a simulator program sends on its command port, and saying
// what the program did when a test fails against it: whether it still ran
// or how it ended, whether it still answered, and what it said on its
// standard error.  Shared by the tests that start the program themselves
// (SimulatorProgram, PtyProgram) and Dravik's tests (SimulatedBoard).
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace fwtest {

// Reads what fd sends until pred holds, EOF, or the time is up.
std::string read_until(int fd, const std::function<bool(const std::string&)>& pred, std::chrono::milliseconds limit);

// Whether what a host got so far ends with a prompt (">", "!" or "#", CR).
bool ends_with_prompt(const std::string& s);

// Sends an empty line on fd, as a host that looks for the controller's
// prompt does, and returns what came back up to a prompt (or all that came
// within limit).
std::string ask_for_prompt(int fd, std::chrono::milliseconds limit);

// How long a simulator program may take to print its lines and send its
// start-up prompt: a bound for one that hangs, far beyond the few virtual
// seconds of its start-up.  Under ARM926 emulation (arm-board) on a machine
// kept busy by 40 CPU hogs and a disk writer, with its flash file written
// to the busy disk, the prompt came after 80 s.
constexpr std::chrono::seconds kStartBound{240};

// How long a test waits for the answer to a command line: a bound for a
// board that hangs.  The slowest lines take a minute of the board's time
// (a screenshot to the card) and, under emulation on a busy machine, ten
// times that on the wall clock.
constexpr std::chrono::minutes kAnswerBound{10};

// How long a failure's report waits for that answer: it only words the
// message, so it may be long.
constexpr std::chrono::seconds kReportAnswerWait{20};

struct BoardEnd {
    std::string program;  // as the test started it
    bool running = false;
    int exit_code = -1;   // when it exited
    int signal = 0;       // when a signal ended it
    bool ended_by_test = false;
    bool asked = false;   // an empty line was sent to its command port
    std::string answer;   // what came back to it
    std::string errors;   // its standard error
};

// "arm-board is still running and answers an empty line with \">\\r\";
// on standard error it said: ..." and the like, one paragraph.
std::string describe(const BoardEnd& end);

}  // namespace fwtest
