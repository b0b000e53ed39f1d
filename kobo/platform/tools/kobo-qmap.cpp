// Writes the Kobo key map file that the platform plugin embeds. Runs on the
// build machine: the file is the same for every target.
#include "KoboKeymap.h"

#include <cstdio>
#include <fstream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.qmap>\n", argv[0]);
        return 2;
    }
    const std::string bytes = KoboKeymap::qmapFile();
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
