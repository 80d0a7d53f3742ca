/*
 * Samples the board on the firmware thread and publishes what it finds for the HTTP threads.
 * start() hooks both UARTs and schedules tick(), which reschedules itself every kTick of virtual
 * time and calls look() once kLookWallNs of wall time has passed; between looks it only sends a
 * console notice that is still pending. look() compares the board's state and, when asked, the
 * source's picture with the last ones, bumps the generation counters on a change, copies the
 * result into published_ under mu_ and calls notify(). Inputs from other threads reach the board
 * through Machine::post, so the posted lambdas set the board's fields on the firmware thread.
 */
#include "panel_state.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

constexpr uint32_t kGptTctl = 0x00, kGptTprer = 0x04, kGptTcmp = 0x08;
constexpr double kPerclk1Hz = 16625000.0;
// The beeper hangs on PC14, GPT1's output when the pin is not a GPIO.
constexpr int kBeeperPort = Gpio::PORT_C, kBeeperPin = 14;

}  // namespace

double beeper_tone_hz(Board& board)
{
    const Gpt& t = board.gpt1;
    uint32_t tctl = t.reg(kGptTctl);
    // A source of 0 leaves the beeper silent, and a source of 2 divides the clock by 16 below.
    uint32_t source = (tctl & Gpt::TCTL_CLKSOURCE) >> 1;
    if (!(tctl & Gpt::TCTL_TEN) || !(tctl & Gpt::TCTL_OM) || source == 0 || !t.clocked() ||
        board.gpio.is_gpio(kBeeperPort, kBeeperPin))
        return 0;
    uint32_t tcmp = t.reg(kGptTcmp);
    // In free-run mode, or with a zero compare, the counter wraps only after all 2^32 counts.
    double counts = (tctl & Gpt::TCTL_FRR) || tcmp == 0 ? 4294967296.0 : tcmp;
    // Example: TPRER 0, source 1 and TCMP 16625 give a 16625000 Hz clock, 1000 compares a second
    // and a 500 Hz tone.
    double clock = kPerclk1Hz / (t.reg(kGptTprer) + 1.0) / (source == 2 ? 16 : 1);
    return clock / counts / 2;
}

PictureSource scan_out_picture(Board& board, int panel_width, int panel_height)
{
    // What the last scan-out read and where its picture went.  Converting
    // the whole frame buffer at every look would cost an idle board more
    // than the rest of it; comparing the bytes costs little.
    struct Seen {
        std::vector<uint32_t> regs;
        bool showing = false;
        std::vector<uint8_t> raw;  // the frame buffer bytes scanned
        const std::vector<uint32_t>* into = nullptr;
        int width = 0, height = 0;
        int64_t wall = 0;
    };
    // Shared so that every copy of the returned function uses one cache.
    auto seen = std::make_shared<Seen>();
    return [&board, seen, panel_width, panel_height](std::vector<uint32_t>& rgb, int& w, int& h) {
        const Lcdc& lcdc = board.lcdc;
        std::vector<uint32_t> regs = {lcdc.reg(Lcdc::LSSAR), lcdc.reg(Lcdc::LSR), lcdc.reg(Lcdc::LVPWR),
                                      lcdc.reg(Lcdc::LPCR)};
        const bool showing = lcdc.showing();
        const int64_t wall = wall_ns();
        // A cached picture counts only for the same output vector, the same four registers and the
        // same showing flag, and only for under a second of wall time.
        if (seen->into == &rgb && seen->regs == regs && seen->showing == showing && wall - seen->wall < 1000000000) {
            // An empty raw means the last look scanned nothing, so there is no frame buffer to
            // compare. If mem gives no pointer, the picture is taken again.
            const uint8_t* fb = seen->raw.empty() ? nullptr : board.machine.mem(regs[0], seen->raw.size());
            if (seen->raw.empty() || (fb && std::memcmp(fb, seen->raw.data(), seen->raw.size()) == 0)) {
                w = seen->width;
                h = seen->height;
                return false;  // rgb still holds this picture
            }
        }
        Lcdc::Picture p = lcdc.picture();
        const bool scanned = showing && p.width > 0 && p.height > 0;
        // With no screen size yet, the panel is black at its own size.
        if (p.width == 0 || p.height == 0) {
            p.width = panel_width;
            p.height = panel_height;
            p.rgb.assign(static_cast<size_t>(p.width) * p.height, 0);
        }
        w = seen->width = p.width;
        h = seen->height = p.height;
        rgb = std::move(p.rgb);
        seen->into = &rgb;
        seen->regs = regs;
        seen->showing = showing;
        seen->wall = wall;
        // The bytes the scan-out read: rows of LVPWR words.
        seen->raw.clear();
        if (scanned) {
            // There are h-1 full rows of LVPWR words plus w*2 bytes of the last row. Example:
            // LVPWR 160, w 640 and h 480 give 160*4*479 + 1280 = 307840 bytes.
            uint32_t bytes = regs[2] * 4 * static_cast<uint32_t>(h - 1) + static_cast<uint32_t>(w) * 2;
            if (const uint8_t* fb = board.machine.mem(regs[0], bytes))
                seen->raw.assign(fb, fb + bytes);
        }
        return true;
    };
}

