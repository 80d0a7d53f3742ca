/*
 * Lists the system's serial ports through QSerialPortInfo and turns port text from the window into
 * a device path. Each friendly name ends with the port name in parentheses, which PortListNames
 * reads back. The fallback names, the device prefix and the device-path test differ between
 * Windows and other systems.
 */
#include "core/serial_ports.h"

#include <QSerialPortInfo>

QList<SerialPortInfo> EnumerateSerialPorts()
{
    QList<SerialPortInfo> ports;
    // isUsb comes from whether the port reports a vendor identifier.
    for (const QSerialPortInfo& p : QSerialPortInfo::availablePorts())
        ports.append(DescribeSerialPort(p.systemLocation(), p.portName(), p.description(), p.hasVendorIdentifier()));
    return ports;
}

SerialPortInfo DescribeSerialPort(const QString& devicePath, const QString& portName, const QString& description,
                                  bool isUsb)
{
    SerialPortInfo info;
    info.devicePath = devicePath;
    info.portName = portName;
    info.isUsb = isUsb;
    info.description = description.trimmed();
    // With the description "USB Serial" and the port COM3 this gives "USB Serial (COM3)"; an empty
    // description gives "(COM3)".
    info.friendlyName = info.description.isEmpty() ? QString("(%1)").arg(portName)
                                                   : QString("%1 (%2)").arg(info.description, portName);
    return info;
}

QStringList PortListNames(const QList<SerialPortInfo>& ports)
{
    QStringList names;
    for (const SerialPortInfo& p : ports) {
        // The last '(' is used so that a description containing its own parentheses still yields
        // the port name; empty and duplicate names are dropped.
        const int open = p.friendlyName.lastIndexOf('(');
        const int close = p.friendlyName.indexOf(')', open);
        if (open < 0 || close < 0)
            continue;
        const QString name = p.friendlyName.mid(open + 1, close - open - 1).trimmed();
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    // When no name could be read, the two platform fallback names are listed instead.
    return names.isEmpty() ? FallbackPortNames() : names;
}

QStringList FallbackPortNames()
{
#ifdef Q_OS_WIN
    return {"COM1", "COM2"};
#else
    return {"ttyS0", "ttyS1"};
#endif
}

bool IsDevicePath(const QString& portText)
{
#ifdef Q_OS_WIN
    return portText.trimmed().startsWith("\\\\.\\");
#else
    return portText.trimmed().startsWith('/');
#endif
}

QString SerialDevicePath(const QString& portText)
{
    const QString text = portText.trimmed();
    // Text that is already a device path is kept as it is; otherwise "ttyUSB0" becomes
    // "/dev/ttyUSB0", or "COM3" becomes "\\.\COM3" on Windows.
    if (IsDevicePath(text))
        return text;
#ifdef Q_OS_WIN
    return "\\\\.\\" + text;
#else
    return "/dev/" + text;
#endif
}
