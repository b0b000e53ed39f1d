/* A fake Kobo framebuffer for tests, loaded with LD_PRELOAD. Plain C with no
 * Qt, so that it builds for armhf as well.
 *
 * For descriptors that name files under $QUILLWORKS_DEVICE_ROOT it answers the
 * ioctls a Kobo kernel answers:
 *   <root>/dev/fb*     screen info (get, put with rotate), the mxcfb v1/v2 and
 *                      hwtcon update and wait ioctls
 *   <root>/dev/ntx_io  the front light ioctl 241
 *   <root>/dev/ion     the Allwinner ION calls: ION_IOC_ALLOC, ION_IOC_MAP
 *                      (the buffer is a memfd, mapped as the kernel's
 *                      dma-buf is) and ION_IOC_FREE
 *   <root>/dev/disp    the display engine's DISP_EINK_UPDATE2 and
 *                      DISP_EINK_WAIT_FRAME_SYNC_COMPLETE: an update checks
 *                      the layer and the area as the kernel does, turns the
 *                      area of the layer's buffer counter-clockwise by the
 *                      angle given and puts it into <root>/fake-panel.y8,
 *                      the panel in its own layout (8-bit grey)
 *   the touch device   the evdev ioctls of a multi-touch panel (slots), so
 *                      that a FIFO there stands in for it
 *   <root>/dev/input/X with a description <root>/fake-input/X: the evdev
 *                      ioctls of the device it describes, lines "key=value":
 *                        name=<as EVIOCGNAME gives it>
 *                        keys=<EV_KEY codes, separated by spaces>
 *                        touch=1  a multi-touch panel (slots) as well
 *                      X is the device's own name (event3), not a link to it
 * Everything else goes to the real ioctl. The device is described by
 * <root>/fake-device.conf, lines "key=value" (overridden by the same pairs,
 * comma-separated, in $QUILLWORKS_FAKE_DEVICE):
 *   width, height  portrait size in pixels (600 x 800)
 *   bpp            8, 16 or 32 (8); grey=1 marks a greyscale framebuffer
 *   driver         mxcfb1, mxcfb2, hwtcon or sunxi (mxcfb2): the update and
 *                  wait ioctls of other generations fail with ENOTTY
 *   wait           ok: a completion wait answers 480, the jiffies left of the
 *                  kernel's time-out, as the mxcfb and hwtcon drivers do for
 *                  an update that completed (FBInk's wait_for_complete_*:
 *                  < 0 an error, 0 done already, > 0 the time left;
 *                  KOReader counts only -1 as a failure); or timeout:
 *                  every wait fails with ETIMEDOUT after 200 ms, as a
 *                  controller that never answers
 *   touch          the touch device's path under the root (/dev/input/event1)
 *   touch_max      the touch axes run 0..touch_max (1023)
 *   upright        the rotate value that shows portrait (0): kernels differ,
 *                  the model table maps them
 *   panel_turns    sunxi: quarter turns clockwise from the upright picture
 *                  to the panel's own layout (the model table's panelTurns)
 * The rotation lives in <root>/sys/class/graphics/fb0/rotate, as on a Kobo;
 * a quarter turn from "upright" swaps width and height. FBIOPUT_VSCREENINFO
 * sets the rotation and the depth, as an application may (bpp 8, 16 or 32,
 * with its grayscale field; EINVAL for others): a new depth is kept in
 * <root>/fake-fb-state.conf, read after fake-device.conf. <root>/dev/fb0 is
 * a plain file; it is grown to the framebuffer's size when the fixed info is
 * asked for. While <root>/fake-mmap-fails exists, mapping the framebuffer
 * fails with ENOMEM.
 *
 * Each ioctl handled appends one line to <root>/fake-fb.log:
 *   update <driver> pid=N t=T x=.. y=.. w=.. h=.. waveform=N mode=full|partial marker=N [FLASH]
 *   wait <driver> marker=N ok|timeout
 *   get-var / put-var rotate=N bpp=N / get-fix
 *   mmap pid=N length=N ok|failed
 *   frontlight level=N
 *   ion alloc len=N handle=N / ion map handle=N / ion free handle=N
 *   update sunxi pid=N t=T x=.. y=.. w=.. h=.. waveform=N mode=full|partial
 *          marker=<frame id> rotate=<degrees> flags=0x.. [FLASH]
 * so a benchmark counts refreshes with "^update" and flashes with "FLASH"; T is
 * the time of the request in microseconds of CLOCK_MONOTONIC, for latencies.
 * A full update flashes unless its waveform is REAGL (i.MX REAGL 6 and
 * REAGLD 7, MediaTek GLR16 4), which the peers send full without a flash
 * (KOReader framebuffer_mxcfb.lua; FBInk refresh_kobo_mtk). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/fb.h>
#include <linux/input.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include "../../platform/EinkIoctls.h"
#include "../../platform/SunxiIoctls.h"
#include <sys/mman.h>

struct fake_config
{
    int width, height, bpp, grey;
    char driver[16];
    int wait_times_out;
    char touch[256];
    int touch_max;
    int upright;
    int panel_turns;
};

typedef int (*ioctl_fn)(int, unsigned long, ...);

static ioctl_fn real_ioctl(void)
{
    static ioctl_fn fn;
    if (!fn)
        fn = (ioctl_fn)dlsym(RTLD_NEXT, "ioctl");
    return fn;
}

static void apply_pair(struct fake_config* c, const char* key, const char* value)
{
    if (strcmp(key, "width") == 0)
        c->width = atoi(value);
    else if (strcmp(key, "height") == 0)
        c->height = atoi(value);
    else if (strcmp(key, "bpp") == 0)
        c->bpp = atoi(value);
    else if (strcmp(key, "grey") == 0)
        c->grey = atoi(value);
    else if (strcmp(key, "driver") == 0)
        snprintf(c->driver, sizeof c->driver, "%s", value);
    else if (strcmp(key, "wait") == 0)
        c->wait_times_out = strcmp(value, "timeout") == 0;
    else if (strcmp(key, "touch") == 0)
        snprintf(c->touch, sizeof c->touch, "%s", value);
    else if (strcmp(key, "touch_max") == 0)
        c->touch_max = atoi(value);
    else if (strcmp(key, "upright") == 0)
        c->upright = atoi(value);
    else if (strcmp(key, "panel_turns") == 0)
        c->panel_turns = atoi(value) & 3;
}

/* Splits "k=v" pairs on newlines and commas; text is changed in place. */
static void apply_text(struct fake_config* c, char* text)
{
    char* save = NULL;
    for (char* item = strtok_r(text, ",\n", &save); item; item = strtok_r(NULL, ",\n", &save)) {
        char* eq = strchr(item, '=');
        if (!eq)
            continue;
        *eq = '\0';
        apply_pair(c, item, eq + 1);
    }
}

