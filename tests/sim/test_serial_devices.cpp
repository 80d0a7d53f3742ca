// Register-level tests of the I2C controller with the EEPROM and the
// temperature sensor on its bus, and of CSPI1 with the SPI flash, driven
// through the machine's bus as the firmware drives them.
#include "devices/aitc.h"
#include "devices/clock.h"
#include "devices/cspi.h"
#include "devices/eeprom.h"
#include "devices/gpio.h"
#include "devices/i2c.h"
#include "devices/spiflash.h"
#include "devices/tempsensor.h"
#include "machine.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

using sim::I2c;
using sim::kMicrosecond;
using sim::kMillisecond;
using sim::Time;

namespace {

// PCCR0 is in the clock controller, GIUS, DR, DDIR and OCR2 are in a GPIO port's block (the tests
// add 0x300 for port D), and INTSRCH is in the interrupt controller. PCCR0 and GIUS share a value
// only because they belong to different devices.
enum : uint32_t { PCCR0 = 0x20, GIUS = 0x20, DR = 0x1C, DDIR = 0x00, OCR2 = 0x08, INTSRCH = 0x48 };
// The I2C's interrupt source; INTSRCH carries sources from 32 up, so the tests look at its bit 39
// - 32 = 7.
constexpr int kI2cIrq = 39;

// The machine is one per process and has no detach: every fixture gets its
// own bus windows, apart from those of the other model tests.
uint32_t fresh_window()
{
    // Windows are 0x1000 bytes each and handed out in order; the static counter grows across every
    // fixture of the process, so no two attachments share an address.
    static uint32_t next = 0x60000000;
    uint32_t base = next;
    next += 0x1000;
    return base;
}

// Files of the EEPROM models, in a folder that goes when the tests end.
std::string temp_file(const char* name)
{
    // Made on the first call and shared by every test; it goes when the process ends.
    static const fwtest::TempDir folder("serial");
    // The window number serves only as a suffix that no other call returns, so each file name is
    // new.
    return folder.path() + "/" + name + std::to_string(fresh_window());
}

class SerialDeviceTest : public ::testing::Test {
protected:
    sim::Machine& m = sim::Machine::instance();
    // Declared before eeprom because members are built in declaration order and the Eeprom is
    // constructed from this path.
    std::string eeprom_path = temp_file("eeprom");
    sim::Aitc aitc{m};
    sim::ClockController crm{m};
    sim::Gpio gpio{m};
    sim::I2c i2c{m};
    sim::Eeprom eeprom{m, eeprom_path};
    sim::TempSensor sensor{m};
    sim::Cspi cspi{m, "CSPI1"};
    sim::SpiFlash flash{m};
    // The Links from follow and connect are kept here so the wiring lasts as long as the fixture.
    std::vector<sim::Link> links;  // the wiring of the board's CSPI1 and I2C
    // Taken at construction, in declaration order; SetUp then attaches each device at its window.
    uint32_t aitc_at = fresh_window(), crm_at = fresh_window(), gpio_at = fresh_window();
    uint32_t i2c_at = fresh_window(), spi_at = fresh_window();

    void SetUp() override
    {
        m.quiet = true;
        m.clear_reports();
        m.attach(aitc_at, 0x1000, &aitc);
        m.attach(crm_at, 0x1000, &crm);
        m.attach(gpio_at, 0x700, &gpio);
        m.attach(i2c_at, 0x1000, &i2c);
        m.attach(spi_at, 0x1000, &cspi);
        // Both chips sit on the one bus under their own addresses; the tests address the EEPROM
        // with 0xA0 to write and 0xA1 to read.
        i2c.attach(sim::Eeprom::kAddress, &eeprom);
        i2c.attach(sim::TempSensor::kAddress, &sensor);
        // As the board wires them: the flash's chip select on PD28, the
        // port's data pins on PD29..PD31, the I2C pins on PD17 and PD18.
        links.push_back(sim::follow(gpio.pin(sim::Gpio::PORT_D, 28), cspi.attach(&flash)));
        // PD29, PD30 and PD31 follow pads 0, 1 and 2 of the port, in that order.
        for (int i = 0; i < 3; ++i)
            links.push_back(sim::follow(gpio.peripheral(sim::Gpio::PORT_D, 29 + i), cspi.pads[i]));
        for (int i = 0; i < sim::I2c::kPads; ++i)
            links.push_back(sim::follow(gpio.peripheral(sim::Gpio::PORT_D, 17 + i), i2c.pads[i]));
        // The controller's interrupt line sets source 39 in the interrupt controller, which
        // StatusFlagsFollowTheBus reads back through INTSRCH.
        links.push_back(i2c.irq.connect([this](bool level) { aitc.set_source(kI2cIrq, level); }));
        // The I2C runs only while PCCR0 bit 12 is set and CSPI1 only while bit 4 is;
        // BusNeedsItsPinsAndItsClock and NoExchangeWithoutTheClock clear them.
        i2c.clock_gate.connect(crm, sim::ClockController::PCCR0, 1u << 12);
        cspi.clock_gate.connect(crm, sim::ClockController::PCCR0, 1u << 4);
        // Module clocks of I2C and CSPI1 on, as the firmware's set-up leaves them.
        wr(crm_at + PCCR0, rd(crm_at + PCCR0) | (1u << 12) | (1u << 4));
        // IFDR 0x31 selects a divider of 192, as the first I2C test lists; IEN then enables the
        // module with no transfer in progress.
        wr(i2c_at + I2c::IFDR, 0x31);
        wr(i2c_at + I2c::I2CR, I2c::I2CR_IEN);
    }

