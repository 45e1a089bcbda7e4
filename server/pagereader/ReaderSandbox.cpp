#include "server/pagereader/ReaderSandbox.h"

#include <cerrno>
#include <seccomp.h>
#include <unistd.h>

namespace {
/// The calls the reader makes after its page has arrived: its answer, memory, ending, and the few that glibc and the
/// sanitizers make on their own (UndefinedBehaviorSanitizer tests whether memory can be read by writing it into a
/// pipe of its own).
const int allowedCalls[] = {
    SCMP_SYS(write),          SCMP_SYS(read),         SCMP_SYS(close),       SCMP_SYS(exit),
    SCMP_SYS(exit_group),     SCMP_SYS(brk),          SCMP_SYS(mmap),        SCMP_SYS(munmap),
    SCMP_SYS(mremap),         SCMP_SYS(madvise),      SCMP_SYS(mprotect),    SCMP_SYS(rt_sigreturn),
    SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigaction), SCMP_SYS(sigaltstack), SCMP_SYS(getpid),
    SCMP_SYS(gettid),         SCMP_SYS(futex),        SCMP_SYS(getrandom),   SCMP_SYS(clock_gettime),
    SCMP_SYS(sched_yield),    SCMP_SYS(pipe),         SCMP_SYS(pipe2),
};
} // namespace

bool ReaderSandbox::enter()
{
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
    if (!filter)
        return false;
    bool made = true;
    for (const int call : allowedCalls)
        made = made && seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) == 0;
    // abort()'s signal goes to the process itself; one to any other process (the server runs as the same user) fails.
    made =
        made
        && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1, SCMP_A0(SCMP_CMP_EQ, scmp_datum_t(::getpid())))
               == 0;
    // The filter sets no_new_privs first (libseccomp's default), so it binds whatever the process would run next.
    made = made && seccomp_load(filter) == 0;
    seccomp_release(filter);
    return made;
}
