// Rectangles of samples: a view, and the arrays that cross the engines' exported signatures.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <span>
#include <type_traits>

namespace zv {

/// A view of `height` rows of `width` samples, `stride` samples apart.
template <class T>
struct Plane {
    T* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = width;

    explicit operator bool() const { return data != nullptr; }

    operator Plane<const T>() const
        requires(!std::is_const_v<T>)
    {
        return {data, width, height, stride};
    }

    T* operator[](int y) const { return data + static_cast<ptrdiff_t>(y) * stride; }
    std::span<T> row(int y) const { return {(*this)[y], static_cast<size_t>(width)}; }
    Plane crop(int x, int y, int w, int h) const { return {(*this)[y] + x, w, h, stride}; }
};

/// Fills `to` from the top left corner of `from`.
template <class T>
void copyPlane(std::type_identity_t<Plane<const T>> from, Plane<T> to)
{
    for (int y = 0; y < to.height; ++y) {
        std::copy_n(from[y], to.width, to[y]);
    }
}

/// Samples in a rectangle; 0 when a side is negative.
constexpr size_t area(int width, int height)
{
    return width > 0 && height > 0 ? static_cast<size_t>(width) * static_cast<size_t>(height) : 0;
}

/// An array made with new[], as the exported operations hand them out.
template <class T>
using Array = std::unique_ptr<T[]>;

template <class T>
Array<T> zeroedArray(size_t count)
{
    return std::make_unique<T[]>(count);
}

/// For arrays whose every element is written before it is read.
template <class T>
Array<T> uninitialisedArray(size_t count)
{
    return std::make_unique_for_overwrite<T[]>(count);
}

/// Passes an Array where an operation hands one out through a T**: `make(zv::into(array))`.
template <class T>
class into {
public:
    explicit into(Array<T>& owner) : m_owner(owner) {}
    into(const into&) = delete;
    into& operator=(const into&) = delete;
    ~into() { m_owner.reset(m_raw); }

    operator T**() && { return &m_raw; }

private:
    Array<T>& m_owner;
    T* m_raw = nullptr;
};

} // namespace zv
