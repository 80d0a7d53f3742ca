/*
 * Drives the controller through one CControllerLink. Connecting syncs to the controller's prompt
 * and shows the memory sizes, and both Detect and Store connect first and then ask for the
 * controller type. Store sends either the loaded .BIN or a freshly built image: Program erases,
 * sends the data, writes the validity word and, on a Plus, compares CRCs. Store then waits for the
 * prompt again and issues the load. m_connected tracks the open link, and EndStore closes it on
 * every path out of a Store, so each Store connects afresh.
 */
#include "core/programming_run.h"

#include "core/dravik_core.h"
#include "core/serial_ports.h"

#include <QElapsedTimer>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

const char kExternalMemory[] = "External Memory";

// The double is compared exactly, so 1000 ms reads "1.0 second" while 1040 ms, which also prints
// "1.0", reads "seconds".
const char* Plural(double n) { return n == 1 ? "" : "s"; }

}  // namespace

ProgrammingView::~ProgrammingView() = default;

CProgrammingRun::CProgrammingRun(UserInterface& ui, ProgrammingView& view, CDravikCore& core)
    : m_ui(ui), m_view(view), m_core(core), m_link(ui)
{
    // The timer is shared into the lambda so it lives on after the constructor returns; SetClock
    // can replace this clock.
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    m_clock = [started] { return started->elapsed(); };
}

void CProgrammingRun::SetPort(const QString& portText, const QString& baudText)
{
    m_portText = portText;
    m_baudText = baudText;
}

QString CProgrammingRun::ProgrammedText(uint32_t size, qint64 ms)
{
    // Clamping to 1 ms keeps the rate finite: 120000 bytes in 2400 ms gives 2.4 seconds and 120000
    // / 2.4 / 1000 = 50.0KB/s.
    const double seconds = double(std::max<qint64>(ms, 1)) / 1000.0;
    const double rate = size / seconds / 1000.0;
    return QString::asprintf("Programmed %u byte%s in %0.1f second%s (%0.1fKB/s)", size, Plural(size), seconds,
                             Plural(seconds), rate);
}

QString CProgrammingRun::TooLargeText(uint32_t size, uint32_t downloadable)
{
    return QString::asprintf("Record is too large: %u byte%s > %u byte%s", size, Plural(size), downloadable,
                             Plural(downloadable));
}

void CProgrammingRun::ConnectController()
{
    // An open link is reused as it is, without syncing again or re-reading the sizes.
    if (m_connected)
        return;
    const QString settings = QString("baud=%1 parity=N data=8 stop=1").arg(m_baudText);
    if (!m_link.Open(SerialDevicePath(m_portText), settings, &m_ui)) {
        Status("Error Connecting");
        m_view.ShowDownloadableSize(" ");
        m_view.ShowMaxSdFileSize(" ");
    } else {
        Status("Connecting");
        m_view.ShowDownloadableSize("Checking...");
        // Only a result of 2 counts as the controller's prompt; any other result closes the port.
        if (m_link.SyncToPrompt() == 2) {
            // When the memory query does not return 0, both sizes become 0, and a downloadable
            // size of 0 makes Store refuse any non-empty image as too large.
            const bool known = m_link.QueryMemoryInfo() == 0;
            m_downloadableSize = known ? m_link.DownloadableSize() : 0;
            const uint32_t maxSdFileSize = known ? m_link.MaxSdFileSize() : 0;
            Status("Connected");
            m_view.ShowDownloadableSize(QString::number(m_downloadableSize));
            m_view.ShowMaxSdFileSize(QString::number(maxSdFileSize));
            m_connected = true;
        } else {
            m_ui.messageBox("No Valid VELM5 device found", "Failed to Connect", UserInterface::Icon::Error);
            Status("Error Connecting");
            m_view.ShowDownloadableSize(" ");
            // A port without a controller is not kept open.
            m_link.Close();
        }
    }
    m_view.ShowConnected(m_connected);
}

void CProgrammingRun::DisconnectController()
{
    Status("Disconnecting");
    m_link.Close();
    m_connected = false;
    Status("Disconnected");
    m_view.ShowDownloadableSize("?");
    m_view.ShowMaxSdFileSize("?");
    m_view.ShowConnected(false);
}

void CProgrammingRun::OnConnectButton(const QString& buttonText)
{
    // The button's own text picks the action; a failed connect still runs the disconnect, so the
    // view shows "?" and an unchecked button.
    if (buttonText == "Connect") {
        ConnectController();
        if (!m_connected)
            DisconnectController();
    } else {
        DisconnectController();
    }
}

int CProgrammingRun::OnDetectController()
{
    ConnectController();
    if (!m_connected)
        return -1;
    // 1 selects VELM5 Plus and 0 selects VELM5; any other answer falls back to VELM5 with no radio
    // button checked, and the raw answer is still returned.
    const int type = m_link.QueryControllerType();
    if (type == 0 || type == 1) {
        const ControllerModel model = type == 1 ? ControllerModel::Velm5Plus : ControllerModel::Velm5;
        m_core.SetModel(model);
        m_view.ShowModel(model);
    } else {
        m_core.SetModel(ControllerModel::Velm5);
        m_view.ShowModel(std::nullopt);
        m_ui.messageBox("Unknown controller", "Direct IO", UserInterface::Icon::Error);
    }
    return type;
}

void CProgrammingRun::EndStore()
{
    // The port is closed even after a successful Store, so the next action connects again.
    m_link.Close();
    m_connected = false;
    m_view.ShowConnected(false);
}

