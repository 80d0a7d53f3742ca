/*
 * The main window of the loader: it builds its controls in code, wires each one to a handler and
 * shows back what CDravikCore (the images, macro file, font list and CRC) and CProgrammingRun (the
 * serial link) hold. The dialog is also the UserInterface and ProgrammingView that those two call
 * back into, so prompts, the status text and the link fields all pass through it. Long operations
 * run between BeginBusy and EndDownload, which set m_busy and disable the controls. Because
 * processEvents pumps the event loop during a run, a close or Quit can arrive meanwhile; it only
 * sets m_quitPending, and EndDownload carries it out. Port, baud rate, model and the last folder
 * of each file dialog persist in QSettings.
 */
#include "dravik_dlg.h"

#include "about_dlg.h"
#include "app_icon.h"
#include "core/image_list.h"
#include "drag_list_ctrl.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

// Settings under "Kestrom" / "Dravik".
const char kPortKey[] = "Port";
const char kBaudKey[] = "Baud Rate";
const char kControllerKey[] = "Controller";
// Each folder key remembers where one kind of file dialog last ended. kBmpAddFolder is shared by
// Add BMP, Load BMP List and Add Macro File.
const char kBmpAddFolder[] = "BMPFILE_ADD_LASTPATH";
const char kBmpListSaveFolder[] = "BMPLIST_SAVE_LASTPATH";
const char kBinSaveFolder[] = "BINARYFILE_SAVE_LASTPATH";
const char kBinLoadFolder[] = "BINARYFILE_LOAD_LASTPATH";
const char kFontListFolder[] = "FONTLISTLOAD_LASTPATH";

// The order here is the combo's order. The constructor selects index 0 (460800) until LoadSettings
// picks a saved rate.
const char* const kBaudRates[] = {"460800", "230400", "115200", "57600", "38400", "19200", "9600"};

// Returns a new QSettings object on each call; all of them use the same organization and
// application names, so they read and write one store.
QSettings Settings() { return QSettings("Kestrom", "Dravik"); }

template <typename W>
W* Named(W* widget, int id)
{
    // The object name is the decimal control id, so findChild<QPushButton*>("1026") finds Store.
    // The same pointer is returned so the call can wrap a new expression.
    widget->setObjectName(QString::number(id));
    return widget;
}

QLineEdit* ReadOnlyField(int id)
{
    auto* e = Named(new QLineEdit, id);
    e->setReadOnly(true);
    return e;
}

// A group of a button and the field that shows the path of the file it took.
QGroupBox* PathGroup(const char* title, QPushButton* button, QLineEdit* path)
{
    auto* group = new QGroupBox(title);
    auto* layout = new QHBoxLayout(group);
    layout->addWidget(button);
    // Stretch factor 1 gives the path field all the spare width, so the button keeps its natural
    // size.
    layout->addWidget(path, 1);
    return group;
}

}  // namespace

const char CDravikDlg::kCaption[] = "Dravik V2.4.1 for VELM5 / VELM5 PLUS";

// m_run takes m_core by reference. This works because m_core is declared before m_run and is
// therefore constructed first.
CDravikDlg::CDravikDlg(const Options& options, QWidget* parent)
    : QDialog(parent), m_core(*this), m_run(*this, *this, m_core), m_prompter(options.prompter),
      m_ports(options.ports)
{
    // A null prompter is replaced by an owned WidgetPrompter that lives as long as the dialog, so
    // m_prompter is never null afterwards.
    if (!m_prompter) {
        m_ownPrompter = std::make_unique<WidgetPrompter>();
        m_prompter = m_ownPrompter.get();
    }
    if (!m_ports)
        m_ports = EnumerateSerialPorts;

    // OnInitDialog, in order.
    setWindowTitle(kCaption);
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint);
    setWindowIcon(DravikIcon());
    // The widgets must exist before the port and baud lists are filled. LoadSettings comes last so
    // it can select among entries that are already there.
    BuildWindow();
    FillPortList();
    for (const char* rate : kBaudRates)
        m_baud->addItem(rate);
    m_baud->setCurrentIndex(0);
    setStatus("Not connected");
    LoadSettings();
}

