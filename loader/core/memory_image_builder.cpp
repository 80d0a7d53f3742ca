/*
 * Builds the memory image a controller stores: a header with validity word, entry count and size,
 * then a directory of entries, then the objects they point to. Entry 0 holds the macro table,
 * entries 1 to n the pictures in list order, and the entries after them the fonts. BuildImage
 * fills a buffer of the model's capacity with 0xFF and zeroes the directory. It then runs the
 * macro, picture and font passes in that order through one ImageWriter, writes the aligned size
 * and trims the buffer to it. Every stored address is the model's base plus the object's offset,
 * and every stop reports its reason through Stop.
 */
#include "core/memory_image_builder.h"

#include "core/image_file.h"
#include "core/image_writer.h"
#include "core/rle16_encoder.h"
#include "core/text_lines.h"
#include "core/whole_file_writer.h"
#include "format/memimage.h"

#include <QFileInfo>

#include <algorithm>
#include <new>

namespace {

// Example: 30 × 30 pixels are 1800 raw bytes and stay raw, while 40 × 30 are 2400 and try RLE16.
constexpr uint32_t kCompressAbove = 2000;  // raw bytes; smaller bitmaps are stored raw

QString FileName(const QString& path) { return QFileInfo(path).fileName(); }

// Writes one directory entry's type, absolute address and size in place, without moving the write
// position.
void SetEntry(ImageWriter& w, uint32_t index, uint8_t type, uint32_t address, uint32_t size)
{
    const uint32_t at = ExtMemDirEntryOffset(index);
    w.putAt8(at + offsetof(ExtMemDirEntry, type), type);
    w.putAt32(at + offsetof(ExtMemDirEntry, address), address);
    w.putAt32(at + offsetof(ExtMemDirEntry, size), size);
}

// Shows a loader's boxes with OK and Cancel, Cancel the default, and keeps
// whether the user cancelled.
class OkCancelBoxes : public UserInterface {
public:
    // Forwards everything but forces OK and Cancel on each box; cancelled stays set once any box
    // was cancelled.
    explicit OkCancelBoxes(UserInterface& ui) : m_ui(ui) {}
    void setStatus(const QString& text) override { m_ui.setStatus(text); }
    Answer messageBox(const QString& text, const QString& title, Icon icon, Buttons) override
    {
        const Answer answer = m_ui.messageBox(text, title, icon, Buttons::OkCancel);
        cancelled = cancelled || answer == Answer::Cancel;
        return answer;
    }
    bool processEvents() override { return m_ui.processEvents(); }
    QString askFile(const FileRequest& request) override { return m_ui.askFile(request); }
    bool cancelled = false;

private:
    UserInterface& m_ui;
};

}  // namespace

// State shared by the passes: the writer, the address base, and the picture count that puts the
// first font entry after the pictures.
struct CMemoryImageBuilder::Build {
    ImageWriter& w;
    uint32_t base;
    int images;
};

uint32_t CMemoryImageBuilder::AlignImagePointer(uint32_t position) { return ExtMemAlign(position); }

// Replaces the extension after the last dot that follows the last slash. "dir/m.mac" gives
// "dir/m.h", "dir.v2/m" gives "dir.v2/m.h", and "dir/m.h" gives itself.
QString CMemoryImageBuilder::MacroHeaderPath(const QString& macroPath)
{
    const int slash = std::max(macroPath.lastIndexOf('/'), macroPath.lastIndexOf('\\'));
    const int dot = macroPath.lastIndexOf('.');
    if (dot > slash)
        return macroPath.left(dot + 1) + "h";
    return macroPath + ".h";
}

// Looks at the first ".tr" only and needs four hex digits right after it. "pic.tr00FF.bmp" gives
// 0x00FF, while "pic.tr12.bmp" gives -1 because "12.b" is not all hex.
int CMemoryImageBuilder::ParseHex16(const QString& text)
{
    const int at = text.indexOf(QLatin1String(".tr"));
    if (at < 0 || text.size() < at + 7)
        return -1;
    bool ok = false;
    const QString digits = text.mid(at + 3, 4);
    for (QChar c : digits)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')))
            return -1;
    const int value = digits.toInt(&ok, 16);
    return ok ? value : -1;
}

