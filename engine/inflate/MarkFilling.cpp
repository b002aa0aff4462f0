#include "MarkFilling.h"

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define UFW_MARK_FILLING_AVX2 1
#endif

namespace ufw::detail {
namespace {

constexpr std::size_t kWindowSize = 32768;
constexpr unsigned kPositionMask = 0x7f;
constexpr unsigned kBitsPerByte = 8;

// Without branches (a mark of 0 looks up some byte too, and keeps its own):
// marks follow no pattern a branch could learn.
void fillInScalar(const std::uint8_t* bytes, const std::uint8_t* marks, std::size_t count, const std::uint8_t* window,
    std::uint8_t* out)
{
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned mark = marks[i];
        const unsigned byte = bytes[i];
        const unsigned fromWindow = window[static_cast<std::size_t>((mark - 1) & kPositionMask) << kBitsPerByte | byte];
        const unsigned keep = 0U - static_cast<unsigned>(mark == 0);
        out[i] = static_cast<std::uint8_t>((fromWindow & ~keep) | (byte & keep));
    }
}

#ifdef UFW_MARK_FILLING_AVX2
// Eight bytes a step, their window bytes gathered as 32-bit words (the last
// positions read the word that ends at the window's end, shifted).
[[gnu::target("avx2")]] void fillInAvx2(const std::uint8_t* bytes, const std::uint8_t* marks, std::size_t count,
    const std::uint8_t* window, std::uint8_t* out)
{
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i positionMask = _mm256_set1_epi32(kPositionMask);
    const __m256i byteMask = _mm256_set1_epi32(0xff);
    const __m256i lastWord = _mm256_set1_epi32(static_cast<int>(kWindowSize - sizeof(std::uint32_t)));
    std::size_t i = 0;
    for (; i + kBitsPerByte <= count; i += kBitsPerByte) {
        std::uint64_t markWord = 0;
        std::memcpy(&markWord, marks + i, sizeof markWord);
        if (markWord == 0) {
            if (out != bytes) {
                std::memcpy(out + i, bytes + i, kBitsPerByte);
            }
            continue;
        }
        std::uint64_t byteWord = 0;
        std::memcpy(&byteWord, bytes + i, sizeof byteWord);
        const __m256i mark = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(markWord)));
        const __m256i byte = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(byteWord)));
        const __m256i position = _mm256_or_si256(
            _mm256_slli_epi32(_mm256_and_si256(_mm256_sub_epi32(mark, one), positionMask), kBitsPerByte), byte);
        const __m256i at = _mm256_min_epi32(position, lastWord);
        const __m256i shift = _mm256_slli_epi32(_mm256_sub_epi32(position, at), 3);
        const __m256i word = _mm256_i32gather_epi32(reinterpret_cast<const int*>(window), at, 1);
        const __m256i fromWindow = _mm256_and_si256(_mm256_srlv_epi32(word, shift), byteMask);
        const __m256i unmarked = _mm256_cmpeq_epi32(mark, _mm256_setzero_si256());
        const __m256i filled = _mm256_blendv_epi8(fromWindow, byte, unmarked);
        const __m128i halves = _mm_packus_epi32(_mm256_castsi256_si128(filled), _mm256_extracti128_si256(filled, 1));
        const std::uint64_t result = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(halves, halves)));
        std::memcpy(out + i, &result, sizeof result);
    }
    fillInScalar(bytes + i, marks + i, count - i, window, out + i);
}

bool hasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has;
}
#endif

} // namespace

void fillInMarks(const std::uint8_t* bytes, const std::uint8_t* marks, std::size_t count, const std::uint8_t* window,
    std::uint8_t* out)
{
#ifdef UFW_MARK_FILLING_AVX2
    if (hasAvx2()) {
        fillInAvx2(bytes, marks, count, window, out);
        return;
    }
#endif
    fillInScalar(bytes, marks, count, window, out);
}

} // namespace ufw::detail
