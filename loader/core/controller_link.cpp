/*
 * Implements Dravik's serial command link to the controller on one QSerialPort. SendCommand
 * appends a CR to each line, and ReadLine reads up to a CR or a read time-out; together they keep
 * m_promptsOwed, which decides whether a read waits the scaled time-out. Each command routine
 * first reaches a ">" prompt and checks the reply to "vers" through SyncToPrompt. It then sends
 * its command and reads replies into the shared m_reply buffer. QueryMemoryInfo stores the sizes
 * that EraseImageArea checks and divides by. SendImageData writes the image from offset 2, and
 * ProgramValidityWord then writes offset 0.
 */
#include "core/controller_link.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSerialPort>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Round and read counts bound retries and lines. The millisecond bounds go through Scaled where
// they limit an answer; kShortWaitMs, kDrainWaitMs and kCrcRetryMs are plain Wait pauses and stay
// unscaled.
constexpr int kSyncRounds = 12;
constexpr int kTypeRounds = 20;
constexpr int kCrcRounds = 20;
constexpr int kMemoryInfoReads = 101;
constexpr int kPromptReads = 100;
constexpr int kEraseReads = 1200;
constexpr int kAnswerEndReads = 20;
constexpr int kShortWaitMs = 10;
constexpr int kDrainWaitMs = 250;
// A controller that keeps talking is left alone after this much.
constexpr int kDrainBoundMs = 2000;
constexpr int kChunkSizeWaitMs = 2000;
constexpr int kCrcRetryMs = 1000;
// Loading an image of the whole store takes the controller about a second.
constexpr int kLoadBoundMs = 30000;
constexpr int kWriteBoundMs = 10000;
constexpr int kOlderChunk = 64;  // a controller that does not know "xmpmax"

// The key in each "xmc" command and the validity word written at offset 0; the controller's
// reported type chooses between them.
constexpr uint16_t kKeyPlus = 0xFEEC;
constexpr uint16_t kKeyVelm5 = 0xFEEB;

const char kProgramming[] = "Programming";

// A null owner silences a routine's boxes; its return value still reports the failure.
void Box(UserInterface* owner, const QString& text, const QString& title)
{
    if (owner)
        owner->messageBox(text, title, UserInterface::Icon::Error);
}

// Strictly a decimal number of at most 32 bits, as the controller prints it.
bool ParseCount(const char*& p, uint32_t& value)
{
    // Requiring a digit first stops strtoull from accepting a sign or further blanks. p moves past
    // the number, so repeated calls read "262144 4096 65536" into three values; errno is reset so
    // that an out-of-range value is caught.
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p < '0' || *p > '9')
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(p, &end, 10);
    if (errno || v > 0xFFFFFFFFull)
        return false;
    p = end;
    value = uint32_t(v);
    return true;
}

}  // namespace

CControllerLink::CControllerLink(UserInterface& ui) : m_ui(ui), m_loadBoundMs(kLoadBoundMs) {}

CControllerLink::~CControllerLink() { Close(); }

// ------------------------------------------------------------ line primitives

bool CControllerLink::ParseSettings(const QString& settings, PortSettings& out)
{
    // Keys left out keep the PortSettings defaults, and out is written only on success. "baud=9600
    // stop=1.5" gives baud 9600, parity N, 8 data bits and stopBits 3. Any unknown key or
    // malformed item fails the whole string.
    PortSettings s;
    bool haveBaud = false;
    for (const QString& item : settings.split(' ', Qt::SkipEmptyParts)) {
        const int eq = item.indexOf('=');
        // Rejects an item without "=" and one that starts with "=".
        if (eq <= 0)
            return false;
        const QString key = item.left(eq).toLower();
        const QString value = item.mid(eq + 1);
        bool ok = false;
        if (key == "baud") {
            s.baud = value.toInt(&ok);
            if (!ok || s.baud <= 0)
                return false;
            haveBaud = true;
        } else if (key == "parity") {
            const QString p = value.toUpper();
            if (p.size() != 1 || !QString("NEOMS").contains(p))
                return false;
            s.parity = p[0].toLatin1();
        } else if (key == "data") {
            s.dataBits = value.toInt(&ok);
            if (!ok || s.dataBits < 5 || s.dataBits > 8)
                return false;
        } else if (key == "stop") {
            if (value == "1")
                s.stopBits = 1;
            else if (value == "1.5")
                s.stopBits = 3;
            else if (value == "2")
                s.stopBits = 2;
            else
                return false;
        } else {
            return false;
        }
    }
    if (!haveBaud)
        return false;
    out = s;
    return true;
}

