// The port list: the record of each port the system reports, the names in
// the ports' friendly names, a fallback for a machine without ports, and the
// device path of what the user typed.
#include "core/serial_ports.h"

#include <gtest/gtest.h>

// The friendly name is the trimmed description followed by " (name)". A blank or all-space
// description gives "(ttyS0)" with no space before it.
TEST(SerialPorts, DescribesEachPortTheSystemReports)
{
    const struct {
        const char* path;
        const char* name;
        const char* description;  // as the system reports it
        const char* friendly;
    } cases[] = {
        {"/dev/ttyUSB0", "ttyUSB0", "FT232R USB UART", "FT232R USB UART (ttyUSB0)"},
        {"/dev/ttyS0", "ttyS0", "", "(ttyS0)"},
        {"\\\\.\\COM3", "COM3", " USB Serial Port ", "USB Serial Port (COM3)"},
        {"/dev/ttyACM0", "ttyACM0", "  ", "(ttyACM0)"},
    };
    for (const auto& c : cases) {
        const SerialPortInfo p = DescribeSerialPort(c.path, c.name, c.description, true);
        EXPECT_EQ(p.friendlyName.toStdString(), c.friendly) << c.name;
        EXPECT_EQ(p.description, QString(c.description).trimmed()) << c.name;
        EXPECT_EQ(p.devicePath, c.path) << c.name;
        // Taking the name back out of the friendly name must give the port's own name.
        EXPECT_EQ(PortListNames({p}), QStringList{c.name}) << "the port list does not show " << c.name;
    }
}

TEST(SerialPorts, ListsTheNameInEachFriendlyName)
{
    auto port = [](const char* friendly) {
        SerialPortInfo p;
        p.friendlyName = friendly;
        return p;
    };
    EXPECT_EQ(PortListNames({port("USB Serial Port (COM3)"), port("Communications Port (COM1)")}),
              (QStringList{"COM3", "COM1"}));
    EXPECT_EQ(PortListNames({port("FT232R USB UART (ttyUSB0)"), port("(ttyS0)")}),
              (QStringList{"ttyUSB0", "ttyS0"}));
    // A friendly name without a name in parentheses adds nothing, and an empty result falls back
    // to the two fallback names, the same as an empty port list.
    EXPECT_EQ(PortListNames({port("no name in parentheses")}), FallbackPortNames())
        << "a port without a name leaves the list empty";
    EXPECT_EQ(PortListNames({}), FallbackPortNames());
    EXPECT_EQ(FallbackPortNames().size(), 2);
}

TEST(SerialPorts, TakesATypedDevicePathAsItIs)
{
#ifndef Q_OS_WIN
    const struct {
        const char* typed;
        const char* path;
    } cases[] = {
        {"/dev/pts/5", "/dev/pts/5"},
        {"ttyUSB0", "/dev/ttyUSB0"},
        {" /dev/pts/12 ", "/dev/pts/12"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SerialDevicePath(c.typed).toStdString(), c.path) << "typed " << c.typed;
#endif
}