bool CProgrammingRun::Program(const uint8_t* image, uint32_t size, const QString& expectedCrc)
{
    // Each step runs only when the one before it succeeded.
    Status("Erasing...");
    // The erase is sized to the whole image, and nothing is sent when it fails.
    if (!m_link.EraseImageArea(&m_ui, size)) {
        m_ui.messageBox("Erase failed!", kExternalMemory, UserInterface::Icon::Error);
        return false;
    }
    Status("Sending data...");
    const qint64 start = m_clock();
    // The data lines carry the image from its third byte on, size - 2 bytes in all.
    if (!m_link.SendImageData(image + 2, size - 2, &m_ui, &m_ui)) {
        m_ui.messageBox("Programming failed!", kExternalMemory, UserInterface::Icon::Error);
        return false;
    }
    // Only the data lines are timed, and m_dataMs changes only when they succeed.
    m_dataMs = std::max<qint64>(1, m_clock() - start);
    if (!m_link.ProgramValidityWord(&m_ui)) {
        m_ui.messageBox("Validity Word Programming failed!", kExternalMemory, UserInterface::Icon::Error);
        return false;
    }
    // The CRC is read back and compared only for the Plus model.
    if (m_core.Model() == ControllerModel::Velm5Plus) {
        // A mismatch is reported; the image is still loaded.
        const QString crc = m_link.ReadExternalCrc();
        if (crc != expectedCrc)
            m_ui.messageBox(QString("CRC value check failed!\nExpected: %1, got %2").arg(expectedCrc, crc),
                            kExternalMemory, UserInterface::Icon::Error);
    }
    return true;
}

bool CProgrammingRun::OnStoreIntoController()
{
    ConnectController();
    if (!m_connected) {
        EndStore();
        return false;
    }
    const bool plus = m_core.Model() == ControllerModel::Velm5Plus;
    const int type = m_link.QueryControllerType();
    // Only a definite answer of 0 or 1 that contradicts the selected model stops the Store; any
    // other answer lets it go on.
    if ((type == 0 && plus) || (type == 1 && !plus)) {
        m_ui.messageBox("Wrong Controller Type selected (VELM5 vs VELM5 Plus)", "Controller Type",
                        UserInterface::Icon::Error);
        EndStore();
        Status(type == 1 ? "Store stopped: the controller is a VELM5 Plus, not a VELM5"
                         : "Store stopped: the controller is a VELM5, not a VELM5 Plus");
        return false;
    }

    // A loaded .BIN is sent as it is; otherwise the inputs are built now.
    std::optional<std::vector<uint8_t>> built;
    const uint8_t* image = nullptr;
    uint32_t size = 0;
    // A loaded .BIN wins over building, and its bytes stay owned by the core; a built image is
    // owned by built, which image points into until the reset below.
    if (m_core.LoadedImage().IsLoaded()) {
        image = m_core.LoadedImage().Image().data();
        size = uint32_t(m_core.LoadedImage().Image().size());
    } else {
        built = m_core.BuildMemoryImage();
        if (!built) {  // the build's status says why
            EndStore();
            return false;
        }
        image = built->data();
        size = uint32_t(built->size());
        m_view.ShowCrc(m_core.CrcText());
    }
    // The CRC computed when the image was loaded or built.
    const QString expectedCrc = m_core.CrcText();

    // This check comes before the erase, so a refused image never costs the controller the image
    // it already holds.
    if (!ControllerTakesImage(m_core.Model(), image, size)) {
        // Erasing would lose the controller's image for one it refuses at the
        // end.  A build has said why already; a loaded .BIN has not.
        if (!built)
            m_ui.messageBox("The controller will not load this image from its flash: its first entry is empty "
                            "(its first picture was skipped when it was built).",
                            "Memory Image", UserInterface::Icon::Error);
        EndStore();
        Status("Store stopped: the controller will not load an image whose first entry is empty");
        return false;
    }

    bool failed = false;
    // An oversized image is not programmed but still goes through the prompt wait below, so the
    // controller is resynced before the Store ends.
    if (size > m_downloadableSize) {
        m_ui.messageBox(TooLargeText(size, m_downloadableSize), "Record", UserInterface::Icon::Error);
        failed = true;
    } else {
        failed = !Program(image, size, expectedCrc);
    }
    built.reset();

    QString text = "Programming.";
    Status(text);
    bool prompt = false;
    // A port that went away is not asked again: the fresh connect below says
    // at once that it cannot be opened.
    for (int i = 0; i < 5 && !prompt && !m_link.PortGone(); i++) {
        prompt = m_link.SyncToPrompt() == 2;
        if (!prompt)
            Status(text += ".");
    }
    // Reconnecting shows the connect's own boxes and fields, and EndStore then closes the port
    // again.
    if (!prompt) {
        // The controller went quiet: try the port afresh (with its own
        // boxes), and stop there, the image not made live.
        m_link.Close();
        m_connected = false;
        ConnectController();
        EndStore();
        Status(failed ? "Error during programming."
                      : "Store stopped: the controller did not return to its prompt; the image was not loaded");
        return false;
    }
    // The load is started only when nothing before it failed.
    if (!failed && !m_link.StartLoad(&m_ui)) {
        m_ui.messageBox("*LOAD failed!", kExternalMemory, UserInterface::Icon::Error);
        failed = true;
    }
    if (!failed) {
        Status(ProgrammedText(size, m_dataMs));
        // The controller's console goes back to the port it used before.
        if (!m_link.SendCommand("*prevCons"))
            m_ui.messageBox("'Control Port' set failed!", kExternalMemory, UserInterface::Icon::Error);
    } else {
        Status("Error during programming.");
    }
    EndStore();
    return !failed;
}