bool CControllerLink::Open(const QString& devicePath, const QString& settings, UserInterface* owner)
{
    Close();
    m_portGone = false;
    m_devicePath = devicePath;
    PortSettings s;
    const bool parsed = ParseSettings(settings, s);

    auto port = std::make_unique<QSerialPort>();
    port->setPortName(devicePath);
    // The device is opened before the parsed settings are checked, so a port that cannot be opened
    // is reported even when the settings are also bad.
    if (!port->open(QIODevice::ReadWrite)) {
        Box(owner,
            QString("Could not open '%1'\n%2\n(Port may be in use by another program)")
                .arg(devicePath, port->errorString()),
            "CreateFile");
        return false;
    }
    if (!parsed) {
        Box(owner, QString("Could not create Serial Port DCB '%1'").arg(settings), "BuildCommDCB");
        port->close();
        return false;
    }
    const QSerialPort::Parity parity = s.parity == 'E'   ? QSerialPort::EvenParity
                                       : s.parity == 'O' ? QSerialPort::OddParity
                                       : s.parity == 'M' ? QSerialPort::MarkParity
                                       : s.parity == 'S' ? QSerialPort::SpaceParity
                                                         : QSerialPort::NoParity;
    const QSerialPort::StopBits stop = s.stopBits == 2   ? QSerialPort::TwoStop
                                       : s.stopBits == 3 ? QSerialPort::OneAndHalfStop
                                                         : QSerialPort::OneStop;
    const bool applied = port->setBaudRate(s.baud) && port->setParity(parity) &&
                         port->setDataBits(QSerialPort::DataBits(s.dataBits)) && port->setStopBits(stop) &&
                         port->setFlowControl(QSerialPort::NoFlowControl);
    if (!applied) {
        Box(owner, QString("Could not set Serial Port settings '%1'").arg(settings), "SetCommState");
        port->close();
        return false;
    }
    // Drops bytes left over from before the open. No prompt is owed yet on this port.
    port->clear();
    m_port = std::move(port);
    m_promptsOwed = 0;
    return true;
}

void CControllerLink::Close()
{
    if (m_port) {
        m_port->close();
        m_port.reset();
    }
}

bool CControllerLink::IsOpen() const { return m_port && m_port->isOpen(); }

void CControllerLink::LosePortOnError()
{
    // A port whose device went away (a USB adapter pulled, the board's
    // pseudo-terminal closed) fails every later read and write at once, and
    // every routine would go on through all its rounds and waits on it:
    // close it here, so that they all end at once.  The system says so
    // either as a resource error, or as a read or write that fails on a
    // device whose node is gone (a hung-up line reads as an end of file).
    if (!m_port)
        return;
    const QSerialPort::SerialPortError error = m_port->error();
    // A resource or not-found error always counts as gone; a read or write error counts only when
    // the device node no longer exists.
    const bool gone = error == QSerialPort::ResourceError || error == QSerialPort::DeviceNotFoundError ||
                      ((error == QSerialPort::ReadError || error == QSerialPort::WriteError) &&
                       !QFileInfo::exists(m_devicePath));
    if (!gone)
        return;
    Close();
    m_portGone = true;
}

bool CControllerLink::SendCommand(const char* text, int length)
{
    if (!IsOpen())
        return false;
    QByteArray line(text, length < 0 ? int(std::strlen(text)) : length);
    line.append('\r');
    // Each line sent owes one prompt, which ReadLine pays when the prompt arrives; the count
    // decides ReadByte's time-out.
    m_promptsOwed++;
    if (m_port->write(line) != line.size()) {
        LosePortOnError();
        return false;
    }
    QElapsedTimer t;
    t.start();
    // Waits until the OS has sent every byte, passing only the time left so the whole wait stays
    // within the scaled write bound, and never less than 1 ms.
    while (m_port->bytesToWrite() > 0) {
        if (!m_port->waitForBytesWritten(int(std::max<qint64>(1, Scaled(kWriteBoundMs) - t.elapsed()))) ||
            t.elapsed() >= Scaled(kWriteBoundMs)) {
            // Even after a timed-out wait, the line counts as sent if nothing is left to write.
            const bool written = m_port->bytesToWrite() == 0;
            LosePortOnError();
            return written;
        }
    }
    return true;
}