PanelPublisher::PanelPublisher(Board& board) : board_(board)
{
    // Both start as one empty picture, so post_touch refuses every touch until a picture with a
    // size is published.
    published_.picture = current_ = std::make_shared<PanelPicture>();
}

void PanelPublisher::set_picture_source(PictureSource source)
{
    source_ = std::move(source);
}

void PanelPublisher::start()
{
    board_.uart1.add_listener([this](uint8_t b) { console_byte(1, b); });
    board_.uart2.add_listener([this](uint8_t b) { console_byte(2, b); });
    // The first look takes the picture whether or not a page watches.
    look(true, wall_ns());
    board_.machine.schedule_in(kTick, [this] { tick(); });
}

void PanelPublisher::tick()
{
    int64_t wall = wall_ns();
    if (wall - last_look_wall_ >= kLookWallNs) {
        last_look_wall_ = wall;
        // The repeating look takes the picture only while a Watch exists.
        look(watchers_ > 0, wall);
    }
    else if (console_unnoticed_ && wall - last_console_notice_wall_ >= kConsoleWallNs)
        notify();
    board_.machine.schedule_in(kTick, [this] { tick(); });
}

void PanelPublisher::publish(bool with_picture)
{
    look(with_picture, wall_ns());
}

PanelState PanelPublisher::read_state() const
{
    PanelState s;
    s.panel_power = board_.lcdc.panel_powered();
    s.backlight = board_.lcdc.backlight();
    s.status_led = board_.status_led();
    s.sd_led = board_.sd_led();
    s.tone_hz = beeper_tone_hz(board_);
    s.volume_sample = board_.pwm.sample();
    s.volume_period = board_.pwm.period();
    s.card_present = board_.card_present;
    s.finger = board_.finger;
    return s;
}

void PanelPublisher::look(bool with_picture, int64_t wall)
{
    bool changed = false;
    PanelState state = read_state();
    if (!have_state_ || state != current_state_) {
        current_state_ = state;
        have_state_ = true;
        changed = true;
    }
    std::shared_ptr<const PanelPicture> picture;
    if (with_picture && source_) {
        // A look that takes the picture pushes back the next repeating one.
        last_look_wall_ = wall;
        int w = 0, h = 0;
        const bool fresh = source_(scratch_, w, h);
        const PanelPicture& cur = *current_;
        // When the source reports no change, scratch_ is not compared at all.
        const bool differs =
            fresh && (w != cur.width || h != cur.height || scratch_.size() != cur.rgb.size() ||
                      std::memcmp(scratch_.data(), cur.rgb.data(), scratch_.size() * sizeof(uint32_t)) != 0);
        if (differs) {
            auto p = std::make_shared<PanelPicture>();
            p->width = w;
            p->height = h;
            // This is a copy and not a move: scratch_ must stay the vector the source filled,
            // since scan_out_picture answers "unchanged" only for the vector it last wrote into.
            p->rgb = scratch_;
            picture = current_ = p;
            ++picture_generation_;
            changed = true;
        }
    }
    if (changed)
        ++generation_;
    {
        std::lock_guard<std::mutex> lk(mu_);
        // Virtual time advances at every look, even one that leaves the generation as it was.
        published_.time = board_.machine.now();
        if (changed) {
            published_.generation = generation_;
            published_.picture_generation = picture_generation_;
            published_.state = current_state_;
            // A look without a new picture keeps the one published before.
            if (picture)
                published_.picture = picture;
        }
    }
    // Console bytes that are still unannounced ride along with this look's notice.
    if (changed || console_unnoticed_)
        notify();
}