// Returns the record's bytes per line (width × 2), or 0 when nothing can be stored. On success,
// pixels holds size bytes of either RLE16 output or little-endian RGB565.
int CMemoryImageBuilder::ConvertAndCompressBitmap(const CImageFile& image, std::vector<uint8_t>& pixels,
                                                  uint32_t& size, int& bitsPerPixel, bool& compressed,
                                                  const QString& path)
{
    pixels.clear();
    size = 0;
    compressed = false;
    bitsPerPixel = EXTMEM_BITMAP_BPP;
    const uint64_t width = uint64_t(std::max(image.GetWidth(), 0));
    const uint64_t height = uint64_t(std::max(image.GetHeight(), 0));
    // Example: width 40000 gives 80000 bytes per line, too many for the 16-bit field, so the
    // result is 0.
    const uint64_t bytesPerLine = width * 2;
    const uint64_t raw = bytesPerLine * height;
    // The record keeps bytes per line in 16 bits.
    if (raw == 0 || bytesPerLine > 0xFFFF || raw > UINT32_MAX)
        return 0;
    try {
        std::vector<uint16_t> rgb(size_t(width * height));
        if (!image.ConvertToRgb565(rgb.data()))
            return 0;
        const QString name = FileName(path);
        // Names containing ".unc" or ".tr" are always stored raw.
        if (raw > kCompressAbove && !name.contains(QLatin1String(".unc")) &&
            !name.contains(QLatin1String(".tr"))) {
            pixels.resize(size_t(raw));
            CRle16Encoder encoder;
            // The encoder gets the raw size as its room; a zero result falls through to raw
            // pixels.
            const uint32_t encoded = encoder.Encode(bitsPerPixel, rgb.data(), pixels.data(), uint32_t(raw));
            if (encoded) {
                pixels.resize(encoded);
                size = encoded;
                compressed = true;
                return int(bytesPerLine);
            }
        }
        pixels.resize(size_t(raw));
        // Low byte first for each pixel.
        for (size_t i = 0; i < rgb.size(); i++) {
            pixels[2 * i] = uint8_t(rgb[i]);
            pixels[2 * i + 1] = uint8_t(rgb[i] >> 8);
        }
        size = uint32_t(raw);
        return int(bytesPerLine);
    } catch (const std::bad_alloc&) {
        pixels.clear();
        size = 0;
        return 0;
    }
}

// OK lets the build go on past this picture; Cancel stops it with the file's name in the status.
bool CMemoryImageBuilder::Ask(const QString& text, const QString& path)
{
    if (m_ui.messageBox(text, path, UserInterface::Icon::Error, UserInterface::Buttons::OkCancel) ==
        UserInterface::Answer::Ok)
        return true;
    return Stop(QString("Build cancelled at \"%1\"").arg(FileName(path)));
}

bool CMemoryImageBuilder::Refuse(const QString& text, const QString& status)
{
    m_ui.messageBox(text, "Error ", UserInterface::Icon::Error);
    return Stop(status);
}

bool CMemoryImageBuilder::Stop(const QString& status)
{
    // Only records the text; BuildMemoryImage shows it after the build has returned.
    m_stopped = status;
    return false;
}

std::optional<std::vector<uint8_t>> CMemoryImageBuilder::BuildMemoryImage(const BuildInputs& inputs)
{
    // A build that stops says so, and why, in the status line; its progress
    // text would tell of a build still running.
    m_stopped = "Build stopped";
    std::optional<std::vector<uint8_t>> image = BuildImage(inputs);
    if (!image)
        m_ui.setStatus(m_stopped);
    return image;
}