static void read_config(const char* root, struct fake_config* c)
{
    c->width = 600;
    c->height = 800;
    c->bpp = 8;
    c->grey = 1;
    snprintf(c->driver, sizeof c->driver, "mxcfb2");
    c->wait_times_out = 0;
    snprintf(c->touch, sizeof c->touch, "/dev/input/event1");
    c->touch_max = 1023;
    c->upright = 0;
    c->panel_turns = 0;

    char path[4096];
    char text[1024];
    /* The panel, then what applications changed of it. */
    static const char* const files[] = {"fake-device.conf", "fake-fb-state.conf"};
    for (size_t i = 0; i < sizeof files / sizeof files[0]; ++i) {
        snprintf(path, sizeof path, "%s/%s", root, files[i]);
        FILE* f = fopen(path, "re");
        if (!f)
            continue;
        size_t n = fread(text, 1, sizeof text - 1, f);
        fclose(f);
        text[n] = '\0';
        apply_text(c, text);
    }
    const char* env = getenv("QUILLWORKS_FAKE_DEVICE");
    if (env) {
        snprintf(text, sizeof text, "%s", env);
        apply_text(c, text);
    }
}

static int read_rotate(const char* root)
{
    char path[4096];
    snprintf(path, sizeof path, "%s/sys/class/graphics/fb0/rotate", root);
    FILE* f = fopen(path, "re");
    int value = 0;
    if (f) {
        if (fscanf(f, "%d", &value) != 1)
            value = 0;
        fclose(f);
    }
    return value & 3;
}

