/*
 * Reads a file whole, then splits its bytes into lines: a leading UTF-8 byte-order mark is
 * dropped, each LF ends a line, and every CR within a line is removed.
 */
#include "core/text_lines.h"

#include <QFile>

#include <algorithm>

bool ReadWholeFile(const QString& path, QByteArray& bytes, QString* error)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        bytes = file.readAll();
        if (file.error() == QFileDevice::NoError)
            return true;
    }
    if (error)
        *error = file.errorString();
    return false;
}

bool ReadTextLines(const QString& path, std::vector<std::string>& lines, QString* error)
{
    lines.clear();
    QByteArray all;
    if (!ReadWholeFile(path, all, error))
        return false;
    std::string text(all.constData(), static_cast<size_t>(all.size()));
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);

    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
        lines.push_back(std::move(line));
        // A file ending in LF adds no empty last line, because start then equals the size; an
        // empty file gives no lines.
        start = end + 1;
    }
    return true;
}