    // Only the EEPROM's file is removed; the folder stays until the process ends.
    void TearDown() override { ::unlink(eeprom_path.c_str()); }

    uint32_t rd(uint32_t addr) { return m.read(addr, 4); }
    void wr(uint32_t addr, uint32_t v) { m.write(addr, v, 4); }
    uint32_t i2cr() { return rd(i2c_at + I2c::I2CR); }
    uint32_t i2sr() { return rd(i2c_at + I2c::I2SR); }
    // Both are read-modify-write on I2CR, so any control bit that reads back as 1 is written
    // again; see the RSTA check in StatusFlagsFollowTheBus.
    void set_cr(uint32_t bits) { wr(i2c_at + I2c::I2CR, i2cr() | bits); }
    void clear_cr(uint32_t bits) { wr(i2c_at + I2c::I2CR, i2cr() & ~bits); }

    // Waits (in small steps of board time) for the byte in flight, clears
    // the flag and returns whether the byte was acknowledged.
    bool byte_done()
    {
        // Up to 10000 steps of one microsecond of board time.
        for (int i = 0; i < 10000 && !(i2sr() & I2c::I2SR_IIF); ++i)
            m.advance(kMicrosecond);
        EXPECT_TRUE(i2sr() & I2c::I2SR_IIF) << "the byte never finished";
        // RXAK set means the receiver did not acknowledge, so the acknowledge is its inverse.
        bool ack = !(i2sr() & I2c::I2SR_RXAK);
        // IIF clears only when written as 0; the other bits are written back as read.
        wr(i2c_at + I2c::I2SR, i2sr() & ~I2c::I2SR_IIF);
        return ack;
    }

    bool send(uint8_t b)
    {
        wr(i2c_at + I2c::I2DR, b);
        return byte_done();
    }

    bool start(uint8_t address)
    {
        // I2CR is written whole, dropping MSTA, MTX and RSTA left from an earlier transfer; TXAK
        // set means a received byte goes unacknowledged unless read_from clears it.
        wr(i2c_at + I2c::I2CR, I2c::I2CR_IEN | I2c::I2CR_TXAK);
        // MSTA makes the start and MTX selects transmit, in that order, before the address byte
        // goes out.
        set_cr(I2c::I2CR_MSTA);
        set_cr(I2c::I2CR_MTX);
        return send(address);
    }

    void stop()
    {
        // Clearing MSTA makes the stop; IBB is then polled for up to 1000 microseconds.
        clear_cr(I2c::I2CR_MSTA);
        for (int i = 0; i < 1000 && (i2sr() & I2c::I2SR_IBB); ++i)
            m.advance(kMicrosecond);
        EXPECT_FALSE(i2sr() & I2c::I2SR_IBB) << "the bus stayed busy after the stop";
    }

    // A write of data from an EEPROM address; returns whether every byte
    // was acknowledged.
    bool eeprom_write(uint16_t address, const std::vector<uint8_t>& data)
    {
        // Every byte is sent even after a refusal; the &= only gathers whether all were
        // acknowledged. The EEPROM address goes high byte first.
        bool ack = start(0xA0);
        ack &= send(static_cast<uint8_t>(address >> 8));
        ack &= send(static_cast<uint8_t>(address));
        for (uint8_t b : data)
            ack &= send(b);
        stop();
        return ack;
    }

