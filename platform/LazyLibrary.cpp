// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/LazyLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

namespace platform {

namespace {

[[noreturn]] void Fail(const char* soname, const char* what) {
    std::fprintf(stderr, "cannot load %s: %s\n", soname, what ? what : "unknown error");
    std::fflush(stderr);
    _exit(127);
}

}  // namespace

void* LazyLibrary::Handle() {
    std::call_once(opened_, [this] {
        // Local: the library's symbols stay out of the global scope, where they would
        // meet the forwarding definitions of the same names.
        handle_ = dlopen(soname_, RTLD_LAZY | RTLD_LOCAL);
        if (!handle_) Fail(soname_, dlerror());
    });
    return handle_;  // open for the process's lifetime
}

void* LazyLibrary::Symbol(const char* name) {
    void* handle = Handle();
    dlerror();  // a null address is an error only when dlerror says so
    void* address = dlsym(handle, name);
    if (const char* why = dlerror()) Fail(soname_, why);
    if (!address) Fail(soname_, name);
    return address;
}

}  // namespace platform
