/*
 * Plays a serial-attached controller on a pseudo-terminal pair. The constructor opens the master,
 * opens the slave and sets it raw, then starts a thread that polls the master, splits incoming
 * bytes into CR-ended lines, records each line and writes back what the script returns. One mutex
 * guards the recorded lines and the stop and vanish flags, which the destructor and Vanish set for
 * the thread to act on. ScriptedController is such a script: under its own mutex it answers prompt
 * commands until an "xmp" line switches it to a transfer, where each line is unescaped into a
 * growing byte store until a " Q" mark ends it.
 */
#include "fake_controller.h"

#include "format/crc16.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

// ------------------------------------------------------------ FakeController

FakeController::FakeController(Script script) : m_script(std::move(script))
{
    // A failure anywhere in this setup leaves m_master at -1, so ok() reports false and no thread
    // is started.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        if (master >= 0)
            close(master);
        return;
    }
    m_slavePath = ptsname(master);
    m_slave = open(m_slavePath.c_str(), O_RDWR | O_NOCTTY);
    if (m_slave < 0) {
        close(master);
        return;
    }
    // A serial line passes bytes as they are, whoever opens it.
    termios t{};
    tcgetattr(m_slave, &t);
    // Raw mode turns off echo and CR/NL translation, so a CR the link sends reaches the master as
    // a CR, which is what Run splits lines on.
    cfmakeraw(&t);
    tcsetattr(m_slave, TCSANOW, &t);
    // m_master is set only once the slave is ready, so ok() is true only for a complete pair; it
    // is set before the thread starts because Run reads it without the lock.
    m_master = master;
    m_thread = std::thread([this] { Run(); });
}

// The stop flag is set and the thread joined before any descriptor is closed, so Run never polls a
// closed one; after a vanish Run has already closed both and set them to -1, which the checks
// below skip.
FakeController::~FakeController()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    if (m_thread.joinable())
        m_thread.join();
    if (m_slave >= 0)
        close(m_slave);
    if (m_master >= 0)
        close(m_master);
}

// Returns a copy, so a test can inspect it while the thread keeps appending.
std::vector<std::string> FakeController::Lines() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

// Writes from the caller's thread with no lock, so its bytes may interleave with an answer the
// script thread is writing.
void FakeController::Send(const std::string& bytes) { WriteAll(bytes); }

void FakeController::Vanish()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vanish = true;
}

// Turns true only once Run has acted on Vanish and closed the master, so a test can poll it to
// wait for the port to be gone.
bool FakeController::Vanished() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vanish && m_master < 0;
}

// A write may accept fewer bytes than asked, so the loop continues from where it stopped; EINTR
// retries, while any other error or a zero-length write drops the remaining bytes.
void FakeController::WriteAll(const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(m_master, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

// Each turn checks the flags under the mutex and then waits at most 10 ms for input, so a stop or
// vanish is noticed within about that time even when the link is silent.
void FakeController::Run()
{
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop)
                return;
            if (m_vanish) {
                // Closing the master removes the device node; the link's
                // open slave then reads and writes nothing but errors.
                close(m_slave);
                close(m_master);
                m_slave = m_master = -1;
                return;
            }
        }
        pollfd p{m_master, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN))
            continue;
        char buffer[4096];
        const ssize_t n = read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        // m_partial is touched only by this thread and joins a line split across reads: reads of
        // "ve" and then "rs\r" give the one line "vers". LF and all other non-CR bytes stay in the
        // line.
        for (ssize_t i = 0; i < n; i++) {
            if (buffer[i] != '\r') {
                m_partial += buffer[i];
                continue;
            }
            const std::string line = m_partial;
            m_partial.clear();
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_lines.push_back(line);
            }
            // The script runs without this mutex held, so it may call Vanish or Lines without
            // deadlocking.
            const std::string answer = m_script(line);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // A Vanish made by the script withholds this answer; the break drops the rest of
                // this read, and the next turn closes the port.
                if (m_vanish)
                    break;
            }
            WriteAll(answer);
        }
    }
}

// ------------------------------------------------------------ ScriptedController

namespace {

// vsnprintf cuts any text beyond 511 characters.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// The cast to unsigned char keeps isspace defined for bytes above 0x7F.
std::string Trimmed(const std::string& line)
{
    size_t a = 0, b = line.size();
    while (a < b && std::isspace(static_cast<unsigned char>(line[a])))
        a++;
    while (b > a && std::isspace(static_cast<unsigned char>(line[b - 1])))
        b--;
    return line.substr(a, b - a);
}

}  // namespace