    // Random read: the address written, a repeated start, n bytes read with
    // the last one not acknowledged.
    std::vector<uint8_t> read_from(uint8_t device, const std::vector<uint8_t>& pointer, size_t n)
    {
        std::vector<uint8_t> out;
        EXPECT_TRUE(start(device)) << "device 0x" << std::hex << int(device) << " did not answer";
        for (uint8_t b : pointer)
            send(b);
        // The repeated start, then the device's address with the read bit set.
        set_cr(I2c::I2CR_RSTA);
        send(static_cast<uint8_t>(device | 1));
        // Receive mode; for more than one byte TXAK is cleared so the controller acknowledges all
        // but the last.
        clear_cr(I2c::I2CR_MTX);
        if (n > 1)
            clear_cr(I2c::I2CR_TXAK);
        // A read of I2DR in receive mode starts the next byte; this first read's value is
        // discarded, and the loop's reads rely on the same rule.
        rd(i2c_at + I2c::I2DR);
        for (size_t i = 0; i < n; ++i) {
            byte_done();
            // TXAK goes up before the second-to-last byte is read, so the byte that read starts,
            // the last, is not acknowledged; with n = 1 it is still set from start().
            if (i + 2 == n)
                set_cr(I2c::I2CR_TXAK);
            // On the last byte MSTA is cleared before I2DR is read, so the stop comes instead of
            // another byte. With n = 2: after byte 0, TXAK is set and byte 0 read; after byte 1,
            // MSTA is cleared and byte 1 read.
            if (i + 1 == n)
                clear_cr(I2c::I2CR_MSTA);
            out.push_back(static_cast<uint8_t>(rd(i2c_at + I2c::I2DR)));
        }
        stop();
        return out;
    }

    // Polls with address-only transfers until the EEPROM answers; returns
    // the board time that took.
    Time poll_until_ack()
    {
        // Each try costs at least one address byte of board time, which is what moves time toward
        // the end of the write cycle.
        Time t0 = m.now();
        for (int i = 0; i < 2000; ++i) {
            bool ack = start(0xA0);
            wr(i2c_at + I2c::I2CR, 0);  // as the firmware: the controller off ends the poll
            if (ack)
                return m.now() - t0;
        }
        // After 2000 refused tries the test fails and 0 is returned.
        ADD_FAILURE() << "the EEPROM never acknowledged again";
        return 0;
    }

