/* Changes the framebuffer's depth or rotation as an application on a Kobo
 * does (KOReader's fbdepth, for one): FBIOGET_VSCREENINFO, the new values,
 * FBIOPUT_VSCREENINFO. For tests on the fake Kobo, which it needs preloaded.
 *   fakefbset [bpp=8|16|32] [turn=N]
 * turn=N turns by N quarter turns from the current rotation. The
 * framebuffer is $QUILLWORKS_DEVICE_ROOT/dev/fb0. Status 0 when the kernel
 * took the change. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <linux/fb.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    const char* root = getenv("QUILLWORKS_DEVICE_ROOT");
    char path[4096];
    snprintf(path, sizeof path, "%s/dev/fb0", root ? root : "");
    int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        perror(path);
        return 1;
    }
    struct fb_var_screeninfo var;
    memset(&var, 0, sizeof var);
    if (ioctl(fd, FBIOGET_VSCREENINFO, &var) != 0) {
        perror("FBIOGET_VSCREENINFO");
        return 1;
    }
    for (int i = 1; i < argc; ++i) {
        if (strncmp(argv[i], "bpp=", 4) == 0) {
            var.bits_per_pixel = (unsigned)atoi(argv[i] + 4);
            var.grayscale = var.bits_per_pixel == 8;
        } else if (strncmp(argv[i], "turn=", 5) == 0) {
            var.rotate = (var.rotate + (unsigned)atoi(argv[i] + 5)) & 3;
        } else {
            fprintf(stderr, "usage: fakefbset [bpp=8|16|32] [turn=N]\n");
            return 2;
        }
    }
    if (ioctl(fd, FBIOPUT_VSCREENINFO, &var) != 0) {
        perror("FBIOPUT_VSCREENINFO");
        return 1;
    }
    /* The new line length, as a program reads it before drawing. */
    struct fb_fix_screeninfo fix;
    if (ioctl(fd, FBIOGET_FSCREENINFO, &fix) != 0) {
        perror("FBIOGET_FSCREENINFO");
        return 1;
    }
    close(fd);
    return 0;
}
