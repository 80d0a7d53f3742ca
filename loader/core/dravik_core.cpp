/*
 * Carries out the window's buttons on the build inputs. Each On… handler asks through
 * UserInterface for one or more files, moves lastFolder to the chosen file's folder, then runs the
 * matching action. Every change of image list, macro file or font list goes through InputsChanged,
 * which drops the loaded .BIN, the CRC text and the status. A build records the CRC text of the
 * new image; loading a .BIN keeps that file's CRC text and empties the inputs instead.
 */
#include "core/dravik_core.h"

#include "core/image_list.h"

#include <QFileInfo>

// Fixed settings of one file dialog: save or open, the filter in "label|pattern||" form, and the
// default suffix handed to the request.
struct CDravikCore::FileDialog {
    bool save;
    const char* filter;
    const char* defaultSuffix;
};

namespace {

const char kBinFilter[] = "Binary File (*.BIN)|*.BIN||";
const char kListFilter[] = "BMP List (*.lst)|*.lst|All Files (*.*)|*||";

}  // namespace

// When several is set the request goes to askFiles; otherwise it goes to askFile, whose empty path
// means the dialog was cancelled. lastFolder moves to the folder of the first chosen file only
// when something was chosen.
QStringList CDravikCore::AskFiles(const FileDialog& dialog, QString& lastFolder, bool several)
{
    UserInterface::FileRequest request;
    request.save = dialog.save;
    request.filter = dialog.filter;
    request.folder = lastFolder;
    request.defaultSuffix = dialog.defaultSuffix;
    QStringList chosen;
    if (several)
        chosen = m_ui.askFiles(request);
    else if (const QString path = m_ui.askFile(request); !path.isEmpty())
        chosen.append(path);
    if (!chosen.isEmpty())
        lastFolder = QFileInfo(chosen.first()).absolutePath();
    return chosen;
}

// act never runs on a cancelled dialog, and its own false result is passed straight back.
template <typename Act>
bool CDravikCore::WithFile(const FileDialog& dialog, QString& lastFolder, Act act)
{
    const QStringList chosen = AskFiles(dialog, lastFolder, false);
    return !chosen.isEmpty() && act(chosen.first());
}

void CDravikCore::InputsChanged()
{
    // Neither a loaded .BIN nor the CRC and the status of the image last
    // built, saved or loaded stand for the changed inputs: they go as the
    // next build would replace them.
    m_bin.Unload();
    m_crcText.clear();
    m_ui.setStatus(QString());
}

void CDravikCore::SetImages(const QStringList& paths)
{
    m_inputs.images = paths;
    InputsChanged();
}

// The path is stored and the inputs marked changed before compiling, so a file that fails to
// compile still replaces the old one.
bool CDravikCore::AddMacroFile(const QString& path)
{
    m_inputs.macroFile = path;
    InputsChanged();
    return m_macros.Compile(path, m_ui);
}

// As with AddMacroFile, the path is kept and the old outputs dropped even when the list fails to
// load.
bool CDravikCore::AddFontList(const QString& path)
{
    m_inputs.fontList = path;
    InputsChanged();
    return g_fontList.LoadFontList(path, m_ui);
}

bool CDravikCore::OnAddMacroFile(QString& lastFolder)
{
    static const FileDialog dialog{false, "MAC Files (*.mac,*.txt)|*.mac;*.txt||", ""};
    return WithFile(dialog, lastFolder, [this](const QString& path) { return AddMacroFile(path); });
}

bool CDravikCore::OnAddFontList(QString& lastFolder)
{
    static const FileDialog dialog{false, "Font List File (*.kfl)|*.kfl||", ""};
    return WithFile(dialog, lastFolder, [this](const QString& path) { return AddFontList(path); });
}

bool CDravikCore::OnAddBmp(QString& lastFolder, bool sort)
{
    static const FileDialog dialog{
        false, "Image Files (*.bmp;*.gif)|*.bmp;*.gif|BMP Files (*.bmp)|*.bmp|GIF Files (*.gif)|*.gif||", ""};
    // Chosen files not ending in .bmp or .gif are dropped without a box. Even when none remain,
    // true is returned and SetImages still runs, so the loaded .BIN and the CRC go. A path already
    // in the list is appended again.
    const QStringList chosen = AskFiles(dialog, lastFolder, true);
    if (chosen.isEmpty())
        return false;
    QStringList images = m_inputs.images;
    for (const QString& path : chosen)
        if (IsImagePath(path))
            images.append(path);
    if (sort)
        SortImagePaths(images);
    SetImages(images);
    return true;
}

bool CDravikCore::OnLoadBmpList(QString& lastFolder, bool sort)
{
    static const FileDialog dialog{false, kListFilter, ""};
    // The lambda captures sort by reference. A list that fails to read leaves the image list and
    // the loaded .BIN as they were.
    return WithFile(dialog, lastFolder, [&](const QString& path) {
        QStringList images;
        if (!LoadBmpList(path, images, m_ui))
            return false;
        if (sort)
            SortImagePaths(images);
        SetImages(images);
        return true;
    });
}

bool CDravikCore::OnSaveBmpList(QString& lastFolder)
{
    static const FileDialog dialog{true, kListFilter, "lst"};
    return WithFile(dialog, lastFolder,
                    [this](const QString& path) { return SaveBmpList(path, m_inputs.images, m_ui); });
}

std::optional<std::vector<uint8_t>> CDravikCore::BuildMemoryImage()
{
    std::optional<std::vector<uint8_t>> image = m_builder.BuildMemoryImage(m_inputs);
    // The CRC text is replaced only on success; a failed build leaves the previous text.
    if (image)
        m_crcText = ImageCrcText(m_inputs.model, image->data(), uint32_t(image->size()));
    return image;
}

bool CDravikCore::SaveToBinFile(const QString& path)
{
    // WriteBinFile gets the build as a callback rather than a finished image.
    return WriteBinFile(path, m_ui, [this] { return BuildMemoryImage(); });
}

bool CDravikCore::LoadFromBinFile(const QString& path)
{
    // Kept because a failed load leaves nothing loaded. The CRC text is then cleared only if it
    // stood for a .BIN, so a failed load after a build keeps that build's CRC.
    const bool hadLoaded = m_bin.IsLoaded();
    if (!m_bin.LoadFromBinFile(path, m_inputs.model)) {
        if (hadLoaded)  // its CRC went with it
            m_crcText.clear();
        return false;
    }
    // Over the file's image only, not the bytes that round it up.
    m_crcText = ImageCrcText(m_inputs.model, m_bin.Image().data(), m_bin.FileImageLength());
    // The inputs are cleared directly, not through SetImages, whose InputsChanged would unload the
    // image just loaded and clear its CRC.
    m_inputs.images.clear();
    m_inputs.macroFile.clear();
    m_inputs.fontList.clear();
    return true;
}

bool CDravikCore::OnSaveToBinFile(QString& lastFolder)
{
    static const FileDialog dialog{true, kBinFilter, "BIN"};
    return WithFile(dialog, lastFolder, [this](const QString& path) { return SaveToBinFile(path); });
}

bool CDravikCore::OnLoadFromBinFile(QString& lastFolder)
{
    static const FileDialog dialog{false, kBinFilter, "BIN"};
    return WithFile(dialog, lastFolder, [this](const QString& path) { return LoadFromBinFile(path); });
}