bool CControllerLink::ReadByte(char& c)
{
    if (!IsOpen())
        return false;
    // The time scale stretches only the wait for an answer owed.
    const int timeout = m_promptsOwed > 0 ? ReadTimeoutMs() : kReadTimeoutMs;
    // Buffered bytes are returned without waiting; only an empty buffer waits for the time-out.
    if (m_port->bytesAvailable() == 0 && !m_port->waitForReadyRead(timeout)) {
        LosePortOnError();
        return false;
    }
    return m_port->getChar(&c);
}

int CControllerLink::ReadLine(char* buffer, int capacity)
{
    if (!buffer || capacity <= 0)
        return 0;
    int n = 0;
    buffer[0] = 0;
    char c = 0;
    bool ended = false;
    // capacity - 1 leaves room for the NUL. Dropping LF lets "text\r\n" and "\ntext\r" read alike.
    while (n < capacity - 1 && ReadByte(c)) {
        if (c == '\r') {
            ended = true;
            break;
        }
        if (c == '\n')
            continue;
        buffer[n++] = c;
    }
    buffer[n] = 0;
    // A prompt ends one of the controller's answers; any other line is part
    // of one.
    if (ended && n > 0) {
        // Sending "xma" makes owed 1; a line "262144 4096" keeps it at least 1, so later reads
        // still wait the longer time-out; ">" pays it back to 0.
        if (buffer[0] == '>' || buffer[0] == '!' || std::strncmp(buffer, "p>", 2) == 0)
            m_promptsOwed = std::max(0, m_promptsOwed - 1);
        else
            m_promptsOwed = std::max(1, m_promptsOwed);
    }
    return n;
}

void CControllerLink::Wait(int ms)
{
    // The waits pace a controller; without a port there is none to wait for.
    if (!IsOpen())
        return;
    QElapsedTimer t;
    t.start();
    for (;;) {
        Pump();
        const qint64 left = ms - t.elapsed();
        if (left <= 0)
            return;
        // Sleeps at most 5 ms at a time so that window events keep running during longer waits.
        QThread::msleep(unsigned(std::min<qint64>(left, 5)));
    }
}

void CControllerLink::DrainInput()
{
    if (!IsOpen())
        return;
    Wait(kDrainWaitMs);
    QElapsedTimer t;
    t.start();
    char line[kReplyCapacity];
    // Ends at the first empty read (time-out or bare CR), or after the scaled bound on a
    // controller that keeps sending lines.
    while (ReadLine(line, kReplyCapacity) > 0 && t.elapsed() < Scaled(kDrainBoundMs)) {
    }
}

bool CControllerLink::AwaitReply(const QElapsedTimer& timer, int boundMs)
{
    // Also ends when LosePortOnError closes the port, so a removed device does not hold the loop
    // for the whole bound.
    while (timer.elapsed() < boundMs && IsOpen()) {
        Pump();
        if (ReadReply() > 0)
            return true;
    }
    return false;
}

bool CControllerLink::ReplyStarts(const char* prefix) const
{
    // ">" matches ">" and "> ..." but not "p>", which starts with "p".
    return std::strncmp(m_reply, prefix, std::strlen(prefix)) == 0;
}

// ------------------------------------------------------------ command routines

bool CControllerLink::ReadToPrompt(int reads)
{
    char line[kReplyCapacity];
    for (int read = 0; read < reads; read++) {
        // An empty read uses up one of the reads, so a silent controller ends the loop after reads
        // time-outs; "p>" lines do not end it.
        ReadLine(line, kReplyCapacity);
        if (line[0] == '>' || line[0] == '!')
            return line[0] == '>';
    }
    return false;
}

void CControllerLink::SkipToPrompt() { ReadToPrompt(kAnswerEndReads); }

