// Records at any byte offset of an image, whatever their alignment.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <type_traits>

namespace wire {

/// The record at `offset`; the bytes that `image` lacks read as 0.
template <class T>
    requires std::is_trivially_copyable_v<T>
T load(std::span<const uint8_t> image, size_t offset = 0)
{
    alignas(T) uint8_t bytes[sizeof(T)] = {};
    if (offset < image.size()) {
        std::memcpy(bytes, &image[offset], std::min(sizeof bytes, image.size() - offset));
    }
    return std::bit_cast<T>(bytes);
}

/// Writes the record if `image` has room for all of it.
template <class T>
    requires std::is_trivially_copyable_v<T>
void store(std::span<uint8_t> image, size_t offset, const T& record)
{
    if (offset <= image.size() && sizeof record <= image.size() - offset) {
        std::memcpy(&image[offset], &record, sizeof record);
    }
}

/// The address `offset` bytes after `base`. It need not lie in any buffer: a layout that is only
/// measured, or does not fit, still states its addresses.
template <class T = uint8_t>
T* addressAt(const void* base, size_t offset)
{
    return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(base) + offset);
}

/// Whether `bytes` from `base` on end strictly below `limit`.
inline bool endsBelow(const void* base, size_t bytes, const void* limit)
{
    return reinterpret_cast<uintptr_t>(base) + bytes < reinterpret_cast<uintptr_t>(limit);
}

/// The memory from `base` up to `limit`; without a limit, the `bytes` that a layout takes.
inline std::span<uint8_t> memoryBetween(uint8_t* base, const uint8_t* limit, size_t bytes)
{
    if (!base) {
        return {};
    }
    return {base, limit ? static_cast<size_t>(std::max<ptrdiff_t>(limit - base, 0)) : bytes};
}

/// A size for the signatures that state it as an int.
constexpr int sizeAsInt(size_t bytes)
{
    return static_cast<int>(std::min<size_t>(bytes, std::numeric_limits<int>::max()));
}

/// A count from outside; a negative one is 0.
constexpr size_t countOf(int64_t value)
{
    return static_cast<size_t>(std::max<int64_t>(value, 0));
}

} // namespace wire
