// fakefb2png <device root> <picture.png>: what a fake Kobo's panel shows.
#include "FakeKobo.h"

#include <QCoreApplication>
#include <QImage>
#include <cstdio>

// Exit status 2 means wrong arguments, 1 that no frame could be read or the picture not saved.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: fakefb2png <device root> <picture.png>\n");
        return 2;
    }
    const QImage image = FakeKobo::screenOf(QString::fromLocal8Bit(argv[1]));
    if (image.isNull()) {
        std::fprintf(stderr, "fakefb2png: %s/dev/fb0 holds no whole frame of fake-device.conf\n", argv[1]);
        return 1;
    }
    // With no format given, QImage goes by the file name's suffix, so an unknown suffix ends here
    // too.
    if (!image.save(QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "fakefb2png: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