static void write_rotate(const char* root, int value)
{
    char path[4096];
    snprintf(path, sizeof path, "%s/sys/class/graphics/fb0/rotate", root);
    FILE* f = fopen(path, "we");
    if (f) {
        fprintf(f, "%d\n", value & 3);
        fclose(f);
    }
}

static void log_line(const char* root, const char* format, ...) __attribute__((format(printf, 2, 3)));

static void log_line(const char* root, const char* format, ...)
{
    char path[4096];
    char line[512];
    snprintf(path, sizeof path, "%s/fake-fb.log", root);
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    if (n < 0)
        return;
    if (n > (int)sizeof line - 2)
        n = (int)sizeof line - 2;
    line[n++] = '\n';
    /* One write with O_APPEND: lines of several processes do not mix. */
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    ssize_t ignored = write(fd, line, (size_t)n);
    (void)ignored;
    close(fd);
}

/* 1 for the framebuffer, 2 for ntx_io, 3 for the touch panel, 4 for a
 * described input device, 5 for ion, 6 for disp, 0 for anything else. */
static int device_kind(int fd, const char** root_out)
{
    const char* root = getenv("QUILLWORKS_DEVICE_ROOT");
    if (!root || !*root)
        return 0;
    char link[64];
    char target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return 0;
    target[n] = '\0';
    size_t len = strlen(root);
    while (len > 1 && root[len - 1] == '/')
        --len;
    if (strncmp(target, root, len) != 0)
        return 0;
    *root_out = root;
    const char* rest = target + len;
    if (strncmp(rest, "/dev/fb", 7) == 0)
        return 1;
    if (strcmp(rest, "/dev/ntx_io") == 0)
        return 2;
    if (strcmp(rest, "/dev/ion") == 0)
        return 5;
    if (strcmp(rest, "/dev/disp") == 0)
        return 6;
    if (strncmp(rest, "/dev/input/", 11) == 0) {
        struct fake_config c;
        read_config(root, &c);
        if (strcmp(rest, c.touch) == 0)
            return 3;
        char description[4096];
        snprintf(description, sizeof description, "%s/fake-input/%s", root, rest + 11);
        if (access(description, R_OK) == 0)
            return 4;
    }
    return 0;
}

static void fill_var(const struct fake_config* c, int rotate, struct fb_var_screeninfo* var)
{
    memset(var, 0, sizeof *var);
    int odd = (rotate - c->upright) & 1;
    var->xres = var->xres_virtual = (unsigned)(odd ? c->height : c->width);
    var->yres = var->yres_virtual = (unsigned)(odd ? c->width : c->height);
    var->bits_per_pixel = (unsigned)c->bpp;
    var->grayscale = (unsigned)c->grey;
    var->rotate = (unsigned)rotate;
    if (c->bpp == 16) {
        var->red.offset = 11, var->red.length = 5;
        var->green.offset = 5, var->green.length = 6;
        var->blue.offset = 0, var->blue.length = 5;
    } else if (c->bpp == 32) {
        var->red.offset = 16, var->red.length = 8;
        var->green.offset = 8, var->green.length = 8;
        var->blue.offset = 0, var->blue.length = 8;
        var->transp.offset = 24, var->transp.length = 8;
    } else {
        var->red.length = var->green.length = var->blue.length = (unsigned)c->bpp;
    }
    /* Kobo kernels report no usable physical size: the model table has it. */
    var->width = var->height = 0;
}

static const char* driver_name(unsigned long request)
{
    switch (request) {
    case MXCFB_SEND_UPDATE_V1:
    case MXCFB_WAIT_COMPLETE_V1:
        return "mxcfb1";
    case MXCFB_SEND_UPDATE_V2:
        return "mxcfb2";
    case HWTCON_SEND_UPDATE:
        return "hwtcon";
    default:
        return NULL;
    }
}

static int is_reagl(const char* driver, uint32_t waveform)
{
    if (strcmp(driver, "hwtcon") == 0)
        return waveform == HWTCON_WAVEFORM_GLR16;
    return waveform == MXCFB_WAVEFORM_REAGL || waveform == MXCFB_WAVEFORM_REAGLD;
}

