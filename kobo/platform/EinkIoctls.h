/* E-ink refresh ioctls of the Kobo kernels, as plain C so that the fake
 * device (a C preload shim) and the plugin share one definition. Fields are
 * fixed-width: the numbers encode the armhf sizes, and with these layouts the
 * x86-64 build sends the same numbers and the same bytes. */
#ifndef QW_EINK_IOCTLS_H
#define QW_EINK_IOCTLS_H

#include <stdint.h>

struct eink_rect
{
    uint32_t top, left, width, height;
};

/* Mark 3 to 6 (NTX i.MX50/6SL): 68 bytes. */
struct mxcfb_update_v1
{
    struct eink_rect rect;
    uint32_t waveform_mode;
    uint32_t update_mode;
    uint32_t update_marker;
    int32_t temp;
    uint32_t flags;
    uint32_t alt_virt_addr; /* a pointer on armhf, unused */
    uint32_t alt_phys_addr, alt_width, alt_height;
    struct eink_rect alt_region;
};

/* Mark 7, 9, 10 (i.MX6SLL/ULL): 72 bytes. */
struct mxcfb_update_v2
{
    struct eink_rect rect;
    uint32_t waveform_mode;
    uint32_t update_mode;
    uint32_t update_marker;
    int32_t temp;
    uint32_t flags;
    int32_t dither_mode;
    int32_t quant_bit;
    uint32_t alt_phys_addr, alt_width, alt_height;
    struct eink_rect alt_region;
};

/* MediaTek (Mark 11 to 13): 36 bytes. */
struct hwtcon_update
{
    struct eink_rect rect;
    uint32_t waveform_mode;
    uint32_t update_mode;
    uint32_t update_marker;
    int32_t flags;
    int32_t dither_mode;
};

/* Wait argument of mxcfb v3 (Mark 7+) and of hwtcon. */
struct eink_marker_wait
{
    uint32_t update_marker;
    uint32_t collision_test;
};

#define MXCFB_SEND_UPDATE_V1 0x4044462eu
#define MXCFB_SEND_UPDATE_V2 0x4048462eu
#define MXCFB_WAIT_COMPLETE_V1 0x4004462fu /* argument: uint32_t marker */
#define MXCFB_WAIT_COMPLETE_V3 0xc008462fu /* argument: eink_marker_wait */
#define HWTCON_SEND_UPDATE 0x4024462eu
#define HWTCON_WAIT_COMPLETE 0xc008462fu
#define NTX_IO_FRONTLIGHT 241u /* argument: the level itself, 0..100 */

#define EINK_UPDATE_PARTIAL 0u
#define EINK_UPDATE_FULL 1u /* flashes */
#define EINK_TEMP_AMBIENT 0x1000

/* i.MX waveforms */
#define MXCFB_WAVEFORM_DU 1u
#define MXCFB_WAVEFORM_GC16 2u
#define MXCFB_WAVEFORM_A2 4u
#define MXCFB_WAVEFORM_GL16 5u
#define MXCFB_WAVEFORM_REAGL 6u
#define MXCFB_WAVEFORM_REAGLD 7u
#define MXCFB_WAVEFORM_AUTO 257u
/* MediaTek waveforms */
#define HWTCON_WAVEFORM_DU 1u
#define HWTCON_WAVEFORM_GC16 2u
#define HWTCON_WAVEFORM_GLR16 4u
#define HWTCON_WAVEFORM_A2 6u

#if defined(__cplusplus)
static_assert(sizeof(struct mxcfb_update_v1) == 68, "MXCFB_SEND_UPDATE_V1 encodes 68 bytes");
static_assert(sizeof(struct mxcfb_update_v2) == 72, "MXCFB_SEND_UPDATE_V2 encodes 72 bytes");
static_assert(sizeof(struct hwtcon_update) == 36, "HWTCON_SEND_UPDATE encodes 36 bytes");
#else
_Static_assert(sizeof(struct mxcfb_update_v1) == 68, "MXCFB_SEND_UPDATE_V1 encodes 68 bytes");
_Static_assert(sizeof(struct mxcfb_update_v2) == 72, "MXCFB_SEND_UPDATE_V2 encodes 72 bytes");
_Static_assert(sizeof(struct hwtcon_update) == 36, "HWTCON_SEND_UPDATE encodes 36 bytes");
#endif

#endif
