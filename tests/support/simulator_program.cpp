/*
 * Runs a simulator program as a child process and talks to it as a host does: the command port
 * over TCP or a pseudo-terminal, the panel page over HTTP. SimulatorProgram forks and execs the
 * program, reads its ports from the lines it prints, and keeps its standard error on a
 * non-blocking pipe. PtyProgram puts the command port on a pseudo-terminal and errors in a file.
 * Both keep the waitpid status in status_, end the child when destroyed, and print a report if the
 * test failed. The free functions parse what comes back: HTTP replies, flat JSON and 24-bit BMP
 * pictures.
 */
#include "support/simulator_program.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace fwtest {

using namespace std::chrono_literals;

namespace {

// Whether pid still runs; once it has ended (and been waited for here),
// its wait status is in *status.
bool still_running(pid_t pid, int* status)
{
    // status starts at -1 and is set only once waitpid has reaped the child, so a reaped pid is
    // not waited for again. A pid of -1 or 0 counts as not running.
    if (pid <= 0 || *status != -1)
        return false;
    int st = 0;
    const pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == 0)
        return true;
    // If waitpid fails and returns -1, status stays -1 and the program counts as not running.
    if (r == pid)
        *status = st;
    return false;
}

// Ends pid (unless it has ended) and waits for it; its wait status goes to
// *status, and whether this ended it to *ended.
void end_program(pid_t pid, int* status, bool* ended)
{
    if (!still_running(pid, status))
        return;
    // ended is set as soon as the signal goes. The report can then tell a stop made by the test
    // from a program that ended on its own.
    kill(pid, SIGTERM);
    *ended = true;
    int st = 0;
    if (waitpid(pid, &st, 0) == pid)
        *status = st;
}

BoardEnd end_of(const std::string& program, pid_t pid, int* status, bool ended_here)
{
    BoardEnd end;
    end.program = program;
    end.running = still_running(pid, status);
    end.ended_by_test = ended_here;
    // A signal number or exit code is filled in only once a status was taken; a program still
    // running, or never reaped, has neither.
    if (!end.running && *status != -1) {
        if (WIFSIGNALED(*status))
            end.signal = WTERMSIG(*status);
        else if (WIFEXITED(*status))
            end.exit_code = WEXITSTATUS(*status);
    }
    return end;
}

// A test that has failed says what the program it ran did.
void show_if_failed(const std::function<std::string()>& report)
{
    // report is called only when the current test has failed, so a passing test does not ask the
    // program anything.
    if (::testing::Test::HasFailure())
        std::printf("What the simulator program did: %s\n", report().c_str());
}

}  // namespace

