// Dravik's window on the offscreen platform: its controls and texts, the
// settings it reads at start and writes on Quit, the image list, the boxes
// of Store, the controls held disabled while the link waits, a close that
// waits for the running Store, and a Store into the simulated board.
#include "about_dlg.h"
#include "core/image_list.h"
#include "dravik_dlg.h"
#include "drag_list_ctrl.h"
#include "fake_controller.h"
#include "loader_support.h"
#include "simulated_board.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace {

// The window's boxes and file dialogs, answered and recorded as the core's
// tests answer and record them.
class ScriptedPrompter : public Prompter, public RecordingUi {
public:
    // Drops the parent widget and hands the box to RecordingUi, so every box the window raises
    // lands in the record that the tests read back through boxes and BoxTexts, with the scripted
    // answer returned in place of a modal window.
    UserInterface::Answer messageBox(QWidget*, const QString& text, const QString& title, UserInterface::Icon icon,
                                     UserInterface::Buttons buttons) override
    {
        return RecordingUi::messageBox(text, title, icon, buttons);
    }
    // Single-file dialogs take the paths queued in files, one per dialog in order.
    // SaysNothingIsLoadedAfterAFailedLoad queues two .BIN files for two Load clicks this way. A
    // click made after the queue is used up counts as a dialog with no file chosen, which the
    // cancellation test relies on.
    QString askFile(QWidget*, const UserInterface::FileRequest& request) override
    {
        return RecordingUi::askFile(request);
    }
    // Multi-file dialogs take one entry of fileSets per dialog, so a list of two sets answers two
    // Add BMP clicks in turn.
    QStringList askFiles(QWidget*, const UserInterface::FileRequest& request) override
    {
        return RecordingUi::askFiles(request);
    }
};

// The default port list, which ShowsItsCaptionControlsAndTexts expects the port combo to show as
// ttyUSB0 then ttyS0, in this order.
QList<SerialPortInfo> TwoPorts()
{
    return {DescribeSerialPort("/dev/ttyUSB0", "ttyUSB0", "FT232R USB UART", true),
            DescribeSerialPort("/dev/ttyS0", "ttyS0", "", false)};
}

// One window with scripted boxes and file dialogs and a fresh settings file.
struct Window {
    // ports defaults to TwoPorts. FallsBackToTheFirstTwoPortsOnAMachineWithout passes a function
    // that returns an empty list to reach the fallback names.
    explicit Window(std::function<QList<SerialPortInfo>()> ports = TwoPorts)
    {
        CDravikDlg::Options o;
        // The window reports boxes and file dialogs through this pointer. prompter is declared
        // before dlg, so it is built first and destroyed after dlg, and the pointer stays valid
        // for the window's whole life.
        o.prompter = &prompter;
        o.ports = std::move(ports);
        dlg = std::make_unique<CDravikDlg>(o);
        // The controllers here are played by the test or simulated.
        dlg->Run().Link().SetTimeScale(FakeController::kLinkTimeScale);
        // Shown at once, because the tests check isVisible after a close and the drags need the
        // window's handle.
        dlg->show();
    }
    template <typename W = QWidget>
    W* Control(int id) const
    {
        W* w = dlg->findChild<W*>(QString::number(id));
        EXPECT_NE(w, nullptr) << "the window has no control " << id;
        return w;
    }
    // The fields read through Text are mostly read-only outputs that the window fills: status,
    // CRC, sizes and picture information.
    QString Text(int id) const { return Control<QLineEdit>(id)->text(); }
    QComboBox* Combo(int id) const { return Control<QComboBox>(id); }

    ScriptedPrompter prompter;
    std::unique_ptr<CDravikDlg> dlg;
};

// Opens the same settings store that the window reads at start and writes on Quit. clear() with
// sync() empties it on disk before the next window is built.
void ClearSettings()
{
    QSettings s("Kestrom", "Dravik");
    s.clear();
    s.sync();
}

// Every control EnableControls names, and Quit.
const int kControls[] = {1004, 1003, 1041, 1029, 1036, 1042, 1032, 1033, 1043, 1044, 1007,
                         1008, 1009, 1010, 1047, 1018, 1037, 1028, 1026, 1038, 1035, 1039};

// Builds a height-by-width picture of 8-by-8 tiles in two colours, indexed [y][x]. For example
// (0,0) gives 0/8+0/8 = 0, which is even, so blue, while (8,0) gives 1, which is odd, so orange.
Picture Checker(int width, int height)
{
    Picture p(size_t(height), std::vector<Rgb>(size_t(width), Rgb{0, 0, 0}));
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            p[size_t(y)][size_t(x)] = ((x / 8 + y / 8) % 2) ? Rgb{255, 160, 0} : Rgb{0, 64, 160};
    return p;
}

// Every test starts from empty settings, so a port, baud rate or model left by another test never
// reaches a window's start.
class DravikWindow : public testing::Test {
protected:
    void SetUp() override { ClearSettings(); }
};

}  // namespace

TEST_F(DravikWindow, ShowsItsCaptionControlsAndTexts)
{
    Window w;
    // The caption must match exactly, version and both model names included.
    EXPECT_EQ(w.dlg->windowTitle(), "Dravik V2.4.1 for VELM5 / VELM5 PLUS");
    const struct {
        int id;
        const char* text;
    } buttons[] = {
        {1026, "Store into VELM"}, {1039, "Quit"},          {1043, "Detect Controller Via Serial Port"},
        {1038, "Connect"},         {1035, "Save to .bin file"}, {1041, "Load from .bin file"},
        {1007, "Add BMP"},         {1008, "Remove BMP"},    {1009, "Load BMP List"},
        {1010, "Save BMP List"},   {1036, "Add Macro File"}, {1042, "Add Font List"},
    };
    // Each listed push button is found by id, and its label must match the text beside it.
    for (const auto& b : buttons)
        EXPECT_EQ(w.Control<QPushButton>(b.id)->text(), b.text) << "control " << b.id;
    EXPECT_TRUE(w.Control<QPushButton>(1038)->isCheckable()) << "Connect is a push-like check box";
    EXPECT_EQ(w.Control<QRadioButton>(1032)->text(), "VELM5");
    EXPECT_EQ(w.Control<QRadioButton>(1033)->text(), "VELM5 Plus");
    EXPECT_EQ(w.Control<QCheckBox>(1029)->text(), "Sort files when added or loaded");
    // Each id here must be a QLineEdit whose contents the user cannot edit. The window writes
    // these fields, and the user does not.
    for (int id : {1047, 1015, 1016, 1040, 1037, 1044, 1019, 1020, 1021, 1022, 1023, 1024, 1027})
        EXPECT_TRUE(w.Control<QLineEdit>(id)->isReadOnly()) << "field " << id << " can be edited";
    EXPECT_NE(w.Control<QListWidget>(1028), nullptr);
    EXPECT_EQ(w.Control<CDragListCtrl>(1018)->headerItem()->text(0), "Filename");
    EXPECT_EQ(w.Text(1015), "Not connected");

    // The baud combo lists rates fastest first. On a first start it selects the first entry,
    // 460800, as ReadsItsSettingsAtStart checks.
    QStringList bauds;
    for (int i = 0; i < w.Combo(1004)->count(); i++)
        bauds.append(w.Combo(1004)->itemText(i));
    EXPECT_EQ(bauds, (QStringList{"460800", "230400", "115200", "57600", "38400", "19200", "9600"}));
    QStringList ports;
    for (int i = 0; i < w.Combo(1003)->count(); i++)
        ports.append(w.Combo(1003)->itemText(i));
    EXPECT_EQ(ports, (QStringList{"ttyUSB0", "ttyS0"})) << "the port list shows the names in the friendly names";
    // The port combo must be editable, so that a device path missing from the list can be entered,
    // as the settings and link tests do with pseudo-terminal paths.
    EXPECT_TRUE(w.Combo(1003)->isEditable()) << "a device path such as /dev/pts/5 cannot be typed in";
    for (const char* group : {"Select Target Controller", "Port Settings", "Binary Image", "VELM Status", "BMP List",
                              "Macro File", "Font List FIle", "Selected BMP Information"}) {
        // Any group box in the window with this exact title counts. Nesting and order are not
        // checked.
        bool found = false;
        for (QGroupBox* g : w.dlg->findChildren<QGroupBox*>())
            found = found || g->title() == group;
        EXPECT_TRUE(found) << "no group \"" << group << "\"";
    }
}

