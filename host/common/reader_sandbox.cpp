#include "common/reader_sandbox.h"

#include <cerrno>
#include <cmath>
#include <cstddef>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>

namespace krender {

namespace {

constexpr unsigned refused = SECCOMP_RET_ERRNO | (EACCES & SECCOMP_RET_DATA);
constexpr unsigned allowed = SECCOMP_RET_ALLOW;
constexpr unsigned write_flags = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND;

// Calls refused whatever their arguments: the network, and every change to
// the file system.
constexpr unsigned refused_calls[] = {
    __NR_socket,    __NR_connect,  __NR_bind,     __NR_creat,     __NR_unlink,
    __NR_unlinkat,  __NR_rename,   __NR_renameat, __NR_renameat2, __NR_mkdir,
    __NR_mkdirat,   __NR_rmdir,    __NR_link,     __NR_linkat,    __NR_symlink,
    __NR_symlinkat, __NR_truncate, __NR_chmod,    __NR_fchmodat,  __NR_chown,
    __NR_fchownat,  __NR_lchown,   __NR_mknod,    __NR_mknodat,   __NR_openat2,
};
constexpr std::size_t refused_count = sizeof refused_calls / sizeof refused_calls[0];

// The filter's instructions: the architecture check (3), the call number
// loaded (1), the x32 check (2), a test and a refusal per refused call (2
// each), the two opens (5 each), and the final allowance (1).
constexpr std::size_t filter_length = 3 + 1 + 2 + 2 * refused_count + 2 * 5 + 1;

// Call numbers from here up are the x32 ABI's, which the reader never uses.
constexpr unsigned x32_calls = 0x40000000;

struct FilterWriter {
    sock_filter* at;

    void put(unsigned short code, unsigned value, unsigned char if_true = 0,
             unsigned char if_false = 0) {
        *at++ = sock_filter{code, if_true, if_false, value};
    }
    void load(std::size_t offset) { put(BPF_LD | BPF_W | BPF_ABS, static_cast<unsigned>(offset)); }
    void jump_if_equal(unsigned value, unsigned char if_true, unsigned char if_false) {
        put(BPF_JMP | BPF_JEQ | BPF_K, value, if_true, if_false);
    }
    void answer(unsigned action) { put(BPF_RET | BPF_K, action); }
    // open (flags the second argument) or openat (the third): refused when
    // the flags ask to write. On little-endian x86-64 an argument's low word
    // comes first.
    void refuse_writing_open(unsigned call, std::size_t flags_argument) {
        load(offsetof(seccomp_data, nr));
        jump_if_equal(call, 0, 3);
        load(offsetof(seccomp_data, args) + 8 * flags_argument);
        put(BPF_JMP | BPF_JSET | BPF_K, write_flags, 0, 1);
        answer(refused);
    }
};

} // namespace

void confine_reader(unsigned open_files) {
    const rlimit files{open_files, open_files};
    setrlimit(RLIMIT_NOFILE, &files);
    sock_filter filter[filter_length];
    FilterWriter writer{filter};
    // A call through another architecture's entry (int 0x80) would get past
    // the numbers below: it ends the reader instead.
    writer.load(offsetof(seccomp_data, arch));
    writer.jump_if_equal(AUDIT_ARCH_X86_64, 1, 0);
    writer.answer(SECCOMP_RET_KILL_PROCESS);
    writer.load(offsetof(seccomp_data, nr));
    writer.put(BPF_JMP | BPF_JGE | BPF_K, x32_calls, 0, 1);
    writer.answer(refused);
    for (const unsigned call : refused_calls) {
        writer.jump_if_equal(call, 0, 1);
        writer.answer(refused);
    }
    writer.refuse_writing_open(__NR_open, 1);
    writer.refuse_writing_open(__NR_openat, 2);
    writer.answer(allowed);
    const sock_fprog program{static_cast<unsigned short>(writer.at - filter), filter};
    prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program);
}

void limit_cpu_time(double seconds) {
    const auto cpu = static_cast<rlim_t>(std::ceil(seconds));
    const rlimit cpu_limit{cpu, cpu + 1};
    setrlimit(RLIMIT_CPU, &cpu_limit);
}

double cpu_seconds_of_children() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

} // namespace krender
