// SPDX-License-Identifier: GPL-3.0-or-later
// Fixed-size storage taken already zeroed from the system. The large capacities (the event
// list, the phrase slots, the score text) are allocated once at their full size; fresh
// anonymous pages are mapped by the kernel only when first touched, so a short score never pays
// for the capacity it does not use. (calloc gives no such promise: it clears memory that it
// reuses from the heap, touching every page.)
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>

// Releases a block from AllocateZeroedBlock.
struct ZeroedBlockDeleter {
    std::size_t bytes = 0;
    void operator()(void* block) const noexcept;
};

// `bytes` zero bytes, aligned for any type. Throws std::bad_alloc.
void* AllocateZeroedBlock(std::size_t bytes);

template <typename T>
using ZeroedArray = std::unique_ptr<T[], ZeroedBlockDeleter>;

// `count` objects of T, all bits zero. T must be a plain record whose all-zero state is its
// default state and which needs no destructor.
template <typename T>
ZeroedArray<T> MakeZeroedArray(std::size_t count) {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "zeroed storage holds plain records only");
    const std::size_t bytes = count * sizeof(T);
    return ZeroedArray<T>{static_cast<T*>(AllocateZeroedBlock(bytes)), ZeroedBlockDeleter{bytes}};
}

// N objects of T in one zeroed block, allocated at construction and never moved or grown.
template <typename T, std::size_t N>
class ZeroedBuffer final {
  public:
    ZeroedBuffer() : items_{MakeZeroedArray<T>(N)} {}
    ZeroedBuffer(const ZeroedBuffer&) = delete;
    ZeroedBuffer& operator=(const ZeroedBuffer&) = delete;

    T* data() noexcept { return items_.get(); }
    const T* data() const noexcept { return items_.get(); }
    T& operator[](std::size_t i) noexcept { return items_[i]; }
    const T& operator[](std::size_t i) const noexcept { return items_[i]; }
    static constexpr std::size_t size() noexcept { return N; }
    T* begin() noexcept { return data(); }
    T* end() noexcept { return data() + N; }
    const T* begin() const noexcept { return data(); }
    const T* end() const noexcept { return data() + N; }

  private:
    ZeroedArray<T> items_;
};
