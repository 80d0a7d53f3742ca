// Dravik without its window: the inputs of a memory image (model, image
// list, macro file, font list), the work of the buttons that act on them, the
// .BIN image that Store may send and the image's CRC.  The window shows what
// this holds and calls the member of each button's name.
#pragma once

#include "core/bin_file.h"
#include "core/controller_model.h"
#include "core/memory_image_builder.h"
#include "core/ui.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

class CDravikCore {
public:
    explicit CDravikCore(UserInterface& ui) : m_ui(ui), m_builder(ui), m_bin(ui) {}

    // The inputs, as the window's fields show them.
    ControllerModel Model() const { return m_inputs.model; }
    void SetModel(ControllerModel model) { m_inputs.model = model; }
    const QStringList& Images() const { return m_inputs.images; }
    // The image list changed (Add BMP, Remove BMP, Load BMP List, sorting):
    // a loaded .BIN image, the CRC and the status no longer stand for the
    // inputs.
    void SetImages(const QStringList& paths);
    const QString& MacroFile() const { return m_inputs.macroFile; }
    const QString& FontListFile() const { return m_inputs.fontList; }
    const BuildInputs& Inputs() const { return m_inputs; }

    // "Add Macro File" with the file chosen: the path is kept whatever the
    // file holds; true when it compiled.
    bool AddMacroFile(const QString& path);
    // "Add Font List" with the file chosen; true when every line is valid.
    bool AddFontList(const QString& path);

    // The buttons that ask for a file first.  lastFolder is the folder the
    // file dialog starts in and gets the chosen file's folder; a cancelled
    // dialog changes nothing and gives false.
    bool OnAddMacroFile(QString& lastFolder);
    bool OnAddFontList(QString& lastFolder);
    // "Add BMP": the .bmp and .gif files among those chosen go to the end of
    // the image list, which is then sorted when sort is set.
    bool OnAddBmp(QString& lastFolder, bool sort);
    // "Load BMP List": the list file's pictures replace the image list,
    // sorted when sort is set.
    bool OnLoadBmpList(QString& lastFolder, bool sort);
    bool OnSaveBmpList(QString& lastFolder);

    // Builds the image from the inputs (Store, Save to .bin file).
    std::optional<std::vector<uint8_t>> BuildMemoryImage();
    // What the "Max SD file size" field shows: the selected model's capacity.
    uint32_t MaxSdFileSize() const { return GetModelInfo(m_inputs.model).capacity; }

    // "Save to .bin file" and "Load from .bin file".  A successful load
    // empties the inputs; a failed one leaves nothing loaded.
    bool SaveToBinFile(const QString& path);
    bool LoadFromBinFile(const QString& path);
    bool OnSaveToBinFile(QString& lastFolder);
    bool OnLoadFromBinFile(QString& lastFolder);

    const CBinImage& LoadedImage() const { return m_bin; }
    void DropLoadedImage() { m_bin.Unload(); }

    // What the CRC field shows and what Store compares the controller's CRC
    // with: "0x%04X" of the image last built, saved or loaded (VELM5 Plus),
    // "N/A" (VELM5), or empty once the loaded .BIN it stood for is gone.
    const QString& CrcText() const { return m_crcText; }
    void ClearCrc() { m_crcText.clear(); }

    const CMacroCompiler& Macros() const { return m_macros; }
    const CFontList& Fonts() const { return g_fontList; }
    CMemoryImageBuilder& Builder() { return m_builder; }

private:
    struct FileDialog;
    // The files chosen (one unless several), or none when the dialog was
    // cancelled.
    QStringList AskFiles(const FileDialog& dialog, QString& lastFolder, bool several);
    // Asks for one file and, unless the dialog was cancelled, runs act on it.
    template <typename Act>
    bool WithFile(const FileDialog& dialog, QString& lastFolder, Act act);
    void InputsChanged();

    UserInterface& m_ui;
    BuildInputs m_inputs;
    CMacroCompiler m_macros;  // as compiled by "Add Macro File"
    CFontList g_fontList;     // as read by "Add Font List"
    CMemoryImageBuilder m_builder;
    CBinImage m_bin;
    QString m_crcText;
};