TEST_F(DravikWindow, FallsBackToTheFirstTwoPortsOnAMachineWithout)
{
    // A machine that reports no serial ports at all. The combo must then fall back to exactly the
    // two names that FallbackPortNames returns.
    Window w([] { return QList<SerialPortInfo>(); });
    QStringList ports;
    for (int i = 0; i < w.Combo(1003)->count(); i++)
        ports.append(w.Combo(1003)->itemText(i));
    EXPECT_EQ(ports, FallbackPortNames());
    EXPECT_EQ(ports.size(), 2);
}

TEST_F(DravikWindow, ReadsItsSettingsAtStart)
{
    // Each case writes some settings, builds a window and checks what the window shows. For
    // example, Controller FALSE checks VELM5 Plus and makes the core's model Velm5Plus. With no
    // Controller key, neither radio is checked and the model stays Velm5. ttyACM7 and TTYS0 match
    // no entry and leave the field empty with index -1. /dev/pts/77 stays as typed text, also with
    // index -1.
    struct Case {
        const char* what;
        std::map<QString, QString> saved;
        QString port;  // what the port field shows
        bool listed;   // an entry of the port list is selected
        QString baud;
        bool velm5, plus;
        ControllerModel model;
    } cases[] = {
        {"first start", {}, "ttyUSB0", true, "460800", false, false, ControllerModel::Velm5},
        {"saved values", {{"Port", "ttyS0"}, {"Baud Rate", "115200"}, {"Controller", "FALSE"}}, "ttyS0", true,
         "115200", false, true, ControllerModel::Velm5Plus},
        {"a saved port that is gone", {{"Port", "ttyACM7"}, {"Controller", "TRUE"}}, "", false, "460800", true,
         false, ControllerModel::Velm5},
        {"a port that differs in case", {{"Port", "TTYS0"}}, "", false, "460800", false, false,
         ControllerModel::Velm5},
        {"a device path typed in", {{"Port", "/dev/pts/77"}}, "/dev/pts/77", false, "460800", false, false,
         ControllerModel::Velm5},
    };
    for (const Case& c : cases) {
        // Each case clears the store first, so keys written by an earlier case do not leak into
        // this one.
        ClearSettings();
        {
            // The inner scope ends before the Window is built, so this QSettings is destroyed and
            // its values are written before the window reads them.
            QSettings s("Kestrom", "Dravik");
            for (const auto& [key, value] : c.saved)
                s.setValue(key, value);
        }
        Window w;
        EXPECT_EQ(w.Combo(1003)->currentText(), c.port) << c.what;
        EXPECT_EQ(w.Combo(1003)->currentIndex() >= 0, c.listed) << c.what << ": the port list's selection";
        EXPECT_EQ(w.Combo(1004)->currentText(), c.baud) << c.what;
        EXPECT_EQ(w.Control<QRadioButton>(1032)->isChecked(), c.velm5) << c.what;
        EXPECT_EQ(w.Control<QRadioButton>(1033)->isChecked(), c.plus) << c.what;
        // The core's model is checked beside the radios. It must follow the radio selection even
        // in the case where neither radio is checked.
        EXPECT_EQ(w.dlg->Core().Model(), c.model) << c.what << ": the Plus flag does not follow the VELM5 Plus button";
    }
}

TEST_F(DravikWindow, WritesItsSettingsOnQuit)
{
    // The radio clicked before Quit and the Controller value expected afterwards: VELM5 (1032)
    // writes TRUE and VELM5 Plus (1033) writes FALSE.
    struct Case {
        int radio;
        const char* controller;
    } cases[] = {{1032, "TRUE"}, {1033, "FALSE"}};
    for (const Case& c : cases) {
        ClearSettings();
        Window w;
        // Typed into the editable combo, this path matches no list entry. It must still be saved
        // as typed, and shown again at the next start.
        w.Combo(1003)->setEditText("/dev/pts/77");  // typed in
        w.Combo(1004)->setCurrentText("115200");
        w.Control<QRadioButton>(c.radio)->click();
        {
            // Changing controls must not write settings. Only Quit does, so the Port key is absent
            // at this point.
            QSettings s("Kestrom", "Dravik");
            EXPECT_FALSE(s.contains("Port")) << "settings were written before Quit";
        }
        // Quit both closes the window and writes Port, Baud Rate and Controller.
        w.Control<QPushButton>(1039)->click();
        EXPECT_FALSE(w.dlg->isVisible()) << "Quit did not close the window";
        QSettings s("Kestrom", "Dravik");
        EXPECT_EQ(s.value("Port").toString(), "/dev/pts/77");
        EXPECT_EQ(s.value("Baud Rate").toString(), "115200");
        EXPECT_EQ(s.value("Controller").toString(), c.controller);
        // A fresh window reads back the typed path from the settings just written.
        Window again;
        EXPECT_EQ(again.Combo(1003)->currentText(), "/dev/pts/77") << "the port typed in is gone at the next start";
    }
}