    bool reported(const std::string& text) const
    {
        // Matches a report that contains text anywhere.
        for (const std::string& r : m.reports())
            if (r.find(text) != std::string::npos)
                return true;
        return false;
    }
};

// ---------------------------------------------------------------- I2C

TEST_F(SerialDeviceTest, AByteTakesNineClocksAtTheProgrammedDivider)
{
    // Divider per IFDR code; 0x31 and 0x0E both give 192, so different codes can give one divider.
    const struct {
        uint32_t ifdr;
        unsigned divider;
    } cases[] = {{0x31, 192}, {0x00, 30}, {0x0E, 192}, {0x20, 22}, {0x1F, 3840}, {0x3F, 2048}};
    for (auto c : cases) {
        EXPECT_EQ(I2c::divider(c.ifdr), c.divider) << "IFDR 0x" << std::hex << c.ifdr;
        wr(i2c_at + I2c::IFDR, c.ifdr);
        // Nine clocks per byte, eight data bits and the acknowledge: at divider 192 that is 1728
        // module clocks.
        const Time byte = 9 * static_cast<Time>(c.divider) * sim::kSecond / I2c::kModuleClockHz;
        wr(i2c_at + I2c::I2CR, I2c::I2CR_IEN | I2c::I2CR_MSTA | I2c::I2CR_MTX);
        wr(i2c_at + I2c::I2DR, 0x70);  // nobody there: timing only
        Time t0 = m.now();
        EXPECT_FALSE(i2sr() & I2c::I2SR_ICF) << "transfer complete set while the byte is on the wire";
        // Stops 200 time units short of the expected end, then 400 later checks that the byte has
        // ended: a window of 200 on each side.
        m.advance(byte - (m.now() - t0) - 200);
        EXPECT_FALSE(i2sr() & I2c::I2SR_IIF) << "IFDR 0x" << std::hex << c.ifdr << ": byte ended early";
        m.advance(400);
        EXPECT_TRUE(i2sr() & I2c::I2SR_IIF) << "IFDR 0x" << std::hex << c.ifdr << ": byte not done after 9 clocks";
        EXPECT_TRUE(i2sr() & I2c::I2SR_ICF);
        EXPECT_TRUE(i2sr() & I2c::I2SR_RXAK) << "an address nobody holds was acknowledged";
        // Switching the module off ends the transfer before the next divider is tried.
        wr(i2c_at + I2c::I2CR, 0);
    }
}

TEST_F(SerialDeviceTest, StatusFlagsFollowTheBus)
{
    // With the module enabled and no transfer, ICF and RXAK are the only flags set.
    EXPECT_EQ(i2sr(), I2c::I2SR_ICF | I2c::I2SR_RXAK) << "status after enable";
    set_cr(I2c::I2CR_MSTA | I2c::I2CR_MTX);
    EXPECT_TRUE(i2sr() & I2c::I2SR_IBB) << "start did not make the bus busy";
    EXPECT_TRUE(send(0xA0)) << "the EEPROM did not acknowledge its address";
    set_cr(I2c::I2CR_RSTA);
    EXPECT_EQ(i2cr() & I2c::I2CR_RSTA, 0u) << "RSTA must read as 0, or a later read-modify-write repeats the start";
    EXPECT_TRUE(send(0xA1));
    // A byte in receive mode raises IIF, and with IIEN the I2C interrupt
    // (source 39); writing 1 leaves the flag, writing 0 clears it.
    set_cr(I2c::I2CR_IIEN);
    clear_cr(I2c::I2CR_MTX);
    // This read of I2DR starts a received byte; its value is discarded.
    rd(i2c_at + I2c::I2DR);
    m.advance(100 * kMicrosecond);
    ASSERT_TRUE(i2sr() & I2c::I2SR_IIF) << "the byte read did not end";
    EXPECT_TRUE(rd(aitc_at + INTSRCH) & (1u << (kI2cIrq - 32))) << "IIF with IIEN did not raise the I2C interrupt";
    // 0xFF writes 1 to every flag, which must leave IIF set.
    wr(i2c_at + I2c::I2SR, 0xFF);
    EXPECT_TRUE(i2sr() & I2c::I2SR_IIF) << "writing 1 cleared IIF";
    wr(i2c_at + I2c::I2SR, 0);
    EXPECT_FALSE(i2sr() & I2c::I2SR_IIF) << "writing 0 did not clear IIF";
    EXPECT_FALSE(rd(aitc_at + INTSRCH) & (1u << (kI2cIrq - 32))) << "the interrupt stayed after IIF was cleared";
    // Turning the module off lets go of the bus at once.
    wr(i2c_at + I2c::I2CR, 0);
    EXPECT_FALSE(i2sr() & I2c::I2SR_IBB);
}

TEST_F(SerialDeviceTest, EepromWriteCycleIsFoundByAcknowledgePolling)
{
    ASSERT_TRUE(eeprom_write(0x1234, {0x5A}));
    EXPECT_TRUE(eeprom.busy()) << "the stop did not start the write cycle";
    EXPECT_FALSE(start(0xA0)) << "the EEPROM answered inside its write cycle";
    // Switching the module off ends the refused try, as poll_until_ack does.
    wr(i2c_at + I2c::I2CR, 0);
    Time took = poll_until_ack();
    // The acknowledge may come up to about 300 microseconds before kWriteCycle, allowing for the
    // tries' own byte times, and no later than 200 after it.
    EXPECT_GT(took + 100 * kMicrosecond, sim::Eeprom::kWriteCycle - 200 * kMicrosecond)
        << "acknowledged long before the write cycle could have ended";
    EXPECT_LT(took, sim::Eeprom::kWriteCycle + 200 * kMicrosecond) << "polling went on after the cycle ended";
    // A random read with the address bytes 0x12, 0x34 returns the stored byte.
    EXPECT_EQ(read_from(0xA0, {0x12, 0x34}, 1), std::vector<uint8_t>{0x5A});
    EXPECT_EQ(eeprom.write_cycles(), 1u);
}

TEST_F(SerialDeviceTest, PageWritesWrapInsideTheirPageAndReadsAcrossTheEnd)
{
    std::vector<uint8_t> data;
    for (int i = 0; i < 20; ++i)
        data.push_back(static_cast<uint8_t>(0x80 + i));
    ASSERT_TRUE(eeprom_write(0x0270, data));  // 16 bytes to the page end, 4 wrap to 0x0260
    poll_until_ack();
    const uint8_t* e = eeprom.data();
    // So the page runs 0x260..0x27F: data[16] = 0x90 lands at 0x260, data[19] = 0x93 at 0x263, and
    // 0x264 and 0x280 stay blank (0xFF).
    EXPECT_EQ(e[0x0270], 0x80);
    EXPECT_EQ(e[0x027F], 0x8F);
    EXPECT_EQ(e[0x0260], 0x90) << "bytes past the page end must wrap to the page's start";
    EXPECT_EQ(e[0x0263], 0x93);
    EXPECT_EQ(e[0x0280], 0xFF) << "the write ran into the next page";
    EXPECT_EQ(e[0x0264], 0xFF);
    EXPECT_EQ(eeprom.write_cycles(), 1u) << "one page, one write cycle";
    // Addresses wrap at 8 KiB; a sequential read runs over the end to 0.
    eeprom.data()[0x1FFF] = 0x11;
    eeprom.data()[0x0000] = 0x22;
    // Pointer 0x1FFF: the first byte comes from 0x1FFF, the second from 0x0000.
    EXPECT_EQ(read_from(0xA0, {0xFF, 0xFF}, 2), (std::vector<uint8_t>{0x11, 0x22}));
    // 8 KiB is 2^13, so the pointer 0x2000 keeps only its low 13 bits, 0.
    EXPECT_EQ(read_from(0xA0, {0x20, 0x00}, 1), std::vector<uint8_t>{0x22}) << "address 0x2000 is 0x0000";
}

// Only a stop starts the write cycle.  A transfer that ends otherwise
// stores nothing, and where data bytes were loaded the model says so; the
// transfers that load none (acknowledge polling, which switches the module
// off after the address, and the address half of a random read) pass
// silently.
TEST_F(SerialDeviceTest, AWriteWithoutItsStopStoresNothing)
{
    // Address byte 0xA0, EEPROM address 0x0010, data byte 0x77, and no stop.
    const auto write_0x77_to_0x10 = [this] {
        start(0xA0);
        send(0x00);
        send(0x10);
        send(0x77);
    };
    const auto off = [this] { wr(i2c_at + I2c::I2CR, 0); };
    struct Case {
        const char* how;
        std::function<void()> transfer;
        const char* report;  // null: none
    };
    const Case cases[] = {
        {"a repeated start instead of the stop",
         [&] {
             write_0x77_to_0x10();
             // The repeated start and the read address take the place of the stop; MSTA is then
             // cleared with MTX off, which makes the stop that follows.
             set_cr(I2c::I2CR_RSTA);
             send(0xA1);
             clear_cr(I2c::I2CR_MTX);
             clear_cr(I2c::I2CR_MSTA);
             stop();
         },
         "EEPROM: a start before the stop dropped the data bytes"},
        {"the module switched off instead of the stop, then acknowledge polling",
         [&] {
             write_0x77_to_0x10();
             off();
             poll_until_ack();
         },
         "EEPROM: a start before the stop dropped the data bytes"},
        {"the module switched off with the data byte on the wire",
         [&] {
             start(0xA0);
             send(0x00);
             send(0x10);
             // 0x77 is put on the wire and the module switched off before its nine clocks end.
             wr(i2c_at + I2c::I2DR, 0x77);
             off();
             poll_until_ack();
         },
         "I2C: module switched off while a byte was on the wire"},
        {"acknowledge polling", [&] { poll_until_ack(); }, nullptr},
        {"the address alone, then the stop", [&] { eeprom_write(0x0010, {}); }, nullptr},
        {"a random read", [&] { read_from(0xA0, {0x00, 0x10}, 1); }, nullptr},
    };
    for (const Case& c : cases) {
        // Made with an empty path and destroyed at the end of each pass; the fixture's eeprom is
        // attached again before the next case.
        sim::Eeprom chip(m, "");  // each case on a chip of its own, whose reports are new
        i2c.attach(sim::Eeprom::kAddress, &chip);
        m.clear_reports();
        c.transfer();
        EXPECT_FALSE(chip.busy()) << c.how << ": a write cycle started";
        EXPECT_EQ(chip.write_cycles(), 0u) << c.how << ": a write cycle ran";
        // Two write cycles of board time, so a cycle started by mistake would have stored its byte
        // before the check.
        m.advance(2 * sim::Eeprom::kWriteCycle);
        EXPECT_EQ(chip.data()[0x10], 0xFF) << c.how << ": the byte was stored";
        if (c.report)
            EXPECT_TRUE(reported(c.report)) << c.how << ": not reported; reports: "
                                            << (m.reports().empty() ? "none" : m.reports().front());
        else
            EXPECT_TRUE(m.reports().empty()) << c.how << ": " << m.reports().front();
        // The module goes off in case the transfer left it on.
        off();
        i2c.attach(sim::Eeprom::kAddress, &eeprom);
    }
    // The same write with its stop is stored.
    ASSERT_TRUE(eeprom_write(0x0010, {0x77}));
    poll_until_ack();
    EXPECT_EQ(eeprom.data()[0x10], 0x77);
    EXPECT_TRUE(m.reports().empty()) << m.reports().front();
}

TEST_F(SerialDeviceTest, EepromContentsLiveInItsFile)
{
    ASSERT_TRUE(eeprom_write(0x1005, {0xC4, 0x3B}));
    poll_until_ack();
    std::FILE* f = std::fopen(eeprom_path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // 16 bytes more than the chip, so a file longer than kSize shows in n.
    std::vector<uint8_t> file(sim::Eeprom::kSize + 16);
    size_t n = std::fread(file.data(), 1, file.size(), f);
    std::fclose(f);
    EXPECT_EQ(n, sim::Eeprom::kSize) << "the EEPROM file is not the chip's size";
    EXPECT_EQ(file[0x1005], 0xC4) << "file offset = EEPROM address";
    EXPECT_EQ(file[0x1006], 0x3B);
    EXPECT_EQ(file[0x0000], 0xFF) << "a new EEPROM file is blank";
    // Another power-up on the same file finds the bytes.
    sim::Eeprom again(m, eeprom_path);
    EXPECT_EQ(again.data()[0x1005], 0xC4);
}

TEST_F(SerialDeviceTest, AShortEepromFileIsGrownBlank)
{
    std::string path = temp_file("short");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const uint8_t head[3] = {1, 2, 3};
    std::fwrite(head, 1, 3, f);
    std::fclose(f);
    {
        // Scoped so the model is gone before its file is removed.
        sim::Eeprom e(m, path);
        EXPECT_EQ(e.data()[0], 1);
        EXPECT_EQ(e.data()[2], 3);
        // Past the file's three bytes, the grown part reads 0xFF.
        EXPECT_EQ(e.data()[3], 0xFF);
        EXPECT_EQ(e.data()[sim::Eeprom::kSize - 1], 0xFF);
    }
    ::unlink(path.c_str());
}

TEST_F(SerialDeviceTest, TemperatureSensorAnswersOnlyOnPlusEBoards)
{
    EXPECT_FALSE(start(0x3A)) << "a plain board has no temperature sensor";
    wr(i2c_at + I2c::I2CR, 0);
    // present makes the sensor answer at 0x3A.
    sensor.present = true;
    // Register 5 holds celsius times 16 as 13-bit two's complement: 25 gives 400 = 0x0190, -10
    // gives 8192 - 160 = 0x1F60, and -0.0625 gives -1 = 0x1FFF.
    const struct {
        double celsius;
        uint16_t word;
    } cases[] = {{25.0, 0x0190}, {0.0, 0x0000}, {-10.0, 0x1F60}, {99.9375, 0x063F}, {-0.0625, 0x1FFF}};
    for (auto c : cases) {
        sensor.set_celsius(c.celsius);
        // Pointer byte 5, then two bytes read, high byte first.
        std::vector<uint8_t> b = read_from(0x3A, {5}, 2);
        ASSERT_EQ(b.size(), 2u);
        EXPECT_EQ((b[0] << 8) | b[1], c.word) << "register 5 at " << c.celsius << " degrees";
    }
    EXPECT_FALSE(start(0x70)) << "nothing answers the capacitive controller's address yet";
    wr(i2c_at + I2c::I2CR, 0);
    EXPECT_TRUE(m.reports().empty()) << m.reports().front();
}

TEST_F(SerialDeviceTest, BusNeedsItsPinsAndItsClock)
{
    // PD17/PD18 as GPIO: the controller's lines reach nobody.
    wr(gpio_at + 0x300 + GIUS, 1u << 17);
    EXPECT_FALSE(start(0xA0)) << "the EEPROM answered with SDA taken over by the GPIO";
    wr(i2c_at + I2c::I2CR, 0);
    wr(gpio_at + 0x300 + GIUS, 0);
    // With PCCR0 bit 12 off the I2C's clock stops: the byte written next must not finish, and the
    // run is reported.
    wr(crm_at + PCCR0, rd(crm_at + PCCR0) & ~(1u << 12));
    wr(i2c_at + I2c::I2CR, I2c::I2CR_IEN | I2c::I2CR_MSTA | I2c::I2CR_MTX);
    wr(i2c_at + I2c::I2DR, 0xA0);
    m.advance(kMillisecond);
    EXPECT_FALSE(i2sr() & I2c::I2SR_IIF) << "a byte went out without the module clock";
    EXPECT_TRUE(reported("I2C: ")) << "running the controller without its clock was not reported";
}

TEST_F(SerialDeviceTest, UndecodedAccessesAreReported)
{
    const struct {
        uint32_t at;
        uint32_t off;
        unsigned size;
        bool write;
        const char* expect;
    } cases[] = {
        {i2c_at, 0x14, 4, false, "I2C: read32 at unknown offset +0x014"},
        {i2c_at, 0x08, 2, true, "I2C: 16-bit write at +0x008"},
        {spi_at, 0x20, 4, true, "CSPI1: write32 of"},
        {spi_at, 0x00, 4, true, "CSPI1: write32 of 0x00000000 to read-only register at +0x000"},
    };
    // Reports are cleared per case so the match below comes from this access alone.
    for (auto c : cases) {
        m.clear_reports();
        if (c.write)
            m.write(c.at + c.off, 0, c.size);
        else
            m.read(c.at + c.off, c.size);
        EXPECT_TRUE(reported(c.expect)) << "expected a report \"" << c.expect << "\""
                                        << (m.reports().empty() ? "" : ", got: " + m.reports().front());
    }
}

// ---------------------------------------------------------------- SPI flash

class SpiFlashTest : public SerialDeviceTest {
protected:
    void SetUp() override
    {
        // The base fixture's I2C and CSPI1 set-up comes first.
        SerialDeviceTest::SetUp();
        // PD28: a GPIO output, high (deselected).
        wr(gpio_at + 0x300 + DR, 1u << 28);
        wr(gpio_at + 0x300 + OCR2, 3u << 24);
        wr(gpio_at + 0x300 + GIUS, 1u << 28);
        wr(gpio_at + 0x300 + DDIR, 1u << 28);
        // The port's control word, reused by the tests below.
        wr(spi_at + sim::Cspi::CONTROLREG, 0x00C04C67);
    }

    // Low selects the chip, high deselects it.
    void select(bool on) { wr(gpio_at + 0x300 + DR, on ? 0 : 1u << 28); }

    // One exchange of up to eight bytes, with or without the chip selected.
    std::vector<uint8_t> exchange(const std::vector<uint8_t>& out, bool selected = true)
    {
        if (selected)
            select(true);
        // One TXDATA write per byte, then XCH starts the exchange; XCH is polled until the port
        // clears it, for up to 10000 microseconds.
        for (uint8_t b : out)
            wr(spi_at + sim::Cspi::TXDATA, b);
        wr(spi_at + sim::Cspi::CONTROLREG, rd(spi_at + sim::Cspi::CONTROLREG) | sim::Cspi::CONTROL_XCH);
        for (int i = 0; i < 10000 && (rd(spi_at + sim::Cspi::CONTROLREG) & sim::Cspi::CONTROL_XCH); ++i)
            m.advance(kMicrosecond);
        std::vector<uint8_t> in;
        // Each byte sent brings one byte back, so in[0] is what came during the command byte.
        while (rd(spi_at + sim::Cspi::INTREG) & sim::Cspi::INTREG_RR)
            in.push_back(static_cast<uint8_t>(rd(spi_at + sim::Cspi::RXDATA)));
        if (selected)
            select(false);
        return in;
    }

    void wait_ready()
    {
        // A status read is 0x05 and a dummy byte; the loop goes on while bit 0 of in[1] is set,
        // for up to 100000 tries 10 microseconds apart.
        for (int i = 0; i < 100000 && (exchange({0x05, 0})[1] & 1); ++i)
            m.advance(10 * kMicrosecond);
    }
};

TEST_F(SpiFlashTest, IdentificationNamesAnEightMegabyteChip)
{
    Time t0 = m.now();
    // 0x9F and three dummy bytes; in[1..3] are the chip's identification.
    std::vector<uint8_t> in = exchange({0x9F, 0, 0, 0});
    ASSERT_EQ(in.size(), 4u);
    EXPECT_EQ(in[1], 0x20);
    EXPECT_EQ(in[2], 0x20);
    EXPECT_EQ(in[3], 0x17) << "capacity code 0x17 (8 MiB)";
    // 8 bits at 33.25 MHz / 6 each.
    Time word = 8ull * 6 * sim::kSecond / sim::Cspi::kPerclk2Hz;
    // Four bytes exchanged take at least four word times.
    EXPECT_GE(m.now() - t0, 4 * word);
    // Deselected, the port reads 0xFF for every byte.
    EXPECT_EQ(exchange({0x9F, 0, 0, 0}, false), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}))
        << "the chip answered without its chip select";
}