std::optional<std::vector<uint8_t>> CMemoryImageBuilder::BuildImage(const BuildInputs& inputs)
{
    const ModelInfo model = GetModelInfo(inputs.model);

    // m_fonts is read afresh from the list file on every build, apart from the list the window
    // loaded.
    m_fonts.Clear();
    if (!inputs.fontList.trimmed().isEmpty() && !m_fonts.LoadFontList(inputs.fontList, m_ui)) {
        Stop(QString("Build stopped: error in font list \"%1\"").arg(FileName(inputs.fontList)));
        return std::nullopt;
    }
    const int imageCount = inputs.images.size();
    // The extra entry is entry 0, the macro table: 3 pictures and 2 fonts make 6 entries, with the
    // fonts at 4 and 5. The count is stored in 16 bits, hence the limit.
    const uint32_t entries = uint32_t(imageCount) + uint32_t(m_fonts.Count()) + 1;
    if (entries > 0xFFFF) {
        Refuse(QString::asprintf("Too many images and fonts: a memory image holds at most %d", 0xFFFF - 1),
               "Build stopped: too many images and fonts");
        return std::nullopt;
    }

    std::vector<uint8_t> buffer;
    try {
        // 0xFF fills every byte that no object covers, up to capacity, before the buffer is
        // trimmed.
        buffer.assign(model.capacity, 0xFF);
    } catch (const std::bad_alloc&) {
        m_ui.messageBox("Access Denied! Not enough RAM is available to run this application", "Dravik Error",
                        UserInterface::Icon::None);
        Stop("Build stopped: not enough memory");
        return std::nullopt;
    }
    ImageWriter w(buffer);
    w.putAt16(offsetof(ExtMemHeader, validity), model.validityWord);
    w.putAt16(offsetof(ExtMemHeader, count), uint16_t(entries));
    w.putAt32(offsetof(ExtMemHeader, size), 0);
    // The directory is zeroed, so any entry that a skipped picture or a missing macro file never
    // sets stays all zero.
    w.putBytesAt(sizeof(ExtMemHeader), std::vector<uint8_t>(entries * sizeof(ExtMemDirEntry), 0).data(),
                 entries * sizeof(ExtMemDirEntry));
    // The first object is written right after the directory.
    w.skip(ExtMemDirEntryOffset(entries));

    Build b{w, model.base, imageCount};
    m_macros = CMacroCompiler();
    QString macroPath = inputs.macroFile;
    // Trailing spaces are trimmed; a path of spaces only means no macro file, and entry 0 stays
    // zero.
    while (macroPath.endsWith(' '))
        macroPath.chop(1);
    if (!macroPath.isEmpty() && !MacroPass(b, macroPath))
        return std::nullopt;
    // The pass order fixes the order of objects in the image; each failing pass has already set
    // the stop text.
    if (!ImagePass(b, inputs.images) || !FontPass(b))
        return std::nullopt;

    const uint32_t size = ExtMemAlign(w.position());
    // ok() is false once the writer has been asked to write past the buffer.
    if (!w.ok()) {  // every object was checked before it was written
        Refuse("Internal error: the memory image overran its capacity", "Build stopped: internal error");
        return std::nullopt;
    }
    // No object was written beyond the header and entry 0.
    if (size <= sizeof(ExtMemHeader) + sizeof(ExtMemDirEntry)) {
        Refuse("Nothing to store: the image list, the macro file and the font list are empty",
               "Build stopped: nothing to store");
        return std::nullopt;
    }
    // The header's size field gets the aligned end, and the buffer is trimmed to match, dropping
    // the unused 0xFF tail.
    w.putAt32(offsetof(ExtMemHeader, size), size);
    buffer.resize(size);
    m_ui.setStatus("Done");
    // The image stays as built (a .BIN of it still serves from the SD card),
    // but a Store of it would end in a refusal that names no reason.
    if (!ControllerTakesImage(inputs.model, buffer.data(), size))
        m_ui.messageBox(QString("\"%1\" was skipped, so the controller will not load this image from its flash: "
                                "it refuses an image whose first entry is empty.\n"
                                "Put a picture that can be stored first in the list.")
                            .arg(FileName(inputs.images.value(0))),
                        "Memory Image", UserInterface::Icon::Exclamation);
    return buffer;
}