TEST_F(DravikWindow, KeepsTheImageListAndShowsAPicturesInformation)
{
    Workdir dir;
    const QString c = dir.Bmp("c.bmp", Checker(64, 32));
    const QString a = dir.Bmp("A.bmp", Solid(3, 2, {255, 255, 255}));
    const QString gif = dir.Gif("b.gif", Solid(5, 4, {0, 0, 255}));
    Window w;
    auto* list = w.Control<CDragListCtrl>(1018);
    w.Control<QCheckBox>(1029)->setChecked(true);
    // The first Add BMP dialog returns two bitmaps and a text file, and the second returns only
    // the GIF. With sorting on, the first click yields A.bmp then c.bmp, and the .txt file is
    // dropped.
    w.prompter.fileSets = {{c, a, dir.Write("notes.txt", "x")}, {gif}};
    w.Control<QPushButton>(1007)->click();
    EXPECT_EQ(list->Paths(), (QStringList{a, c})) << "Add BMP takes several .bmp files, sorted, and nothing else";
    // The filter is given in the pipe-separated form. WidgetPrompter::QtFilter turns it into Qt's
    // form, as the last test checks.
    EXPECT_EQ(w.prompter.fileRequests.back().filter,
              "Image Files (*.bmp;*.gif)|*.bmp;*.gif|BMP Files (*.bmp)|*.bmp|GIF Files (*.gif)|*.gif||");
    // Add BMP stores the folder of the chosen files under BMPFILE_ADD_LASTPATH.
    EXPECT_EQ(QSettings("Kestrom", "Dravik").value("BMPFILE_ADD_LASTPATH").toString(), QFileInfo(c).absolutePath())
        << "the folder of Add BMP is not remembered";
    w.Control<QCheckBox>(1029)->setChecked(false);
    w.Control<QPushButton>(1007)->click();
    // With sorting off, the GIF is appended after the existing rows rather than sorted among them.
    EXPECT_EQ(list->Paths(), (QStringList{a, c, gif})) << "without the check box pictures are appended";
    EXPECT_EQ(w.dlg->Core().Images(), list->Paths()) << "the builder's list differs from the window's";

    // Row 1 is c.bmp, 64 by 32. Among its expected texts, 192 equals 64 times 3, 6144 equals 192
    // times 32, and 16777216 equals 2 to the 24th, matching the 24 shown beside it.
    list->topLevelItem(1)->setSelected(true);
    const struct {
        int id;
        const char* text;
    } info[] = {{1019, "c.bmp"}, {1020, "64 x 32"},  {1021, "16777216"}, {1022, "24"},
                {1023, "192"},   {1024, "6144"},     {1027, "Yes"}};
    for (const auto& f : info)
        EXPECT_EQ(w.Text(f.id), f.text) << "information field " << f.id;
    // The notes list must start with the RLE16 line and then the header for the stored bytes. Only
    // its first two lines are checked.
    auto* notes = w.Control<QListWidget>(1028);
    ASSERT_GE(notes->count(), 2);
    EXPECT_TRUE(notes->item(0)->text().startsWith("Stored as RLE16: ")) << notes->item(0)->text().toStdString();
    EXPECT_EQ(notes->item(1)->text(), "First 16 stored bytes:");

    // Dragging the GIF to the top.
    list->MoveRows({2}, 0);
    emit list->reordered();
    EXPECT_EQ(w.dlg->Core().Images(), (QStringList{gif, a, c})) << "a reordered list is built in the old order";

    const QString saved = dir.Path("pictures.lst");
    w.prompter.files = {saved};
    w.Control<QPushButton>(1010)->click();
    // Save BMP List writes one absolute path per line, each ending in a newline, in the order now
    // shown: GIF, A, c.
    EXPECT_EQ(dir.Read("pictures.lst"), (gif + "\n" + a + "\n" + c + "\n").toUtf8()) << "one path a line";

    list->clearSelection();
    list->topLevelItem(0)->setSelected(true);
    // The Delete key on the list removes the selected row, here the GIF at the top, leaving A and
    // c.
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(w.dlg->Core().Images(), (QStringList{a, c})) << "Delete on the list does not remove the picture";
    // Both remaining rows are selected, so Remove BMP empties the list, and the information fields
    // clear with it.
    list->topLevelItem(0)->setSelected(true);
    list->topLevelItem(1)->setSelected(true);
    w.Control<QPushButton>(1008)->click();
    EXPECT_EQ(w.dlg->Core().Images(), (QStringList{})) << "Remove BMP removes the selected pictures";
    EXPECT_EQ(w.Text(1019), "") << "the information of a removed picture stays";

    w.Control<QCheckBox>(1029)->setChecked(true);
    w.prompter.files = {saved};
    // With sorting on, loading the saved list (GIF, A, c) gives A.bmp, b.gif, c.bmp, sorted by
    // file name.
    w.Control<QPushButton>(1009)->click();
    EXPECT_EQ(w.dlg->Core().Images(), (QStringList{a, gif, c})) << "Load BMP List with sorting";
}

namespace {

// What the image list shows, row by row.
QStringList ShownRows(CDragListCtrl* list)
{
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); i++)
        rows.append(list->topLevelItem(i)->text(0));
    return rows;
}

// Plays steps one after the other from the event queue and returns when the
// last has run.  A step may start a drag, whose own event loop then plays
// the steps that follow it, as the window system's events reach a real drag.
void Play(const std::vector<std::function<void()>>& steps)
{
    QEventLoop loop;
    size_t next = 0;
    // run holds loop and next by reference. Each call schedules the next run before it performs
    // its own step. If that step enters a drag's nested event loop, the queued run fires inside
    // that loop and plays the following step there. Once every step has run, the next call quits
    // loop.
    std::function<void()> run = [&] {
        if (next == steps.size()) {
            loop.quit();
            return;
        }
        // Taken by reference into steps, which stays alive until Play returns after loop.exec().
        const std::function<void()>& step = steps[next++];
        QTimer::singleShot(0, &loop, run);  // queued first: the step may not return until its drag ends
        step();
    };
    QTimer::singleShot(0, &loop, run);
    loop.exec();
    QApplication::processEvents();  // the release that a drag holds back until it ends
}

// A drag of the image list's row with the left button to a point of its
// viewport, delivered as the window system delivers a mouse: the pointer
// arrives on the row, the button goes down, the pointer moves past the drag
// distance and on to the target, and the button comes up there (after
// Escape, when the drag is to be given up).
void DragRow(Window& w, int row, QPoint to, bool escape)
{
    auto* list = w.Control<CDragListCtrl>(1018);
    QWindow* window = w.dlg->windowHandle();
    // Turns a viewport point into dialog coordinates. The dialog is a top-level window, so these
    // are also the coordinates that QTest uses for its QWindow.
    auto at = [&](QPoint viewportPoint) { return list->viewport()->mapTo(w.dlg.get(), viewportPoint); };
    const QPoint from = at(list->visualItemRect(list->topLevelItem(row)).center());
    const QPoint target = at(to);
    const int distance = QApplication::startDragDistance();

    // The pointer is placed on the row first and polled until the window system reports it there,
    // so the press lands where the drag should start.
    QCursor::setPos(window->mapToGlobal(from));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QCursor::pos() == window->mapToGlobal(from); }))
        << "the pointer never reached the row";
    // After the press, a 1-pixel move stays under the drag distance. A move of distance+2 pixels
    // then crosses it and starts the drag, two more moves bring the pointer to the target, and the
    // release follows an optional Escape.
    Play({
        [&] { QTest::mousePress(window, Qt::LeftButton, {}, from); },
        [&] { QTest::mouseMove(window, from + QPoint(1, 0)); },
        [&] { QTest::mouseMove(window, from + QPoint(distance + 2, 0)); },  // the drag starts here
        [&] { QTest::mouseMove(window, (from + target) / 2 + QPoint(distance + 2, 0)); },
        [&] { QTest::mouseMove(window, target); },
        [&] {
            if (escape)
                QTest::keyClick(window, Qt::Key_Escape);
        },
        [&] { QTest::mouseRelease(window, Qt::LeftButton, {}, target); },
    });
}

}  // namespace

