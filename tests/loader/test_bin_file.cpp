// .BIN files: save and load round trips, the optional trailer, the CRC shown,
// and the files that are refused or left untouched.
#include "core/bin_file.h"
#include "core/dravik_core.h"
#include "format/crc16.h"
#include "loader_support.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Solid colour used for every bitmap these tests build.
const Rgb kWhite{0xFF, 0xFF, 0xFF};

// An image body followed by its own CRC (low byte first): the CRC-16/MODBUS
// of the whole is then 0, whatever the body.
QByteArray SelfCheckingImage(uint16_t validity, int bodyLength)
{
    QByteArray b;
    // The validity word fills the first two body bytes, low byte first, which is why the filler
    // loop below starts at 2.
    b.append(char(validity & 0xFF)).append(char(validity >> 8));
    for (int i = 2; i < bodyLength; i++)
        b.append(char(i * 7));
    // The CRC covers the validity word and the filler, everything appended so far, so the two
    // bytes added next bring the CRC of the whole to 0.
    const uint16_t crc = CRC16_Modbus(b.constData(), uint32_t(b.size()));
    return b.append(char(crc & 0xFF)).append(char(crc >> 8));
}

// The length 4 has to be given because the literal holds zero bytes, which would otherwise end it
// early. The trailer is 20 bytes (4 + 16) that the loader is expected to leave out of the image.
QByteArray Trailer() { return QByteArray("\xA5\x5A\x00\x00", 4) + QByteArray(16, '\x77'); }

}  // namespace

TEST(BinFile, SavesTheBuiltImageAndLoadsItBack)
{
    // Each model runs with its own Workdir, UI recorder and core, so statuses and files from one
    // model cannot satisfy the checks of the other.
    for (ControllerModel model : {ControllerModel::Velm5Plus, ControllerModel::Velm5}) {
        Workdir dir;
        RecordingUi ui;
        CDravikCore core(ui);
        core.SetModel(model);
        core.SetImages({dir.Bmp("a.bmp", Solid(3, 3, kWhite))});
        const QString path = dir.Path("image.BIN");
        ASSERT_TRUE(core.SaveToBinFile(path)) << ui.BoxTexts();
        // The byte count is read back from the file on disk, so the status must report what was
        // actually written.
        EXPECT_EQ(ui.LastStatus(), QString("Saved \"image.BIN\" (%1 bytes)").arg(QFile(path).size()));
        EXPECT_TRUE(ui.statuses.contains("Saving..."));
        // Kept so the CRC shown after loading the same file can be compared with it.
        const QString savedCrc = core.CrcText();
        if (model == ControllerModel::Velm5)
            EXPECT_EQ(savedCrc, "N/A") << "VELM5 shows no CRC";

        // The image is built again from the unchanged image list, so it is the same image the save
        // wrote.
        const std::vector<uint8_t> built = *core.BuildMemoryImage();
        EXPECT_EQ(Bytes(dir.Read("image.BIN")), built) << "the .BIN file is not the image byte for byte";

        ASSERT_TRUE(core.LoadFromBinFile(path)) << ui.BoxTexts();
        EXPECT_EQ(core.LoadedImage().Image(), built) << "the loaded image is not the saved one";
        EXPECT_EQ(core.CrcText(), savedCrc) << "load and save show different CRCs for one image";
        // After a .BIN is loaded the image list must be empty, so the bitmaps and a loaded file
        // are never held together.
        EXPECT_TRUE(core.Images().isEmpty()) << "a loaded .BIN leaves the image list in place";
        // Here the file and the image are the same bytes, so the image size is also the file size.
        EXPECT_EQ(ui.LastStatus(), QString("Loaded \"image.BIN\" (%1 bytes)").arg(built.size()));
    }
}

// Both files hold the same 1002-byte image. The second adds the 20-byte trailer, which must change
// neither the CRC nor the reported length.
TEST(BinFile, ShowsTheCrcOfTheImageBytesOnly)
{
    struct Case {
        const char* what;
        QByteArray file;
        // What FileImageLength must report: the image bytes as found in the file.
        uint32_t imageLength;
        // The size kept in memory: imageLength rounded up to a multiple of 4, so 1002 becomes
        // 1004.
        uint32_t keptLength;
    };
    // Any SelfCheckingImage has a CRC of 0, so "0x0000" is the expected text whatever the body is.
    const QByteArray image1002 = SelfCheckingImage(0xFEEC, 1000);
    const std::vector<Case> cases = {
        {"an image of 1002 bytes", image1002, 1002, 1004},
        {"the same with a trailer", image1002 + Trailer(), 1002, 1004},
    };
    for (const Case& c : cases) {
        Workdir dir;
        RecordingUi ui;
        CDravikCore core(ui);
        core.SetModel(ControllerModel::Velm5Plus);
        ASSERT_TRUE(core.LoadFromBinFile(dir.Write("x.BIN", c.file))) << c.what << ": " << ui.BoxTexts();
        EXPECT_EQ(core.CrcText(), "0x0000") << c.what << ": the CRC covers more or less than the image";
        const CBinImage& bin = core.LoadedImage();
        EXPECT_EQ(bin.FileImageLength(), c.imageLength) << c.what;
        ASSERT_EQ(bin.Image().size(), c.keptLength) << c.what << ": not rounded up to a multiple of 4";
        // Indices 1002 and 1003 are the two rounding bytes. OR-ing them is zero only if both are
        // zero.
        EXPECT_EQ(bin.Image()[1002] | bin.Image()[1003], 0) << c.what << ": the rounding bytes are not zero";
        // The status gives the image length (1002), not the kept size (1004) or the file size with
        // the trailer (1022).
        EXPECT_EQ(ui.LastStatus(), "Loaded \"x.BIN\" (1002 bytes)") << c.what;
    }
}

