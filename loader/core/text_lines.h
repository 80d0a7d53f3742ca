// Reading the files users give Dravik: whole (fonts), or as the lines of a
// text file (macro files, font lists, BMP lists) whichever system wrote it:
// LF or CR LF line ends, an optional UTF-8 byte-order mark.
#pragma once

#include <QByteArray>
#include <QString>

#include <string>
#include <vector>

// The file's bytes.  False, with the system's text in *error, when the file
// cannot be read.
bool ReadWholeFile(const QString& path, QByteArray& bytes, QString* error = nullptr);

// The file's lines as bytes, without their CR and LF characters; a last line
// without a line end counts.  False, with the system's text in *error, when
// the file cannot be read.
bool ReadTextLines(const QString& path, std::vector<std::string>& lines, QString* error = nullptr);
