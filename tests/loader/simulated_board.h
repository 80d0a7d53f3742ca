// The simulated board as a child process (the host tree's reference build,
// or in the emu tree arm-board with the reference build's image), with its
// own flash and EEPROM files: its command port is a pseudo-terminal that
// Dravik's link opens like a serial port.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <string>

class SimulatedBoard {
public:
    // The factor by which a test stretches the times of Dravik's link to
    // this board (CControllerLink::SetTimeScale): a read waits 5 s for an
    // answer owed instead of 50 ms.  The board answers in microseconds of
    // its own time, but its process shares the host: on a machine kept
    // busy by 40 CPU hogs and a disk writer, arm-board took up to 3 s of
    // the wall clock to answer an empty line, and the host build up to 1 s.
    static constexpr int kLinkTimeScale = 100;

    // The simulator program: $VELM_SIMULATOR when set, else the tree's own
    // (VELM_SIMULATOR at build time).
    static QString Program();

    // Starts the board ("max" or "realtime") and waits for its start-up
    // prompt; Error() says why it did not start.
    explicit SimulatedBoard(const QString& speed = "max");
    ~SimulatedBoard();
    SimulatedBoard(const SimulatedBoard&) = delete;
    SimulatedBoard& operator=(const SimulatedBoard&) = delete;

    bool Ok() const { return m_error.isEmpty(); }
    const QString& Error() const { return m_error; }
    // The command port (UART1), e.g. /dev/pts/5.
    const QString& Uart1() const { return m_uart1; }
    const QString& FlashPath() const { return m_flash; }

    // What the board did, for the message of a test that failed against
    // it: whether it still runs (and then whether it answers an empty line
    // on its command port) or how it ended, and its standard error.
    std::string Report();

    // Ends the board and returns length bytes of its flash file from offset.
    QByteArray StopAndReadFlash(qint64 offset, qint64 length);
    void Stop();

private:
    void WaitForFirstPrompt();

    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_uart1;
    QString m_flash;
    QString m_errors;  // the file that takes its standard error
    QString m_error;
    bool m_stopped = false;
};
