// The files Dravik writes (.BIN images, BMP lists, macro header files) on a
// disk that fills up part way through.  A file-size limit on this process
// plays the full disk: a write that crosses it stops there, as on a small
// file system, and the next one fails with the system's reason (EFBIG where
// a disk gives ENOSPC).  The old file must stay as it was, no half-written
// file may be left beside it, and the box must give the system's text.
#include "core/bin_file.h"
#include "core/dravik_core.h"
#include "core/image_list.h"
#include "loader_support.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <sys/resource.h>

namespace {

// Files of this process may grow to at most bytes while it lives.  Writing
// past the limit raises SIGXFSZ, which is ignored meanwhile so that the
// write fails instead.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, m_old.rlim_max};
        m_set = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_handler);
    }
    bool ok() const { return m_set; }

private:
    rlimit m_old{};
    void (*m_handler)(int) = SIG_DFL;
    bool m_set = false;
};

const Rgb kGrey{0x80, 0x80, 0x80};

QStringList Files(const Workdir& dir)
{
    return QDir(dir.Path(".")).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

const char kMacros[] = "#define blink\nt 1\n#end\n#define show\nm blink\n#end\n";

// Makes a grey square picture of side pixels, stored uncompressed, and
// returns the save of its .BIN as img.BIN.
std::function<std::function<bool(RecordingUi&)>(const Workdir&)> BinOfOnePicture(int side)
{
    return [side](const Workdir& dir) -> std::function<bool(RecordingUi&)> {
        const QStringList images{dir.Bmp("a.unc.bmp", Solid(side, side, kGrey))};
        return [images, path = dir.Path("img.BIN")](RecordingUi& ui) {
            CDravikCore core(ui);
            core.SetImages(images);
            return core.SaveToBinFile(path);
        };
    };
}

}  // namespace

TEST(FullDisk, ASaveThatDoesNotFitKeepsTheOldFileAndSaysWhy)
{
    const QString tooLarge = QString::fromLocal8Bit(std::strerror(EFBIG));
    const struct {
        const char* what;
        const char* file;  // the file written
        rlim_t limit;      // bytes the disk takes
        // Makes the inputs (before the disk fills up) and returns the save.
        std::function<std::function<bool(RecordingUi&)>(const Workdir&)> inputs;
        const char* title;  // "" for the file's path
        const char* status;
    } cases[] = {
        // 8244 bytes, less than Qt buffers before it writes.
        {".BIN of a small image", "img.BIN", 4096, BinOfOnePicture(64), "Write Error", "File not saved - \"img.BIN\""},
        // 32820 bytes, written through at once.
        {".BIN of a larger image", "img.BIN", 20000, BinOfOnePicture(128), "Write Error",
         "File not saved - \"img.BIN\""},
        {"BMP list", "pictures.lst", 16,
         [](const Workdir& dir) -> std::function<bool(RecordingUi&)> {
             const QStringList images{dir.Path("first picture.bmp"), dir.Path("second picture.gif")};
             return [images, path = dir.Path("pictures.lst")](RecordingUi& ui) {
                 return SaveBmpList(path, images, ui);
             };
         },
         "Write Error", nullptr},
        // The build goes on without its header; the box names the header.
        {"macro header file", "macros.h", 64,
         [](const Workdir& dir) -> std::function<bool(RecordingUi&)> {
             BuildInputs in;
             in.macroFile = dir.Write("macros.mac", kMacros);
             return [in](RecordingUi& ui) {
                 CMemoryImageBuilder builder(ui);
                 return builder.BuildMemoryImage(in).has_value();
             };
         },
         "", nullptr},
    };
    for (const auto& c : cases) {
        Workdir dir;
        const QByteArray old = "what the file held before\n";
        const QString path = dir.Write(c.file, old);
        const std::function<bool(RecordingUi&)> save = c.inputs(dir);
        const QStringList before = Files(dir);
        const bool header = QString(c.title).isEmpty();

        RecordingUi ui;
        bool saved = false;
        {
            FileSizeLimit full(c.limit);
            ASSERT_TRUE(full.ok()) << "the file-size limit could not be set";
            saved = save(ui);
        }
        EXPECT_EQ(saved, header) << c.what << ": " << ui.BoxTexts();
        EXPECT_EQ(dir.Read(c.file), old) << c.what << ": the old file was replaced by a cut-short one";
        EXPECT_EQ(Files(dir), before) << c.what << ": a half-written file was left behind";
        EXPECT_EQ(ui.boxes.size(), 1u) << c.what << ": " << ui.BoxTexts();
        if (!ui.boxes.empty()) {
            EXPECT_EQ(ui.boxes[0].text, "Error: " + tooLarge) << c.what << ": the box does not give the system's text";
            EXPECT_EQ(ui.boxes[0].title, header ? path : QString(c.title)) << c.what;
            EXPECT_EQ(ui.boxes[0].icon, UserInterface::Icon::Error) << c.what;
        }
        if (c.status)
            EXPECT_EQ(ui.LastStatus(), c.status) << c.what;

        // With room on the disk the same save replaces the file.
        RecordingUi roomy;
        EXPECT_TRUE(save(roomy)) << c.what << ": " << roomy.BoxTexts();
        EXPECT_TRUE(roomy.boxes.empty()) << c.what << ": " << roomy.BoxTexts();
        EXPECT_NE(dir.Read(c.file), old) << c.what << ": a save with room did not replace the file";
        EXPECT_GT(dir.Read(c.file).size(), qsizetype(c.limit)) << c.what << ": the case does not cross its limit";
    }
}
