// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A shared library that is opened the first time one of its functions is called, instead of
// by the dynamic loader before main: a program then pays for the sound libraries (and all
// they pull in) only once it makes sound, after its window has shown.
//
// Each function a program uses gets a forwarding definition with the prototype of the
// library's own header (included, so the compiler checks it):
//
//   KIT_LAZY(fluidsynth, int, fluid_synth_noteon, (fluid_synth_t* s, int c, int k, int v),
//            (s, c, k, v))
//
// The real function is looked up once, on the first call; every later call costs one
// guarded static. A library or function that cannot be loaded ends the program with a
// message naming it and status 127, as the loader does when a linked library is missing.
#include <mutex>

namespace platform {

class LazyLibrary {
  public:
    // `soname` is the versioned file name, e.g. "libfluidsynth.so.3"; it must outlive us.
    explicit constexpr LazyLibrary(const char* soname) : soname_{soname} {}
    LazyLibrary(const LazyLibrary&) = delete;
    LazyLibrary& operator=(const LazyLibrary&) = delete;

    // The address of the library's function `name`, opening the library on the first call.
    // Does not return when either is missing.
    void* Symbol(const char* name);

    const char* Soname() const { return soname_; }

  private:
    void* Handle();

    const char* soname_;
    std::once_flag opened_;
    void* handle_ = nullptr;
};

}  // namespace platform

#define KIT_LAZY(library, ret, name, params, args)                                          \
    extern "C" ret name params {                                                            \
        static const auto real = reinterpret_cast<decltype(&::name)>((library).Symbol(#name)); \
        return real args;                                                                   \
    }
