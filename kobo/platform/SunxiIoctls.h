/* The Allwinner (sunxi) display of the Sage and the Elipsa: an ION buffer
 * for the pixels and the display engine's e-ink ioctls on /dev/disp. Plain
 * C, shared by the plugin and the fake device. Our own definitions of the
 * kernel's ABI (Kobo's 4.9 kernel, 32-bit ARM), from:
 *   - FBInk: eink/ion-kobo.h (the staging ION uapi as Kobo ships it),
 *     eink/sunxi-kobo.h (disp2 structs, eink_update_mode bits, ioctl
 *     numbers and the ubuffer[] argument layouts), fbink.c (memmap_ion,
 *     refresh_kobo_sunxi, wait_for_complete_kobo_sunxi, the layer set-up);
 *   - koreader-base: ffi/ion_kobo_h.lua (ION_IOC_* as numbers: 3222554880,
 *     3221506305, 3221768450), ffi/sunxi_kobo_h.lua (DISP_EINK_UPDATE2 1030,
 *     DISP_EINK_WAIT_FRAME_SYNC_COMPLETE 16404), ffi/framebuffer_ion.lua
 *     and ffi/framebuffer_sunxi.lua (the same sequence and layer).
 * The kernel's types are int, unsigned int, bool, enums (4 bytes on ARM
 * EABI Linux) and long long; here they are fixed-width fields of the same
 * sizes, so that 32-bit ARM and x86-64 (where long long is also 8-aligned)
 * lay them out alike. Pointers and unsigned long stay what they are: the
 * disp ioctls take an array of unsigned long, whatever the word size. */
#ifndef QW_SUNXI_IOCTLS_H
#define QW_SUNXI_IOCTLS_H

#include <linux/ioctl.h>
#include <stddef.h>
#include <stdint.h>

/* ---- ION (/dev/ion) ---- */

struct ion_allocation_data
{
    size_t len;
    size_t align;
    uint32_t heap_id_mask;
    uint32_t flags;
    int32_t handle; /* out; valid handles start at 1 */
};

struct ion_fd_data
{
    int32_t handle;
    int32_t fd; /* out of ION_IOC_MAP: a dma-buf to mmap */
};

struct ion_handle_data
{
    int32_t handle;
};

#define ION_IOC_ALLOC _IOWR('I', 0, struct ion_allocation_data)
#define ION_IOC_FREE _IOWR('I', 1, struct ion_handle_data)
#define ION_IOC_MAP _IOWR('I', 2, struct ion_fd_data)
/* The carveout heap (ION_HEAP_TYPE_CARVEOUT is 2): the peers' choice. */
#define ION_HEAP_MASK_CARVEOUT (1u << 2)

/* ---- the display engine (/dev/disp) ---- */

/* Inclusive corners of the refreshed area, in the layer's pixels. */
struct area_info
{
    uint32_t x_top, y_top, x_bottom, y_bottom;
};

struct disp_rectsz
{
    uint32_t width, height;
};

struct disp_rect
{
    int32_t x, y;
    uint32_t width, height;
};

struct disp_rect64
{
    int64_t x, y, width, height; /* crop: 32.32 fixed point */
};

struct disp_fb_info2
{
    int32_t fd; /* 0: the peers give the buffer as y8_fd instead */
    int32_t y8_fd;
    struct disp_rectsz size[3];
    uint32_t align[3];
    uint32_t format;      /* enum disp_pixel_format */
    uint32_t color_space; /* enum disp_color_space */
    int32_t trd_right_fd;
    uint8_t pre_multiply; /* bool */
    uint8_t pad0[7];
    struct disp_rect64 crop;
    uint32_t flags; /* enum disp_buffer_flags */
    uint32_t scan;  /* enum disp_scan_flags */
    uint32_t eotf;  /* enum disp_eotf */
    int32_t depth;
    uint32_t fbd_en;
    int32_t metadata_fd;
    uint32_t metadata_size;
    uint32_t metadata_flag;
};

struct disp_atw_info
{
    uint8_t used; /* bool */
    uint8_t pad0[3];
    uint32_t mode;
    uint32_t b_row, b_col;
    int32_t cof_fd;
};

struct disp_layer_info2
{
    uint32_t mode; /* enum disp_layer_mode */
    uint8_t zorder;
    uint8_t alpha_mode;
    uint8_t alpha_value;
    uint8_t pad0;
    struct disp_rect screen_win;
    uint8_t b_trd_out; /* bool */
    uint8_t pad1[3];
    uint32_t out_trd_mode;
    struct disp_fb_info2 fb; /* a union with a colour; the buffer is ours */
    uint32_t id;
    struct disp_atw_info atw;
};