bool CMemoryImageBuilder::MacroPass(Build& b, const QString& macroPath)
{
    // The macro file may have changed since it was added: compile it afresh,
    // so every stored call and every table slot matches the file as it is.
    const QString macroError = QString("Build stopped: error in macro file \"%1\"").arg(FileName(macroPath));
    if (!m_macros.Compile(macroPath, m_ui, false))
        return Stop(macroError);
    const int count = m_macros.MacroCount();

    // The first loop measures every stored line so that one fit test covers the whole block before
    // anything is written. Lines that MacroLineForImage turns down are left out.
    std::vector<std::vector<std::string>> texts(static_cast<size_t>(count));
    uint64_t textBytes = 0;
    for (int k = 0; k < count; k++) {
        const CMacroCompiler::Macro& macro = m_macros.Bodies()[size_t(k)];
        for (const CMacroCompiler::BodyLine& line : macro.lines) {
            std::string stored;
            if (!m_macros.MacroLineForImage(line.text, stored))
                continue;
            if (stored.size() > size_t(CMacroCompiler::kMaxLineLength)) {
                m_ui.messageBox(QString::asprintf("Error on line %d\n\nEach line must be %d ASCII characters or less",
                                                  line.lineNumber, CMacroCompiler::kMaxLineLength),
                                "Macro format error", UserInterface::Icon::Error);
                return Stop(macroError);
            }
            // The +1 is the NUL each stored line ends with: three lines of 10 characters add 33
            // bytes.
            textBytes += stored.size() + 1;
            texts[size_t(k)].push_back(std::move(stored));
        }
        if (texts[size_t(k)].size() > 0xFFFF) {
            m_ui.messageBox(QString::asprintf("Error on line %d\n\nA macro can hold at most %d lines",
                                              macro.defineLine, 0xFFFF),
                            "Macro format error", UserInterface::Icon::Error);
            return Stop(macroError);
        }
    }
    // Names are stored NUL-separated after one empty name, so macro number k's name is the k-th
    // after it. Names "A" and "BC" give "\0A\0BC\0", 6 bytes.
    std::string names(1, '\0');  // number 0 has no name
    for (int k = 1; k <= count; k++)
        names.append(m_macros.g_macroNames[size_t(k)]).push_back('\0');

    ImageWriter& w = b.w;
    // The entry table, the name table's fixed part, the names and all line texts.
    const uint64_t blockBytes = uint64_t(count) * sizeof(ExtMacroEntry) + sizeof(ExtMacroNameTable) +
                                names.size() + textBytes;
    if (!w.fits(blockBytes))
        return Refuse("Macro file too large for device", "Build stopped: macro file too large for device");
    const uint32_t table = w.position();
    // Entry 0 gets the table's address and the macro count as its size.
    SetEntry(w, 0, EXTMEM_MACROS, b.base + table, uint32_t(count));
    // The table slots are passed over now; the loop below fills each one once its text's address
    // is known.
    w.skip(uint32_t(count) * sizeof(ExtMacroEntry));
    w.put16(EXTMACRO_NAMES_MAGIC);
    w.put16(EXTMACRO_NAMES_VERSION);
    w.put16(uint16_t(names.size()));
    w.putBytes(names.data(), names.size());

    std::vector<int> numbers;
    for (int k = 0; k < count; k++) {
        const uint32_t at = table + uint32_t(k) * sizeof(ExtMacroEntry);
        // Each macro's lines follow the previous macro's, so its address is the current write
        // position.
        w.putAt32(at + offsetof(ExtMacroEntry, address), b.base + w.position());
        w.putAt16(at + offsetof(ExtMacroEntry, lineCount), uint16_t(texts[size_t(k)].size()));
        // Macro numbers start at 1 and follow the file's order; the header lists the same numbers.
        w.putAt8(at + offsetof(ExtMacroEntry, number), uint8_t(k + 1));
        for (const std::string& text : texts[size_t(k)])
            w.putBytes(text.c_str(), text.size() + 1);
        numbers.push_back(k + 1);
    }
    // A header that cannot be written costs the host program its names, not
    // the controller its macros: report it and go on.
    WriteMacroHeader(macroPath, numbers);
    return true;
}

