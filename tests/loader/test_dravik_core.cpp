// The inputs Dravik's window edits: adding a macro file or a font list keeps
// the path whatever the file holds, and drops a loaded .BIN image.
#include "core/dravik_core.h"
#include "loader_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Eight given bytes plus four zeros, enough for LoadFromBinFile to accept as a loaded image, which
// the test needs before it can see an add drop it.
QByteArray Image() { return QByteArray("\xEC\xFE\x0C\x00\x00\x00\x00\x00", 8) + QByteArray(4, '\0'); }

}  // namespace

TEST(DravikCore, AddingAnInputFileKeepsItsPathAndDropsALoadedImage)
{
    const struct {
        const char* what;
        // Member pointers let one loop body drive both inputs: add takes a path, ask goes through
        // the file request, and field reads back the stored path.
        bool (CDravikCore::*add)(const QString&);
        bool (CDravikCore::*ask)(QString&);
        const QString& (CDravikCore::*field)() const;
        const char* bad;  // a file with a fault
        const char* good;
        const char* filter;
        std::function<int(const CDravikCore&)> count;  // what the good file gave
    } inputs[] = {
        {"the macro file", &CDravikCore::AddMacroFile, &CDravikCore::OnAddMacroFile, &CDravikCore::MacroFile,
         "#end\n", "#define a\n#end\n", "MAC Files (*.mac,*.txt)|*.mac;*.txt||",
         [](const CDravikCore& core) { return core.Macros().MacroCount(); }},
        {"the font list", &CDravikCore::AddFontList, &CDravikCore::OnAddFontList, &CDravikCore::FontListFile,
         "f missing.sif\n", "ok ok.sif\n", "Font List File (*.kfl)|*.kfl||",
         [](const CDravikCore& core) { return core.Fonts().Count(); }},
    };
    // Each input starts from a fresh folder, UI and core, so the first pass leaves nothing behind
    // for the second.
    for (const auto& in : inputs) {
        Workdir dir;
        // The good font list names ok.sif, so that file must exist; the bad one names missing.sif,
        // which is never made.
        dir.Sif("ok.sif", "");
        RecordingUi ui;
        CDravikCore core(ui);
        // The image must be loaded first, or the IsLoaded check below would pass even if the add
        // did nothing.
        ASSERT_TRUE(core.LoadFromBinFile(dir.Write("a.BIN", Image()))) << ui.BoxTexts();
        const QString bad = dir.Write("bad", in.bad);
        EXPECT_FALSE((core.*in.add)(bad)) << in.what;
        EXPECT_EQ((core.*in.field)(), bad)
            << in.what << " with a fault lost its place in the field: the next build would not report it again";
        EXPECT_FALSE(core.LoadedImage().IsLoaded()) << "Store would send the .BIN instead of " << in.what;
        EXPECT_EQ(ui.statuses.back(), "") << in.what << ": the status field is not emptied";

        QString folder = dir.Path("");
        // The recording UI answers the next file request with this path.
        ui.files = {dir.Write("good", in.good)};
        EXPECT_TRUE((core.*in.ask)(folder)) << in.what << ": " << ui.BoxTexts();
        EXPECT_EQ(ui.fileRequests.back().filter, in.filter) << in.what;
        // One macro comes from "#define a" and one font from the line "ok ok.sif".
        EXPECT_EQ(in.count(core), 1) << in.what;
    }
}

TEST(DravikCore, ShowsTheModelsCapacityAsTheLargestSdFile)
{
    RecordingUi ui;
    CDravikCore core(ui);
    core.SetModel(ControllerModel::Velm5Plus);
    // 0x1BC0000 is 29,097,984 bytes and 0xB00000 is 11,534,336, so SetModel must move the limit
    // both ways.
    EXPECT_EQ(core.MaxSdFileSize(), 0x1BC0000u) << "VELM5 Plus images beyond Flash2 are refused by the controller";
    core.SetModel(ControllerModel::Velm5);
    EXPECT_EQ(core.MaxSdFileSize(), 0xB00000u);
}
