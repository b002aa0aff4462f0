#include "Base64Blocks.h"

#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define UFW_BASE64_AVX2 1
#endif

namespace ufw::detail {

#ifdef UFW_BASE64_AVX2
namespace {

// 32 characters at a time. A byte is of the alphabet when the class bit of its
// high nibble is clear in the mask of its low nibble: the high-nibble classes
// are 2 ("+" and "/"), 3 (digits), 4 and 6 (letters from 1), 5 and 7 (letters
// to 0xA), anything else; the low-nibble table marks the classes that nibble
// is not valid in. The sextet is the byte plus an offset chosen by the high
// nibble, "/" moved to a slot of its own.
__attribute__((target("avx2"))) WideDecoding decodeWholeGroupsAvx2(
    const std::uint8_t* input, std::size_t length, std::uint8_t* output)
{
    const __m256i invalidForLowNibble
        = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B,
            0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i classOfHighNibble
        = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
            0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m256i offsetOfSlot = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19,
        4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i lowNibbles = _mm256_set1_epi8(0x0F);
    const __m256i slash = _mm256_set1_epi8(0x2F);
    // Sextets a b c d (in memory order) of each 32-bit lane -> the 24-bit value
    // a<<18 | b<<12 | c<<6 | d, then its three bytes high first, lanes packed.
    const __m256i pairWeights = _mm256_set1_epi32(0x01400140);
    const __m256i quadWeights = _mm256_set1_epi32(0x00011000);
    const __m256i byteOrder = _mm256_setr_epi8(
        2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i laneOrder = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);

    WideDecoding done;
    while (length - done.consumed >= 32) {
        const std::uint8_t* const at = input + done.consumed;
        const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        const __m256i high = _mm256_and_si256(_mm256_srli_epi32(text, 4), lowNibbles);
        const __m256i low = _mm256_and_si256(text, lowNibbles);
        const __m256i invalid = _mm256_and_si256(
            _mm256_shuffle_epi8(invalidForLowNibble, low), _mm256_shuffle_epi8(classOfHighNibble, high));
        const auto invalidMask
            = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(invalid, _mm256_setzero_si256())))
            ^ 0xFFFFFFFFu;
        // Whole groups before the first byte of no group.
        const std::size_t groups = invalidMask == 0 ? 8 : static_cast<std::size_t>(__builtin_ctz(invalidMask)) / 4;
        if (groups == 0) {
            if ((invalidMask & 1u) == 0) {
                break; // a group that another byte breaks: the byte-wise machine's part
            }
            ++done.consumed; // skipped, as at any group boundary
            continue;
        }
        const __m256i slot = _mm256_add_epi8(high, _mm256_cmpeq_epi8(text, slash));
        const __m256i sextets = _mm256_add_epi8(text, _mm256_shuffle_epi8(offsetOfSlot, slot));
        const __m256i pairs = _mm256_maddubs_epi16(sextets, pairWeights);
        const __m256i values = _mm256_madd_epi16(pairs, quadWeights);
        const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(values, byteOrder), laneOrder);
        alignas(32) std::uint8_t bytes[32];
        _mm256_store_si256(reinterpret_cast<__m256i*>(bytes), packed);
        // Read before the bytes go out, which may overwrite it in place.
        done.lastGroupThirdCharacter = at[4 * groups - 2];
        done.anyGroup = true;
        // Exactly the groups' bytes: in place, more would overwrite characters not yet read.
        if (groups == 8) {
            std::memcpy(output + done.produced, bytes, 24);
        } else {
            std::memcpy(output + done.produced, bytes, 3 * groups);
        }
        done.produced += 3 * groups;
        done.consumed += 4 * groups;
    }
    return done;
}

bool processorHasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

} // namespace
#endif

WideDecoding decodeWholeGroups(const std::uint8_t* input, std::size_t length, std::uint8_t* output)
{
#ifdef UFW_BASE64_AVX2
    if (length >= 32 && processorHasAvx2()) {
        return decodeWholeGroupsAvx2(input, length, output);
    }
#else
    (void)input;
    (void)length;
    (void)output;
#endif
    return {};
}

} // namespace ufw::detail