void PanelPublisher::notify()
{
    console_unnoticed_ = false;
    last_console_notice_wall_ = wall_ns();
    if (on_publish_)
        on_publish_();
}

void PanelPublisher::console_byte(int port, uint8_t b)
{
    {
        std::lock_guard<std::mutex> lk(mu_);
        // The port is 1 or 2, from the listeners set up in start().
        Console& c = console_[port - 1];
        c.bytes.push_back(static_cast<char>(b));
        if (c.bytes.size() > kConsoleHistory) {
            // Drop the older half at once, not a byte at a time.
            size_t drop = c.bytes.size() - kConsoleHistory / 2;
            c.bytes.erase(0, drop);
            c.begin += drop;
        }
    }
    // The next tick or look passes this on through notify().
    console_unnoticed_ = true;
}

PanelSnapshot PanelPublisher::snapshot() const
{
    std::lock_guard<std::mutex> lk(mu_);
    return published_;
}

std::string PanelPublisher::console(int port, uint64_t from, uint64_t* begin) const
{
    std::lock_guard<std::mutex> lk(mu_);
    // Any port other than 2 reads UART1.
    const Console& c = console_[port == 2 ? 1 : 0];
    // A from before the oldest kept byte starts at that byte. A from past the end returns an empty
    // string, with *begin set to the end.
    uint64_t start = std::max(from, c.begin);
    uint64_t end = c.begin + c.bytes.size();
    *begin = std::min(start, end);
    return c.bytes.substr(static_cast<size_t>(*begin - c.begin));
}

uint64_t PanelPublisher::console_end(int port) const
{
    std::lock_guard<std::mutex> lk(mu_);
    const Console& c = console_[port == 2 ? 1 : 0];
    return c.begin + c.bytes.size();
}

bool PanelPublisher::post_touch(int x, int y, bool down, std::function<void()> done)
{
    {
        // The touch model maps panel pixels to plate voltages; a finger
        // anywhere else is no input a board can have (and far off, more
        // than its arithmetic holds).
        std::lock_guard<std::mutex> lk(mu_);
        // The bounds come from the published picture, which is what the page showed, not current_.
        const PanelPicture& p = *published_.picture;
        if (x < 0 || y < 0 || x >= p.width || y >= p.height)
            return false;
    }
    board_.machine.post([this, x, y, down, done = std::move(done)] {
        board_.finger.x = x;
        board_.finger.y = y;
        board_.finger.down = down;
        publish(false);
        if (done)
            done();
    });
    return true;
}

void PanelPublisher::post_card(bool present, std::function<void()> done)
{
    board_.machine.post([this, present, done = std::move(done)] {
        board_.card_present = present;
        publish(false);
        if (done)
            done();
    });
}

void PanelPublisher::post_look(std::function<void()> done)
{
    board_.machine.post([this, done = std::move(done)] {
        publish(true);
        done();
    });
}

std::unique_ptr<PanelPublisher::Watch> PanelPublisher::watch()
{
    // The Watch raises watchers_ until it is destroyed.
    auto w = std::make_unique<Watch>(watchers_);
    // The page sees the picture as it is now, not as it was last taken.
    board_.machine.post([this] { publish(true); });
    return w;
}

void PanelPublisher::post_console(int port, std::string bytes)
{
    // Any port other than 2 goes to UART1. The bytes are handed over on the firmware thread.
    Uart& uart = port == 2 ? board_.uart2 : board_.uart1;
    board_.machine.post([&uart, bytes = std::move(bytes)] { uart.receive(bytes); });
}

}  // namespace sim
