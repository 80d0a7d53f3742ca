/*
 * Runs the board simulator as a child process whose flash and EEPROM files live in a temporary
 * folder, whose standard error goes to a file and whose command UART is a pseudo-terminal. The
 * constructor starts the program, reads its standard output for the line naming that terminal,
 * then opens the terminal and waits for the first prompt; each failure leaves a text in m_error
 * instead of throwing. Report gathers how the process stands or ended, plus its standard error,
 * for failure messages. Stop and the destructor end the process, and StopAndReadFlash stops it
 * before reading the flash file.
 */
#include "simulated_board.h"

#include "support/board_io.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace {

// One bound, in milliseconds, serves starting the process, finding the pseudo-terminal line and
// waiting for the first prompt.
constexpr int kStartBoundMs = int(std::chrono::milliseconds(fwtest::kStartBound).count());

}  // namespace

QString SimulatedBoard::Program()
{
    // A non-empty environment value wins over the path built in.
    const QByteArray chosen = qgetenv("VELM_SIMULATOR");
    return chosen.isEmpty() ? QString(VELM_SIMULATOR) : QString::fromLocal8Bit(chosen);
}

SimulatedBoard::SimulatedBoard(const QString& speed)
{
    const QString program = Program();
    // Checking before starting lets the error name the build step instead of a bare start failure.
    if (!QFileInfo(program).isExecutable()) {
        m_error = "the simulated board " + program +
                  " is missing: build the host tree first (cmake --preset host && cmake --build --preset host)"
                  " or name the simulator in VELM_SIMULATOR";
        return;
    }
    if (!m_dir.isValid()) {
        m_error = "no temporary folder for the board's flash and EEPROM";
        return;
    }
    m_flash = m_dir.filePath("flash.bin");
    m_errors = m_dir.filePath("stderr.txt");
    m_process.setProgram(program);
    // What the program needs before the simulator's options (arm-board: the
    // image), '|' between them.
    QStringList arguments = QString(VELM_SIMULATOR_ARGS).split('|', Qt::SkipEmptyParts);
    arguments << QStringList{"--uart1", "pty", "--uart2", "none", "--http", "0", "--speed", speed, "--flash",
                             m_flash, "--eeprom", m_dir.filePath("eeprom.bin")};
    m_process.setArguments(arguments);
    // A file, not a pipe: nothing here reads while the test runs, and a
    // board that reports much must not stall on a full pipe.
    m_process.setStandardErrorFile(m_errors);
    m_process.start();
    if (!m_process.waitForStarted(kStartBoundMs)) {
        m_error = "the simulated board " + program + " did not start: " + m_process.errorString();
        return;
    }
    // The simulator names its command terminal on standard output as "uart1 <path>"; earlier lines
    // are read and dropped. If the process ends or the bound passes first, the error carries
    // Report.
    const QDeadlineTimer bound(kStartBoundMs);
    while (!bound.hasExpired()) {
        while (m_process.canReadLine()) {
            const QString line = QString::fromLocal8Bit(m_process.readLine()).trimmed();
            if (line.startsWith("uart1 ")) {
                m_uart1 = line.mid(6).trimmed();
                WaitForFirstPrompt();
                return;
            }
        }
        if (m_process.state() != QProcess::Running)
            break;
        // Waits at most 100 ms, so the process state and the deadline are checked again often.
        m_process.waitForReadyRead(100);
    }
    m_error = "the simulated board printed no \"uart1 /dev/pts/N\" line: " + QString::fromStdString(Report());
}

// As a user does after power-on: waits until the controller has sent its
// start-up prompt (">" and CR) on the command port.
void SimulatedBoard::WaitForFirstPrompt()
{
    // O_NONBLOCK lets each read_until call return after its 100 ms slice, so the loop can recheck
    // the deadline and whether the process still runs.
    const int fd = ::open(m_uart1.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        m_error = "cannot open the board's command port " + m_uart1;
        return;
    }
    const QDeadlineTimer bound(kStartBoundMs);
    std::string got;
    // Text is accumulated because the prompt may arrive split across reads.
    while (got.find(">\r") == std::string::npos && !bound.hasExpired() && m_process.state() == QProcess::Running)
        got += fwtest::read_until(
            fd, [](const std::string& s) { return s.find(">\r") != std::string::npos; },
            std::chrono::milliseconds(100));
    ::close(fd);
    if (got.find(">\r") == std::string::npos)
        m_error = "the simulated board sent no start-up prompt on " + m_uart1 + " (it sent \"" +
                  QString::fromLatin1(QByteArray::fromStdString(got).toPercentEncoding(" ")) +
                  "\"): " + QString::fromStdString(Report());
}

std::string SimulatedBoard::Report()
{
    fwtest::BoardEnd end;
    end.program = Program().toStdString();
    m_process.waitForFinished(0);  // takes note of an end that has come
    end.running = m_process.state() == QProcess::Running;
    end.ended_by_test = m_stopped;
    // On a crash exit the exit code is recorded as the signal, otherwise as the exit code.
    if (!end.running && m_process.exitStatus() == QProcess::CrashExit)
        end.signal = m_process.exitCode();
    else if (!end.running)
        end.exit_code = m_process.exitCode();
    // The board is asked for a prompt only while it runs and its command port is known.
    if (end.running && !m_uart1.isEmpty()) {
        const int fd = ::open(m_uart1.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        end.asked = fd >= 0;
        if (fd >= 0) {
            end.answer = fwtest::ask_for_prompt(fd, fwtest::kReportAnswerWait);
            ::close(fd);
        }
    }
    QFile errors(m_errors);
    if (errors.open(QIODevice::ReadOnly))
        end.errors = errors.readAll().toStdString();
    return fwtest::describe(end);
}

SimulatedBoard::~SimulatedBoard() { Stop(); }

void SimulatedBoard::Stop()
{
    // A second call does nothing; m_stopped lets Report say that the test, not the board, ended
    // the run.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_stopped = true;
    m_process.terminate();
    // A polite terminate gets 5 s before the process is killed.
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QByteArray SimulatedBoard::StopAndReadFlash(qint64 offset, qint64 length)
{
    Stop();
    QFile f(m_flash);
    // A failed open or seek gives an empty array; a file shorter than offset + length gives fewer
    // bytes.
    if (!f.open(QIODevice::ReadOnly) || !f.seek(offset))
        return QByteArray();
    return f.read(length);
}
