/*
 * Handles the list of pictures a build takes: which paths count as pictures, reading and writing a
 * list file of paths, and sorting. DescribeImage loads one picture with the builder's own loader
 * and converter, then turns the result into the fields and notes shown for it. Boxes the loader
 * would show are caught by CapturingUi and become notes instead.
 */
#include "core/image_list.h"

#include "core/image_file.h"
#include "core/memory_image_builder.h"
#include "core/text_lines.h"
#include "core/whole_file_writer.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <vector>

namespace {

constexpr size_t kFirstBytes = 16;  // stored bytes the notes show
constexpr size_t kBytesPerNote = 8;

// Keeps the texts of the boxes CImageFile would show, for the notes.
class CapturingUi : public UserInterface {
public:
    void setStatus(const QString&) override {}
    // Every box answers Ok, so a loader never sees Cancel and nothing reaches the screen.
    Answer messageBox(const QString& text, const QString&, Icon, Buttons) override
    {
        texts.append(text);
        return Answer::Ok;
    }
    bool processEvents() override { return true; }
    QString askFile(const FileRequest&) override { return QString(); }
    QStringList texts;
};

void AddFirstBytes(QStringList& notes, const uint8_t* bytes, size_t count)
{
    const size_t n = std::min(count, kFirstBytes);
    notes.append(QString("First %1 stored bytes:").arg(n));
    for (size_t at = 0; at < n; at += kBytesPerNote) {
        QString line = QString::asprintf("%04zX:", at);
        for (size_t i = at; i < std::min(n, at + kBytesPerNote); i++)
            line += QString::asprintf(" %02X", bytes[i]);
        notes.append(line);
    }
}

}  // namespace

bool IsImagePath(const QString& path)
{
    // Case-insensitive, unlike CImageFile::IsGifName.
    return path.endsWith(".bmp", Qt::CaseInsensitive) || path.endsWith(".gif", Qt::CaseInsensitive);
}

bool LoadBmpList(const QString& path, QStringList& images, UserInterface& ui)
{
    std::vector<std::string> lines;
    QString error;
    if (!ReadTextLines(path, lines, &error)) {
        ui.messageBox(error, path, UserInterface::Icon::Error);
        return false;
    }
    // Relative entries are resolved against the list file's own folder, and blank lines are
    // dropped.
    const QDir folder = QFileInfo(path).absoluteDir();
    QStringList read;
    for (const std::string& line : lines) {
        const QString entry = QString::fromStdString(line).trimmed();
        if (!entry.isEmpty())
            read.append(QDir::cleanPath(folder.absoluteFilePath(entry)));
    }
    // The caller's list is replaced only after a successful read, and with an empty list when the
    // file held only blank lines.
    images = read;
    return true;
}

bool SaveBmpList(const QString& path, const QStringList& images, UserInterface& ui)
{
    QByteArray text;
    // One path per line in UTF-8. The file is replaced only when Commit succeeds, and a failed
    // step shows the writer's error.
    for (const QString& image : images)
        text += image.toUtf8() + '\n';
    WholeFileWriter file(path);
    if (!file.Open() || !file.Write(text) || !file.Commit()) {
        ui.messageBox("Error: " + file.ErrorString(), "Write Error", UserInterface::Icon::Error);
        return false;
    }
    return true;
}

void SortImagePaths(QStringList& paths)
{
    // Stable, so paths that differ only in case keep their order.
    std::stable_sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
}

ImageInformation DescribeImage(const QString& path)
{
    ImageInformation info;
    info.image = QFileInfo(path).fileName();
    CapturingUi capture;
    CImageFile file;
    const bool gif = CImageFile::IsGifName(path);
    // The name alone picks the loader. A failed load leaves the captured box texts as the only
    // notes, with the other fields empty.
    if (!(gif ? file.LoadGif(path, &capture) : file.LoadBmp(path, &capture))) {
        info.notes = capture.texts;  // why the builder would not take it
        return info;
    }
    if (gif) {
        info.size = QString("%1 x %2").arg(file.GetGifWidth()).arg(file.GetGifHeight());
        info.colors = QString::number(file.GetGifColorCount());
        info.bitsPerPixel = QString::number(file.GetGifTableBits());
        info.bytesPerLine = "-";
        // A GIF is stored as the whole file, so its length stands as the total bytes.
        info.totalBytes = QString::number(file.GetFileLength());
        info.compressed = "GIF";
        info.notes.append(QString("Stored as the GIF file: %1 bytes").arg(file.GetFileLength()));
        AddFirstBytes(info.notes, file.GetFileData(), file.GetFileLength());
        return info;
    }
    info.size = QString("%1 x %2").arg(file.GetWidth()).arg(file.GetHeight());
    info.colors = QString::number(file.GetColorCount());
    info.bitsPerPixel = QString::number(file.GetBitsPerPixel());
    info.bytesPerLine = QString::number(file.GetBytesPerLine());
    info.totalBytes = QString::number(file.GetTotalBytes());

    std::vector<uint8_t> pixels;
    uint32_t stored = 0;
    int bitsPerPixel = 0;
    bool compressed = false;
    // Same conversion as a build, so the compression flag and the first bytes show what a build
    // would store.
    if (CMemoryImageBuilder::ConvertAndCompressBitmap(file, pixels, stored, bitsPerPixel, compressed, path) == 0) {
        info.compressed = "No";
        info.notes.append("This BMP cannot be stored: it is too wide for a bitmap record.");
        return info;
    }
    info.compressed = compressed ? "Yes" : "No";
    // A ".tr" name with four hex digits is never RLE-compressed, so such a picture shows "Stored
    // as RGB565".
    const int key = CMemoryImageBuilder::ParseHex16(info.image);
    if (key >= 0)
        info.notes.append(QString::asprintf("Transparent colour 0x%04X", unsigned(key)));
    info.notes.append(QString("Stored as %1: %2 bytes").arg(compressed ? "RLE16" : "RGB565").arg(stored));
    AddFirstBytes(info.notes, pixels.data(), stored);
    return info;
}