static int log_update(const char* root, const char* driver, const struct eink_rect* r, uint32_t waveform,
                      uint32_t mode, uint32_t marker)
{
    const int full = mode == EINK_UPDATE_FULL;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    log_line(root, "update %s pid=%d t=%lld x=%u y=%u w=%u h=%u waveform=%u mode=%s marker=%u%s", driver,
             (int)getpid(), (long long)now.tv_sec * 1000000 + now.tv_nsec / 1000, r->left, r->top, r->width,
             r->height, waveform, full ? "full" : "partial", marker, full && !is_reagl(driver, waveform) ? " FLASH" : "");
    return 0;
}

static int do_wait(const char* root, const struct fake_config* c, uint32_t marker)
{
    if (c->wait_times_out) {
        struct timespec t = {0, 200 * 1000 * 1000};
        nanosleep(&t, NULL);
        log_line(root, "wait %s marker=%u timeout", c->driver, marker);
        errno = ETIMEDOUT;
        return -1;
    }
    log_line(root, "wait %s marker=%u ok", c->driver, marker);
    /* Jiffies left of a 5 s time-out at HZ 100, after a short refresh. */
    return 480;
}

static int fb_ioctl(int fd, const char* root, unsigned long request, void* arg)
{
    struct fake_config c;
    read_config(root, &c);

    switch (request) {
    case FBIOGET_VSCREENINFO:
        fill_var(&c, read_rotate(root), (struct fb_var_screeninfo*)arg);
        log_line(root, "get-var");
        return 0;
    case FBIOPUT_VSCREENINFO: {
        struct fb_var_screeninfo* var = (struct fb_var_screeninfo*)arg;
        if (var->bits_per_pixel != 8 && var->bits_per_pixel != 16 && var->bits_per_pixel != 32) {
            log_line(root, "put-var bpp=%u refused", var->bits_per_pixel);
            errno = EINVAL;
            return -1;
        }
        if ((int)var->bits_per_pixel != c.bpp || (var->grayscale != 0) != (c.grey != 0)) {
            char path[4096];
            snprintf(path, sizeof path, "%s/fake-fb-state.conf", root);
            FILE* f = fopen(path, "we");
            if (f) {
                fprintf(f, "bpp=%u\ngrey=%d\n", var->bits_per_pixel, var->grayscale != 0);
                fclose(f);
            }
            read_config(root, &c);
        }
        write_rotate(root, (int)var->rotate);
        log_line(root, "put-var rotate=%u bpp=%u", var->rotate & 3, var->bits_per_pixel);
        fill_var(&c, read_rotate(root), var);
        return 0;
    }
    case FBIOGET_FSCREENINFO: {
        struct fb_var_screeninfo var;
        fill_var(&c, read_rotate(root), &var);
        struct fb_fix_screeninfo* fix = (struct fb_fix_screeninfo*)arg;
        memset(fix, 0, sizeof *fix);
        snprintf(fix->id, sizeof fix->id, "%.10s", c.driver);
        fix->line_length = var.xres * var.bits_per_pixel / 8;
        fix->smem_len = fix->line_length * var.yres_virtual;
        fix->visual = c.bpp == 8 ? FB_VISUAL_STATIC_PSEUDOCOLOR : FB_VISUAL_TRUECOLOR;
        fix->type = FB_TYPE_PACKED_PIXELS;
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < (off_t)fix->smem_len) {
            if (ftruncate(fd, (off_t)fix->smem_len) != 0)
                return -1;
        }
        log_line(root, "get-fix");
        return 0;
    }
    default:
        break;
    }

    /* A refresh ioctl: only the configured generation's exist. */
    const char* wanted = driver_name(request);
    int is_wait3 = request == MXCFB_WAIT_COMPLETE_V3; /* == HWTCON_WAIT_COMPLETE */
    if (is_wait3)
        wanted = strcmp(c.driver, "hwtcon") == 0 ? "hwtcon" : "mxcfb2";
    if (!wanted) {
        log_line(root, "unknown request=0x%lx", request);
        errno = ENOTTY;
        return -1;
    }
    if (strcmp(wanted, c.driver) != 0) {
        log_line(root, "wrong-driver request=0x%lx device=%s", request, c.driver);
        errno = ENOTTY;
        return -1;
    }

    switch (request) {
    case MXCFB_SEND_UPDATE_V1: {
        const struct mxcfb_update_v1* u = (const struct mxcfb_update_v1*)arg;
        return log_update(root, c.driver, &u->rect, u->waveform_mode, u->update_mode, u->update_marker);
    }
    case MXCFB_SEND_UPDATE_V2: {
        const struct mxcfb_update_v2* u = (const struct mxcfb_update_v2*)arg;
        return log_update(root, c.driver, &u->rect, u->waveform_mode, u->update_mode, u->update_marker);
    }
    case HWTCON_SEND_UPDATE: {
        const struct hwtcon_update* u = (const struct hwtcon_update*)arg;
        return log_update(root, c.driver, &u->rect, u->waveform_mode, u->update_mode, u->update_marker);
    }
    case MXCFB_WAIT_COMPLETE_V1:
        return do_wait(root, &c, *(const uint32_t*)arg);
    default: /* the v3 / hwtcon wait */
        return do_wait(root, &c, ((const struct eink_marker_wait*)arg)->update_marker);
    }
}

