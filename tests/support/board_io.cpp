/*
 * Reads a simulator program's command port with a deadline, tells whether the bytes received so
 * far end in a prompt, and words a failure report from a BoardEnd. read_until polls with the time
 * still left, so limit bounds the whole call rather than each read. ask_for_prompt drains unread
 * bytes with a zero limit, sends CR, then reads until ends_with_prompt holds. describe builds one
 * paragraph: whether the program is running and how it answered, or how it ended, followed by the
 * tail of its standard error.
 */
#include "support/board_io.h"

#include <cstring>

#include <poll.h>
#include <unistd.h>

namespace fwtest {

std::string read_until(int fd, const std::function<bool(const std::string&)>& pred, std::chrono::milliseconds limit)
{
    std::string got;
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred(got)) {
        // Recomputed on each pass, so a predicate that never holds still ends the loop once the
        // deadline passes.
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        // A timeout (0) or a poll error ends the call with whatever was gathered so far.
        if (poll(&p, 1, left) <= 0)
            break;
        char buf[65536];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

bool ends_with_prompt(const std::string& s)
{
    // For example, "ok\r>\r" holds because the byte before the last CR is '>', while "ok\r" does
    // not.
    return s.size() >= 2 && s.back() == '\r' && std::strchr(">!#", s[s.size() - 2]) != nullptr;
}

std::string ask_for_prompt(int fd, std::chrono::milliseconds limit)
{
    // What was waiting unread is not the answer.
    read_until(fd, [](const std::string&) { return false; }, std::chrono::milliseconds(0));
    // A failed write yields an empty answer, which describe words as no answer.
    if (write(fd, "\r", 1) != 1)
        return "";
    return read_until(fd, ends_with_prompt, limit);
}

namespace {

// The bytes as a C string literal shows them: control bytes escaped.
std::string shown(const std::string& bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        char b[8];
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '"' || c == '\\')
            out += std::string("\\") + char(c);
        else if (c < 0x20 || c >= 0x7F) {
            // Byte 0x13 shows as \x13; b holds those four characters plus the terminator.
            std::snprintf(b, sizeof b, "\\x%02X", c);
            out += b;
        } else
            out += char(c);
    }
    return out;
}

}  // namespace

std::string describe(const BoardEnd& end)
{
    std::string text = end.program;
    if (end.running) {
        text += " is still running";
        // An empty answer means nothing arrived within the wait, and a non-empty one without a
        // final prompt is reported as such.
        if (end.asked)
            text += end.answer.empty() ? " but does not answer an empty line on its command port within " +
                                             std::to_string(kReportAnswerWait.count()) + " s"
                    : ends_with_prompt(end.answer) ? " and answers an empty line with \"" + shown(end.answer) + "\""
                                                   : " but answers an empty line only with \"" + shown(end.answer) +
                                                         "\", no prompt";
    } else if (end.ended_by_test) {
        text += " was ended by the test";
    } else if (end.signal) {
        text += " was ended by signal " + std::to_string(end.signal) + " (" + strsignal(end.signal) + ")";
    } else {
        text += " ended with exit status " + std::to_string(end.exit_code);
    }
    // The end of a long report is what led to the failure.
    constexpr size_t kShown = 6000;
    // Keeps only the last 6000 bytes, marked with "...".
    const std::string errors =
        end.errors.size() > kShown ? "..." + end.errors.substr(end.errors.size() - kShown) : end.errors;
    text += errors.empty() ? "; it said nothing on standard error" : "; on standard error it said:\n" + errors;
    return text;
}

}  // namespace fwtest