void CMemoryImageBuilder::WriteMacroHeader(const QString& macroPath, const std::vector<int>& numbers)
{
    const QString headerPath = MacroHeaderPath(macroPath);
    auto cannotCreate = [&] {
        m_ui.messageBox("Access denied!\nFile cannot be opened for Create/Write", headerPath,
                        UserInterface::Icon::Error);
    };
    WholeFileWriter file(headerPath);
    // Never overwrite the macro file itself.
    if (QFileInfo(headerPath).absoluteFilePath() == QFileInfo(macroPath).absoluteFilePath() || !file.Open())
        return cannotCreate();
    // m_clock, when set, supplies the time written into the header instead of the system clock.
    const std::time_t now = m_clock ? m_clock() : std::time(nullptr);
    std::tm local{};
#ifdef Q_OS_WIN
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    // asctime's result ends with its own newline, which closes the date line.
    QByteArray text = QByteArray("/*\nThis file was generated by Dravik.exe from Kestrom on ") +
                      std::asctime(&local) + " from the file " + macroPath.toLocal8Bit() +
                      "\n\nThis file displays each macro name with its assigned macro number.\n\n"
                      "Include this file in the host control program.\n*/\n\n";
    for (int k : numbers)
        text += "#define " + QByteArray::fromStdString(m_macros.g_macroNames[size_t(k)]) + ' ' +
                QByteArray::number(k) + '\n';
    // A header cut short would lose the host program some of its names
    // unseen: the old header stays, and the box says why.
    if (!file.Write(text) || !file.Commit())
        m_ui.messageBox("Error: " + file.ErrorString(), headerPath, UserInterface::Icon::Error);
}

bool CMemoryImageBuilder::ImagePass(Build& b, const QStringList& images)
{
    // Once space runs out, the remaining pictures are passed over, but the status and event
    // processing still run for each.
    bool skipRest = false;
    for (int i = 0; i < images.size(); i++) {
        m_ui.setStatus(QString::asprintf("Compressing BMP %d/%d...", i + 1, int(images.size())));
        if (!m_ui.processEvents())
            return Stop("Build stopped: Dravik is closing");
        if (skipRest)
            continue;
        const QString& path = images[i];
        // Picture i goes to entry i + 1.
        const bool stored = CImageFile::IsGifName(path) ? StoreGif(b, i + 1, path, skipRest)
                                                         : StoreBmp(b, i + 1, path, skipRest);
        if (!stored)
            return false;
    }
    return true;
}

// Each returns false when the user cancelled the build; an image that is
// skipped leaves its entry empty.
bool CMemoryImageBuilder::StoreGif(Build& b, int entry, const QString& path, bool& skipRest)
{
    // The loader's own box says why; Cancel in it stops the build as in every
    // box of this pass.
    CImageFile gif;
    OkCancelBoxes boxes(m_ui);
    if (!gif.LoadGif(path, &boxes))
        return !boxes.cancelled || Stop(QString("Build cancelled at \"%1\"").arg(FileName(path)));
    ImageWriter& w = b.w;
    // Aligned before the fit test, so the test counts from where the data lands, and aligned again
    // after, so the next object starts aligned.
    w.align();
    if (!w.fits(gif.GetFileLength())) {
        skipRest = true;
        return Ask("Ran out of storage space.  This image and all remaining will be skipped.", path);
    }
    const uint32_t at = w.position();
    w.putBytes(gif.GetFileData(), gif.GetFileLength());
    w.align();
    // The GIF file is stored as it is, and its entry size is the file's length.
    SetEntry(w, uint32_t(entry), EXTMEM_GIF, b.base + at, gif.GetFileLength());
    return true;
}

