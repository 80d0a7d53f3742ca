/*
 * Generates seeded, repeatable drawing command lines and feeds them byte by byte, at the line's
 * pace, into a simulated UART while watching the controller's replies. line_of builds one command
 * of a named kind from the generator it is given, so drawing_stream and kind_stream give the same
 * lines for the same seed and panel size. WireSender keeps its state in a State shared with the
 * UART's listener. State::send_next schedules itself one character time after each byte, and
 * heard, called for each byte the controller sends, pauses on XOFF, resumes on XON and counts
 * prompts.
 */
#include "support/drawing_stream.h"

#include <cstring>
#include <random>
#include <stdexcept>

namespace fwtest {

namespace {

// The software flow-control bytes; heard handles them as controls and never as reply text.
constexpr uint8_t kXon = 0x11, kXoff = 0x13;

const char* const kFonts[] = {"8x16", "12", "24B", "10s", "16"};
const char* const kWords[] = {"status", "42", "pressure", "OK", "valve", "open", "3.7 bar", "alarm", "set", "flow"};

// One line of a kind, with coordinates drawn from rng.
std::string line_of(const std::string& kind, std::mt19937& rng, int w, int h)
{
    // at(n) draws a coordinate in 0..n-1.
    const auto at = [&rng](int n) { return std::to_string(static_cast<int>(rng() % static_cast<unsigned>(n))); };
    const auto colour = [&rng] {
        static const char digits[] = "0123456789ABCDEF";
        std::string c;
        for (int i = 0; i < 3; ++i)
            c += digits[rng() % 16];
        return c;
    };
    const auto box = [&](int most_w, int most_h) {
        // box keeps the first corner most_w and most_h short of the edges and puts the second 1 to
        // most_w (most_h) beyond it: with w = 800 and most_w = 200, x lies in 0..599 and the
        // second x in x+1..x+200, so both stay below 800.
        const int x = static_cast<int>(rng() % static_cast<unsigned>(w - most_w));
        const int y = static_cast<int>(rng() % static_cast<unsigned>(h - most_h));
        return std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(x + 1 + static_cast<int>(rng() % most_w)) +
               " " + std::to_string(y + 1 + static_cast<int>(rng() % most_h));
    };
    const auto centre = [&](int rx, int ry) {
        // centre keeps the whole shape on the panel: with w = 800 and rx = 60 the centre's x lies
        // in 60..739, so x - rx is at least 0 and x + rx at most 799.
        return std::to_string(rx + static_cast<int>(rng() % static_cast<unsigned>(w - 2 * rx))) + " " +
               std::to_string(ry + static_cast<int>(rng() % static_cast<unsigned>(h - 2 * ry)));
    };
    if (kind == "filled rectangle")
        return "r " + box(w / 4, h / 4) + " 1 " + colour();
    if (kind == "outlined rectangle")
        return "r " + box(w / 4, h / 4);
    if (kind == "line")
        return "l " + at(w) + " " + at(h) + " " + at(w) + " " + at(h);
    if (kind == "circle" || kind == "filled circle") {
        // Radius 5..60.
        const int r = 5 + static_cast<int>(rng() % 56);
        return "c " + centre(r, r) + " " + std::to_string(r) + (kind == "circle" ? "" : " 1");
    }
    if (kind == "ellipse" || kind == "filled ellipse") {
        // rx 5..80, ry 5..50.
        const int rx = 5 + static_cast<int>(rng() % 76), ry = 5 + static_cast<int>(rng() % 46);
        return std::string(kind == "ellipse" ? "e " : "ef ") + centre(rx, ry) + " " + std::to_string(rx) + " " +
               std::to_string(ry);
    }
    if (kind == "text") {
        std::string text;
        for (int i = 0; i < 3; ++i)
            text += std::string(i ? " " : "") + kWords[rng() % (sizeof kWords / sizeof kWords[0])];
        // The text starts at least 200 pixels from the right edge and 30 from the bottom.
        return "t \"" + text + "\" " + at(w - 200) + " " + at(h - 30);
    }
    if (kind == "pen")
        return "p " + std::to_string(1 + rng() % 3);
    if (kind == "font")
        return std::string("f ") + kFonts[rng() % (sizeof kFonts / sizeof kFonts[0])];
    // Every name stream_kinds lists is handled above; any other kind throws.
    throw std::invalid_argument("no stream of kind " + kind);
}

}  // namespace

const std::vector<std::string>& stream_kinds()
{
    static const std::vector<std::string> kinds = {"filled rectangle", "outlined rectangle", "line", "circle",
                                                   "filled circle", "ellipse", "filled ellipse", "text",
                                                   "pen", "font"};
    return kinds;
}

std::vector<std::string> drawing_stream(int count, int width, int height, unsigned seed)
{
    // Shapes most of all, text often, now and then another pen or font.
    static const char* const mix[] = {"filled rectangle", "outlined rectangle", "line", "line", "circle",
                                      "filled circle", "ellipse", "filled ellipse", "text", "text",
                                      "pen", "filled rectangle", "line", "outlined rectangle", "text", "font"};
    std::mt19937 rng(seed);
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i)
        lines.push_back(line_of(mix[rng() % (sizeof mix / sizeof mix[0])], rng, width, height));
    return lines;
}