TEST_F(DravikWindow, KeepsEveryPictureAndItsOrderThroughDrags)
{
    // Eight pictures of widths 1 to 8, so a built image tells them apart.
    Workdir dir;
    QStringList pictures;
    // Picture i is i pixels wide and 1 pixel high, in red 30*i. Its width therefore identifies it
    // inside the built image.
    for (int i = 1; i <= 8; i++)
        pictures.append(dir.Bmp(QString("p%1.bmp").arg(i), Solid(i, 1, {uint8_t(30 * i), 0, 0})));
    // Turns 1-based picture numbers into their paths, so that p({6, 1}) is the sixth picture
    // followed by the first.
    auto p = [&](std::initializer_list<int> numbers) {
        QStringList l;
        for (int n : numbers)
            l.append(pictures[n - 1]);
        return l;
    };

    Window w;
    // Makes the window large enough for all eight rows plus space below them for the drop past the
    // last row.
    w.dlg->resize(900, 900);  // room for every row and some below them
    // Real drags need the window exposed before any mouse event is sent.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.dlg->windowHandle()));
    w.Control<QRadioButton>(1033)->click();
    w.prompter.fileSets = {pictures};
    w.Control<QPushButton>(1007)->click();
    auto* list = w.Control<CDragListCtrl>(1018);
    ASSERT_EQ(ShownRows(list), pictures);

    auto rect = [&](int row) { return list->visualItemRect(list->topLevelItem(row)); };
    // Traced from 6,2,3,4,5,7,8,1: ctrl-clicking row 0 (p6) and dragging row 4 (p5) just below the
    // center of row 6 (p8) inserts both after p8. They keep their order, giving 2,3,4,7,8,6,5,1.
    // Escape, or a drop above the list, leaves the order as it was.
    const struct {
        const char* what;
        QList<int> select;  // rows ctrl-clicked before the drag
        int row;            // the row dragged
        std::function<QPoint()> to;  // in the list's viewport
        bool escape;
        QStringList expected;
    } drags[] = {
        {"the sixth row to the top", {}, 5, [&] { return rect(0).topLeft() + QPoint(20, 2); }, false,
         p({6, 1, 2, 3, 4, 5, 7, 8})},
        {"the second row below the last", {}, 1, [&] { return rect(7).bottomLeft() + QPoint(20, 12); }, false,
         p({6, 2, 3, 4, 5, 7, 8, 1})},
        {"the fourth row onto itself", {}, 3, [&] { return rect(3).center() + QPoint(0, -2); }, false,
         p({6, 2, 3, 4, 5, 7, 8, 1})},
        {"the first and fifth rows between the seventh and the eighth", {0, 4}, 4,
         [&] { return rect(6).center() + QPoint(0, 3); }, false, p({2, 3, 4, 7, 8, 6, 5, 1})},
        {"the last row to the top", {}, 7, [&] { return rect(0).topLeft() + QPoint(20, 2); }, false,
         p({1, 2, 3, 4, 7, 8, 6, 5})},
        {"the third row given up with Escape", {}, 2, [&] { return rect(6).center(); }, true,
         p({1, 2, 3, 4, 7, 8, 6, 5})},
        {"the third row let go above the list", {}, 2, [&] { return QPoint(20, -40); }, false,
         p({1, 2, 3, 4, 7, 8, 6, 5})},
    };
    for (const auto& d : drags) {
        // The selection is cleared before each drag, so a row selected by an earlier case does not
        // travel with the dragged one.
        list->clearSelection();
        // Ctrl-clicks add rows to the selection without dropping the rows already selected.
        for (int row : d.select)
            QTest::mouseClick(w.dlg->windowHandle(), Qt::LeftButton, Qt::ControlModifier,
                              list->viewport()->mapTo(w.dlg.get(), rect(row).center()));
        DragRow(w, d.row, d.to(), d.escape);
        EXPECT_EQ(ShownRows(list), d.expected) << d.what << ": the window shows another list";
        EXPECT_EQ(w.dlg->Core().Images(), d.expected) << d.what << ": the builder holds another list";
    }

    // Save BMP List writes what is shown, and the built image holds it in that order.
    const QStringList shown = ShownRows(list);
    // Two paths are queued: the first answers Save BMP List and the second Save to .bin file.
    w.prompter.files = {dir.Path("after.lst"), dir.Path("after.BIN")};
    w.Control<QPushButton>(1010)->click();
    EXPECT_EQ(QString::fromUtf8(dir.Read("after.lst")), shown.join('\n') + '\n') << "Save BMP List wrote another list";
    w.Control<QPushButton>(1035)->click();
    const std::vector<uint8_t> image = Bytes(dir.Read("after.BIN"));
    ASSERT_GT(image.size(), 8u) << w.prompter.BoxTexts();
    // The 16-bit count at offset 2 must be the number of pictures plus one, so 9 for these eight.
    ASSERT_EQ(int(Read16(image, 2)), int(shown.size()) + 1) << "the built image holds another number of pictures";
    for (int i = 0; i < shown.size(); i++) {
        // Entry i+1 lies at 8 + 12*(i+1), and its 32-bit field at +4, less the constant, is taken
        // as an offset into the file. For i = 0 this field is the four bytes at offset 24.
        const uint32_t record = Read32(image, 8 + 12 * size_t(i + 1) + 4) - 0xC8400000u;
        ASSERT_LT(record, image.size());
        // The record's first 16-bit value must equal the shown picture's width, that is, its
        // 1-based index in pictures.
        EXPECT_EQ(int(Read16(image, record)), int(pictures.indexOf(shown[i])) + 1)
            << "entry " << i + 1 << " of the built image is not the picture shown in row " << i + 1;
    }
}

