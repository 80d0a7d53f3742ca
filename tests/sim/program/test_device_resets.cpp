// A register of a busy device written from the command port ("*W"): the
// device's own reset, or a switch that stops it, in the middle of what it
// does.  The simulator program (the host build's, or arm-board's with the
// reference image) goes on, its models say nothing that the firmware did
// not do, and the board answers the next line wherever the reset leaves it
// able to; where the reset takes the firmware's own command port away, the
// panel page's server still answers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "support/simulator_program.h"

namespace {

using namespace std::chrono_literals;
using fwtest::Clock;

fwtest::SimulatorProgram::Options program_options()
{
    fwtest::SimulatorProgram::Options o;
    o.program = VELM_SIMULATOR;
    o.args = fwtest::split_arguments(VELM_SIMULATOR_ARGS);
    o.speed = "max";
    return o;
}

std::function<bool(const std::string&)> holds(const std::string& text)
{
    return [text](const std::string& s) { return s.find(text) != std::string::npos; };
}

// What the models said on standard error ("board: ..."), apart from the
// reports a case expects.
std::string unexpected_reports(const std::string& errors, const std::vector<std::string>& expected)
{
    std::istringstream in(errors);
    std::string line, out;
    while (std::getline(in, line)) {
        if (line.rfind("board: ", 0) != 0)
            continue;
        bool known = false;
        for (const std::string& e : expected)
            known = known || line.find(e) != std::string::npos;
        if (!known)
            out += line + "\n";
    }
    return out;
}

std::string w(uint32_t address, uint32_t value)
{
    char b[40];
    std::snprintf(b, sizeof b, "*W %08X %X\r", address, value);
    return b;
}

std::string wrote(uint32_t address, uint32_t value)
{
    char b[48];
    std::snprintf(b, sizeof b, "Reg 0x%08X <- %08X\r>\r", address, value);
    return b;
}

constexpr uint32_t kUcr2 = 0x1000A084, kGpt1Tctl = 0x10003000, kGpt2Tctl = 0x10004000, kI2cr = 0x10012008,
                   kCspi1Reset = 0x1000E01C, kPccr0 = 0x10027020;
// UCR2 as the firmware sets it up, with the reset bit low: a software reset
// that leaves the port as it was.
constexpr uint32_t kUcr2Reset = 0x6026;
constexpr uint32_t kLcdClocks = (1u << 26) | (1u << 18);

struct Case {
    const char* what;
    std::string before;  // the device's work, sent with the "*W" line in one piece
    uint32_t reg;
    std::function<uint32_t(uint32_t pccr0)> value;  // pccr0: the module clocks as the firmware set them
    std::string after;   // what follows the "*W" line on the wire
    bool port_stays;     // the command port can still answer "*W"
    std::string next;    // the line after, with part of its answer
    std::string answer;
    std::vector<std::string> reports;  // what the models rightly say of the firmware after the reset
};

std::function<uint32_t(uint32_t)> just(uint32_t v)
{
    return [v](uint32_t) { return v; };
}

TEST(DeviceResets, TheBoardGoesOnAfterAResetOfABusyDevice)
{
    const std::string dump = "*dumpmb C0000000 100\r", version = "VELM5-PLUS V";
    const std::vector<Case> cases = {
        {"UART1's software reset while it sends a dump", dump, kUcr2, just(kUcr2Reset), "", true, "*R 1000A084",
         "0x1000A084 = 00006027\r>\r", {}},
        {"UART1's software reset switching it off while it sends a dump", dump, kUcr2, just(0), "", false, "", "",
         {"UART1: byte written while the transmitter is off"}},
        {"UART1's software reset while a line comes in", "", kUcr2, just(kUcr2Reset), "xxxxxxxxxxxxxxxxxxxxxxxx\r",
         true, "*R 1000A084", "0x1000A084 = 00006027\r>\r", {}},
        {"the beeper's timer reset while it sounds", "beep 5000\r", kGpt1Tctl, just(0x8000), "", true, "vers",
         version, {}},
        {"the tick's timer reset", "", kGpt2Tctl, just(0x8000), "", true, "vers", version, {}},
        {"the I2C controller switched off", "", kI2cr, just(0), "", true, "i2c write 100 5A", "0100 = 5A\r>\r", {}},
        {"the SPI flash's port reset", "", kCspi1Reset, just(1), "", true, "vers", version, {}},
        {"the LCD controller's clocks stopped", "", kPccr0, [](uint32_t pccr0) { return pccr0 & ~kLcdClocks; }, "",
         true, "r 0 0 9 9 1 FF0000", ">\r", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fwtest::SimulatorProgram program(program_options());
        ASSERT_EQ(program.problem(), "") << "the simulator did not start";
        ASSERT_NE(program.until_answering(version).find(version), std::string::npos) << "the board never answered";
        fwtest::CommandPort port(program.uart_port());
        ASSERT_TRUE(port.connected());
        // Past the replies to the versions asked while the board started.
        ASSERT_TRUE(port.send("*R 10027020\r"));
        const std::string clocks = port.read(
            [](const std::string& got) {
                return got.find("0x10027020 = ") != std::string::npos && fwtest::ends_with_prompt(got);
            },
            fwtest::kAnswerBound);
        const size_t at = clocks.find("0x10027020 = ");
        ASSERT_NE(at, std::string::npos) << "PCCR0 was read as " << clocks;
        const uint32_t value = c.value(static_cast<uint32_t>(std::strtoul(clocks.c_str() + at + 13, nullptr, 16)));

        const double t0 = std::atof(program.state()["time_ns"].c_str());
        ASSERT_TRUE(port.send(c.before + w(c.reg, value) + c.after));
        if (c.port_stays) {
            const std::string got = port.read(holds(wrote(c.reg, value)), fwtest::kAnswerBound);
            EXPECT_NE(got.find(wrote(c.reg, value)), std::string::npos) << "the reset line was answered " << got;
        } else {
            // No reply can go out: virtual time tells when the reset is
            // long past.
            for (auto end = Clock::now() + fwtest::kAnswerBound;
                 program.running() && Clock::now() < end && std::atof(program.state()["time_ns"].c_str()) < t0 + 1e8;)
                std::this_thread::sleep_for(10ms);
        }
        if (!c.next.empty()) {
            // A line cut short by the reset is answered first.
            std::string answer = port.command(c.next, fwtest::kAnswerBound);
            for (auto end = Clock::now() + fwtest::kAnswerBound; answer.find(c.answer) == std::string::npos && Clock::now() < end;) {
                const std::string more = port.read(fwtest::ends_with_prompt, fwtest::kAnswerBound);
                if (more.empty())
                    break;
                answer += more;
            }
            EXPECT_NE(answer.find(c.answer), std::string::npos) << "\"" << c.next << "\" was answered " << answer;
        }
        EXPECT_TRUE(program.running()) << "the program ended: " << program.errors();
        EXPECT_EQ(fwtest::http(program.http_port(), "GET", "/state").status, 200) << "the panel page's server is gone";
        EXPECT_EQ(unexpected_reports(program.errors(200ms), c.reports), "");
    }
}

}  // namespace