/* ---- Allwinner: ION and the display engine ---- */

/* The handles of this process's ION client: the kernel numbers them from 1. */
#define MAX_ION_HANDLES 16
static size_t ion_lengths[MAX_ION_HANDLES + 1];
static int ion_next_handle = 1;

static int ion_ioctl(const char* root, unsigned long request, void* arg)
{
    if (request == ION_IOC_ALLOC) {
        struct ion_allocation_data* a = (struct ion_allocation_data*)arg;
        if (a->len == 0) {
            errno = EINVAL;
            return -1;
        }
        /* Kobo's kernel has the carveout heap; a mask without it finds none. */
        if (!(a->heap_id_mask & ION_HEAP_MASK_CARVEOUT)) {
            errno = ENODEV;
            return -1;
        }
        if (ion_next_handle > MAX_ION_HANDLES) {
            errno = ENOMEM;
            return -1;
        }
        a->handle = ion_next_handle++;
        ion_lengths[a->handle] = a->len;
        log_line(root, "ion alloc len=%zu handle=%d", a->len, a->handle);
        return 0;
    }
    if (request == ION_IOC_MAP) {
        struct ion_fd_data* d = (struct ion_fd_data*)arg;
        if (d->handle <= 0 || d->handle > MAX_ION_HANDLES || !ion_lengths[d->handle]) {
            errno = EINVAL;
            return -1;
        }
        /* A dma-buf: shared memory of the buffer's size, close-on-exec. */
        int fd = memfd_create("ion-buffer", MFD_CLOEXEC);
        if (fd < 0)
            return -1;
        if (ftruncate(fd, (off_t)ion_lengths[d->handle]) != 0) {
            close(fd);
            return -1;
        }
        d->fd = fd;
        log_line(root, "ion map handle=%d", d->handle);
        return 0;
    }
    if (request == ION_IOC_FREE) {
        struct ion_handle_data* h = (struct ion_handle_data*)arg;
        if (h->handle <= 0 || h->handle > MAX_ION_HANDLES || !ion_lengths[h->handle]) {
            errno = EINVAL;
            return -1;
        }
        ion_lengths[h->handle] = 0;
        log_line(root, "ion free handle=%d", h->handle);
        return 0;
    }
    log_line(root, "ion unknown request=0x%lx", request);
    errno = ENOTTY;
    return -1;
}

/* Where pixel (x, y) of a w x h picture lands when the picture is turned a
 * quarter counter-clockwise, `turns` times. */
static void turn_ccw(int turns, int w, int h, int x, int y, int* ox, int* oy)
{
    for (int i = 0; i < (turns & 3); ++i) {
        int nx = y, ny = w - 1 - x;
        int t = w;
        w = h;
        h = t;
        x = nx;
        y = ny;
    }
    *ox = x;
    *oy = y;
}