TEST_F(SpiFlashTest, ProgramNeedsWriteEnableAndOnlyClearsBits)
{
    // A short erase time, so wait_ready after the sector erase ends soon.
    flash.sector_erase_time = kMillisecond;
    // Page program at 0x000100 with no write enable is ignored and reported.
    exchange({0x02, 0x00, 0x01, 0x00, 0x12});
    EXPECT_FALSE(flash.busy()) << "page program ran without write enable";
    EXPECT_EQ(flash.data()[0x100], 0xFF);
    EXPECT_TRUE(reported("without write enable"));
    exchange({0x06});
    // 0x06 sets only the write enable latch in the status byte.
    EXPECT_EQ(exchange({0x05, 0})[1], sim::SpiFlash::SR_WEL);
    exchange({0x02, 0x00, 0x01, 0xFE, 0x0F, 0xF0, 0x55});  // 0x1FE, 0x1FF, then wraps to 0x100
    EXPECT_TRUE(flash.busy());
    EXPECT_EQ(exchange({0x05, 0})[1] & sim::SpiFlash::SR_WIP, sim::SpiFlash::SR_WIP);
    wait_ready();
    EXPECT_EQ(exchange({0x05, 0})[1], 0) << "write enable latch must clear after the program";
    // A read from 0x0001FE: the opcode and three address bytes bring 0xFF each, then 0x0F and 0xF0
    // come from 0x1FE and 0x1FF.
    EXPECT_EQ(exchange({0x03, 0x00, 0x01, 0xFE, 0, 0}), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0xF0}));
    EXPECT_EQ(flash.data()[0x100], 0x55) << "page program must wrap inside its page";
    EXPECT_EQ(flash.data()[0x200], 0xFF);
    exchange({0x06});
    // 0x0F programmed with 0xF3 keeps only the bits both have: 0x0F & 0xF3 = 0x03.
    exchange({0x02, 0x00, 0x01, 0xFE, 0xF3});
    wait_ready();
    EXPECT_EQ(flash.data()[0x1FE], 0x03) << "programming can only clear bits";
    exchange({0x06});
    // Sector erase at 0x000100 sets the programmed bytes back to 0xFF.
    exchange({0xD8, 0x00, 0x01, 0x00});
    wait_ready();
    EXPECT_EQ(flash.data()[0x1FE], 0xFF) << "sector erase left data";
}