std::vector<std::string> kind_stream(const std::string& kind, int count, int width, int height, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i)
        lines.push_back(line_of(kind, rng, width, height));
    return lines;
}

// ---------------------------------------------------------------- the sender

struct WireSender::State {
    sim::Machine& m;
    sim::Uart& uart;
    uint32_t rate;
    std::string bytes;
    size_t next = 0;        // the next byte to go on the line
    // How many command lines were queued; finished() waits for as many prompts.
    size_t lines = 0;
    bool paused = false;    // XOFF in force
    bool waiting = false;   // a byte held back by XOFF
    bool alive = true;
    size_t prompts = 0, refusals = 0, xoffs = 0;
    // The byte heard before the current one, so a CR can be matched with the prompt character
    // before it.
    uint8_t last = 0;
    // begun is set when the posted start runs, ended at each prompt's CR, so after the last prompt
    // ended holds its time.
    sim::Time begun = 0, ended = 0;

    State(sim::Machine& machine, sim::Uart& u, uint32_t r) : m(machine), uart(u), rate(r) {}

    // Runs on the firmware's side as each byte has arrived: the next one
    // starts at once unless the controller has said XOFF.
    void send_next()
    {
        if (!alive || next >= bytes.size())
            return;
        if (paused) {
            // The byte is held, not dropped: XON finds waiting set and restarts the chain with
            // this same byte.
            waiting = true;
            return;
        }
        uart.receive(reinterpret_cast<const uint8_t*>(&bytes[next]), 1, rate);
        ++next;
        // At most one send event is pending at a time: each byte schedules the next one character
        // time later, so bytes go back to back at the rate.
        m.schedule_in(uart.char_time(rate), [this] { send_next(); });
    }

    void heard(uint8_t c)
    {
        if (!alive)
            return;
        if (c == kXoff) {
            paused = true;
            ++xoffs;
            return;
        }
        if (c == kXon) {
            paused = false;
            if (waiting) {
                waiting = false;
                send_next();
            }
            return;
        }
        // A CR counts only right after a prompt character, so a CR after other text or a second CR
        // is not a prompt. The check on last is needed because strchr also finds the string's
        // terminating zero.
        if (c == '\r' && last && std::strchr(">!#^?", last)) {
            ++prompts;
            refusals += last != '>';
            ended = m.now();
        }
        last = c;
    }
};

WireSender::WireSender(sim::Machine& m, sim::Uart& uart, uint32_t rate)
    : s_(std::make_shared<State>(m, uart, rate))
{
    // The listener holds its own shared_ptr, so State lives as long as the UART keeps the
    // listener, even after the WireSender is gone.
    std::shared_ptr<State> s = s_;
    uart.add_listener([s](uint8_t c) { s->heard(c); });
}

WireSender::~WireSender()
{
    // The listener stays with the UART; it does nothing from now on.
    s_->alive = false;
}

void WireSender::start(const std::vector<std::string>& lines)
{
    // start with no lines leaves bytes empty, so a later start is still accepted; once any bytes
    // are queued, any further start throws.
    if (!s_->bytes.empty())
        throw std::logic_error("a WireSender sends one stream");
    for (const std::string& l : lines)
        s_->bytes += l + "\r";
    s_->lines += lines.size();
    std::shared_ptr<State> s = s_;
    // The first byte goes out from a posted event on the firmware's side, so begun is the
    // machine's time when that event runs. last is cleared so that a byte heard earlier cannot
    // pair with the first CR.
    s_->m.post([s] {
        s->begun = s->m.now();
        s->last = 0;
        s->send_next();
    });
}

bool WireSender::finished() const
{
    // Both conditions are needed: the last byte being sent says nothing of whether the last lines
    // have been answered.
    return s_->next == s_->bytes.size() && s_->prompts >= s_->lines;
}

size_t WireSender::bytes() const
{
    return s_->bytes.size();
}

sim::Time WireSender::wire_time() const
{
    return static_cast<sim::Time>(s_->bytes.size()) * s_->uart.char_time(s_->rate);
}

sim::Time WireSender::took() const
{
    // Before finished() this is the time so far; after it, the time of the last prompt, so running
    // the board on afterwards does not change it.
    return (finished() ? s_->ended : s_->m.now()) - s_->begun;
}

size_t WireSender::prompts() const
{
    return s_->prompts;
}

size_t WireSender::refusals() const
{
    return s_->refusals;
}

size_t WireSender::xoffs() const
{
    return s_->xoffs;
}

}  // namespace fwtest