TEST(BinFile, KeepsAnOddLengthAndRoundsItUp)
{
    Workdir dir;
    // 1001 leaves a remainder of 1 modulo 4, so three zero bytes are added to reach 1004.
    QByteArray file = SelfCheckingImage(0xFEEB, 999);  // 1001 bytes
    RecordingUi ui;
    CDravikCore core(ui);
    // 0xFEEB is the validity word accepted under VELM5, and that model shows no CRC.
    core.SetModel(ControllerModel::Velm5);
    ASSERT_TRUE(core.LoadFromBinFile(dir.Write("odd.BIN", file))) << ui.BoxTexts();
    const CBinImage& bin = core.LoadedImage();
    ASSERT_EQ(bin.Image().size(), 1004u);
    EXPECT_EQ(bin.Image()[1001] | bin.Image()[1002] | bin.Image()[1003], 0);
    EXPECT_EQ(core.CrcText(), "N/A");
    EXPECT_EQ(ui.LastStatus(), "Loaded \"odd.BIN\" (1001 bytes)");
}

// Every malformed case gets the same box and status. Only a file that cannot be read at all gets a
// different one.
TEST(BinFile, RefusesFilesThatAreNotAnImageForTheModel)
{
    struct Case {
        const char* what;
        QByteArray file;
    };
    const std::vector<Case> cases = {
        {"a VELM5 image while VELM5 Plus is selected", SelfCheckingImage(0xFEEB, 100)},
        {"7 bytes: shorter than the header", QByteArray("\xEC\xFE\x08\x00\x00\x00\x00", 7)},
        {"an empty file", QByteArray()},
        {"a header and a trailer but no image", QByteArray("\xEC\xFE\x1C\x00", 4) + Trailer()},
    };
    for (const Case& c : cases) {
        Workdir dir;
        RecordingUi ui;
        // A bare CBinImage is used, not the core, so the refusal is checked without the core's own
        // handling.
        CBinImage bin(ui);
        EXPECT_FALSE(bin.LoadFromBinFile(dir.Write("x.BIN", c.file), ControllerModel::Velm5Plus)) << c.what;
        EXPECT_FALSE(bin.IsLoaded()) << c.what;
        ASSERT_EQ(ui.boxes.size(), 1u) << c.what;
        EXPECT_EQ(ui.boxes[0].text, "Wrong BIN file format for selected controller type") << c.what;
        EXPECT_EQ(ui.boxes[0].title, "BIN File Format") << c.what;
        EXPECT_EQ(ui.LastStatus(), "File not loaded - \"x.BIN\"") << c.what;
    }
    // none.BIN is never written, so the load fails on reading, before any format check.
    Workdir dir;
    RecordingUi ui;
    CBinImage bin(ui);
    EXPECT_FALSE(bin.LoadFromBinFile(dir.Path("none.BIN"), ControllerModel::Velm5Plus));
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "Access denied! File can not read");
    EXPECT_EQ(ui.boxes[0].title, "Error ");
    EXPECT_EQ(ui.LastStatus(), "File not loaded - \"none.BIN\"");
}

TEST(BinFile, AFailedLoadDropsTheImageHeldBeforeAndSaysSo)
{
    Workdir dir;
    // No model is set on these cores, so this load relies on the core's default accepting a
    // validity word of 0xFEEC.
    const QString good = dir.Write("a.BIN", SelfCheckingImage(0xFEEC, 100));
    const struct {
        const char* what;
        QString path;
    } failures[] = {
        {"a file of another format", dir.Write("b.BIN", "junk")},
        {"a file that cannot be read", dir.Path("gone.BIN")},
    };
    for (const auto& f : failures) {
        RecordingUi ui;
        CDravikCore core(ui);
        ASSERT_TRUE(core.LoadFromBinFile(good)) << ui.BoxTexts();
        ASSERT_EQ(core.CrcText(), "0x0000");
        EXPECT_FALSE(core.LoadFromBinFile(f.path)) << f.what;
        EXPECT_FALSE(core.LoadedImage().IsLoaded()) << f.what << ": Store would still send the image loaded before";
        EXPECT_TRUE(core.LoadedImage().Image().empty()) << f.what;
        // After a failed load the CRC text is empty: neither "N/A" nor the old value.
        EXPECT_EQ(core.CrcText(), "") << f.what << ": the CRC of the image loaded before is still shown";
        EXPECT_EQ(ui.LastStatus(), "File not loaded - \"" + QFileInfo(f.path).fileName() + "\"")
            << f.what << ": the status still names the file loaded before";
    }
}