ScriptedController::ScriptedController(uint32_t capacity, uint32_t block) : m_capacity(capacity), m_block(block) {}

// The lambda captures this, so the ScriptedController must outlive the FakeController that calls
// the script.
FakeController::Script ScriptedController::Script()
{
    return [this](const std::string& line) { return Answer(line); };
}

std::vector<uint8_t> ScriptedController::Store() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_store;
}

std::vector<int> ScriptedController::ErasedBlocks() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_erased;
}

std::vector<std::string> ScriptedController::DataLines() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dataLines;
}

std::vector<uint32_t> ScriptedController::TransferStarts() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_starts;
}

int ScriptedController::Loads() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_loads;
}

bool ScriptedController::InTransfer() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_inTransfer;
}

// A blank starts a two-character escape whose second character picks the byte, e.g. " N" gives
// 0x0A and "  " gives 0x20; an unlisted character stands for itself, so " A" gives 'A'. Every
// other character is one byte, so "a N" yields 0x61, 0x0A.
std::vector<uint8_t> ScriptedController::Unescape(const std::string& line)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < line.size(); i++) {
        uint8_t b = uint8_t(line[i]);
        if (line[i] == ' ') {
            if (i + 1 == line.size())
                break;  // a blank at the end escapes nothing
            switch (line[++i]) {
            case '0': b = 0x00; break;
            case ' ': b = 0x20; break;
            case 'B': b = 0x08; break;
            case 'N': b = 0x0A; break;
            case 'R': b = 0x0D; break;
            case 'X': b = 0x11; break;
            case 'Y': b = 0x13; break;
            case '[': b = 0x1B; break;
            default: b = uint8_t(line[i]); break;
            }
        }
        bytes.push_back(b);
    }
    return bytes;
}

// The whole answer is built under m_mutex, so hook, dataAnswer and eraseAnswer run with it held
// and must not call this object's accessors, since std::mutex is not recursive.
std::string ScriptedController::Answer(const std::string& line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_inTransfer ? DataLine(line) : Command(line);
}

// The order is hook, then exact-match answers, then the built-in commands on the trimmed line.
std::string ScriptedController::Command(const std::string& raw)
{
    if (hook) {
        const std::string a = hook(raw);
        if (!a.empty())
            return a;
    }
    // Keys are matched against the untrimmed line, so a line with extra blanks needs its own key.
    if (auto a = answers.find(raw); a != answers.end())
        return a->second;
    const std::string line = Trimmed(raw);
    unsigned key = 0, hi = 0, lo = 0;
    int block = 0, verbose = 0;
    if (line.empty())
        return ">\r";
    if (line == "vers")
        return versText + "\r>\r";
    if (line == "*ctype")
        return typeText + "\r>\r";
    if (line == "xmpmax")
        return "128\r>\r";
    // Any line starting with "xma" gets the capacity, the block size, the capacity again and a
    // fixed hex word.
    if (line.rfind("xma", 0) == 0)
        return Format("%u %u %u %X\r>\r", m_capacity, m_block, m_capacity, 0xC8400000u);
    // Only "xmc <hex key> <decimal block>" reaches this branch; a key other than the two accepted
    // words gets an argument error before eraseAnswer is asked.
    if (std::sscanf(line.c_str(), "xmc %x %d", &key, &block) == 2) {
        if (key != 0xFEEC && key != 0xFEEB)
            return ":invalid argument\r!\r";
        if (eraseAnswer) {
            const std::string a = eraseAnswer(block);
            if (!a.empty())
                return a;
        }
        // The product is taken in 64 bits so it cannot wrap. With the defaults, block 222 starts
        // at 222 * 0x20000 = 0x1BC0000, equal to the capacity, and fails, while block 221 is
        // erased.
        if (block < 0 || uint64_t(block) * m_block >= m_capacity)
            return Format(":Erasing sector %d...\r:Erase sector %d failed\r!\r", block, block);
        m_erased.push_back(block);
        const size_t from = size_t(block) * m_block;
        // Only bytes already in the store are reset to 0xFF; the store is not grown, since a later
        // resize fills new bytes with 0xFF anyway.
        if (m_store.size() > from)
            std::fill(m_store.begin() + long(from), m_store.begin() + long(std::min<size_t>(m_store.size(), from + m_block)),
                      0xFF);
        return Format(":Erasing sector %d... done\r>\r", block);
    }
    // The start offset is hi * 65536 + lo, e.g. "xmp 1 20 0" starts at 0x10020; the line counter
    // restarts at 0 for each transfer.
    if (std::sscanf(line.c_str(), "xmp %x %x %d", &hi, &lo, &verbose) == 3) {
        m_inTransfer = true;
        m_transferLine = 0;
        m_address = hi * 65536u + lo;
        m_starts.push_back(m_address);
        return "p>\r";
    }
    // Answers the CRC16 (Modbus) of the first size bytes, size being read little-endian from store
    // bytes 4 to 7, and only when bytes 0 and 1 hold 0xFEEC; a size of zero or beyond the store is
    // refused.
    if (line == "*CEXT") {
        const uint16_t word = m_store.size() >= 2 ? uint16_t(m_store[0] | m_store[1] << 8) : 0xFFFF;
        if (word != 0xFEEC)
            return Format(":Flash2 memory invalid (saw %04X, expected %04X)\r!\r", word, 0xFEEC);
        const uint32_t size = m_store.size() >= 8 ? uint32_t(m_store[4] | m_store[5] << 8 | m_store[6] << 16 |
                                                             uint32_t(m_store[7]) << 24)
                                                  : 0;
        if (size == 0 || size > m_store.size())
            return Format(":External memory invalid size 0x%08X\r!\r", size);
        return Format("0x%04X\r>\r", CRC16_Modbus(m_store.data(), size));
    }
    // Every request is counted, whether or not it succeeds; success compares against validityWord,
    // not the fixed word *CEXT checks.
    if (line == "*LOAD") {
        m_loads++;
        const bool valid = m_store.size() >= 2 && uint16_t(m_store[0] | m_store[1] << 8) == validityWord;
        return valid ? ">\r" : ":No .BIN file in flash or on SD card\r!\r";
    }
    // This command gets no answer at all.
    if (line == "*prevCons")
        return "";
    return "!\r";
}