TEST_F(DravikWindow, DropsALoadedBinAndTheLastImagesCrcAndStatusWhenAnyInputChanges)
{
    // The CRC and the status of the image last saved or loaded do not
    // describe the changed inputs, and a loaded .BIN is no longer what Store
    // sends.
    Workdir dir;
    const QString bmp = dir.Bmp("a.bmp", Solid(4, 4, {1, 2, 3}));
    Window w;
    w.Control<QRadioButton>(1033)->click();
    // SetImages and SaveToBinFile write a.BIN directly through the core. The "a loaded .BIN" case
    // then has a file to load.
    w.dlg->Core().SetImages({bmp});
    ASSERT_TRUE(w.dlg->Core().SaveToBinFile(dir.Path("a.BIN"))) << w.prompter.BoxTexts();

    const struct {
        const char* what;
        std::function<void(Window&)> make;
        const char* status;
    } images[] = {
        {"a loaded .BIN", [&](Window& x) {
             x.prompter.files = {dir.Path("a.BIN")};
             x.Control<QPushButton>(1041)->click();
             EXPECT_TRUE(x.dlg->Core().Images().isEmpty()) << "a loaded .BIN keeps the image list";
         }, "Loaded \"a.BIN\""},
        {"a saved .BIN", [&](Window& x) {
             x.prompter.fileSets = {{bmp}};
             x.Control<QPushButton>(1007)->click();
             x.prompter.files = {dir.Path("s.BIN")};
             x.Control<QPushButton>(1035)->click();
         }, "Saved \"s.BIN\""},
    };
    const struct {
        const char* what;
        std::function<void(Window&)> change;
    } changes[] = {
        {"Add BMP", [&](Window& x) {
             x.prompter.fileSets = {{bmp}};
             x.Control<QPushButton>(1007)->click();
         }},
        {"Remove BMP", [&](Window& x) {
             // SetPaths puts exactly one row in the list, so there is a row to select whatever
             // earlier passes left behind.
             x.Control<CDragListCtrl>(1018)->SetPaths({bmp});
             x.Control<CDragListCtrl>(1018)->topLevelItem(0)->setSelected(true);
             x.Control<QPushButton>(1008)->click();
         }},
        {"Load BMP List", [&](Window& x) {
             // A list file with one line naming the bitmap.
             x.prompter.files = {dir.Write("l.lst", bmp.toUtf8() + "\n")};
             x.Control<QPushButton>(1009)->click();
         }},
        {"reordering", [&](Window& x) { emit x.Control<CDragListCtrl>(1018)->reordered(); }},
        {"Add Macro File", [&](Window& x) {
             x.prompter.files = {dir.Write("m.mac", "#define a\n#end\n")};
             x.Control<QPushButton>(1036)->click();
         }},
        {"Add Font List", [&](Window& x) {
             // An empty .sif file for the font list line "f f.sif" to refer to.
             dir.Sif("f.sif", "");
             x.prompter.files = {dir.Write("f.kfl", "f f.sif\n")};
             x.Control<QPushButton>(1042)->click();
         }},
    };
    // Every kind of image is paired with every change. make is repeated on each pass because the
    // previous change dropped the loaded or saved state.
    for (const auto& image : images) {
        for (const auto& c : changes) {
            image.make(w);
            // The ASSERT stops the pass if the image was not made, since the checks that follow
            // would then prove nothing.
            ASSERT_TRUE(w.Text(1015).startsWith(image.status)) << image.what << ": " << w.prompter.BoxTexts();
            EXPECT_TRUE(w.Text(1047).startsWith("0x")) << "the CRC of " << image.what << " is not shown";
            c.change(w);
            EXPECT_FALSE(w.dlg->Core().LoadedImage().IsLoaded()) << c.what << " leaves the .BIN to be stored";
            EXPECT_EQ(w.Text(1047), "") << c.what << " leaves the CRC of " << image.what << " shown";
            EXPECT_EQ(w.dlg->Core().CrcText(), "") << c.what << " leaves Store the CRC of " << image.what;
            EXPECT_EQ(w.Text(1015), "") << c.what << " leaves the status of " << image.what;
        }
    }
}

TEST_F(DravikWindow, KeepsALoadedBinAndItsCrcWhenAnInputsDialogIsCancelled)
{
    // A cancelled dialog changes no input: Store still sends the .BIN, and
    // the CRC field shows the CRC Store will compare.
    Workdir dir;
    Window w;
    w.Control<QRadioButton>(1033)->click();
    w.dlg->Core().SetImages({dir.Bmp("a.bmp", Solid(4, 4, {1, 2, 3}))});
    ASSERT_TRUE(w.dlg->Core().SaveToBinFile(dir.Path("a.BIN"))) << w.prompter.BoxTexts();
    // Loads the .BIN through the window's button, so the CRC field and the status are filled the
    // same way a user would see them.
    w.prompter.files = {dir.Path("a.BIN")};
    w.Control<QPushButton>(1041)->click();
    ASSERT_TRUE(w.dlg->Core().LoadedImage().IsLoaded()) << w.prompter.BoxTexts();
    // The CRC shown now must survive every cancelled dialog below unchanged.
    const QString crc = w.Text(1047);
    ASSERT_TRUE(crc.startsWith("0x")) << "the CRC of the loaded .BIN is not shown";

    const struct {
        const char* what;
        int button;
    } buttons[] = {{"Add BMP", 1007}, {"Load BMP List", 1009}, {"Add Macro File", 1036}, {"Add Font List", 1042}};
    for (const auto& b : buttons) {
        // The files and fileSets queues are empty, so the dialog returns no file, which counts as
        // cancelled.
        w.Control<QPushButton>(b.button)->click();  // no file chosen
        EXPECT_TRUE(w.dlg->Core().LoadedImage().IsLoaded()) << "a cancelled " << b.what << " dropped the .BIN";
        EXPECT_EQ(w.Text(1047), crc) << "a cancelled " << b.what << " emptied the CRC of the .BIN still loaded";
        // The status must still read the load message, with the file's size in bytes taken from
        // disk.
        EXPECT_EQ(w.Text(1015), "Loaded \"a.BIN\" (" + QString::number(QFile(dir.Path("a.BIN")).size()) + " bytes)")
            << "a cancelled " << b.what << " emptied the status";
    }
    // ClearCrcDisplay must empty both the field and the CRC that the core keeps for Store.
    w.dlg->ClearCrcDisplay();
    EXPECT_EQ(w.Text(1047), "") << "ClearCrcDisplay left the CRC field";
    EXPECT_EQ(w.dlg->Core().CrcText(), "") << "ClearCrcDisplay left the CRC that Store compares with";
}