int CControllerLink::SyncToPrompt()
{
    m_reply[0] = 0;
    if (!IsOpen())
        return 0;
    bool prompt = false;
    for (int round = 0; round < kSyncRounds && !prompt && IsOpen(); round++) {
        // An empty line makes the controller print its prompt.
        SendCommand("", 0);
        Wait(kShortWaitMs);
        ReadReply();
        if (ReplyStarts("p>")) {
            // Left inside a data transfer: end it.
            SendCommand(" Q");
            Wait(kShortWaitMs);
        } else if (ReplyStarts(">")) {
            prompt = true;
        } else {
            DrainInput();
            Wait(kDrainWaitMs);
        }
    }
    if (!prompt)
        return 0;
    DrainInput();
    // A prompt was reached, so every round that fails to see "VELM5" leaves the result at 3.
    int result = 3;
    for (int round = 0; round < kSyncRounds && IsOpen(); round++) {
        SendCommand("vers\n");
        Wait(kShortWaitMs);
        ReadReply();
        if (ReplyStarts("VELM5")) {
            result = 2;
            break;
        }
        DrainInput();
    }
    // Reads the rest of the "vers" answer so that it is not taken as the next command's reply.
    DrainInput();
    return result;
}

int CControllerLink::QueryControllerType()
{
    if (SyncToPrompt() != 2)
        return 99;
    SendCommand("*ctype");
    ReadReply();
    for (int round = 0; round < kTypeRounds; round++) {
        // A controller still in a data transfer is taken out of it and synced again, then asked
        // again.
        if (ReplyStarts("p>")) {
            SendCommand(" Q");
            ReadReply();
            SyncToPrompt();
        } else if (m_reply[0] == '!') {
            return 0;  // an older controller does not know the command
        } else if (m_reply[0] == '0' || m_reply[0] == '1') {
            // The rest of the answer is read up to its prompt so that a later routine does not see
            // it.
            const int type = m_reply[0] - '0';
            SkipToPrompt();
            return type;
        }
        SendCommand("*ctype");
        ReadReply();
    }
    return 99;
}

int CControllerLink::QueryMemoryInfo()
{
    if (SyncToPrompt() != 2)
        return -1;
    SendCommand("xma");
    // Stops at the first non-empty line; each empty read costs one read time-out.
    for (int read = 0; read < kMemoryInfoReads; read++)
        if (ReadReply() > 0)
            break;
    uint32_t numbers[3] = {};
    int got = 0;
    const char* p = m_reply;
    // At most three numbers, from the first line only. "262144 4096" gives got 2, and the SD file
    // size then falls back to the downloadable size.
    while (got < 3 && ParseCount(p, numbers[got]))
        got++;
    // The erase works in blocks of this size: none cannot be right.
    if (got < 2 || numbers[1] == 0)
        return -1;
    SkipToPrompt();
    m_downloadableSize = numbers[0];
    m_eraseBlockSize = numbers[1];
    m_maxSdFileSize = got == 3 ? numbers[2] : numbers[0];
    return 0;
}

// Each getter sends "xma" again rather than reusing the stored numbers.
uint32_t CControllerLink::GetDownloadableSize() { return QueryMemoryInfo() == 0 ? m_downloadableSize : 0; }

uint32_t CControllerLink::GetMaxSdFileSize() { return QueryMemoryInfo() == 0 ? m_maxSdFileSize : 0; }