// Transfer mode ends whatever the store holds; success needs the store's first word to equal
// validityWord, so a test can change validityWord to have a finished transfer rejected.
std::string ScriptedController::EndTransfer()
{
    m_inTransfer = false;
    const bool valid = m_store.size() >= 2 && uint16_t(m_store[0] | m_store[1] << 8) == validityWord;
    return valid ? ">\r" : ":invalid data in Flash\r!\r";
}

// Each line is recorded and numbered before any check, so DataLines and the numbers given to
// dataAnswer include the line that ends a transfer.
std::string ScriptedController::DataLine(const std::string& line)
{
    m_dataLines.push_back(line);
    const int number = m_transferLine++;
    if (dataAnswer) {
        const std::string a = dataAnswer(m_starts.empty() ? 0 : m_starts.back(), number, line);
        if (!a.empty()) {
            if (a.find("p>") == std::string::npos)
                m_inTransfer = false;
            return a;
        }
    }
    // The scan steps over both characters of each escape, so the second blank of an escaped blank
    // cannot start an end mark: "a Q" ends the transfer, while "a  Q" is data.
    for (size_t i = 0; i + 1 < line.size(); i++) {
        if (line[i] == ' ' && (line[i + 1] == 'Q' || line[i + 1] == 'q'))
            return EndTransfer();
        if (line[i] == ' ')
            i++;
    }
    std::vector<uint8_t> bytes = Unescape(line);
    if (bytes.empty())
        return "p>\r";
    // More than 128 bytes, an odd count, or a write running past the capacity each leave transfer
    // mode with an error; 128 is also what "xmpmax" reports.
    if (bytes.size() > 128) {
        m_inTransfer = false;
        return "\rInput buffer overflowed!\r!\r";
    }
    if (bytes.size() & 1) {
        m_inTransfer = false;
        return "\r!Internal error - odd flash write\r!\r";
    }
    if (uint64_t(m_address) + bytes.size() > m_capacity) {
        m_inTransfer = false;
        return "\rCannot write past end of external memory!\r!\r";
    }
    // With the default validity word, a two-byte write of EB FE at offset 0 is stored as EC FE, so
    // the store's first word reads 0xFEEC rather than 0xFEEB.
    if (validityWord == 0xFEEC && bytes.size() == 2 && m_address == 0 && bytes[0] == 0xEB && bytes[1] == 0xFE)
        bytes[0] = 0xEC;
    // Growth fills with 0xFF, so gaps between written ranges read as erased bytes.
    if (m_store.size() < m_address + bytes.size())
        m_store.resize(m_address + bytes.size(), 0xFF);
    std::copy(bytes.begin(), bytes.end(), m_store.begin() + long(m_address));
    m_address += uint32_t(bytes.size());
    return "p>\r";
}
