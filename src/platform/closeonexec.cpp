/*
 * Sets the close-on-exec flag on descriptors from 3 up, so a program started by exec does not
 * inherit them. MarkAll goes through the descriptors that /proc/self/fd lists for the running
 * process, while ForChild first tries one close_range system call. Both can fall back to trying
 * each number up to the soft descriptor limit, stopping at 65536.
 */
#include "platform/closeonexec.h"

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace CloseOnExec {

namespace {

void Mark(int fd) {
    // F_GETFD fails with -1 on a number that is not open, so the counting loops may pass any
    // number here.
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

}  // namespace

void MarkAll() {
    DIR* d = ::opendir("/proc/self/fd");  // opened close-on-exec itself
    if (!d) {
        rlimit lim{};
        const long top = ::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY
                             ? static_cast<long>(lim.rlim_cur)
                             : 4096;
        for (long fd = 3; fd < top && fd < 65536; ++fd) Mark(static_cast<int>(fd));
        return;
    }
    const int own = ::dirfd(d);
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        const int fd = std::atoi(e->d_name);
        if (fd > 2 && fd != own) Mark(fd);
    }
    ::closedir(d);
}

void ForChild() {
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
    // An older kernel: one call per possible descriptor (no allocation, no
    // directory walk, as the moment between fork and exec requires).
    rlimit lim{};
    const long top =
        ::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY ? static_cast<long>(lim.rlim_cur) : 4096;
    for (long fd = 3; fd < top && fd < 65536; ++fd) Mark(static_cast<int>(fd));
}

}  // namespace CloseOnExec
