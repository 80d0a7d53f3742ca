/*
 * Plays a host on the simulated board's serial ports: it sends bytes into a UART from a posted
 * event, runs the machine until what the UART has sent passes a test, and splits UART1's sent
 * bytes into timed lines. until_prompt and until_text share until_sent, and command notes where
 * its reply starts before sending, so only the new reply is tested.
 */
#include "support/host.h"

#include <cstdint>
#include <functional>
#include <stdexcept>

namespace fwtest {

namespace {
// Only the end counts: a prompt token inside longer output does not end the wait.
bool ends_with_prompt(const std::string& s)
{
    static const char* const tokens[] = {">\r", "!\r", "#\r", "^\r", "?\r"};
    for (const char* t : tokens) {
        std::string tok(t);
        if (s.size() >= tok.size() && s.compare(s.size() - tok.size(), tok.size(), tok) == 0)
            return true;
    }
    return false;
}
}  // namespace

std::vector<SentLine> lines_since(size_t from)
{
    std::vector<SentLine> out;
    const auto& sent = sim::Board::get().uart1.sent;
    std::string cur;
    sim::Time start = 0;
    for (size_t i = from; i < sent.size(); ++i) {
        // A line starts at its first byte; after a CR cur is empty, so the next byte opens a new
        // line. A lone CR gives an empty line whose start and end are both the CR's time.
        if (cur.empty())
            start = sent[i].time;
        if (sent[i].byte == '\r') {
            out.push_back({start, sent[i].time, cur});
            cur.clear();
        } else {
            cur += static_cast<char>(sent[i].byte);
        }
    }
    return out;
}

std::string reports(const sim::Board& b)
{
    std::string all;
    for (const std::string& r : b.machine.reports())
        all += r + "\n";
    return all;
}

sim::Board& boot_to_prompt(const BootOptions& options)
{
    sim::Board& b = boot(options);
    std::string got = until_prompt(b.uart1, 0, 10 * sim::kSecond);
    // Any last prompt but ">", such as "!", counts as a failed start-up.
    if (got.size() < 2 || got.compare(got.size() - 2, 2, ">\r") != 0)
        throw std::runtime_error("no prompt after start-up, got \"" + visible(got) + "\"");
    return b;
}

void send(sim::Uart& uart, const std::string& bytes, uint32_t rate)
{
    // bytes is copied into the event, because the caller's string may be gone by the time the
    // event runs; uart is taken by reference.
    sim::Machine::instance().post([&uart, bytes, rate] { uart.receive(bytes, rate); });
}

// Runs the board until what uart sent from byte from on satisfies done,
// which is asked again only when the board has sent more (the question is
// asked at every safe point, and the text can be long).
static std::string until_sent(sim::Uart& uart, size_t from, sim::Time limit,
                              const std::function<bool(const std::string&)>& done)
{
    sim::Machine& m = sim::Machine::instance();
    // SIZE_MAX never equals a real count, so done is asked the first time.
    size_t asked = SIZE_MAX;
    m.run_until(
        [&] {
            if (uart.sent.size() == asked)
                return false;
            asked = uart.sent.size();
            return done(uart.sent_text(from));
        },
        m.now() + limit);
    // The text is returned even when the limit ran out, so a caller sees a timeout as a reply
    // without its prompt.
    return uart.sent_text(from);
}

std::string until_prompt(sim::Uart& uart, size_t from, sim::Time limit)
{
    return until_sent(uart, from, limit, [](const std::string& s) { return ends_with_prompt(s); });
}

std::string until_text(sim::Uart& uart, size_t from, const std::string& text, sim::Time limit)
{
    return until_sent(uart, from, limit, [&](const std::string& s) { return s.find(text) != std::string::npos; });
}

std::string command(sim::Uart& uart, const std::string& line, sim::Time limit)
{
    // from is taken before sending, so bytes sent earlier are not part of the reply.
    size_t from = uart.sent.size();
    send(uart, line + "\r");
    return until_prompt(uart, from, limit);
}

std::string command(const std::string& line, sim::Time limit)
{
    return command(sim::Board::get().uart1, line, limit);
}

}  // namespace fwtest
