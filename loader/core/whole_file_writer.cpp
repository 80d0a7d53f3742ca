#include "core/whole_file_writer.h"

#include <QtGlobal>

#include <cerrno>
#include <cstring>
#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// Hands what the system still holds of the open file to the disk; false
// with errno set when the disk refuses it.
bool SyncToDisk(int fd)
{
#ifdef Q_OS_WIN
    return ::_commit(fd) == 0;  // FlushFileBuffers on the file's handle
#else
    return ::fsync(fd) == 0;
#endif
}

}  // namespace

bool WholeFileWriter::Fail()
{
    m_error = m_file.errorString();
    m_file.cancelWriting();
    return false;
}

bool WholeFileWriter::Open()
{
    m_error.clear();
    // Unbuffered: every write reaches the file at once, so that a write the
    // disk cannot take fails here rather than unseen inside the commit.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        m_error = m_file.errorString();
        return false;
    }
    return true;
}

bool WholeFileWriter::Write(const char* data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        // A write that stops part way (the disk filled up) returns what it
        // wrote; writing the rest then fails with the system's reason.
        const qint64 n = m_file.write(data + done, size - done);
        if (n <= 0)
            return Fail();
        done += n;
    }
    return true;
}

bool WholeFileWriter::Commit()
{
    // A file system that reports a full disk only when the data is flushed
    // (network shares, quotas) does so here; the commit itself would not
    // tell.  A file that cannot be synced (EINVAL) has nothing waiting.
    if (m_file.handle() >= 0 && !SyncToDisk(m_file.handle()) && errno != EINVAL) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        m_file.cancelWriting();
        return false;
    }
    if (!m_file.commit()) {
        m_error = m_file.errorString();
        return false;
    }
    return true;
}

void WholeFileWriter::Cancel() { m_file.cancelWriting(); }