// The port's reset or its switch-off in the middle of an exchange ends it
// there: the words still to go never reach the chip, nothing is left to
// read, and the port exchanges again once set up again.
TEST_F(SpiFlashTest, AResetOrSwitchOffEndsAnExchange)
{
    using sim::Cspi;
    const uint32_t control = 0x00C04C67;
    // Each case cuts the exchange by writing value to reg: 1 to RESETREG, or the control word
    // without SPIEN.
    const struct {
        const char* what;
        uint32_t reg, value;
    } cases[] = {
        {"the port's reset", Cspi::RESETREG, 1},
        {"the port switched off", Cspi::CONTROLREG, control & ~Cspi::CONTROL_SPIEN},
    };
    for (const auto& c : cases) {
        m.clear_reports();
        select(true);
        wr(spi_at + Cspi::TXDATA, 0x06);  // write enable, as the chip's first byte
        wr(spi_at + Cspi::TXDATA, 0x00);
        wr(spi_at + Cspi::CONTROLREG, control | Cspi::CONTROL_XCH);
        // Half a word in, so the write enable byte is cut before its last bit.
        m.advance(cspi.word_time() / 2);
        wr(spi_at + c.reg, c.value);
        // Ten word times, more than the two words would need, before the checks.
        m.advance(10 * cspi.word_time());
        select(false);
        EXPECT_FALSE(rd(spi_at + Cspi::CONTROLREG) & Cspi::CONTROL_XCH) << c.what << ": the exchange went on";
        EXPECT_FALSE(rd(spi_at + Cspi::INTREG) & Cspi::INTREG_RR) << c.what << ": words to read after it";
        // The control word again, to set the port up after the reset or switch-off.
        wr(spi_at + Cspi::CONTROLREG, control);
        // WEL still at 0 shows the cut 0x06 never reached the chip.
        EXPECT_EQ(exchange({0x05, 0})[1] & sim::SpiFlash::SR_WEL, 0) << c.what << ": the chip took the cut word";
        EXPECT_EQ(exchange({0x9F, 0, 0, 0}), (std::vector<uint8_t>{0xFF, 0x20, 0x20, 0x17}))
            << c.what << ": the port does not exchange again";
        EXPECT_TRUE(m.reports().empty()) << c.what << ": " << m.reports().front();
    }
}

TEST_F(SpiFlashTest, NoExchangeWithoutTheClock)
{
    // With bit 4 off, CSPI1's clock stops: XCH stays set, nothing arrives to read, and the start
    // is reported.
    wr(crm_at + PCCR0, rd(crm_at + PCCR0) & ~(1u << 4));
    select(true);
    wr(spi_at + sim::Cspi::TXDATA, 0x9F);
    wr(spi_at + sim::Cspi::CONTROLREG, 0x00C04C67 | sim::Cspi::CONTROL_XCH);
    m.advance(kMillisecond);
    EXPECT_TRUE(rd(spi_at + sim::Cspi::CONTROLREG) & sim::Cspi::CONTROL_XCH) << "the port shifted without its clock";
    EXPECT_FALSE(rd(spi_at + sim::Cspi::INTREG) & sim::Cspi::INTREG_RR);
    EXPECT_TRUE(reported("CSPI1: exchange started while the port's clock is off"));
    select(false);
}

}  // namespace