TEST(BinFile, AFailedSaveLeavesTheFileAsItWas)
{
    Workdir dir;
    const QString path = dir.Write("keep.BIN", "the old image");
    RecordingUi ui;
    // With an empty image list the build fails before the file is opened, so the old content
    // stays.
    CDravikCore core(ui);  // nothing to store: the build fails
    EXPECT_FALSE(core.SaveToBinFile(path));
    EXPECT_EQ(dir.Read("keep.BIN"), "the old image") << "a failed build emptied the .BIN file";
    EXPECT_EQ(ui.LastStatus(), "Build stopped: nothing to store");

    RecordingUi cancelUi;
    CDravikCore cancelling(cancelUi);
    cancelling.SetImages({dir.Path("missing.bmp")});
    // The queued answer is given to the question the build asks about the missing bitmap, and that
    // question cancels the build.
    cancelUi.answers = {UserInterface::Answer::Cancel};
    EXPECT_FALSE(cancelling.SaveToBinFile(path));
    EXPECT_EQ(dir.Read("keep.BIN"), "the old image") << "a cancelled build emptied the .BIN file";
    EXPECT_EQ(cancelUi.LastStatus(), "Build cancelled at \"missing.bmp\"");
}

namespace {

// A core whose image list holds one picture.
class BinFileOfOnePicture : public testing::Test {
protected:
    // One 1x1 bitmap is enough for a build that succeeds, so failures come only from what each
    // test changes.
    BinFileOfOnePicture() { core.SetImages({dir.Bmp("a.bmp", Solid(1, 1, kWhite))}); }

    Workdir dir;
    RecordingUi ui;
    // core is declared after ui so that ui already exists when core is constructed with it.
    CDravikCore core{ui};
};

}  // namespace

TEST_F(BinFileOfOnePicture, ReportsAFileThatCannotBeCreated)
{
    // The folder does not exist, so creating the file fails. The box is titled with the full path.
    const QString path = dir.Path("no/such/folder/x.BIN");
    EXPECT_FALSE(core.SaveToBinFile(path));
    ASSERT_EQ(ui.boxes.size(), 1u) << "a file that cannot be created was not reported";
    EXPECT_EQ(ui.boxes[0].title, path);
    // "Done" never appearing shows the file is checked before the image is built.
    EXPECT_FALSE(ui.statuses.contains("Done")) << "the image was built for a file that cannot be written";
    EXPECT_EQ(ui.LastStatus(), "File not saved - \"x.BIN\"");
}

TEST_F(BinFileOfOnePicture, AsksForTheFileInTheLastFolder)
{
    // The folder is passed by reference. After a save it holds the directory of the chosen file.
    QString folder = "/start";
    // ui.files is the queue of dialog answers. Once it is empty a dialog counts as cancelled, as
    // the first load below relies on.
    ui.files = {dir.Path("out.BIN")};
    ASSERT_TRUE(core.OnSaveToBinFile(folder)) << ui.BoxTexts();
    ASSERT_EQ(ui.fileRequests.size(), 1u);
    EXPECT_TRUE(ui.fileRequests[0].save);
    // The filter uses "|" to separate the description from the pattern, and ends with "||".
    EXPECT_EQ(ui.fileRequests[0].filter, "Binary File (*.BIN)|*.BIN||");
    EXPECT_EQ(ui.fileRequests[0].folder, "/start");
    EXPECT_EQ(ui.fileRequests[0].defaultSuffix, "BIN");
    EXPECT_EQ(folder, QFileInfo(dir.Path("out.BIN")).absolutePath()) << "the chosen folder is not remembered";

    EXPECT_FALSE(core.OnLoadFromBinFile(folder)) << "a cancelled dialog loaded something";
    EXPECT_FALSE(core.LoadedImage().IsLoaded());
    ui.files = {dir.Path("out.BIN")};
    EXPECT_TRUE(core.OnLoadFromBinFile(folder)) << ui.BoxTexts();
    EXPECT_FALSE(ui.fileRequests.back().save);
    // Setting the image list again drops the loaded .BIN, so Store works from the bitmaps.
    core.SetImages({dir.Path("a.bmp")});
    EXPECT_FALSE(core.LoadedImage().IsLoaded()) << "a changed image list still leaves the .BIN to Store";
}