CDravikDlg::~CDravikDlg() = default;

// ------------------------------------------------------------ the window

void CDravikDlg::BuildWindow()
{
    // Left: target, port, binary image, status, the two big buttons.
    auto* target = new QGroupBox("Select Target Controller");
    m_velm5 = Named(new QRadioButton("VELM5"), 1032);
    m_velm5Plus = Named(new QRadioButton("VELM5 Plus"), 1033);
    // The group, parented to the dialog, makes the two radios exclusive; ShowModel briefly lifts
    // that to clear both.
    m_target = new QButtonGroup(this);
    m_target->addButton(m_velm5);
    m_target->addButton(m_velm5Plus);
    m_detect = Named(new QPushButton("Detect Controller Via Serial Port"), 1043);
    auto* targetLayout = new QVBoxLayout(target);
    auto* radios = new QHBoxLayout;
    radios->addWidget(m_velm5);
    radios->addWidget(m_velm5Plus);
    targetLayout->addLayout(radios);
    targetLayout->addWidget(m_detect);

    auto* port = new QGroupBox("Port Settings");
    m_port = Named(new QComboBox, 1003);
    m_port->setEditable(true);  // a device path such as /dev/pts/5 may be typed in
    // Typed text is not added as a list entry; it stays as the edit text, which currentText
    // returns to SetPort.
    m_port->setInsertPolicy(QComboBox::NoInsert);
    m_baud = Named(new QComboBox, 1004);
    m_connect = Named(new QPushButton("Connect"), 1038);
    // Checkable so the button looks pressed while connected. ShowConnected sets both its text and
    // its check.
    m_connect->setCheckable(true);
    auto* portLayout = new QFormLayout(port);
    portLayout->addRow("Port", m_port);
    portLayout->addRow("Baud", m_baud);
    portLayout->addRow(m_connect);

    auto* binary = new QGroupBox("Binary Image");
    m_saveBin = Named(new QPushButton("Save to .bin file"), 1035);
    m_loadBin = Named(new QPushButton("Load from .bin file"), 1041);
    m_crc = ReadOnlyField(1047);
    auto* binaryLayout = new QFormLayout(binary);
    binaryLayout->addRow(m_saveBin);
    binaryLayout->addRow(m_loadBin);
    binaryLayout->addRow("CRC Value", m_crc);

    auto* status = new QGroupBox("VELM Status");
    m_status = ReadOnlyField(1015);
    m_downloadable = ReadOnlyField(1016);
    m_maxSd = ReadOnlyField(1040);
    auto* statusLayout = new QGridLayout(status);
    statusLayout->addWidget(new QLabel("Status"), 0, 0);
    statusLayout->addWidget(m_status, 0, 1, 1, 3);
    statusLayout->addWidget(new QLabel("Downloadable size"), 1, 0);
    statusLayout->addWidget(m_downloadable, 1, 1);
    statusLayout->addWidget(new QLabel("Max SD file size"), 1, 2);
    statusLayout->addWidget(m_maxSd, 1, 3);
    statusLayout->setColumnStretch(1, 1);
    statusLayout->setColumnStretch(3, 1);

    m_store = Named(new QPushButton("Store into VELM"), 1026);
    // Enter triggers Store. Quit is kept from becoming the default on focus, so Enter never quits.
    m_store->setDefault(true);
    m_quit = Named(new QPushButton("Quit"), 1039);
    m_quit->setAutoDefault(false);

    auto* left = new QVBoxLayout;
    left->addWidget(target);
    left->addWidget(port);
    left->addWidget(binary);
    left->addStretch(1);

    // Right: the image list, the macro file, the font list, the information.
    auto* list = new QGroupBox("BMP List");
    m_addBmp = Named(new QPushButton("Add BMP"), 1007);
    m_removeBmp = Named(new QPushButton("Remove BMP"), 1008);
    m_loadList = Named(new QPushButton("Load BMP List"), 1009);
    m_saveList = Named(new QPushButton("Save BMP List"), 1010);
    m_sort = Named(new QCheckBox("Sort files when added or loaded"), 1029);
    m_list = Named(new CDragListCtrl, 1018);
    auto* listButtons = new QHBoxLayout;
    for (QPushButton* b : {m_addBmp, m_removeBmp, m_loadList, m_saveList})
        listButtons->addWidget(b);
    auto* listLayout = new QVBoxLayout(list);
    listLayout->addLayout(listButtons);
    listLayout->addWidget(m_sort);
    listLayout->addWidget(m_list, 1);

    m_addMacro = Named(new QPushButton("Add Macro File"), 1036);
    m_macroPath = ReadOnlyField(1037);
    QGroupBox* macro = PathGroup("Macro File", m_addMacro, m_macroPath);
    m_addFonts = Named(new QPushButton("Add Font List"), 1042);
    m_fontPath = ReadOnlyField(1044);
    QGroupBox* fonts = PathGroup("Font List FIle", m_addFonts, m_fontPath);

    auto* info = new QGroupBox("Selected BMP Information");
    m_infoImage = ReadOnlyField(1019);
    m_infoSize = ReadOnlyField(1020);
    m_infoColors = ReadOnlyField(1021);
    m_infoBits = ReadOnlyField(1022);
    m_infoBytesPerLine = ReadOnlyField(1023);
    m_infoTotal = ReadOnlyField(1024);
    m_infoCompressed = ReadOnlyField(1027);
    m_notes = Named(new QListWidget, 1028);
    auto* infoLayout = new QGridLayout(info);
    const std::pair<const char*, QLineEdit*> fields[] = {
        {"Image", m_infoImage},          {"Size", m_infoSize},
        {"Colors", m_infoColors},        {"Bits per Pixel", m_infoBits},
        {"Bytes per Line", m_infoBytesPerLine}, {"Total bytes", m_infoTotal},
        {"Compressed", m_infoCompressed},
    };
    // Entry k goes to grid row k/2, label column (k%2)*2 and field column one further on. For
    // example, Bits per Pixel (k=3) lands in row 1, columns 2 and 3, and Compressed (k=6) in row
    // 3, columns 0 and 1, which leaves row 4 for Notes.
    int row = 0;
    for (const auto& [label, field] : fields) {
        infoLayout->addWidget(new QLabel(label), row / 2, (row % 2) * 2);
        infoLayout->addWidget(field, row / 2, (row % 2) * 2 + 1);
        row++;
    }
    infoLayout->addWidget(new QLabel("Notes"), 4, 0, Qt::AlignTop);
    infoLayout->addWidget(m_notes, 4, 1, 1, 3);

    auto* right = new QVBoxLayout;
    right->addWidget(list, 1);
    right->addWidget(macro);
    right->addWidget(fonts);
    right->addWidget(info);

    auto* columns = new QHBoxLayout;
    columns->addLayout(left);
    columns->addLayout(right, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_store);
    buttons->addWidget(m_quit);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(status, 1);
    bottom->addLayout(buttons);
    auto* top = new QVBoxLayout(this);
    top->addLayout(columns, 1);
    top->addLayout(bottom);
    resize(900, 660);

    connect(m_store, &QPushButton::clicked, this, &CDravikDlg::OnStoreIntoController);
    connect(m_quit, &QPushButton::clicked, this, &CDravikDlg::OnQuit);
    // Only a user click emits clicked, not setChecked, so ShowModel and LoadSettings changing the
    // radios do not feed back into the core here.
    connect(m_velm5, &QRadioButton::clicked, this, [this] { m_core.SetModel(ControllerModel::Velm5); });
    connect(m_velm5Plus, &QRadioButton::clicked, this, [this] { m_core.SetModel(ControllerModel::Velm5Plus); });
    connect(m_detect, &QPushButton::clicked, this, &CDravikDlg::OnDetectController);
    connect(m_connect, &QPushButton::clicked, this, &CDravikDlg::OnConnectButton);
    connect(m_saveBin, &QPushButton::clicked, this, &CDravikDlg::OnSaveToBinFile);
    connect(m_loadBin, &QPushButton::clicked, this, &CDravikDlg::OnLoadFromBinFile);
    connect(m_addBmp, &QPushButton::clicked, this, &CDravikDlg::OnAddBmp);
    connect(m_removeBmp, &QPushButton::clicked, this, &CDravikDlg::OnRemoveBmp);
    connect(m_loadList, &QPushButton::clicked, this, &CDravikDlg::OnLoadBmpList);
    connect(m_saveList, &QPushButton::clicked, this, &CDravikDlg::OnSaveBmpList);
    connect(m_addMacro, &QPushButton::clicked, this, &CDravikDlg::OnAddMacroFile);
    connect(m_addFonts, &QPushButton::clicked, this, &CDravikDlg::OnAddFontList);
    // A drag in the list hands its new order to the core, which keeps the authoritative image
    // list.
    connect(m_list, &CDragListCtrl::reordered, this, [this] { ImagesEdited(m_list->Paths()); });
    // The Delete key in the list acts exactly like Remove BMP.
    connect(m_list, &CDragListCtrl::deletePressed, this, &CDravikDlg::OnRemoveBmp);
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &CDravikDlg::ShowSelectedImage);
    auto* about = new QShortcut(QKeySequence::HelpContents, this);
    connect(about, &QShortcut::activated, this, &CDravikDlg::OnAbout);
}

