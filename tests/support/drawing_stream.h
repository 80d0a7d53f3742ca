// A host that keeps the command port busy: a stream of drawing command
// lines, sent as a UART sends them, and what the controller made of it.
// The benches measure the simulated board and arm-board with it against the
// wire.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine.h"
#include "devices/uart.h"

namespace fwtest {

// count command lines that draw on a width x height panel: filled and
// outlined rectangles, lines, circles, ellipses, text and pen changes,
// mixed; the same lines for the same seed.
std::vector<std::string> drawing_stream(int count, int width, int height, unsigned seed = 1);

// The same command repeated count times, each with other coordinates where
// it takes any: a stream of one kind of line.  kind is one of the names
// stream_kinds() lists.
std::vector<std::string> kind_stream(const std::string& kind, int count, int width, int height, unsigned seed = 1);
const std::vector<std::string>& stream_kinds();

// The far end of a UART that sends the lines (each ended with CR) at rate:
// one byte a character time after the one before, without a gap, except
// that once the controller has sent XOFF the next byte waits for its XON,
// as a UART with software flow control does.  Every prompt the controller
// sends back (">", "!", "#", "^" or "?" followed by CR) is counted.  The
// sender works on the firmware's side through the machine's events, so a
// host build's thread and arm-board drive it alike: start(), then run the
// board until finished().
class WireSender {
public:
    WireSender(sim::Machine& m, sim::Uart& uart, uint32_t rate);
    ~WireSender();
    WireSender(const WireSender&) = delete;
    WireSender& operator=(const WireSender&) = delete;

    // Once.
    void start(const std::vector<std::string>& lines);
    // Every byte is on the line and every line has its prompt.
    bool finished() const;

    // The bytes of the lines and how long the wire takes for them at the
    // rate, without pauses.
    size_t bytes() const;
    sim::Time wire_time() const;
    // Virtual time from the first byte to the last prompt (or to now).
    sim::Time took() const;
    size_t prompts() const;
    size_t refusals() const;  // prompts other than ">"
    size_t xoffs() const;

private:
    struct State;
    std::shared_ptr<State> s_;
};

}  // namespace fwtest
