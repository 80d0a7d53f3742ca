// Prints how the simulated board keeps up with a host that draws: a stream
// of 3000 drawing command lines (rectangles, lines, circles, ellipses, text,
// pen and font changes) sent at 460800 and at 115200 bit/s as a UART sends
// them, holding on the controller's XOFF until its XON.  The figure is the
// wire's time for the stream over the wall time the program took for it:
// at 1 or more the simulated board, run in real time, never holds the
// host back for its own sake.  (Virtual time is no measure of that here:
// the host build's computing costs none.)  Beside it, the board time the
// stream took against the wire's, and how often the controller said XOFF.
// arm-board's bench_arm_board prints the same for the board image.
//
//   bench_commands [LINES]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "support/drawing_stream.h"
#include "support/host.h"
#include "support/visible.h"

int main(int argc, char** argv)
{
    const int lines = argc > 1 ? std::atoi(argv[1]) : 3000;
    sim::Board& b = fwtest::boot_to_prompt();
    const sim::Lcdc::Picture screen = b.lcdc.picture();
    const std::vector<std::string> stream = fwtest::drawing_stream(lines, screen.width, screen.height);
    bool ok = true;
    for (const uint32_t rate : {460800u, 115200u}) {
        const std::string reply = fwtest::command(b.uart1, "baudp " + std::to_string(rate));
        if (reply != ">\r") {
            std::fprintf(stderr, "bench_commands: \"baudp %u\" answered \"%s\"\n", rate,
                         fwtest::visible(reply).c_str());
            return 1;
        }
        fwtest::WireSender sender(b.machine, b.uart1, rate);
        const auto t0 = std::chrono::steady_clock::now();
        sender.start(stream);
        b.machine.run_until([&] { return sender.finished(); }, b.machine.now() + 600 * sim::kSecond);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double wire = static_cast<double>(sender.wire_time()) / sim::kSecond;
        const double board = static_cast<double>(sender.took()) / sim::kSecond;
        std::printf("%d drawing lines (%zu bytes) at %u bit/s: the wire's time over the wall time %.2f "
                    "(%.3f s on the wire, %.3f s on the wall; goal: at least 1), board time %.3f s = %.2f of "
                    "the wire's, %zu XOFF\n",
                    lines, sender.bytes(), rate, wire / wall, wire, wall, board, board / wire, sender.xoffs());
        std::fflush(stdout);
        if (!sender.finished() || sender.refusals()) {
            std::fprintf(stderr, "bench_commands: %zu of %d lines answered, %zu refused\n", sender.prompts(), lines,
                         sender.refusals());
            ok = false;
        }
    }
    fwtest::remove_temp_dir();
    _exit(ok ? 0 : 1);
}