int connect_to(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Loopback only; -1 when nothing listens on the port.
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

Reply http(int port, const std::string& method, const std::string& target)
{
    Reply r;
    int fd = connect_to(port);
    if (fd < 0)
        return r;
    // Connection: close makes the server close after its reply, so reading until the connection
    // ends collects the whole response within 10 s. A POST has no body, so it states a zero
    // length.
    std::string req = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                      (method == "POST" ? "Content-Length: 0\r\n" : "") + "\r\n";
    if (write(fd, req.data(), req.size()) != static_cast<ssize_t>(req.size())) {
        close(fd);
        return r;
    }
    std::string raw = read_until(fd, [](const std::string&) { return false; }, 10s);
    close(fd);
    size_t head = raw.find("\r\n\r\n");
    // Any failure leaves status 0 in the Reply, and the type and body empty.
    if (raw.rfind("HTTP/1.1 ", 0) != 0 || head == std::string::npos)
        return r;
    // The status code follows the 9 characters of "HTTP/1.1 ".
    r.status = std::atoi(raw.c_str() + 9);
    r.body = raw.substr(head + 4);
    std::string headers = raw.substr(0, head);
    size_t ct = headers.find("Content-Type: ");
    if (ct != std::string::npos)
        r.type = headers.substr(ct + 14, headers.find("\r\n", ct) - ct - 14);
    return r;
}

std::map<std::string, std::string> flat_json(const std::string& j)
{
    std::map<std::string, std::string> out;
    std::vector<std::string> path;
    std::string key;
    // Each quoted string is taken as a key, and its value is the raw text up to the next ',' or
    // '}'. A key followed by '{' pushes a name that the matching '}' pops.
    // {"touch":{"x":12,"down":true}} gives touch.x -> 12 and touch.down -> true. A string value
    // keeps its quotes.
    for (size_t i = 0; i < j.size(); ++i) {
        char c = j[i];
        if (c == '"') {
            size_t e = j.find('"', i + 1);
            key = j.substr(i + 1, e - i - 1);
            // i moves past the closing quote to the ':'; the value or '{' is expected right after
            // it, with no space between.
            i = e + 1;  // at ':'
            if (j[i + 1] == '{') {
                path.push_back(key);
                ++i;
                continue;
            }
            size_t v = i + 1, ve = j.find_first_of(",}", v);
            std::string name;
            for (auto& p : path)
                name += p + ".";
            out[name + key] = j.substr(v, ve - v);
            // i stops just before the ',' or '}', so the next pass sees a '}' and closes a nested
            // object.
            i = ve - 1;
        } else if (c == '}' && !path.empty()) {
            path.pop_back();
        }
    }
    return out;
}

Bmp parse_bmp(const std::string& f)
{
    Bmp b;
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, f.data() + at, 4);
        return v;
    };
    // Field offsets follow the BMP file and info headers: 2 file size, 10 pixel offset, 14 info
    // header size, 18 width, 22 height, 28 bits per pixel, 30 compression.
    if (f.size() < 54 || f.compare(0, 2, "BM") != 0) {
        b.problem = "no BMP file header";
        return b;
    }
    int32_t h;
    std::memcpy(&h, f.data() + 22, 4);
    b.width = static_cast<int>(u32(18));
    // A negative height means rows are stored top first; the picture's height is its magnitude.
    b.height = h < 0 ? -h : h;
    uint16_t bpp;
    std::memcpy(&bpp, f.data() + 28, 2);
    // Each row of 3-byte pixels is padded to a multiple of 4 bytes: width 800 gives 2400, width 5
    // gives 15 rounded to 16.
    uint32_t row = (b.width * 3 + 3) & ~3u, off = u32(10);
    if (u32(14) < 40 || bpp != 24 || u32(30) != 0)
        b.problem = "not an uncompressed 24-bit BMP (bpp " + std::to_string(bpp) + ")";
    else if (u32(2) != f.size() || off + row * b.height > f.size())
        b.problem = "BMP sizes disagree with the file's length";
    if (!b.problem.empty())
        return b;
    for (int y = 0; y < b.height; ++y) {
        // A bottom-up file, with positive height, is read from its last stored row, so rgb is top
        // row first in both cases.
        const uint8_t* r = reinterpret_cast<const uint8_t*>(f.data()) + off + row * (h < 0 ? y : b.height - 1 - y);
        for (int x = 0; x < b.width; ++x)
            b.rgb.push_back(static_cast<uint32_t>(r[3 * x + 2]) << 16 | r[3 * x + 1] << 8 | r[3 * x]);
    }
    b.valid = true;
    return b;
}

void exec_program(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // argv points into this function's own copy of args, which lives through the call. execv
    // returns only when it fails, and the caller then exits.
    execv(argv[0], argv.data());
}