void CDravikDlg::FillPortList()
{
    m_port->clear();
    // m_ports is either the caller's enumerator or EnumerateSerialPorts, and is called afresh each
    // time the list is filled.
    m_port->addItems(PortListNames(m_ports()));
    m_port->setCurrentIndex(0);
}

void CDravikDlg::contextMenuEvent(QContextMenuEvent* event)
{
    // The window system's menu cannot take items here: the About item is
    // on the window's own context menu (and F1).
    QMenu menu(this);
    menu.addAction("&About Dravik...", this, &CDravikDlg::OnAbout);
    // exec blocks until the menu closes; the menu lives on the stack only for that time.
    menu.exec(event->globalPos());
}

void CDravikDlg::OnAbout()
{
    CAboutDlg about(this);
    about.exec();
}

// ------------------------------------------------------------ UserInterface

void CDravikDlg::setStatus(const QString& text)
{
    m_status->setText(text);
    m_status->setCursorPosition(0);  // a long text shows its start
}

UserInterface::Answer CDravikDlg::messageBox(const QString& text, const QString& title, Icon icon, Buttons buttons)
{
    return m_prompter->messageBox(this, text, title, icon, buttons);
}

bool CDravikDlg::processEvents()
{
    // Runs pending events, including clicks and close requests, from inside a long routine. The
    // return value tells that routine whether a quit is now waiting.
    QApplication::processEvents();
    return !m_quitPending;
}