TEST_F(DravikWindow, HoldsEveryControlDisabledWhileStoreWaitsAndDefersAClose)
{
    // A close asked for while the link works waits for the Store to end; one
    // asked for before the image is built stops the build, so nothing is
    // erased.  Either way the window then closes and saves its settings.
    struct Case {
        const char* when;  // the status at which the close, Escape and Quit come
        bool stored;
    } cases[] = {{"Erasing...", true}, {"Connecting", false}};
    for (const Case& c : cases) {
        ClearSettings();
        // ScriptedController supplies the script, and FakeController plays it on a pseudo-terminal
        // whose slave path is typed into the port combo. pty.ok() must hold before any link is
        // attempted.
        ScriptedController controller;
        FakeController pty(controller.Script());
        ASSERT_TRUE(pty.ok());
        Workdir dir;
        Window w;
        w.Control<QRadioButton>(1033)->click();
        w.dlg->Core().SetImages({dir.Bmp("a.bmp", Checker(40, 40))});
        w.Combo(1003)->setEditText(QString::fromStdString(pty.SlavePath()));
        w.Combo(1004)->setCurrentText("115200");

        // While the link waits, look at the controls and try every way out.
        std::vector<std::string> enabled;
        int looks = 0;
        int attempts = 0;
        // The click below returns only after Store ends. The timer therefore fires only while the
        // link lets window events run during its waits, and each tick sees the window mid-Store.
        QTimer spy;
        QObject::connect(&spy, &QTimer::timeout, [&] {
            // Ticks that come before Store begins or after it ends are ignored.
            if (!w.dlg->IsBusy())
                return;
            looks++;
            for (int id : kControls)
                if (w.Control<QWidget>(id)->isEnabled())
                    enabled.push_back(std::to_string(id) + " at " + w.Text(1015).toStdString());
            // The first attempt waits until the status reads exactly c.when. Later attempts follow
            // one per tick.
            if (attempts == 0 && w.Text(1015) != c.when)
                return;
            // One attempt per tick, in order: close the window, press Escape, click Quit
            // (disabled), and click Store again. Store is disabled as well, so no second Store may
            // start.
            switch (attempts++) {
            case 0: w.dlg->close(); break;
            case 1: QTest::keyClick(w.dlg.get(), Qt::Key_Escape); break;
            case 2: w.Control<QPushButton>(1039)->click(); break;  // disabled: nothing happens
            case 3: w.Control<QPushButton>(1026)->click(); break;
            default: break;
            }
        });
        spy.start(50);
        w.Control<QPushButton>(1026)->click();
        spy.stop();

        // The timer fires every 50 ms. Ten looks therefore need roughly half a second of Store
        // during which window events ran.
        EXPECT_GE(looks, 10) << c.when << ": the link did not let window events run while it waited";
        EXPECT_GE(attempts, 4) << c.when << ": the status \"" << c.when << "\" was not seen";
        EXPECT_TRUE(enabled.empty()) << "enabled during Store: " << ::testing::PrintToString(enabled);
        // If the close came during erasing, the Store must have finished once and programmed the
        // board. If it came while connecting, nothing may have been erased.
        if (c.stored) {
            EXPECT_EQ(controller.Loads(), 1) << "the close tore the Store down: " << w.prompter.BoxTexts();
            EXPECT_EQ(controller.TransferStarts(), (std::vector<uint32_t>{2, 0})) << "a second Store ran";
            EXPECT_TRUE(w.Text(1015).startsWith("Programmed ")) << w.Text(1015).toStdString();
        } else {
            EXPECT_TRUE(controller.ErasedBlocks().empty()) << "the store was erased after the user closed the window";
        }
        EXPECT_FALSE(w.dlg->isVisible()) << c.when << ": the close asked for during Store was forgotten";
        // VELM5 Plus was selected, so the deferred close must have written FALSE.
        EXPECT_EQ(QSettings("Kestrom", "Dravik").value("Controller").toString(), "FALSE")
            << c.when << ": the deferred close did not save the settings";
        EXPECT_FALSE(w.dlg->Run().Link().IsOpen()) << c.when << ": the port stays open";
    }
}

TEST_F(DravikWindow, IgnoresEscapeWhileTheLinkWorksAndQuitsOnItAfter)
{
    // Escape is the dialog's Cancel, disabled with Quit while Store, Connect
    // or Detect runs: pressed then, it neither stops the run nor ends the
    // session when the run does.
    SimulatedBoard board("max");
    ASSERT_TRUE(board.Ok()) << board.Error().toStdString();
    Workdir dir;
    // A 320-by-240 checker gives Store a large picture to send.
    const QString picture = dir.Bmp("big.bmp", Checker(320, 240));
    const QString list = dir.Write("pictures.lst", picture.toUtf8() + "\n");
    const QString macros = dir.Write("m.mac", "#define blink\nxi 1 0 0\n#end\n");
    dir.Sif("f.sif", "");
    const QString fonts = dir.Write("f.kfl", "f f.sif\n");

    Window w;
    w.Control<QRadioButton>(1033)->click();
    // Three paths, used in order by Load BMP List, Add Macro File and Add Font List.
    w.prompter.files = {list, macros, fonts};
    for (int button : {1009, 1036, 1042})  // Load BMP List, Add Macro File, Add Font List
        w.Control<QPushButton>(button)->click();
    // Loading these inputs must raise no box, or later box counts would be off.
    ASSERT_TRUE(w.prompter.boxes.empty()) << w.prompter.BoxTexts();
    w.Combo(1003)->setEditText(board.Uart1());
    w.Combo(1004)->setCurrentText("115200");
    // Escape is sent to the focus window, so the dialog must be active before any run starts.
    w.dlg->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.dlg->windowHandle()));

    const struct {
        const char* what;
        int button;
        const char* pressedAt;  // the status the key comes at
        const char* status;     // how the run ends
    } runs[] = {
        {"Store", 1026, "Sending data", "Programmed "},
        {"Connect", 1038, "Connecting", "Connected"},
        {"Detect", 1043, "Connected", "Connected"},  // asks the connected controller its type
    };
    for (const auto& r : runs) {
        bool pressed = false;
        bool busyAfter = false;
        // An interval of 0 fires each time the link lets events run, which gives the earliest
        // chance to catch the awaited status.
        QTimer escape;  // fires whenever the link lets window events run
        QObject::connect(&escape, &QTimer::timeout, [&] {
            // Escape is pressed once per run, only while the window is busy and its status begins
            // with pressedAt.
            if (pressed || !w.dlg->IsBusy() || !w.Text(1015).startsWith(r.pressedAt))
                return;
            pressed = true;
            ASSERT_EQ(QGuiApplication::focusWindow(), w.dlg->windowHandle()) << r.what;
            QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Escape);
            // busyAfter is read right after the key, so it shows whether Escape stopped the run.
            busyAfter = w.dlg->IsBusy();
        });
        escape.start(0);
        w.Control<QPushButton>(r.button)->click();
        escape.stop();

        ASSERT_TRUE(pressed) << r.what << ": the status \"" << r.pressedAt << "\" was not seen while it ran";
        EXPECT_TRUE(busyAfter) << r.what << ": Escape stopped the run";
        EXPECT_TRUE(w.prompter.boxes.empty()) << r.what << ": " << w.prompter.BoxTexts();
        EXPECT_TRUE(w.Text(1015).startsWith(r.status)) << r.what << ": the status reads " << w.Text(1015).toStdString();
        // Lets any queued close or reject run before visibility is checked, so a close deferred by
        // Escape would show here.
        QApplication::processEvents();
        ASSERT_TRUE(w.dlg->isVisible()) << "Escape during " << r.what << " quit Dravik when it ended";
        EXPECT_EQ(w.Control<CDragListCtrl>(1018)->Paths(), QStringList{picture}) << r.what;
        EXPECT_EQ(w.Text(1037), macros) << r.what;
        EXPECT_EQ(w.Text(1044), fonts) << r.what;
    }
    EXPECT_TRUE(w.Text(1047).startsWith("0x")) << "Store showed no CRC";

    // Nothing runs now, so Escape closes the window, and that close must still write the settings.
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Escape);
    EXPECT_FALSE(w.dlg->isVisible()) << "Escape does not quit once nothing runs";
    EXPECT_EQ(QSettings("Kestrom", "Dravik").value("Port").toString(), board.Uart1()) << "Escape quit unsaved";
}

