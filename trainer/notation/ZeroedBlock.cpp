// SPDX-License-Identifier: GPL-3.0-or-later
// Zeroed blocks from anonymous memory mappings.
#include "trainer/notation/ZeroedBlock.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

// Under AddressSanitizer the blocks come from its calloc instead, so that a write past a
// capacity is still caught with the allocation's red zones.
#if defined(__SANITIZE_ADDRESS__)
#define KIT_ZEROED_FROM_CALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIT_ZEROED_FROM_CALLOC 1
#endif
#endif

void* AllocateZeroedBlock(std::size_t bytes) {
    if (bytes == 0) bytes = 1;
#ifdef KIT_ZEROED_FROM_CALLOC
    void* block = std::calloc(1, bytes);
    if (block == nullptr) throw std::bad_alloc{};
    return block;
#else
    void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc{};
    return block;
#endif
}

void ZeroedBlockDeleter::operator()(void* block) const noexcept {
    if (block == nullptr) return;
#ifdef KIT_ZEROED_FROM_CALLOC
    std::free(block);
#else
    ::munmap(block, bytes == 0 ? 1 : bytes);
#endif
}