QString CDravikDlg::askFile(const FileRequest& request) { return m_prompter->askFile(this, request); }

QStringList CDravikDlg::askFiles(const FileRequest& request) { return m_prompter->askFiles(this, request); }

// ------------------------------------------------------------ ProgrammingView

void CDravikDlg::ShowDownloadableSize(const QString& text) { m_downloadable->setText(text); }

void CDravikDlg::ShowMaxSdFileSize(const QString& text) { m_maxSd->setText(text); }

void CDravikDlg::ShowCrc(const QString& text) { m_crc->setText(text); }

void CDravikDlg::ShowConnected(bool connected)
{
    m_connect->setText(connected ? "Disconnect" : "Connect");
    m_connect->setChecked(connected);
}

void CDravikDlg::ShowModel(std::optional<ControllerModel> model)
{
    // An exclusive group will not let its checked button be unchecked. Exclusivity is lifted so
    // that a model of nullopt can clear both radios, then restored.
    m_target->setExclusive(false);
    m_velm5->setChecked(model == ControllerModel::Velm5);
    m_velm5Plus->setChecked(model == ControllerModel::Velm5Plus);
    m_target->setExclusive(true);
}

// ------------------------------------------------------------ busy state

void CDravikDlg::EnableControls(bool enable)
{
    // Quit, the status fields and the information fields are not in this list: BeginBusy and
    // EndDownload handle Quit themselves, and the other fields keep their state.
    for (QWidget* w : std::initializer_list<QWidget*>{
             m_baud, m_port, m_loadBin, m_sort, m_addMacro, m_addFonts, m_velm5, m_velm5Plus, m_detect, m_fontPath,
             m_addBmp, m_removeBmp, m_loadList, m_saveList, m_crc, m_list, m_macroPath, m_notes, m_store, m_connect,
             m_saveBin})
        w->setEnabled(enable);
}