static int disp_update(const char* root, const struct fake_config* c, const struct disp_eink_update2* u)
{
    static uint32_t frames;
    if (!u->area || !u->lyr_cfg2 || !u->frame_id || !u->rotate || u->layer_num != 1) {
        errno = EINVAL;
        return -1;
    }
    const struct disp_layer_config2* l = u->lyr_cfg2;
    const uint32_t rotate = *u->rotate;
    const struct area_info a = *u->area;
    const int w = (int)l->info.fb.size[0].width, h = (int)l->info.fb.size[0].height;
    /* The fake shows the grey layer only; the kernel would take others. */
    if (!l->enable || l->info.mode != DISP_LAYER_MODE_BUFFER || l->info.fb.format != DISP_FORMAT_8BIT_GRAY
        || l->info.fb.y8_fd <= 0 || w <= 0 || h <= 0 || (rotate != 0 && rotate != 90 && rotate != 180 && rotate != 270)
        || a.x_top > a.x_bottom || a.y_top > a.y_bottom || (int)a.x_bottom >= w || (int)a.y_bottom >= h) {
        log_line(root, "rejected sunxi update: layer %dx%d format=0x%x area %u,%u-%u,%u rotate=%u", w, h,
                 l->info.fb.format, a.x_top, a.y_top, a.x_bottom, a.y_bottom, rotate);
        errno = EINVAL;
        return -1;
    }
    /* Turned, the layer must cover the panel exactly. */
    const int turns = (int)(rotate / 90);
    const int pw = c->panel_turns & 1 ? c->height : c->width;
    const int ph = c->panel_turns & 1 ? c->width : c->height;
    if ((turns & 1 ? h : w) != pw || (turns & 1 ? w : h) != ph) {
        log_line(root, "rejected sunxi update: layer %dx%d turned %u does not fit the %dx%d panel", w, h, rotate, pw,
                 ph);
        errno = EINVAL;
        return -1;
    }
    struct stat st;
    if (fstat(l->info.fb.y8_fd, &st) != 0 || st.st_size < (off_t)w * h) {
        errno = EINVAL;
        return -1;
    }
    unsigned char* layer = mmap(NULL, (size_t)w * h, PROT_READ, MAP_SHARED, l->info.fb.y8_fd, 0);
    if (layer == MAP_FAILED)
        return -1;
    char path[4096];
    snprintf(path, sizeof path, "%s/fake-panel.y8", root);
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || ftruncate(fd, (off_t)pw * ph) != 0) {
        if (fd >= 0)
            close(fd);
        munmap(layer, (size_t)w * h);
        return -1;
    }
    unsigned char* panel = mmap(NULL, (size_t)pw * ph, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (panel == MAP_FAILED) {
        munmap(layer, (size_t)w * h);
        return -1;
    }
    for (int y = (int)a.y_top; y <= (int)a.y_bottom; ++y) {
        for (int x = (int)a.x_top; x <= (int)a.x_bottom; ++x) {
            int px, py;
            turn_ccw(turns, w, h, x, y, &px, &py);
            panel[(size_t)py * pw + px] = layer[(size_t)y * w + x];
        }
    }
    munmap(panel, (size_t)pw * ph);
    munmap(layer, (size_t)w * h);

    const unsigned long mode = u->update_mode;
    const int full = !(mode & EINK_PARTIAL_MODE);
    *u->frame_id = ++frames;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    log_line(root, "update sunxi pid=%d t=%lld x=%u y=%u w=%u h=%u waveform=%lu mode=%s marker=%u rotate=%u flags=0x%lx%s",
             (int)getpid(), (long long)now.tv_sec * 1000000 + now.tv_nsec / 1000, a.x_top, a.y_top, a.x_bottom - a.x_top + 1, a.y_bottom - a.y_top + 1,
             mode & EINK_WAVEFORM_MASK, full ? "full" : "partial", *u->frame_id, rotate, mode & ~0xffffUL,
             full ? " FLASH" : "");
    return 0;
}

static int disp_ioctl(const char* root, unsigned long request, void* arg)
{
    struct fake_config c;
    read_config(root, &c);
    if (strcmp(c.driver, "sunxi") != 0) {
        errno = ENODEV;
        return -1;
    }
    if (request == DISP_EINK_UPDATE2)
        return disp_update(root, &c, (const struct disp_eink_update2*)arg);
    if (request == DISP_EINK_WAIT_FRAME_SYNC_COMPLETE) {
        /* Returns the jiffies left of its time-out: 0, done already. */
        const uint32_t frame = (uint32_t)((const struct disp_eink_wait*)arg)->frame_id;
        if (c.wait_times_out)
            return do_wait(root, &c, frame);
        log_line(root, "wait sunxi marker=%u ok", frame);
        return 0;
    }
    log_line(root, "disp unknown request=0x%lx", request);
    errno = ENOTTY;
    return -1;
}

