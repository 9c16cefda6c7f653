/*
 * Turns integer sums of two phases into scaled and offset pixels by packing both results of a
 * pixel into one word and copying that word out. PixelWriter::write picks the route: two-channel
 * pixels are exactly such words and go straight to the destination, while wider ones pass through
 * a stack buffer in batches and are then spread out. On x86-64, normalise can give whole groups of
 * eight half-precision pixels to a vector routine and leaves the rest to the plain loop. Each call
 * moves next on, so successive calls continue the same row.
 */
#include "ai/kernels/pixel_writer.h"

#include "ai/kernels/half.h"
#include "common/numeric.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#ifdef __x86_64__
#include <immintrin.h>
#endif

namespace ai {
namespace {

template <class T>
using BitsOf = std::conditional_t<std::is_same_v<T, Half>, uint16_t, uint32_t>;

/// Both phases of a pixel as one little-endian word.
template <class T>
using PairOf = std::conditional_t<std::is_same_v<T, Half>, uint32_t, uint64_t>;

template <class T, class Sum>
ZV_VECTORISED void normalisePlainly(const Sum* first, const Sum* second, int count, float scale,
                                    float offset, void* __restrict pairs)
{
    // The bit pattern is widened to the pair's type on return, so shifting the second phase up by
    // 16 or 32 bits loses nothing.
    const auto bits = [=](Sum sum) -> PairOf<T> {
        return std::bit_cast<BitsOf<T>>(fromFloat<T>(static_cast<float>(sum) * scale + offset));
    };
    for (ptrdiff_t i = 0; i < count; ++i) {
        const PairOf<T> pair = bits(first[i]) | bits(second[i]) << (8 * sizeof(T));
        std::memcpy(static_cast<std::byte*>(pairs) + i * sizeof pair, &pair, sizeof pair);
    }
}

#ifdef __x86_64__
// Compilers do not vectorise with x86-64's conversion to half precision, and moving the bits by
// hand takes three times as long. Every processor with AVX2 has that instruction.

constexpr int kWideStep = 8;

[[gnu::target("avx2")]] __m256i loadSums(const int32_t* sums)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums));
}

// Zero extension keeps sums above 32767 positive in the signed conversion that follows.
[[gnu::target("avx2")]] __m256i loadSums(const uint16_t* sums)
{
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums)));
}

/// `count` is a multiple of kWideStep.
template <class Sum>
[[gnu::target("avx2,f16c")]] void normaliseWide(const Sum* first, const Sum* second, int count,
                                                float scale, float offset, void* pairs)
{
    auto* out = static_cast<__m128i_u*>(pairs);
    for (int i = 0; i < count; i += kWideStep) {
        const __m256 a = _mm256_cvtepi32_ps(loadSums(first + i)) * scale + offset;
        const __m256 b = _mm256_cvtepi32_ps(loadSums(second + i)) * scale + offset;
        const __m128i halvesA = _mm256_cvtps_ph(a, _MM_FROUND_TO_NEAREST_INT);
        const __m128i halvesB = _mm256_cvtps_ph(b, _MM_FROUND_TO_NEAREST_INT);
        // Interleaving gives A0 B0 A1 B1 and so on: the low halves hold pixels 0 to 3 and the high
        // halves pixels 4 to 7, so eight sums per phase fill two 16-byte stores.
        _mm_storeu_si128(out++, _mm_unpacklo_epi16(halvesA, halvesB));
        _mm_storeu_si128(out++, _mm_unpackhi_epi16(halvesA, halvesB));
    }
}
#endif

template <class T, class Sum>
void normalise(const Sum* first, const Sum* second, int count, float scale, float offset,
               void* pairs)
{
    int done = 0;
#ifdef __x86_64__
    // normaliseWide emits halves whatever T is, so the type test must keep floats away from it. Of
    // 21 sums it takes 16, and the plain loop does the last 5.
    if (std::is_same_v<T, Half> && __builtin_cpu_supports("avx2")) {
        done = count - count % kWideStep;
        normaliseWide(first, second, done, scale, offset, pairs);
    }
#endif
    normalisePlainly<T>(first + done, second + done, count - done, scale, offset,
                        static_cast<std::byte*>(pairs) + done * sizeof(PairOf<T>));
}

template <class T>
ZV_VECTORISED void spreadOverFour(const PairOf<T>* pairs, int count, T* __restrict pixels)
{
    constexpr PairOf<T> kZeros = 0;
    for (ptrdiff_t i = 0; i < count; ++i) {
        std::memcpy(pixels + 4 * i, pairs + i, sizeof *pairs);
        std::memcpy(pixels + 4 * i + 2, &kZeros, sizeof kZeros);
    }
}

} // namespace

template <class T>
template <class Sum>
void PixelWriter<T>::write(const Sum* first, const Sum* second, int count)
{
    if (channels == 2) {
        normalise<T>(first, second, count, scale, offset, next);
        next += ptrdiff_t{count} * channels;
        return;
    }
    // A count of 600 goes through this buffer as 256, 256 and 88 pixels.
    PairOf<T> pairs[kPixelBatch];
    for (int done = 0; done < count; done += kPixelBatch) {
        const int batch = std::min(count - done, kPixelBatch);
        normalise<T>(first + done, second + done, batch, scale, offset, pairs);
        if (channels == 4 && clearSpare) {
            spreadOverFour(pairs, batch, next);
        } else {
            // Copies only channels 0 and 1, so whatever the destination holds in the other
            // channels survives.
            for (ptrdiff_t i = 0; i < batch; ++i) {
                std::memcpy(next + i * channels, pairs + i, sizeof *pairs);
            }
        }
        next += ptrdiff_t{batch} * channels;
    }
}

// The template's body is visible only here, so other sources can link to just these four
// combinations.
template void PixelWriter<float>::write(const uint16_t*, const uint16_t*, int);
template void PixelWriter<float>::write(const int32_t*, const int32_t*, int);
template void PixelWriter<Half>::write(const uint16_t*, const uint16_t*, int);
template void PixelWriter<Half>::write(const int32_t*, const int32_t*, int);

} // namespace ai