void CDravikDlg::BeginBusy()
{
    // The dialog's Cancel (Quit) goes too: nothing may close the link under
    // a routine that is waiting on it.
    m_busy = true;
    m_quit->setEnabled(false);
    EnableControls(false);
}

// m_busy is cleared before the pending quit is run; otherwise OnQuit would only set m_quitPending
// again and the dialog would never close.
void CDravikDlg::EndDownload()
{
    EnableControls(true);
    m_quit->setEnabled(true);
    m_store->setFocus();
    m_busy = false;
    if (m_quitPending) {
        m_quitPending = false;
        OnQuit();
    }
}

void CDravikDlg::reject()
{
    // Cancel is disabled with Quit while an operation runs: an Escape meant
    // for a box of the run, or pressed to stop it, must not end the session
    // (the image list, the macro file, the font list) when the run ends.
    if (m_busy)
        return;
    // Escape thus goes through OnQuit, which saves the settings, rather than QDialog's plain
    // reject.
    OnQuit();
}

void CDravikDlg::closeEvent(QCloseEvent* event)
{
    if (m_busy) {
        // Closed when the running operation ends.
        m_quitPending = true;
        // Ignoring the event keeps the window open; EndDownload calls OnQuit once the operation
        // returns.
        event->ignore();
        return;
    }
    // QDialog's handler calls reject(), which leads here to OnQuit.
    QDialog::closeEvent(event);
}

// ------------------------------------------------------------ settings

bool CDravikDlg::InFolder(const char* key, const std::function<bool(QString& folder)>& handler)
{
    // The folder is passed by reference and the handler may change it. Only a changed value is
    // written back, so a cancelled dialog that leaves it alone keeps the old setting. For example,
    // with /a/img saved, choosing /a/new/x.bmp can leave folder as /a/new, which is then stored.
    // The return value is the handler's, whatever happened to the folder.
    QString folder = Settings().value(key).toString();
    const QString before = folder;
    const bool result = handler(folder);
    if (folder != before)
        Settings().setValue(key, folder);
    return result;
}

void CDravikDlg::LoadSettings()
{
    QSettings s = Settings();
    // A saved text selects the entry that is exactly it; a saved port that is
    // gone selects none.  Nothing saved keeps the first entry.
    auto select = [](QComboBox* combo, const QVariant& saved) {
        // Nothing saved leaves the index the constructor set, which is entry 0.
        if (!saved.isValid())
            return;
        // An exact, case-sensitive match. For example, a saved COM7 that is no longer listed gives
        // findText -1, so the combo shows no selection.
        combo->setCurrentIndex(combo->findText(saved.toString(), Qt::MatchFixedString | Qt::MatchCaseSensitive));
    };
    select(m_port, s.value(kPortKey));
    select(m_baud, s.value(kBaudKey));
    // A device path the user typed (the simulated board's pseudo-terminal)
    // is no entry of the list: it comes back as typed.
    const QString port = s.value(kPortKey).toString();
    // Only text that IsDevicePath accepts is restored into the edit field; any other missing port
    // stays unselected.
    if (m_port->currentIndex() < 0 && IsDevicePath(port))
        m_port->setEditText(port);
    const QString controller = s.value(kControllerKey).toString();
    // TRUE means VELM5 and FALSE means VELM5 Plus. Any other text, including the empty string
    // SaveSettings writes when neither radio is checked, leaves both radios unchanged.
    if (controller == "TRUE")
        m_velm5->setChecked(true);
    else if (controller == "FALSE")
        m_velm5Plus->setChecked(true);
    // With neither radio checked, the core is still given Velm5 even though no radio shows it.
    m_core.SetModel(m_velm5Plus->isChecked() ? ControllerModel::Velm5Plus : ControllerModel::Velm5);
}