std::vector<std::string> split_arguments(const std::string& text)
{
    std::vector<std::string> args;
    for (size_t at = 0; at < text.size();) {
        // Splits at each '|': "--image|a.img" gives two arguments, "a||b" gives "a", "" and "b",
        // an empty text gives none, and a trailing '|' adds no empty last one.
        const size_t bar = text.find('|', at);
        args.push_back(text.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
        at = bar == std::string::npos ? text.size() : bar + 1;
    }
    return args;
}

// ------------------------------------------------------------ command port

CommandPort::CommandPort(int port) : fd_(-1)
{
    // The program may still be opening its far ends.
    for (int i = 0; i < 100 && fd_ < 0; ++i) {
        // Up to 100 tries, 100 ms apart, so about ten seconds. After that fd_ stays -1, and each
        // call reports that no host is connected.
        fd_ = connect_to(port);
        if (fd_ < 0)
            std::this_thread::sleep_for(100ms);
    }
}

CommandPort::~CommandPort()
{
    if (fd_ >= 0)
        close(fd_);
}

std::string CommandPort::command(const std::string& line, std::chrono::milliseconds limit)
{
    // A line ends with a carriage return alone. If the write fails, the message comes back in
    // place of a reply, so a failing comparison shows it.
    const std::string bytes = line + "\r";
    if (fd_ < 0 || write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        return "(the command port does not accept a host)";
    return read_until(fd_, ends_with_prompt, limit);
}

bool CommandPort::send(const std::string& bytes)
{
    return fd_ >= 0 && write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

std::string CommandPort::read(const std::function<bool(const std::string&)>& pred, std::chrono::milliseconds limit)
{
    return fd_ < 0 ? "" : read_until(fd_, pred, limit);
}

bool CommandPort::ended() const
{
    char c;
    // A peek that reads zero bytes means the peer closed. MSG_DONTWAIT makes an idle open
    // connection return -1 instead of blocking, and waiting data still counts as open.
    return fd_ >= 0 && recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// ------------------------------------------------------------ the program

SimulatorProgram::SimulatorProgram(const Options& options) : options_(options), dir_("program")
{
    // start() has already waited for the port lines, or for kStartBound, so stdout_ holds them or
    // whatever came before the program stopped.
    start();
    // "uart1 127.0.0.1:PORT" and "http http://127.0.0.1:PORT/".
    auto printed_port = [this](const std::string& prefix) {
        size_t at = stdout_.find(prefix);
        // A missing line gives port 0, which counts below as a failed start.
        return at == std::string::npos ? 0 : std::atoi(stdout_.c_str() + at + prefix.size());
    };
    uart_port_ = printed_port("uart1 127.0.0.1:");
    http_port_ = options_.http ? printed_port("http http://127.0.0.1:") : 0;
    if (uart_port_ <= 0 || (options_.http && http_port_ <= 0)) {
        // One that stops on a problem has closed its output: its end is near.
        for (auto end = Clock::now() + 10s; still_running(pid_, &status_) && Clock::now() < end;)
            std::this_thread::sleep_for(10ms);
        // A non-empty problem_ marks the start as failed. The report is made before stop(), so it
        // still holds the program's exit status if it had one.
        problem_ = options_.program + " printed \"" + stdout_ + "\" and no more; " + report();
        stop();
    }
}

SimulatorProgram::~SimulatorProgram()
{
    // The report comes before stop(), so a program that still runs can be asked for its prompt.
    show_if_failed([this] { return report(); });
    stop();
}

std::string SimulatorProgram::report()
{
    BoardEnd end = end_of(options_.program, pid_, &status_, ended_here_);
    // The prompt is asked on a connection of its own, only while the program runs and its port is
    // known.
    if (end.running && uart_port_ > 0) {
        const int fd = connect_to(uart_port_);
        end.asked = fd >= 0;
        if (fd >= 0) {
            end.answer = ask_for_prompt(fd, kReportAnswerWait);
            close(fd);
        }
    }
    // This waits up to 100 ms more for a last line of errors.
    end.errors = errors(100ms);
    return describe(end);
}

std::string SimulatorProgram::errors(std::chrono::milliseconds wait)
{
    if (err_ >= 0)
        stderr_ += read_until(
            err_, [](const std::string& s) { return !s.empty() && s.back() == '\n'; },
            std::max(wait, std::chrono::milliseconds(1)));
    return stderr_;
}

bool SimulatorProgram::running()
{
    return still_running(pid_, &status_);
}

Bmp SimulatorProgram::screen()
{
    Reply r = http(http_port_, "GET", "/screen.bmp");
    // Any reply other than a 200 BMP gives an invalid Bmp, with the status and type in problem.
    if (r.status != 200 || r.type != "image/bmp") {
        Bmp b;
        b.problem = "GET /screen.bmp answered " + std::to_string(r.status) + " " + r.type;
        return b;
    }
    return parse_bmp(r.body);
}

std::string SimulatorProgram::until_answering(const std::string& version)
{
    CommandPort port(uart_port_);
    if (!port.connected())
        return "(the command port does not accept a host)";
    // Start-up takes its virtual seconds, in real time or longer where the
    // board runs under emulation.  "vers" is asked again only after a second
    // with no answer at all (the board not yet listening), and every answer
    // is read here: one left over would reach the next host on the port.
    auto answers = [&](const std::string& s) {
        size_t n = 0;
        for (size_t at = s.find(version); at != std::string::npos; at = s.find(version, at + 1))
            ++n;
        return n;
    };
    std::string got;
    size_t asked = 0;
    for (auto end = Clock::now() + kStartBound; Clock::now() < end && answers(got) == 0;) {
        if (!port.send("vers\r"))
            break;
        ++asked;
        // more starts non-empty so the loop is entered. A second with nothing read ends this loop
        // and sends "vers" again; any bytes keep it reading.
        for (std::string more = "x"; !more.empty() && answers(got) == 0;) {
            more = port.read([&](const std::string& s) { return answers(s) > 0 && ends_with_prompt(s); }, 1s);
            got += more;
        }
    }
    if (answers(got) > 0 && asked > 1) {
        // The questions asked before the board listened are lost and the
        // others answered: the answer to a question of another kind, asked
        // after them all, comes after theirs.
        const std::string mark = "0x10027020 = ";
        // Reading up to this reply's mark also takes every "vers" answer queued before it.
        if (port.send("*R 10027020\r"))
            got += port.read(
                [&](const std::string& s) { return s.find(mark) != std::string::npos && ends_with_prompt(s); },
                kAnswerBound);
    }
    return got;
}

std::string SimulatorProgram::send_lines(const std::vector<std::string>& lines)
{
    CommandPort port(uart_port_);
    if (!port.connected())
        return "(the command port does not accept a host)";
    std::string got;
    for (const std::string& l : lines) {
        // An empty reply, meaning nothing came within 30 s, stops the rest of the lines from being
        // sent.
        std::string reply = port.command(l, 30s);
        got += reply;
        if (reply.empty())
            break;
    }
    return got;
}

void SimulatorProgram::start()
{
    int out[2], err[2];
    // A failed pipe aborts the whole test binary.
    if (pipe(out) != 0 || pipe(err) != 0)
        std::abort();
    std::vector<std::string> args = {options_.program};
    args.insert(args.end(), options_.args.begin(), options_.args.end());
    const std::vector<std::string> common = {
        "--http", !options_.http ? "0" : options_.http_port ? std::to_string(options_.http_port) : "auto",
        "--uart1", options_.uart_port ? "tcp:" + std::to_string(options_.uart_port) : "tcp:auto", "--uart2", "none",
        "--speed", options_.speed, "--straps", options_.straps,
        "--flash", options_.flash.empty() ? dir_.path() + "/flash.bin" : options_.flash,
        "--eeprom", dir_.path() + "/eeprom.bin"};
    args.insert(args.end(), common.begin(), common.end());
    if (!options_.sd.empty()) {
        args.push_back("--sd");
        args.push_back(options_.sd);
    }
    // started_ comes before fork, so the wall time since it covers all of the program's own
    // running time.
    started_ = Clock::now();
    pid_ = fork();
    if (pid_ == 0) {
        // The child writes into the pipes and closes their read ends. Exit status 127 marks an
        // exec that failed.
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        exec_program(args);
        _exit(127);
    }
    // Once the parent drops its write ends, a read sees end of file when the child exits.
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
    // Only standard error is made non-blocking; errors() reads it with short waits, while standard
    // output is read only here.
    fcntl(err_, F_SETFL, O_NONBLOCK);
    // The lines come out together once everything is ready.
    const bool http = options_.http;
    stdout_ = read_until(
        out_,
        [http](const std::string& s) {
            // This waits until the last port line has come whole: the http line when the page is
            // served, otherwise the uart2 line.
            return s.find(http ? "http " : "uart2 ") != std::string::npos && s.back() == '\n';
        },
        kStartBound);
}

void SimulatorProgram::stop()
{
    // The descriptors are set to -1 afterwards, so the destructor's call after an earlier stop()
    // closes nothing twice.
    end_program(pid_, &status_, &ended_here_);
    if (out_ >= 0)
        close(out_);
    if (err_ >= 0) {
        // A last 10 ms read takes what the program wrote to standard error as it ended.
        stderr_ += read_until(err_, [](const std::string&) { return false; }, 10ms);
        close(err_);
    }
    out_ = err_ = -1;
}

}  // namespace fwtest

namespace fwtest {

PtyProgram::PtyProgram(std::vector<std::string> args, const std::string& speed) : dir_("pty"), program_(args.at(0))
{
    int out[2];
    // Without the pipe nothing starts: path_ stays empty and pid_ stays -1.
    if (pipe(out) != 0)
        return;
    // Kept for the report of a test that fails.
    const std::string errors = dir_.path() + "/stderr.txt";
    for (const std::string& a : std::vector<std::string>{"--http", "0", "--uart1", "pty", "--uart2", "none", "--speed",
                                                         speed, "--flash", dir_.path() + "/flash.bin", "--eeprom",
                                                         dir_.path() + "/eeprom.bin"})
        args.push_back(a);
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], 1);
        close(out[0]);
        // Errors go to a file, so nothing has to drain them while the test runs, and report() can
        // read them at any time.
        const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err >= 0 && dup2(err, 2) == 2)
            close(err);
        exec_program(args);
        _exit(127);
    }
    close(out[1]);
    // The program's first line names the port: "uart1 PATH".
    std::string line =
        read_until(out[0], [](const std::string& s) { return s.find('\n') != std::string::npos; }, kStartBound);
    close(out[0]);
    // Only the first line is kept, and the path is the text after "uart1 " without the newline:
    // "uart1 /dev/pts/5\n" gives /dev/pts/5.
    line = line.substr(0, line.find('\n') + 1);
    if (line.rfind("uart1 ", 0) == 0 && line.back() == '\n')
        path_ = line.substr(6, line.size() - 7);
}