TEST_F(DravikWindow, ShowsTheWrongControllerBoxAndTheTooLargeBox)
{
    struct Case {
        const char* what;
        int radio;
        uint32_t capacity;
        const char* box;
        const char* title;
        const char* status;
    } cases[] = {
        {"VELM5 selected, VELM5 Plus answers", 1032, 0x1BC0000, "Wrong Controller Type selected (VELM5 vs VELM5 Plus)",
         "Controller Type", "Store stopped: the controller is a VELM5 Plus, not a VELM5"},
        {"an image larger than the store", 1033, 0x100, "Record is too large: ", "Record", "Error during programming."},
    };
    for (const Case& c : cases) {
        // Each case builds its own controller with the given capacity. The Controller's second
        // argument stays the same in both cases.
        ScriptedController controller(c.capacity, 0x100);
        FakeController pty(controller.Script());
        ASSERT_TRUE(pty.ok());
        Workdir dir;
        Window w;
        w.Control<QRadioButton>(c.radio)->click();
        w.dlg->Core().SetImages({dir.Bmp("a.bmp", Checker(40, 40))});
        w.Combo(1003)->setEditText(QString::fromStdString(pty.SlavePath()));
        w.Control<QPushButton>(1026)->click();
        // Exactly one box is expected, with an error icon, and Store must end before any block is
        // erased.
        ASSERT_EQ(w.prompter.boxes.size(), 1u) << c.what << ": " << w.prompter.BoxTexts();
        EXPECT_TRUE(w.prompter.boxes[0].text.startsWith(c.box)) << c.what << ": " << w.prompter.BoxTexts();
        EXPECT_EQ(w.prompter.boxes[0].title, c.title) << c.what;
        EXPECT_EQ(w.prompter.boxes[0].icon, UserInterface::Icon::Error) << c.what;
        EXPECT_TRUE(controller.ErasedBlocks().empty()) << c.what << ": the store was erased";
        // Every control is enabled again, and Connect is back to unchecked, once Store has
        // stopped.
        for (int id : kControls)
            EXPECT_TRUE(w.Control<QWidget>(id)->isEnabled()) << c.what << ": control " << id << " stays disabled";
        EXPECT_EQ(w.Control<QPushButton>(1038)->text(), "Connect") << c.what;
        EXPECT_FALSE(w.Control<QPushButton>(1038)->isChecked()) << c.what;
        EXPECT_EQ(w.Text(1015), c.status) << c.what << ": the status does not say how the Store ended";
    }
}

TEST_F(DravikWindow, SaysWhyAnImageWhoseFirstPictureWasSkippedIsNotStored)
{
    ScriptedController controller;
    FakeController pty(controller.Script());
    ASSERT_TRUE(pty.ok());
    Workdir dir;
    // A file that begins with BM but holds no picture data. It is the first entry of the list.
    const QString broken = dir.Write("broken.bmp", "BM, and nothing of a picture after it");
    Window w;
    w.Control<QRadioButton>(1033)->click();
    // The broken bitmap comes first, and a good one follows it.
    w.dlg->Core().SetImages({broken, dir.Bmp("a.bmp", Checker(16, 16))});
    w.Combo(1003)->setEditText(QString::fromStdString(pty.SlavePath()));
    w.Control<QPushButton>(1026)->click();
    // The picture's own boxes, answered OK, skip it; then the reason.
    ASSERT_GE(w.prompter.boxes.size(), 2u) << w.prompter.BoxTexts();
    EXPECT_EQ(w.prompter.boxes.back().title, "Memory Image") << w.prompter.BoxTexts();
    EXPECT_TRUE(w.prompter.boxes.back().text.startsWith(
        "\"broken.bmp\" was skipped, so the controller will not load this image from its flash"))
        << w.prompter.BoxTexts();
    // The controller must not be erased for an image whose first entry is empty.
    EXPECT_TRUE(controller.ErasedBlocks().empty()) << "the controller's image was erased for one it will not load";
    EXPECT_EQ(w.Text(1015), "Store stopped: the controller will not load an image whose first entry is empty");
    for (int id : kControls)
        EXPECT_TRUE(w.Control<QWidget>(id)->isEnabled()) << "control " << id << " stays disabled";
    EXPECT_EQ(w.Control<QPushButton>(1038)->text(), "Connect");
}

TEST_F(DravikWindow, SaysNothingIsLoadedAfterAFailedLoad)
{
    Workdir dir;
    QByteArray odd("\xEB\xFE", 2);  // a VELM5 image of 1001 bytes
    // Fills bytes 2 to 1000 with i truncated to a char, so values above 255 wrap. With the two
    // leading bytes the file is 1001 bytes long.
    for (int i = 2; i < 1001; i++)
        odd.append(char(i));
    const QString good = dir.Write("odd1001.BIN", odd);
    // The same tail behind different leading bytes, so plus.BIN is also 1001 bytes.
    const QString plus = dir.Write("plus.BIN", QByteArray("\xEC\xFE", 2) + odd.mid(2));
    ScriptedController controller;
    controller.typeText = "0";
    controller.validityWord = 0xFEEB;
    FakeController pty(controller.Script());
    ASSERT_TRUE(pty.ok());
    Window w;
    w.Control<QRadioButton>(1032)->click();
    w.Combo(1003)->setEditText(QString::fromStdString(pty.SlavePath()));
    w.prompter.files = {good, plus};
    // The first Load takes odd1001.BIN, so the status gives its name and size, and the CRC field
    // shows N/A.
    w.Control<QPushButton>(1041)->click();
    ASSERT_EQ(w.Text(1015), "Loaded \"odd1001.BIN\" (1001 bytes)") << w.prompter.BoxTexts();
    EXPECT_EQ(w.Text(1047), "N/A");

    // The second Load takes plus.BIN while VELM5 is selected. It is rejected with one box, and the
    // state of the earlier load goes with it.
    w.Control<QPushButton>(1041)->click();  // a VELM5 Plus image while VELM5 is selected
    ASSERT_EQ(w.prompter.boxes.size(), 1u) << w.prompter.BoxTexts();
    EXPECT_EQ(w.prompter.boxes[0].text, "Wrong BIN file format for selected controller type");
    // The status names the rejected file rather than the one loaded before.
    EXPECT_EQ(w.Text(1015), "File not loaded - \"plus.BIN\"") << "the status still names the .BIN loaded before";
    EXPECT_EQ(w.Text(1047), "") << "the CRC of the .BIN loaded before is still shown";

    // With no loaded .BIN and no pictures, Store raises a second box and opens no link.
    w.Control<QPushButton>(1026)->click();
    ASSERT_EQ(w.prompter.boxes.size(), 2u) << w.prompter.BoxTexts();
    EXPECT_TRUE(w.prompter.boxes[1].text.startsWith("Nothing to store")) << w.prompter.BoxTexts();
    EXPECT_EQ(w.Text(1015), "Build stopped: nothing to store");
    EXPECT_TRUE(controller.ErasedBlocks().empty());
    EXPECT_FALSE(w.dlg->Run().Link().IsOpen());
}

