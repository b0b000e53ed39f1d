#pragma once

#include "AppCoreGlobal.h"
#include <QString>

// The whole text of the file (UTF-8), or an empty string when it cannot be read.
APPCORE_EXPORT QString str_from_file(const QString& path);

// Path of the cover image of the book being read: the first line of
// <root>/current_cover.txt, which a reader application writes when it opens a
// book (relative paths are taken from the root directory). Empty when there
// is none; the path may name a missing file.
APPCORE_EXPORT QString get_book_cover_path();