void CDravikDlg::SaveSettings()
{
    QSettings s = Settings();
    // currentText also returns a typed device path, which LoadSettings later restores through
    // setEditText.
    s.setValue(kPortKey, m_port->currentText());
    s.setValue(kBaudKey, m_baud->currentText());
    s.setValue(kControllerKey, m_velm5->isChecked() ? "TRUE" : m_velm5Plus->isChecked() ? "FALSE" : "");
    // sync writes the values to permanent storage now instead of waiting for the object to be
    // destroyed.
    s.sync();
}

void CDravikDlg::OnQuit()
{
    // While an operation runs, quitting only marks a quit as pending; EndDownload finishes it.
    if (m_busy) {
        m_quitPending = true;
        return;
    }
    SaveSettings();
    m_core.DropLoadedImage();
    // done is called instead of reject() because reject is overridden to call OnQuit, and calling
    // it here would loop.
    done(QDialog::Rejected);
}

// ------------------------------------------------------------ the controller

void CDravikDlg::ConnectController()
{
    // SetPort comes before each link call so that the run uses what the combos show now, including
    // a typed path.
    m_run.SetPort(m_port->currentText(), m_baud->currentText());
    m_run.ConnectController();
}

void CDravikDlg::DisconnectController() { m_run.DisconnectController(); }

void CDravikDlg::OnConnectButton()
{
    // The button shows what it will do; clicking it toggled its check.
    const QString text = m_connect->text();
    ShowConnected(m_run.IsConnected());
    BeginBusy();
    m_run.SetPort(m_port->currentText(), m_baud->currentText());
    m_run.OnConnectButton(text);
    EndDownload();
}

void CDravikDlg::OnDetectController()
{
    BeginBusy();
    m_run.SetPort(m_port->currentText(), m_baud->currentText());
    m_run.OnDetectController();
    EndDownload();
}

void CDravikDlg::OnStoreIntoController()
{
    // If a run is already in progress, this returns at once instead of starting a second one.
    if (m_busy)
        return;
    BeginBusy();
    m_run.SetPort(m_port->currentText(), m_baud->currentText());
    m_run.OnStoreIntoController();
    EndDownload();
}

// ------------------------------------------------------------ .BIN files

void CDravikDlg::OnSaveToBinFile()
{
    BeginBusy();
    // The maximum SD size comes from the core and is shown before the save dialog opens.
    ShowMaxSdFileSize(QString::number(m_core.MaxSdFileSize()));
    InFolder(kBinSaveFolder, [this](QString& folder) { return m_core.OnSaveToBinFile(folder); });
    ShowCore();
    // The list may have been rebuilt, so a stale description of a previously selected image is
    // cleared.
    ClearImageInformation();
    EndDownload();
}

void CDravikDlg::OnLoadFromBinFile()
{
    BeginBusy();
    InFolder(kBinLoadFolder, [this](QString& folder) { return m_core.OnLoadFromBinFile(folder); });
    ShowCore();
    ClearImageInformation();
    EndDownload();
}

// ------------------------------------------------------------ the inputs