bool CMemoryImageBuilder::StoreBmp(Build& b, int entry, const QString& path, bool& skipRest)
{
    CImageFile bmp;
    // LoadBmp's own box comes first with OK only; Ask then offers OK or Cancel.
    if (!bmp.LoadBmp(path, &m_ui))
        return Ask("Failed to find image file!", path);
    std::vector<uint8_t> pixels;
    uint32_t size = 0;
    int bitsPerPixel = 0;
    bool compressed = false;
    const int bytesPerLine = ConvertAndCompressBitmap(bmp, pixels, size, bitsPerPixel, compressed, path);
    if (bytesPerLine == 0)
        return Ask("BMP Compression failed!  This BMP will be skipped.", path);

    ImageWriter& w = b.w;
    w.align();
    if (!w.fits(uint64_t(sizeof(ExtBitmapRecord)) + size)) {
        skipRest = true;
        return Ask("Ran out of storage space.  This BMP and all remaining will be skipped.", path);
    }
    const int key = ParseHex16(FileName(path));
    // A key takes precedence for the type. A ".tr" name without four valid hex digits gets no key
    // and is never compressed, so it is stored as EXTMEM_BITMAP.
    const uint8_t type = key >= 0 ? EXTMEM_BITMAP_TRANS : compressed ? EXTMEM_BITMAP_RLE16 : EXTMEM_BITMAP;
    const uint32_t at = w.position();
    w.putAt16(at + offsetof(ExtBitmapRecord, XSize), uint16_t(bmp.GetWidth()));
    w.putAt16(at + offsetof(ExtBitmapRecord, YSize), uint16_t(bmp.GetHeight()));
    w.putAt16(at + offsetof(ExtBitmapRecord, BytesPerLine), uint16_t(bytesPerLine));
    w.putAt16(at + offsetof(ExtBitmapRecord, BitsPerPixel), uint16_t(bitsPerPixel));
    // Pixels start right after the record. pPal holds the key colour for a transparent bitmap and
    // 0 otherwise.
    w.putAt32(at + offsetof(ExtBitmapRecord, pData), b.base + at + sizeof(ExtBitmapRecord));
    w.putAt32(at + offsetof(ExtBitmapRecord, pPal), key >= 0 ? uint32_t(key) : 0);
    w.putAt32(at + offsetof(ExtBitmapRecord, pMethods), 0);
    w.skip(sizeof(ExtBitmapRecord));
    w.putBytes(pixels.data(), size);
    w.align();
    // The entry size counts the record and its pixel bytes together.
    SetEntry(w, uint32_t(entry), type, b.base + at, uint32_t(sizeof(ExtBitmapRecord)) + size);
    return true;
}

bool CMemoryImageBuilder::FontPass(Build& b)
{
    ImageWriter& w = b.w;
    const std::vector<CFontList::Entry>& fonts = m_fonts.Entries();
    for (size_t k = 0; k < fonts.size(); k++) {
        if (!m_ui.processEvents())
            return Stop("Build stopped: Dravik is closing");
        QByteArray data;
        // Unlike a picture, a font file that cannot be read stops the whole build.
        if (!ReadWholeFile(fonts[k].path, data))
            return Refuse("Font file not found",
                          QString("Build stopped: font file \"%1\" not found").arg(FileName(fonts[k].path)));
        w.align();
        if (!w.fits(uint64_t(sizeof(ExtFontRecord)) + uint64_t(data.size())))
            return Refuse("Font file(s) too large for device", "Store operation aborted");
        const uint32_t at = w.position();
        // The buffer starts zeroed, and an alias longer than EXTFONT_ALIAS_MAX bytes is cut to
        // that length.
        char alias[sizeof(ExtFontRecord::alias)] = {};
        std::copy_n(fonts[k].alias.constData(), std::min<size_t>(fonts[k].alias.size(), EXTFONT_ALIAS_MAX), alias);
        // pAlias points at the alias inside this record; the font data follows the record.
        w.putAt32(at + offsetof(ExtFontRecord, pAlias), b.base + at + offsetof(ExtFontRecord, alias));
        w.putAt32(at + offsetof(ExtFontRecord, pData), b.base + at + sizeof(ExtFontRecord));
        w.putBytesAt(at + offsetof(ExtFontRecord, alias), alias, sizeof(alias));
        w.putAt8(at + offsetof(ExtFontRecord, kind), CFontList::FontKind(fonts[k].path));
        w.putAt32(at + offsetof(ExtFontRecord, length), uint32_t(data.size()));
        w.skip(sizeof(ExtFontRecord));
        w.putBytes(data.constData(), size_t(data.size()));
        // Font k goes to the entry after the pictures. Its size counts the font data only, not the
        // record, and no align follows the data.
        SetEntry(w, uint32_t(b.images) + 1 + uint32_t(k), EXTMEM_FONT, b.base + at, uint32_t(data.size()));
    }
    return true;
}
