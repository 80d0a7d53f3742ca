/*
 * Reads and writes .BIN memory images. WriteBinFile opens a WholeFileWriter before it calls build,
 * then writes and commits the image, and reports each outcome on the status line or in a box.
 * CBinImage keeps one loaded image. LoadFromBinFile clears it and calls Load, which checks the
 * header's validity word against the model, drops a trailer that carries the trailer magic, and
 * reads the rest into a zero-padded buffer. m_loaded and m_fileLength are set only after every
 * check has passed.
 */
#include "core/bin_file.h"

#include "core/little_endian.h"
#include "core/whole_file_writer.h"
#include "format/memimage.h"

#include <QFile>
#include <QFileInfo>

#include <new>

namespace {

// Gives ReadLe16 and ReadLe32 an unsigned byte view of a QByteArray without copying it.
const uint8_t* Bytes(const QByteArray& b) { return reinterpret_cast<const uint8_t*>(b.constData()); }

}  // namespace

bool WriteBinFile(const QString& path, UserInterface& ui,
                  const std::function<std::optional<std::vector<uint8_t>>()>& build)
{
    const QString notSaved = QString("File not saved - \"%1\"").arg(QFileInfo(path).fileName());
    WholeFileWriter file(path);
    if (!file.Open()) {
        ui.messageBox(file.ErrorString(), path, UserInterface::Icon::Error);
        ui.setStatus(notSaved);
        return false;
    }
    const std::optional<std::vector<uint8_t>> image = build();
    if (!image) {  // the build's status says why
        // No box here, because build has already reported its own failure; Cancel drops the new
        // file.
        file.Cancel();
        return false;
    }
    const uint32_t size = uint32_t(image->size());
    ui.setStatus("Saving...");
    if (!file.Write(reinterpret_cast<const char*>(image->data()), size) || !file.Commit()) {
        ui.messageBox("Error: " + file.ErrorString(), "Write Error", UserInterface::Icon::Error);
        ui.setStatus(notSaved);
        return false;
    }
    ui.setStatus(QString("Saved \"%1\" (%2 bytes)").arg(QFileInfo(path).fileName()).arg(size));
    return true;
}

void CBinImage::Unload()
{
    m_image.clear();
    // clear alone keeps the capacity, so a large image would stay allocated after Unload.
    m_image.shrink_to_fit();
    m_fileLength = 0;
    m_loaded = false;
}

bool CBinImage::LoadFromBinFile(const QString& path, ControllerModel model)
{
    // Whatever was loaded before is gone from here on; a load that fails
    // says so in the status line.
    Unload();
    if (Load(path, model))
        return true;
    // A failed Load can leave a partly filled buffer, so it is dropped before the status line
    // reports the failure.
    Unload();
    m_ui.setStatus(QString("File not loaded - \"%1\"").arg(QFileInfo(path).fileName()));
    return false;
}

bool CBinImage::Load(const QString& path, ControllerModel model)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_ui.messageBox("Access denied! File can not read", "Error ", UserInterface::Icon::Error);
        return false;
    }
    const QString name = QFileInfo(path).fileName();
    const qint64 fileLength = file.size();
    const QByteArray header = file.read(sizeof(ExtMemHeader));
    // A file shorter than the header, or whose first two bytes (little-endian) differ from the
    // model's validity word, is refused before anything is allocated.
    if (header.size() < int(sizeof(ExtMemHeader)) || ReadLe16(Bytes(header)) != GetValidityWord(model))
        return RefuseBinFormat(m_ui);

    qint64 length = fileLength;
    // The trailer is recognised only by its magic in the file's last bytes; a file without it
    // keeps its full length.
    if (fileLength >= qint64(sizeof(ExtMemTrailer)) && file.seek(fileLength - qint64(sizeof(ExtMemTrailer)))) {
        const QByteArray trailer = file.read(sizeof(ExtMemTrailer));
        if (trailer.size() == int(sizeof(ExtMemTrailer)) && ReadLe32(Bytes(trailer)) == EXTMEM_TRAILER_MAGIC)
            length -= qint64(sizeof(ExtMemTrailer));
    }
    // What is left must still hold the header; the controller's images are
    // far smaller than 4 GB.
    if (length < qint64(sizeof(ExtMemHeader)) || length > qint64(UINT32_MAX - 3))
        return RefuseBinFormat(m_ui);

    // With the rounding to 4 that the header describes, a length of 1001 gives 1004. The cap on
    // length above keeps that sum within 32 bits. assign zero-fills the buffer, so the pad bytes
    // after the read stay zero.
    const uint32_t rounded = ExtMemAlign(uint32_t(length));
    try {
        m_image.assign(rounded, 0);
    } catch (const std::bad_alloc&) {
        m_ui.messageBox("Access Denied! Not enough RAM is available to run this application", "Dravik Error",
                        UserInterface::Icon::None);
        return false;
    }
    m_ui.setStatus("Loading...");
    // The header and trailer reads have moved the file position, so it returns to 0 and the header
    // is read again as part of the image.
    bool ok = file.seek(0) && file.read(reinterpret_cast<char*>(m_image.data()), length) == length;
    // Only Velm5Plus images get the extra check on the whole image.
    if (ok && model == ControllerModel::Velm5Plus)
        ok = CheckValidityWord(m_ui, model, m_image.data(), uint32_t(length)) != 0;
    if (!ok)
        return false;
    m_fileLength = uint32_t(length);
    m_loaded = true;
    m_ui.setStatus(QString("Loaded \"%1\" (%2 bytes)").arg(name).arg(length));
    return true;
}