static void set_bit(unsigned char* bits, size_t size, int bit)
{
    if ((size_t)(bit / 8) < size)
        bits[bit / 8] |= (unsigned char)(1u << (bit % 8));
}

/* An evdev device: its name, the keys it sends, and whether it is a
 * multi-touch panel with slots (protocol B), axes 0..touch_max. */
struct input_desc
{
    char name[128];
    int keys[64];
    int key_count;
    int touch;
};

/* Reads <root>/fake-input/<device name>. */
static void read_input_desc(const char* root, const char* device, struct input_desc* d)
{
    memset(d, 0, sizeof *d);
    char path[8192];
    snprintf(path, sizeof path, "%s/fake-input/%s", root, device);
    FILE* f = fopen(path, "re");
    if (!f)
        return;
    char line[512];
    while (fgets(line, sizeof line, f)) {
        line[strcspn(line, "\n")] = '\0';
        if (strncmp(line, "name=", 5) == 0) {
            snprintf(d->name, sizeof d->name, "%.127s", line + 5);
        } else if (strncmp(line, "touch=", 6) == 0) {
            d->touch = atoi(line + 6);
        } else if (strncmp(line, "keys=", 5) == 0) {
            char* save = NULL;
            for (char* k = strtok_r(line + 5, " ", &save); k && d->key_count < 64; k = strtok_r(NULL, " ", &save))
                d->keys[d->key_count++] = atoi(k);
        }
    }
    fclose(f);
}

/* The evdev ioctls as the kernel answers them for the device described. */
static int evdev_ioctl(const struct fake_config* c, const struct input_desc* d, unsigned long request, void* arg)
{
    if (_IOC_TYPE(request) != 'E') {
        errno = ENOTTY;
        return -1;
    }
    const unsigned nr = _IOC_NR(request);
    const size_t size = _IOC_SIZE(request);
    if (request == EVIOCGVERSION) {
        *(int*)arg = EV_VERSION;
        return 0;
    }
    if (request == EVIOCGRAB)
        return 0;
    if (request == EVIOCGID) {
        memset(arg, 0, sizeof(struct input_id));
        return 0;
    }
    if (nr == _IOC_NR(EVIOCGNAME(0))) {
        /* The name and its terminating zero, cut to the room given. */
        size_t n = strlen(d->name) + 1;
        if (n > size)
            n = size;
        memcpy(arg, d->name, n);
        return (int)n;
    }
    /* EVIOCGPROP, EVIOCGKEY, EVIOCGLED, EVIOCGSW: nothing set. */
    if (nr == 0x09 || nr == 0x18 || nr == 0x19 || nr == 0x1b) {
        memset(arg, 0, size);
        return (int)size;
    }
    if (nr >= 0x20 && nr < 0x20 + EV_MAX) { /* EVIOCGBIT(type, size) */
        unsigned char* bits = (unsigned char*)arg;
        memset(bits, 0, size);
        const unsigned type = nr - 0x20;
        if (type == 0) {
            set_bit(bits, size, EV_SYN);
            if (d->key_count || d->touch)
                set_bit(bits, size, EV_KEY);
            if (d->touch)
                set_bit(bits, size, EV_ABS);
        } else if (type == EV_KEY) {
            for (int i = 0; i < d->key_count; ++i)
                set_bit(bits, size, d->keys[i]);
            if (d->touch)
                set_bit(bits, size, BTN_TOUCH);
        } else if (type == EV_ABS && d->touch) {
            set_bit(bits, size, ABS_MT_POSITION_X);
            set_bit(bits, size, ABS_MT_POSITION_Y);
            set_bit(bits, size, ABS_MT_TRACKING_ID);
            set_bit(bits, size, ABS_MT_SLOT);
        }
        return (int)size;
    }
    if (nr >= 0x40 && nr < 0x40 + ABS_CNT && size == sizeof(struct input_absinfo)) { /* EVIOCGABS */
        if (!d->touch) { /* a device without axes has no axis information */
            errno = EINVAL;
            return -1;
        }
        struct input_absinfo info;
        memset(&info, 0, sizeof info);
        switch (nr - 0x40) {
        case ABS_MT_POSITION_X:
        case ABS_MT_POSITION_Y:
            info.maximum = c->touch_max;
            break;
        case ABS_MT_TRACKING_ID:
            info.maximum = 65535;
            break;
        case ABS_MT_SLOT:
            info.maximum = 9;
            break;
        default: /* an axis the panel lacks: zeros */
            break;
        }
        memcpy(arg, &info, sizeof info);
        return 0;
    }
    errno = ENOTTY;
    return -1;
}

