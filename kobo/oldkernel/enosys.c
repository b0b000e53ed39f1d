/* Runs a program as an older kernel would: every system call that Linux
 * <release> lacks answers ENOSYS, through a seccomp filter that the program
 * and all its children inherit. The releases come from syscall-versions.txt
 * (compiled in as syscall-versions.h); a call counts as missing when the
 * release lacks it on this architecture or on 32-bit ARM, the Kobo's, so a
 * 32-bit x86 build stands in for the armhf one.
 *
 *   enosys <release> <program> [arguments]      e.g. enosys 2.6.35 ./start.sh
 *
 * Processes of another architecture (a 64-bit shell started from a 32-bit
 * program) are left alone: on a Kobo those are the device's own tools. */
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

struct call
{
    const char* name;
    long nr;
    unsigned release; /* major << 16 | minor << 8 | patch */
    const char* arch; /* "" for all architectures */
};

static const struct call kCalls[] = {
#include "syscall-versions.h"
};

#if defined(__i386__)
#define OWN_ARCH "i386"
#define QW_AUDIT_ARCH AUDIT_ARCH_I386
#elif defined(__x86_64__)
#define OWN_ARCH "x86_64"
#define QW_AUDIT_ARCH AUDIT_ARCH_X86_64
#elif defined(__arm__)
#define OWN_ARCH "arm"
#define QW_AUDIT_ARCH AUDIT_ARCH_ARM
#else
#error "enosys: no audit architecture known for this target"
#endif

static unsigned parse_release(const char* s)
{
    unsigned v[3] = {0, 0, 0};
    int n = 0;
    while (n < 3 && *s >= '0' && *s <= '9') {
        v[n++] = (unsigned)strtoul(s, (char**)&s, 10);
        if (*s != '.')
            break;
        ++s;
    }
    return n >= 2 ? v[0] << 16 | v[1] << 8 | v[2] : 0;
}

/* The release that brought call number nr here: the latest of its lines
 * that apply (general, ARM, this architecture). */
static unsigned release_of(long nr)
{
    unsigned r = 0;
    for (size_t i = 0; i < sizeof kCalls / sizeof kCalls[0]; ++i) {
        const struct call* c = &kCalls[i];
        if (c->nr != nr)
            continue;
        if (c->arch[0] && strcmp(c->arch, "arm") != 0 && strcmp(c->arch, OWN_ARCH) != 0)
            continue;
        if (c->release > r)
            r = c->release;
    }
    return r;
}

#define MAX_FILTER 2048
static struct sock_filter prog[MAX_FILTER];
static unsigned len;

static void emit(struct sock_filter f)
{
    if (len >= MAX_FILTER) {
        fprintf(stderr, "enosys: filter too long\n");
        exit(127);
    }
    prog[len++] = f;
}

int main(int argc, char** argv)
{
    if (argc < 3 || !parse_release(argv[1])) {
        fprintf(stderr, "usage: enosys <release, e.g. 2.6.35> <program> [arguments]\n");
        return 127;
    }
    const unsigned target = parse_release(argv[1]);
    const int verbose = getenv("ENOSYS_VERBOSE") != NULL;

    emit((struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)));
    emit((struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, QW_AUDIT_ARCH, 1, 0));
    emit((struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    emit((struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)));
    unsigned denied = 0;
    for (size_t i = 0; i < sizeof kCalls / sizeof kCalls[0]; ++i) {
        const long nr = kCalls[i].nr;
        int seen = 0;
        for (size_t j = 0; j < i; ++j)
            seen |= kCalls[j].nr == nr;
        if (seen || release_of(nr) <= target)
            continue;
        if (verbose)
            fprintf(stderr, "enosys: %s (%ld)\n", kCalls[i].name, nr);
        emit((struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (unsigned)nr, 0, 1));
        emit((struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS));
        ++denied;
    }
#ifdef __NR_socketcall
    /* socketcall's own operations came one by one: accept4 (18) in 2.6.28,
     * recvmmsg (19) in 2.6.33, sendmmsg (20) in 3.0; a kernel that lacks one
     * answers EINVAL. */
    static const struct
    {
        unsigned op, release;
    } kSocketcall[] = {{18, 2 << 16 | 6 << 8 | 28}, {19, 2 << 16 | 6 << 8 | 33}, {20, 3 << 16}};
    emit((struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socketcall, 0, 4));
    emit((struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[0])));
    unsigned first = 0; /* the first operation this release lacks */
    for (size_t i = 0; i < sizeof kSocketcall / sizeof kSocketcall[0]; ++i) {
        if (kSocketcall[i].release > target) {
            first = kSocketcall[i].op;
            break;
        }
    }
    emit((struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, first ? first : 0xffffffffu, 0, 1));
    emit((struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL));
    emit((struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
#endif
    emit((struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));

    struct sock_fprog fprog = {(unsigned short)len, prog};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &fprog) != 0) {
        perror("enosys: cannot install the seccomp filter");
        return 127;
    }
    if (verbose)
        fprintf(stderr, "enosys: Linux %s: %u calls answer ENOSYS\n", argv[1], denied);
    execvp(argv[2], argv + 2);
    fprintf(stderr, "enosys: cannot run %s: %s\n", argv[2], strerror(errno));
    return 127;
}