bool CControllerLink::EraseImageArea(UserInterface* status, uint32_t size, UserInterface* debug)
{
    if (SyncToPrompt() != 2 || QueryMemoryInfo() != 0)
        return false;
    const int type = QueryControllerType();
    if (type != 0 && type != 1)
        return false;
    // The controller's own answer decides the key, not the model selected.
    const uint16_t key = type == 1 ? kKeyPlus : kKeyVelm5;
    // An image larger than the store is refused before any block is erased.
    if (size > m_downloadableSize)
        return false;
    // The blocks the image covers, and not one more: a block past the store
    // is refused.
    const uint32_t blocks = uint32_t((uint64_t(size) + m_eraseBlockSize - 1) / m_eraseBlockSize);
    bool erased = true;
    for (uint32_t block = 0; block < blocks && erased; block++) {
        // The key goes out as hex padded to four places, and the block number as decimal.
        SendCommand(QString::asprintf("xmc 0x%4X %u", key, block).toLatin1());
        m_reply[0] = 0;  // each block waits for its own answer
        for (int round = 0; round < kEraseReads && IsOpen(); round++) {
            Pump();
            ReadReply();
            // Lines starting with ':' are the controller's progress; the text after the colon
            // becomes the status.
            if (m_reply[0] == ':' && status)
                status->setStatus(QString::fromLatin1(m_reply + 1));
            if (debug && m_reply[0])
                debug->messageBox(QString::asprintf("%d: '%s'", round, m_reply), "Erase?",
                                  UserInterface::Icon::None);
            if (m_reply[0] == '>' || m_reply[0] == '!')
                break;
        }
        // A block counts only if its answer ends in ">". A "!", or no prompt within kEraseReads
        // reads, stops the loop at that block.
        erased = m_reply[0] == '>';
    }
    DrainInput();
    return erased;
}

QByteArray CControllerLink::EscapeData(const uint8_t* data, uint32_t length)
{
    QByteArray line;
    // Twice the length covers the case where every byte is escaped.
    line.reserve(int(length) * 2);
    for (uint32_t i = 0; i < length; i++) {
        const uint8_t b = data[i];
        char escape = 0;
        switch (b) {
        case 0x00: escape = '0'; break;
        case 0x08: escape = 'B'; break;
        case 0x0A: escape = 'N'; break;
        case 0x0D: escape = 'R'; break;
        case 0x11: escape = 'X'; break;
        case 0x13: escape = 'Y'; break;
        case 0x1B: escape = '['; break;
        case 0x20: escape = ' '; break;
        default: break;
        }
        // An escaped byte becomes a blank plus a letter, so a data blank itself is sent as two
        // blanks. The bytes 41 0D 20 become "A R  ".
        if (escape)
            line.append(' ').append(escape);
        else
            line.append(char(b));
    }
    return line;
}

bool CControllerLink::AwaitDataPrompt(UserInterface* owner)
{
    for (int read = 0; read < kPromptReads; read++) {
        ReadReply();
        // "p>" asks for the next data line, and a plain ">" means the transfer has ended. Empty
        // reads use up the read count.
        if (ReplyStarts("p>"))
            return true;
        if (ReplyStarts(">"))
            return false;
        if (m_reply[0])
            Box(owner, QString::asprintf("Bad programming response: '%s'", m_reply), kProgramming);
    }
    return false;
}

bool CControllerLink::SendImageData(const uint8_t* data, uint32_t length, UserInterface* status,
                                    UserInterface* owner)
{
    if (SyncToPrompt() != 2) {
        Box(owner, "Device not responding", kProgramming);
        return false;
    }
    // A number in the answer is the chunk size. A "!" marks a controller without the command,
    // which gets kOlderChunk. No answer, or other text, leaves 0, which is refused below.
    SendCommand("xmpmax");
    uint32_t chunk = 0;
    QElapsedTimer wait;
    wait.start();
    if (AwaitReply(wait, Scaled(kChunkSizeWaitMs))) {
        const char* p = m_reply;
        uint32_t n = 0;
        if (ParseCount(p, n)) {
            chunk = n;
            SkipToPrompt();
        } else if (m_reply[0] == '!') {
            chunk = kOlderChunk;
        }
    }
    // The flash takes whole words: every line carries an even count.
    if (chunk > uint32_t(kMaxChunk))
        chunk = 0;
    // An answer of 255 gives 254, and 1 gives 0. An answer above kMaxChunk was already set to 0,
    // so it fails.
    chunk &= ~1u;
    if (chunk == 0) {
        Box(owner, "Device not responding", kProgramming);
        return false;
    }

    // The image from offset 2; the validity word at 0 is written last.
    SendCommand("xmp 0x0 0x2 0");
    QElapsedTimer elapsed;
    elapsed.start();
    uint32_t remaining = length;
    uint32_t lastKb = 0;
    bool complete = false;
    for (;;) {
        Pump();
        // Each line is sent only after a "p>". After the last line, one more "p>" confirms it
        // before the transfer counts as complete. A length of 0 completes at the first prompt
        // without any data line.
        if (!AwaitDataPrompt(owner)) {
            // Also before the first line: a controller that never asks for
            // data is not waited for without end.
            Box(owner, "Device stopped programming unexpectedly!", "Programming Timed Out");
            break;
        }
        if (remaining == 0) {
            complete = true;
            break;
        }
        const uint32_t n = std::min(chunk, remaining);
        // length - remaining is the offset of the first byte not yet sent.
        SendCommand(EscapeData(data + (length - remaining), n));
        remaining -= n;
        const uint32_t sent = length - remaining;
        // The status changes once per new kilobyte and at the end. seconds is at least 1 so the
        // rate never divides by zero: 3000 bytes after 2.5 s gives 2 s and 1500B/s.
        if (status && (sent / 1024 != lastKb || remaining == 0)) {
            lastKb = sent / 1024;
            const qint64 seconds = std::max<qint64>(1, elapsed.elapsed() / 1000);
            status->setStatus(QString::asprintf("Sending data %u/%u (%.1f%%: %uB/s)...", sent, length,
                                                sent * 100.0 / length, unsigned(sent / seconds)));
        }
    }
    SendCommand(" Q");
    SendCommand(" Q");
    // Reads whatever the two " Q" lines bring back, so that it does not reach the next routine.
    DrainInput();
    return complete;
}