TEST_F(DravikWindow, ConnectsAndDetectsTheModel)
{
    ScriptedController controller;
    // The controller answers "!" to *ctype. Detect must then pick VELM5 even though VELM5 Plus was
    // clicked before.
    controller.answers["*ctype"] = "!\r";  // older firmware
    FakeController pty(controller.Script());
    ASSERT_TRUE(pty.ok());
    Window w;
    w.Control<QRadioButton>(1033)->click();
    w.Combo(1003)->setEditText(QString::fromStdString(pty.SlavePath()));
    w.Combo(1004)->setCurrentText("115200");
    auto* connect = w.Control<QPushButton>(1038);
    // A checked Connect reads Disconnect, and both size fields show the controller's answer.
    connect->click();
    EXPECT_EQ(w.Text(1015), "Connected") << w.prompter.BoxTexts();
    EXPECT_EQ(connect->text(), "Disconnect");
    EXPECT_TRUE(connect->isChecked());
    EXPECT_EQ(w.Text(1016), "29097984");
    EXPECT_EQ(w.Text(1040), "29097984");

    w.Control<QPushButton>(1043)->click();
    EXPECT_TRUE(w.Control<QRadioButton>(1032)->isChecked()) << "a controller answering \"!\" is a VELM5";
    EXPECT_FALSE(w.Control<QRadioButton>(1033)->isChecked());
    EXPECT_EQ(w.dlg->Core().Model(), ControllerModel::Velm5);
    // Detect must leave the link connected.
    EXPECT_EQ(connect->text(), "Disconnect") << "Detect disconnected";

    // A second click disconnects, unchecks the button and resets both size fields to "?".
    connect->click();
    EXPECT_EQ(w.Text(1015), "Disconnected");
    EXPECT_EQ(connect->text(), "Connect");
    EXPECT_FALSE(connect->isChecked());
    EXPECT_EQ(w.Text(1016), "?");
    EXPECT_EQ(w.Text(1040), "?");
}

TEST_F(DravikWindow, OpensItsAboutBox)
{
    Window w;
    QString title, text;
    // OnAbout does not return until the box closes. The timer is queued before the call and fires
    // inside the box's event loop, reads its texts and accepts it, which lets OnAbout return.
    QTimer::singleShot(0, [&] {
        auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
        // An ASSERT here returns only from the lambda, which leaves title and text empty, and the
        // checks after OnAbout then fail.
        ASSERT_NE(about, nullptr) << "no About box";
        title = about->windowTitle();
        text = about->findChild<QLabel*>("version")->text();
        about->accept();
    });
    w.dlg->OnAbout();
    EXPECT_EQ(title, "About Dravik");
    EXPECT_EQ(text, "Dravik Version 2.4.1");
}

TEST_F(DravikWindow, StoresIntoTheSimulatedBoardAndLeavesAScreenshot)
{
    SimulatedBoard board("max");
    ASSERT_TRUE(board.Ok()) << board.Error().toStdString();
    Workdir dir;
    const QString checker = dir.Bmp("checker.bmp", Checker(320, 240));
    const QString white = dir.Bmp("white.bmp", Solid(16, 16, {255, 255, 255}));
    const QString gif = dir.Gif("blue.gif", Solid(8, 8, {0, 0, 255}));

    Window w;
    w.Control<QRadioButton>(1033)->click();
    w.prompter.fileSets = {{checker, white, gif}};
    w.Control<QPushButton>(1007)->click();
    w.Combo(1003)->setEditText(board.Uart1());  // the board's pseudo-terminal, typed in
    w.Combo(1004)->setCurrentText("115200");
    // Replaces the time scale set by Window's constructor with the board's own, before Store runs.
    w.dlg->Run().Link().SetTimeScale(SimulatedBoard::kLinkTimeScale);
    w.Control<QPushButton>(1026)->click();

    EXPECT_TRUE(w.prompter.boxes.empty()) << w.prompter.BoxTexts();
    EXPECT_TRUE(w.Text(1015).startsWith("Programmed "))
        << "the status reads " << w.Text(1015).toStdString() << "\n" << board.Report();
    EXPECT_TRUE(w.Text(1047).startsWith("0x")) << "no CRC shown";
    EXPECT_EQ(w.Text(1016), "29097984");
    EXPECT_EQ(w.Control<QPushButton>(1038)->text(), "Connect") << "Store ends connected";

    // Selects the first row, so the screenshot shows its information fields.
    w.Control<CDragListCtrl>(1018)->topLevelItem(0)->setSelected(true);
    // Lets the selection fill the information fields before the window is grabbed.
    QApplication::processEvents();
    const QImage shot = w.dlg->grab().toImage();
    EXPECT_TRUE(shot.save(DRAVIK_SCREENSHOT)) << "the screenshot could not be saved to " << DRAVIK_SCREENSHOT;
}

// QtFilter reads description|pattern pairs that end in ||. It keeps only the descriptions and
// joins them with ";;", and commas or semicolons inside the parentheses become spaces. For example
// "MAC Files (*.mac,*.txt)|*.mac;*.txt||" gives "MAC Files (*.mac *.txt)".
TEST(DravikFileDialogs, TakeTheFiltersAsQtWritesThem)
{
    const struct {
        const char* filter;
        const char* qt;
    } cases[] = {
        {"Binary File (*.BIN)|*.BIN||", "Binary File (*.BIN)"},
        {"MAC Files (*.mac,*.txt)|*.mac;*.txt||", "MAC Files (*.mac *.txt)"},
        {"Image Files (*.bmp;*.gif)|*.bmp;*.gif|GIF Files (*.gif)|*.gif||", "Image Files (*.bmp *.gif);;GIF Files (*.gif)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WidgetPrompter::QtFilter(c.filter).toStdString(), c.qt) << c.filter;
}