struct disp_layer_config2
{
    struct disp_layer_info2 info;
    uint8_t enable; /* bool */
    uint8_t pad0[3];
    uint32_t channel;
    uint32_t layer_id;
    uint32_t pad1;
};

/* DISP_EINK_UPDATE2's argument: the kernel's ubuffer[0..6]. */
struct disp_eink_update2
{
    struct area_info* area;
    unsigned long layer_num;
    unsigned long update_mode; /* waveform | flags, below */
    struct disp_layer_config2* lyr_cfg2;
    uint32_t* frame_id; /* out: the frame to wait for */
    uint32_t* rotate;   /* degrees: 0, 90, 180, 270 */
    unsigned long cfa_use;
};

/* DISP_EINK_WAIT_FRAME_SYNC_COMPLETE: ubuffer[0] is the frame id; the
 * kernel copies the whole array in. */
struct disp_eink_wait
{
    unsigned long frame_id;
    unsigned long unused[6];
};

#define DISP_EINK_UPDATE2 0x0406u
#define DISP_EINK_WAIT_FRAME_SYNC_COMPLETE 0x4014u /* times out after 3 s */

#define DISP_LAYER_MODE_BUFFER 0u
#define DISP_FORMAT_8BIT_GRAY 0x50u
#define DISP_GBR_F 0x200u
#define DISP_EOTF_GAMMA22 0x004u

/* update_mode: the waveform in the low 16 bits, flags above. */
#define EINK_DU_MODE 0x02u
#define EINK_GC16_MODE 0x04u
#define EINK_GL16_MODE 0x20u
#define EINK_GLR16_MODE 0x40u /* REAGL */
#define EINK_PARTIAL_MODE 0x400u
#define EINK_REGAL_MODE 0x80000u
/* Refresh even where the buffer did not change (kernels from firmware
 * 4.29 compare it; older ones ignore the bit, KOReader sends it always). */
#define EINK_NO_MERGE 0x80000000u
#define EINK_WAVEFORM_MASK 0xffffu

#if defined(__cplusplus)
#define QW_SUNXI_ASSERT(c, m) static_assert(c, m)
#else
#define QW_SUNXI_ASSERT(c, m) _Static_assert(c, m)
#endif

/* The sizes and offsets of Kobo's 32-bit ARM kernel; x86-64 has the same
 * for the disp structs (64-bit fields 8-aligned on both). */
QW_SUNXI_ASSERT(sizeof(struct area_info) == 16, "area_info");
QW_SUNXI_ASSERT(sizeof(struct disp_fb_info2) == 128, "disp_fb_info2");
QW_SUNXI_ASSERT(offsetof(struct disp_fb_info2, crop) == 64, "disp_fb_info2.crop");
QW_SUNXI_ASSERT(sizeof(struct disp_atw_info) == 20, "disp_atw_info");
QW_SUNXI_ASSERT(offsetof(struct disp_layer_info2, fb) == 32, "disp_layer_info2.fb");
QW_SUNXI_ASSERT(offsetof(struct disp_layer_info2, id) == 160, "disp_layer_info2.id");
QW_SUNXI_ASSERT(sizeof(struct disp_layer_info2) == 184, "disp_layer_info2");
QW_SUNXI_ASSERT(offsetof(struct disp_layer_config2, channel) == 188, "disp_layer_config2.channel");
QW_SUNXI_ASSERT(sizeof(struct disp_layer_config2) == 200, "disp_layer_config2");
QW_SUNXI_ASSERT(sizeof(struct disp_eink_update2) == 7 * sizeof(unsigned long), "ubuffer[7]");
QW_SUNXI_ASSERT(sizeof(struct disp_eink_wait) == 7 * sizeof(unsigned long), "ubuffer[7]");
#if defined(__arm__)
QW_SUNXI_ASSERT(sizeof(struct ion_allocation_data) == 20, "ion_allocation_data on ARM");
QW_SUNXI_ASSERT(ION_IOC_ALLOC == 0xc0144900u, "ION_IOC_ALLOC as Kobo's kernel numbers it");
QW_SUNXI_ASSERT(ION_IOC_FREE == 0xc0044901u, "ION_IOC_FREE as Kobo's kernel numbers it");
QW_SUNXI_ASSERT(ION_IOC_MAP == 0xc0084902u, "ION_IOC_MAP as Kobo's kernel numbers it");
QW_SUNXI_ASSERT(sizeof(struct disp_eink_update2) == 28, "ubuffer[7] on ARM");
#endif

#endif
