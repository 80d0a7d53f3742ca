// What the models report about a use the chip does not answer: each report
// names its model once, ahead of the text, so a log reads "I2C: ..." and
// not "I2C: I2C: ...".
#include "devices/clock.h"
#include "devices/focaltech.h"
#include "devices/i2c.h"
#include "devices/norflash.h"
#include "devices/spiflash.h"
#include "devices/tempsensor.h"
#include "devices/touch.h"
#include "machine.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

size_t occurrences(const std::string& text, const std::string& word)
{
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size()))
        ++n;
    return n;
}

// One remark the chip's model makes about its use, and the model it names.
struct ReportCase {
    const char* model;
    const char* misuse;
    std::function<void(sim::Machine&)> provoke;  // builds the model afresh and misuses it
};

void PrintTo(const ReportCase& c, std::ostream* os)
{
    *os << c.model << ": " << c.misuse;
}

class ModelReports : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ModelReports, NameTheirModelOnce)
{
    const ReportCase& c = GetParam();
    sim::Machine& m = sim::Machine::instance();
    m.quiet = true;
    m.clear_reports();
    c.provoke(m);
    ASSERT_FALSE(m.reports().empty()) << c.misuse << " was not reported";
    const std::string prefix = std::string(c.model) + ": ";
    for (const std::string& r : m.reports()) {
        EXPECT_EQ(r.rfind(prefix, 0), 0u) << "the report does not start with its model's name: " << r;
        EXPECT_EQ(occurrences(r, c.model), 1u) << "the report names its model more than once: " << r;
    }
}

sim::TouchPanel& touch_panel()
{
    static sim::TouchPanel p{[] { return sim::Finger{0, 0, false}; }, [](int* w, int* h) { *w = 800, *h = 480; }};
    return p;
}

sim::ResistivePanel& panel()
{
    static sim::ResistivePanel p{touch_panel()};
    return p;
}

// Where the NOR flash model finds no array: it reads erased and keeps no
// word, so no programming outlives the chip.
constexpr uint32_t kNoMemory = 0x7F000000;

// An I2C controller with its module clock on or off, used as use says.
void with_i2c(sim::Machine& m, bool clock_on, const std::function<void(sim::I2c&)>& use)
{
    sim::ClockController crm{m};
    sim::I2c i2c{m};
    i2c.clock_gate.connect(crm, sim::ClockController::PCCR0, 1u << 12);
    const uint32_t pccr0 = crm.reg(sim::ClockController::PCCR0) & ~(1u << 12);
    crm.write(sim::ClockController::PCCR0, clock_on ? pccr0 | 1u << 12 : pccr0, 4);
    use(i2c);
}

void words_of_16_bits(sim::SpiDevice& chip)
{
    chip.select();
    chip.exchange(0, 16);
    chip.deselect();
}

INSTANTIATE_TEST_SUITE_P(
    Models, ModelReports,
    ::testing::Values(
        ReportCase{"I2C", "data written outside master mode",
                   [](sim::Machine& m) {
                       with_i2c(m, true, [](sim::I2c& i2c) {
                           i2c.write(sim::I2c::I2CR, sim::I2c::I2CR_IEN, 4);
                           i2c.write(sim::I2c::I2DR, 0xA0, 4);
                       });
                   }},
        ReportCase{"I2C", "the controller programmed without its clock",
                   [](sim::Machine& m) {
                       with_i2c(m, false,
                                [](sim::I2c& i2c) { i2c.write(sim::I2c::I2CR, sim::I2c::I2CR_IEN, 4); });
                   }},
        ReportCase{"SPI flash", "16-bit words",
                   [](sim::Machine& m) {
                       sim::SpiFlash chip{m};
                       words_of_16_bits(chip);
                   }},
        ReportCase{"TSC2046", "16-bit words",
                   [](sim::Machine& m) {
                       sim::Tsc2046 chip{m, panel()};
                       words_of_16_bits(chip);
                   }},
        ReportCase{"SX8652", "16-bit words",
                   [](sim::Machine& m) {
                       sim::Sx8652 chip{m, panel()};
                       words_of_16_bits(chip);
                   }},
        ReportCase{"NOR flash", "a byte-wide command write",
                   [](sim::Machine& m) {
                       sim::NorFlash chip{m, kNoMemory};
                       chip.write(0xAAA, 0xAA, 1);
                   }},
        ReportCase{"NOR flash", "a command out of its sequence",
                   [](sim::Machine& m) {
                       sim::NorFlash chip{m, kNoMemory};
                       chip.write(0x100, 0x12, 2);
                   }},
        ReportCase{"FocalTech touch controller", "a write to one of its registers",
                   [](sim::Machine& m) {
                       sim::FocalTech chip{m, touch_panel()};
                       chip.present = true;
                       chip.address(false);
                       chip.write(0);     // the register pointer
                       chip.write(0x5A);  // into the register
                   }},
        ReportCase{"temperature sensor", "a write to one of its registers", [](sim::Machine& m) {
                       sim::TempSensor chip{m};
                       chip.present = true;
                       chip.address(false);
                       chip.write(5);
                       chip.write(0x5A);
                   }}));

}  // namespace
