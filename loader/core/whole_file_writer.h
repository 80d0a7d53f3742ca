// Writing the files Dravik makes (.BIN images, BMP lists, macro header
// files) so that a file is replaced only when every byte of its new content
// has reached the disk.  A full disk, a file-size limit or a failing device
// leave the old file as it was, and the failure is told in the system's own
// words ("No space left on device").
//
// QSaveFile alone does not do it: it buffers small writes and commits a file
// whose buffered rest could not be written, and a write that stops part way
// returns a short count with no error to name.
#pragma once

#include <QByteArray>
#include <QSaveFile>
#include <QString>

class WholeFileWriter {
public:
    explicit WholeFileWriter(const QString& path) : m_file(path) {}

    // Creates the new content's file beside the old one.
    bool Open();
    // Writes all size bytes, or fails with ErrorString() saying why.
    bool Write(const char* data, qint64 size);
    bool Write(const QByteArray& bytes) { return Write(bytes.constData(), bytes.size()); }
    // Puts the new content in place of the old file once it is on the disk.
    bool Commit();
    // Drops the new content; the old file stays.
    void Cancel();

    // The system's text for the last failure.
    const QString& ErrorString() const { return m_error; }

private:
    bool Fail();

    QSaveFile m_file;
    QString m_error;
};
