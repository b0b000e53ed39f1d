#pragma once

#include "AppCoreGlobal.h"
#include <QIODevice>
#include <QString>

class QFile;

// Opens path (links followed) for reading into file, but only when it is a
// regular file: it is opened without blocking and checked on the open
// descriptor, so a FIFO or a device put in its place is never waited on or
// read. Returns false when the file cannot be read: silently when it does not
// exist, with a log line when something else is there or the open fails.
APPCORE_EXPORT bool open_regular_file(QFile& file, const QString& path, QIODevice::OpenMode mode = QIODevice::ReadOnly);

// The whole text of the file (UTF-8), or an empty string when it cannot be
// read (see open_regular_file). For files of a few lines: a device's or a
// user's file that may be anything is read with first_line_from_file.
APPCORE_EXPORT QString str_from_file(const QString& path);

// The first line of the file with its line feed, at most maxBytes of it;
// empty when the file cannot be read (see open_regular_file). What is read
// is bounded whatever the file holds (a version line, a path: not the 50 MB
// that may stand in their place).
APPCORE_EXPORT QByteArray first_line_from_file(const QString& path, int maxBytes);

// Path of the cover image of the book being read: the first line of
// <root>/current_cover.txt, which a reader application writes when it opens a
// book (relative paths are taken from the root directory). Empty when there
// is none; the path may name a missing file.
APPCORE_EXPORT QString get_book_cover_path();