bool CControllerLink::ProgramValidityWord(UserInterface* owner)
{
    if (SyncToPrompt() != 2) {
        Box(owner, "Device not responding", kProgramming);
        return false;
    }
    const uint16_t word = QueryControllerType() != 0 ? kKeyPlus : kKeyVelm5;
    SendCommand("xmp 0x0 0x0 0");
    bool written = false;
    if (AwaitDataPrompt(owner)) {
        // Low byte first, the same little-endian order in which Load reads the validity word from
        // a .BIN file.
        const char bytes[2] = {char(word & 0xFF), char(word >> 8)};  // neither needs an escape
        SendCommand(bytes, 2);
        written = AwaitDataPrompt(owner);
    }
    if (!written) {
        Box(owner, "Device stopped programming unexpectedly!", "Programming Timed Out");
        SendCommand(" Q");
        DrainInput();
        return false;
    }
    // The end of the transfer validates the store: a store the controller
    // does not take is answered with an error and "!".
    SendCommand(" Q");
    // Only ">" within kPromptReads reads counts; a "!" or silence means the controller refused the
    // store.
    const bool accepted = ReadToPrompt(kPromptReads);
    DrainInput();
    return accepted;
}

QString CControllerLink::ReadExternalCrc()
{
    if (SyncToPrompt() != 2)
        return "???";
    SendCommand("*CEXT");
    ReadReply();
    // Loops until a reply starts with "0x", giving up after kCrcRounds rounds.
    for (int round = 0; round < kCrcRounds && !(m_reply[0] == '0' && m_reply[1] == 'x'); round++) {
        if (ReplyStarts("p>")) {
            SendCommand(" Q");
            ReadReply();
            SyncToPrompt();
        } else {
            Wait(kCrcRetryMs);
            // A controller that takes longer than a read over a large store
            // has answered meanwhile: asking again would leave an answer
            // behind for the next command to read as its own.
            if (ReadReply() > 0)
                continue;
        }
        SendCommand("*CEXT");
        ReadReply();
    }
    // Without a "0x" answer, the last line read is returned as it is, possibly empty.
    const QString crc = QString::fromLatin1(m_reply);
    if (crc.startsWith("0x"))
        SkipToPrompt();
    return crc;
}

bool CControllerLink::StartLoad(UserInterface* status)
{
    // Input left from earlier commands is cleared so that its lines are not taken as answers to
    // "*LOAD".
    DrainInput();
    if (!SendCommand("*LOAD"))
        return false;
    QElapsedTimer t;
    t.start();
    // The scaled bound covers the whole load, not each line. Every non-empty line is shown as
    // status until "!" fails the load or ">" ends it.
    while (AwaitReply(t, Scaled(m_loadBoundMs))) {
        if (status)
            status->setStatus(QString::fromLatin1(m_reply));
        if (m_reply[0] == '!')
            return false;
        if (m_reply[0] == '>')
            return true;
    }
    return false;
}
