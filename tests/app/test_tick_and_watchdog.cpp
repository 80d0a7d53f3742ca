// CRC-16, the trace ring, the host-silence watchdog and the raw downloads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/KM_com.h"
#include "app/KM_debug.h"
#include "app/KM_reply.h"
#include "app/Main.h"
#include "app/crc16.h"
#include "support/host.h"
#include "support/replies.h"

namespace {

using fwtest::command;
using fwtest::send;
using fwtest::visible;
using sim::kMillisecond;
using sim::kSecond;

TEST(Crc16, CheckValues)
{
    struct Case {
        const char* text;
        uint16_t crc;
    };
    // Fixed check values: the CRC of "123456789", of "abc" and of an empty input, which yields
    // 0xFFFF.
    for (Case c : {Case{"123456789", 0x4B37}, Case{"abc", 0x5749}, Case{"", 0xFFFF}})
        EXPECT_EQ(CalcCRC(reinterpret_cast<const uint8_t*>(c.text), std::strlen(c.text)), c.crc) << c.text;
    // Continuing from a seed gives the CRC of the whole.
    const uint8_t* d = reinterpret_cast<const uint8_t*>("123456789");
    // The CRC of the first four bytes, fed as the seed for the last five, must give the CRC of all
    // nine, so a stream can be checked in pieces.
    EXPECT_EQ(CalcCRCwithSeed(d + 4, 5, CalcCRC(d, 4)), 0x4B37);
}

TEST(TraceRing, KeepsTheNewestThirtyNine)
{
    sim::Board& b = fwtest::boot_to_prompt();
    // Output is read only from this mark on, so the boot messages are not searched.
    size_t from = b.uart1.sent.size();
    // The lambda runs on the firmware side; each addToRing call stores an index with an x and a y.
    fwtest::on_firmware([] {
        for (int i = 0; i < 45; ++i)
            addToRing(i, 10 * i, 100 * i);
        flushRing();
    });
    std::string out = b.uart1.sent_text(from);
    // x is printed in a field five wide, so a surviving entry 5 would read "5:x=   50;".
    EXPECT_EQ(out.find("5:x=   50;"), std::string::npos) << "entry 5 should have been dropped: " << visible(out);
    EXPECT_NE(out.find("6:x=   60;y=  600"), std::string::npos) << visible(out);
    EXPECT_NE(out.find("44:x=  440;y= 4400"), std::string::npos) << visible(out);
    // The header comes first and the listing starts at entry 6, the oldest one kept.
    EXPECT_EQ(out.substr(0, 14), "Ring (6->5):6:") << visible(out);
}

TEST(Watchdog, ShortAndLongSilenceAndTheReturnOfTheHost)
{
    sim::Board& b = fwtest::boot_to_prompt();
    // Macro 3, a short silence of 10 s and a long silence of 60 s.
    fwtest::on_firmware([] { setupCommWatchDog(3, 10, 60); });
    // Reads the watchdog's flags anew at each call.
    auto flags = [] { return commWatchDog.flags; };
    // Timeline: quiet at 9 s, short fired at 11 s, still short at 59 s, and at 61 s the long flag
    // replaces the short one.
    b.machine.run_for(9 * kSecond);
    EXPECT_EQ(flags(), WDT_ARMED) << "nothing fires before the short silence";
    b.machine.run_for(2 * kSecond);
    EXPECT_EQ(flags(), WDT_ARMED | WDT_SHORT_FIRED) << "short silence after 10 s";
    b.machine.run_for(48 * kSecond);
    EXPECT_EQ(flags(), WDT_ARMED | WDT_SHORT_FIRED) << "still short at 59 s";
    b.machine.run_for(2 * kSecond);
    EXPECT_EQ(flags(), WDT_ARMED | WDT_LONG_FIRED) << "long silence after 60 s replaces the short one";
    // At 181 s nothing more has fired, because only host activity resets the watchdog.
    b.machine.run_for(120 * kSecond);
    EXPECT_EQ(flags(), WDT_ARMED | WDT_LONG_FIRED) << "nothing more until the host is back";
    // The line runs ":lt_up" (there is no macro 3, which the macro engine
    // says) and is then executed.
    EXPECT_NE(visible(command("vers")).find("VELM5-PLUS"), std::string::npos);
    // The command counted as host activity, so the fired flags are cleared and only the armed bit
    // remains.
    EXPECT_EQ(flags(), WDT_ARMED) << "activity returns the watchdog to quiet";
    // The stamp was renewed: the next short silence counts from the line.
    b.machine.run_for(9 * kSecond);
    EXPECT_EQ(flags(), WDT_ARMED);
    b.machine.run_for(2 * kSecond);
    EXPECT_EQ(flags(), WDT_ARMED | WDT_SHORT_FIRED);
    // Disabling clears the armed bit.
    fwtest::on_firmware([] { disableCommWatchDog(); });
    EXPECT_EQ(flags() & WDT_ARMED, 0);
}

TEST(Watchdog, CommandChecksItsArguments)
{
    fwtest::boot_to_prompt();
    // With no macros loaded neither an index nor a name resolves to a macro, each refusal printing
    // its own message; "off" is accepted with only the prompt.
    fwtest::expect_replies({{"*comwdt 3 10", "bad macro index number\r!\r"},
                            {"*comwdt nosuch 10", ":No macros loaded\rbad macro name\r!\r"},
                            {"*comwdt off", ">\r"}});
}

// A download started on the firmware thread; the test feeds it.
struct Download {
    // Stays -1 until the posted call returns; doBlockBinDownload yields 1 on success and 0 on a
    // refusal or a time-out, as the tests expect.
    int result = -1;
};

void start_ram_download(Download* d, uint32_t dest, int32_t count, int32_t timeout)
{
    // Posted to the firmware machine, so the call blocks there while the test advances time and
    // feeds the UART; d must outlive the call.
    sim::Machine::instance().post([=] { d->result = doBlockBinDownload(dest, count, timeout); });
}

TEST(Downloads, ChunkGapsAreBoundedByTheTimeOut)
{
    sim::Board& b = fwtest::boot_to_prompt();
    uint8_t* slot0 = b.machine.mem(RAM_SLOT_BASE, 256);
    ASSERT_NE(slot0, nullptr);
    Download ok;
    size_t from = b.uart1.sent.size();
    start_ram_download(&ok, RAM_SLOT_BASE, 256, 1000);
    b.machine.run_for(5 * kMillisecond);
    // Before any data arrives, the download asks for it with a prompt.
    EXPECT_EQ(visible(b.uart1.sent_text(from)), ">\\r") << "the download asks for its data";
    std::string data;
    // Bytes 0 to 255, so memcmp catches any dropped, doubled or misplaced byte.
    for (int i = 0; i < 256; ++i)
        data += static_cast<char>(i);
    send(b.uart1, data.substr(0, 128));
    // A 900 ms gap between the halves, below the 1000 ms time-out.
    b.machine.run_for(900 * kMillisecond);
    send(b.uart1, data.substr(128));
    b.machine.run_for(100 * kMillisecond);
    EXPECT_EQ(ok.result, 1) << "chunks 900 ms apart are within a 1000 ms time-out";
    EXPECT_EQ(std::memcmp(slot0, data.data(), 256), 0);

    Download late;
    start_ram_download(&late, RAM_SLOT_BASE, 256, 1000);
    b.machine.run_for(5 * kMillisecond);
    send(b.uart1, data.substr(0, 128));
    // 1100 ms pass after the first half with no more data, beyond the 1000 ms limit.
    b.machine.run_for(1100 * kMillisecond);
    EXPECT_EQ(late.result, 0) << "a gap beyond the time-out fails the download";
    // After the failure the port answers a text command again.
    EXPECT_EQ(visible(command("vers")).substr(0, 4), "VELM") << "the port is back in text mode";
}

TEST(Downloads, MustFitTheirSlot)
{
    sim::Board& b = fwtest::boot_to_prompt();
    struct Case {
        uint32_t dest;
        int32_t count;
        const char* why;
    };
    // A download must lie inside one RAM slot: crossing a slot's end, starting before the first
    // slot or at the end of the fourth, and a negative count are each refused.
    const Case refused[] = {
        {RAM_SLOT_BASE + RAM_SLOT_SIZE - 16, 32, "crosses into the next slot"},
        {RAM_SLOT_BASE - 4, 8, "starts below the slots"},
        {RAM_SLOT_BASE + 4 * RAM_SLOT_SIZE, 8, "starts above the slots"},
        {RAM_SLOT_BASE, -5, "negative count"},
    };
    for (const Case& c : refused) {
        Download d;
        size_t from = b.uart1.sent.size();
        start_ram_download(&d, c.dest, c.count, 1000);
        b.machine.run_for(5 * kMillisecond);
        EXPECT_EQ(d.result, 0) << c.why;
        // A refused download returns 0 without sending its ">" request.
        EXPECT_EQ(b.uart1.sent_text(from), "") << c.why << ": nothing may be asked for";
    }
}

TEST(Downloads, ACountOfZeroSucceedsAtOnce)
{
    sim::Board& b = fwtest::boot_to_prompt();
    struct Case {
        const char* line;
        const char* reply;
    };
    // The download asks for its data with ">", then the command's prompt
    // follows: nothing was to come.
    for (Case c : {Case{"bdld 0 0 0 1000", ">\r>\r"}, Case{"bdld 3 FFF0 0 1000", ">\r>\r"},
                   Case{"bdld 4 0 0 1000", ">\r>\r"}, Case{"bdld 4 100 0 0", ">\r>\r"},
                   Case{"bdld 0 0 -1 1000", "!\r"}, Case{"bdld 4 0 -1 1000", "!\r"}}) {
        // A count of 0 succeeds whatever the slot, the address or a time-out of 0, giving the
        // request and then the command's prompt; a count of -1 gets only "!".
        size_t from = b.uart1.sent.size();
        send(b.uart1, std::string(c.line) + "\r");
        b.machine.run_for(100 * kMillisecond);
        EXPECT_EQ(visible(b.uart1.sent_text(from)), visible(c.reply)) << c.line;
        EXPECT_EQ(visible(command("vers")).substr(0, 4), "VELM") << "the port is in text mode after " << c.line;
    }
    // Nothing may have been written there: the byte read back must still be 0xFF.
    EXPECT_EQ(b.machine.mem(0xC8400000, 1)[0], 0xFF) << "an empty download into the store programmed something";
}

}  // namespace