static int input_ioctl(int fd, const char* root, int is_touch, unsigned long request, void* arg)
{
    struct fake_config c;
    read_config(root, &c);
    struct input_desc d;
    if (is_touch) {
        memset(&d, 0, sizeof d);
        snprintf(d.name, sizeof d.name, "fake touch panel");
        d.touch = 1;
    } else {
        char link[64];
        char target[4096];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t n = readlink(link, target, sizeof target - 1);
        if (n <= 0) {
            errno = EBADF;
            return -1;
        }
        target[n] = '\0';
        const char* slash = strrchr(target, '/');
        read_input_desc(root, slash ? slash + 1 : target, &d);
    }
    return evdev_ioctl(&c, &d, request, arg);
}

int ioctl(int fd, unsigned long request, ...)
{
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);

    const char* root = NULL;
    const int kind = device_kind(fd, &root);
    switch (kind) {
    case 1:
        return fb_ioctl(fd, root, request, arg);
    case 2:
        if (request == NTX_IO_FRONTLIGHT) {
            log_line(root, "frontlight level=%ld", (long)(intptr_t)arg);
            return 0;
        }
        log_line(root, "ntx_io request=0x%lx", request);
        return 0;
    case 3:
    case 4:
        return input_ioctl(fd, root, kind == 3, request, arg);
    case 5:
        return ion_ioctl(root, request, arg);
    case 6:
        return disp_ioctl(root, request, arg);
    default:
        return real_ioctl()(fd, request, arg);
    }
}

/* mmap of the framebuffer fails while <root>/fake-mmap-fails exists, as a
 * kernel short of memory answers. Both names: a 32-bit build with 64-bit
 * file offsets calls mmap64. Returns 1 when the call is to fail. */
static int mmap_fails(int fd, size_t length)
{
    const char* root = NULL;
    if (fd < 0 || device_kind(fd, &root) != 1)
        return 0;
    char path[4096];
    snprintf(path, sizeof path, "%s/fake-mmap-fails", root);
    const int fails = access(path, F_OK) == 0;
    log_line(root, "mmap pid=%d length=%zu %s", (int)getpid(), length, fails ? "failed" : "ok");
    return fails;
}

/* The framebuffer's memory is all there once mapped: fbdev maps it whole
 * (remap_pfn_range), so a program's first write to a page costs no fault.
 * Built with FAKEKOBO_POPULATE (the benchmark, which times the copy into
 * it), the file standing in for it is populated at mmap to answer the same.
 * The tests leave it out: under qemu-arm it was seen once to leave the file
 * without the picture drawn into the mapping. */
static int populate(int fd)
{
#ifdef FAKEKOBO_POPULATE
    const char* root = NULL;
    return fd >= 0 && device_kind(fd, &root) == 1 ? MAP_POPULATE : 0;
#else
    (void)fd;
    return 0;
#endif
}

void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset)
{
    typedef void* (*fn)(void*, size_t, int, int, int, off_t);
    static fn real;
    if (!real)
        real = (fn)dlsym(RTLD_NEXT, "mmap");
    if (mmap_fails(fd, length)) {
        errno = ENOMEM;
        return MAP_FAILED;
    }
    return real(addr, length, prot, flags | populate(fd), fd, offset);
}

void* mmap64(void* addr, size_t length, int prot, int flags, int fd, off64_t offset)
{
    typedef void* (*fn)(void*, size_t, int, int, int, off64_t);
    static fn real;
    if (!real)
        real = (fn)dlsym(RTLD_NEXT, "mmap64");
    if (mmap_fails(fd, length)) {
        errno = ENOMEM;
        return MAP_FAILED;
    }
    return real(addr, length, prot, flags | populate(fd), fd, offset);
}
