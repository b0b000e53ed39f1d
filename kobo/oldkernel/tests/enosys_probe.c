/* Asks the kernel for one call of each age and prints what it answered:
 * "pipe2 ok|ENOSYS getrandom ok|ENOSYS". pipe2 came in 2.6.27, getrandom
 * in 3.17, so under enosys 3.0.35 only getrandom answers ENOSYS. */
#define _GNU_SOURCE
#include <errno.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

static const char* answer(long r)
{
    return r >= 0 ? "ok" : errno == ENOSYS ? "ENOSYS" : "error";
}

int main(void)
{
    int fds[2];
    char buf[4];
    const char* pipe2 = answer(syscall(SYS_pipe2, fds, 0));
    const char* getrandom = answer(syscall(SYS_getrandom, buf, sizeof buf, 0));
    printf("pipe2 %s getrandom %s\n", pipe2, getrandom);
    return 0;
}