PtyProgram::~PtyProgram()
{
    show_if_failed([this] { return report(); });
    if (fd_ >= 0)
        close(fd_);
    // The test's port is closed before the program is ended.
    end_program(pid_, &status_, &ended_here_);
}

std::string PtyProgram::report()
{
    BoardEnd end = end_of(program_, pid_, &status_, ended_here_);
    if (end.running && !path_.empty()) {
        // On the test's own descriptor when it has one, at the rate it set.
        const int fd = fd_ >= 0 ? fd_ : open(path_.c_str(), O_RDWR | O_NOCTTY);
        end.asked = fd >= 0;
        if (fd >= 0) {
            end.answer = ask_for_prompt(fd, kReportAnswerWait);
            if (fd != fd_)
                close(fd);
        }
    }
    end.errors = read_file(dir_.path() + "/stderr.txt");
    return describe(end);
}

int PtyProgram::open_port(speed_t rate)
{
    // The pseudo-terminal is opened once; later calls reuse fd_ and only set the rate again.
    if (fd_ < 0 && !path_.empty())
        fd_ = open(path_.c_str(), O_RDWR | O_NOCTTY);
    if (fd_ < 0)
        return -1;
    struct termios t {};
    tcgetattr(fd_, &t);
    // cfmakeraw turns off echo, line editing and byte translation, so bytes pass unchanged. The
    // rate is then set for both directions, and -1 means the settings were refused.
    cfmakeraw(&t);
    cfsetispeed(&t, rate);
    cfsetospeed(&t, rate);
    return tcsetattr(fd_, TCSANOW, &t) == 0 ? fd_ : -1;
}

}  // namespace fwtest