void CDravikDlg::ClearCrcDisplay()
{
    m_core.ClearCrc();
    ShowCore();
}

void CDravikDlg::ShowCore()
{
    // The list is rebuilt only when it differs from the core. A list that already shows the core's
    // order, as after a drag, is left as it is.
    if (m_list->Paths() != m_core.Images())
        m_list->SetPaths(m_core.Images());
    m_macroPath->setText(m_core.MacroFile());
    m_fontPath->setText(m_core.FontListFile());
    m_crc->setText(m_core.CrcText());
}

void CDravikDlg::ImagesEdited(const QStringList& paths)
{
    // The core takes the edited list first, and ShowCore then refreshes the fields, such as the
    // CRC, from it.
    m_core.SetImages(paths);
    ShowCore();
    ShowSelectedImage();
}

void CDravikDlg::OnAddBmp()
{
    // A false result skips the refresh; the folder may still have been saved by InFolder.
    if (!InFolder(kBmpAddFolder, [this](QString& folder) { return m_core.OnAddBmp(folder, m_sort->isChecked()); }))
        return;
    ShowCore();
    ShowSelectedImage();
}

void CDravikDlg::OnRemoveBmp()
{
    const QList<int> rows = m_list->SelectedRows();
    if (rows.isEmpty())
        return;
    QStringList images = m_list->Paths();
    // Removing from the last index to the first keeps lower indices valid, provided rows is
    // ascending. For example, removing rows 1 and 3 from a,b,c,d removes d and then b, leaving
    // a,c; going forward would shift d to index 2 and make index 3 out of range.
    for (int i = int(rows.size()) - 1; i >= 0; i--)
        images.removeAt(rows[i]);
    ImagesEdited(images);
    // After the edit the selected rows are gone, so the panel is emptied.
    ClearImageInformation();
}

void CDravikDlg::OnLoadBmpList()
{
    if (!InFolder(kBmpAddFolder,
                  [this](QString& folder) { return m_core.OnLoadBmpList(folder, m_sort->isChecked()); }))
        return;
    ShowCore();
    ShowSelectedImage();
}

void CDravikDlg::OnSaveBmpList()
{
    // Saving does not change the inputs, so nothing needs to be refreshed.
    InFolder(kBmpListSaveFolder, [this](QString& folder) { return m_core.OnSaveBmpList(folder); });
}

void CDravikDlg::OnAddMacroFile()
{
    // The path stays in its field whatever the file holds.
    InFolder(kBmpAddFolder, [this](QString& folder) { return m_core.OnAddMacroFile(folder); });
    ShowCore();
}

void CDravikDlg::OnAddFontList()
{
    // The field is refreshed whatever the handler returns, as with the macro file.
    InFolder(kFontListFolder, [this](QString& folder) { return m_core.OnAddFontList(folder); });
    ShowCore();
}

// ------------------------------------------------------------ information panel

void CDravikDlg::ClearImageInformation()
{
    for (QLineEdit* e : {m_infoImage, m_infoSize, m_infoColors, m_infoBits, m_infoBytesPerLine, m_infoTotal,
                         m_infoCompressed})
        e->clear();
    m_notes->clear();
}

void CDravikDlg::ShowSelectedImage()
{
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    // Zero or several selected rows show an empty panel; only a single row is described.
    if (selected.size() != 1) {
        ClearImageInformation();
        return;
    }
    // Each list item keeps its file's path under Qt::UserRole in column 0; DescribeImage reads the
    // file at that path.
    const ImageInformation info = DescribeImage(selected.first()->data(0, Qt::UserRole).toString());
    m_infoImage->setText(info.image);
    m_infoSize->setText(info.size);
    m_infoColors->setText(info.colors);
    m_infoBits->setText(info.bitsPerPixel);
    m_infoBytesPerLine->setText(info.bytesPerLine);
    m_infoTotal->setText(info.totalBytes);
    m_infoCompressed->setText(info.compressed);
    m_notes->clear();
    m_notes->addItems(info.notes);
}
