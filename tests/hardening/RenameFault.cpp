// SPDX-License-Identifier: GPL-3.0-or-later
// The C library's rename calls, replaced for this test program: every call goes on to the
// real one unless it renames onto the armed target. The program exports these definitions,
// so calls from shared libraries (Qt's safe saving among them) come here too.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "tests/hardening/FileFaults.h"

namespace {

struct Armed {
    std::mutex mutex;
    std::string target;  // absolute, as armed
    hardening::RenameFault fault = hardening::RenameFault::None;
    int error = EIO;
    int calls = 0;
};

Armed& State() {
    static Armed armed;
    return armed;
}

// The absolute path a (dirfd, path) pair names, without resolving its last component.
std::string Absolute(int dirfd, const char* path) {
    if (path == nullptr) return {};
    if (path[0] == '/') return path;
    char base[PATH_MAX];
    if (dirfd == AT_FDCWD) {
        if (::getcwd(base, sizeof base) == nullptr) return path;
    } else {
        const std::string link = "/proc/self/fd/" + std::to_string(dirfd);
        const ssize_t n = ::readlink(link.c_str(), base, sizeof base - 1);
        if (n < 0) return path;
        base[n] = '\0';
    }
    return std::string{base} + "/" + path;
}

// Applies the armed fault to a rename onto `to`: returns true (errno set) when the call must
// fail; never returns when the process must end.
bool Intercept(int dirfd, const char* to) {
    Armed& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.fault == hardening::RenameFault::None) return false;
    if (Absolute(dirfd, to) != state.target) return false;
    ++state.calls;
    if (state.fault == hardening::RenameFault::EndProcess) ::_exit(hardening::kEndedAtRename);
    errno = state.error;
    return true;
}

template <typename F>
F Real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

namespace hardening {

void ArmRenameFault(const std::filesystem::path& target, RenameFault fault, int error) {
    Armed& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.target = std::filesystem::absolute(target).lexically_normal().string();
    state.fault = fault;
    state.error = error;
    state.calls = 0;
}

void DisarmRenameFault() {
    Armed& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.fault = RenameFault::None;
}

int RenamesOntoTarget() {
    Armed& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.calls;
}

}  // namespace hardening

extern "C" {

int rename(const char* from, const char* to) noexcept {
    if (Intercept(AT_FDCWD, to)) return -1;
    static const auto real = Real<int (*)(const char*, const char*)>("rename");
    return real(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) noexcept {
    if (Intercept(toDir, to)) return -1;
    static const auto real = Real<int (*)(int, const char*, int, const char*)>("renameat");
    return real(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to,
              unsigned int flags) noexcept {
    if (Intercept(toDir, to)) return -1;
    static const auto real =
        Real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    return real(fromDir, from, toDir, to, flags);
}

}  // extern "C"
