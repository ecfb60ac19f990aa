#include "mail/base64lines.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Mail {

namespace {

constexpr qsizetype lineCharacters = 76;

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of every 12-bit value, so that three bytes take two look-ups.
constexpr auto pairs = [] {
    std::array<std::array<char, 2>, 4096> table{};
    for (unsigned i = 0; i < 4096; ++i)
        table[i] = {alphabet[i >> 6], alphabet[i & 0x3F]};
    return table;
}();

// The four characters of whole groups of three bytes; `length` is a multiple of three.
char* encodeTriples(const unsigned char* in, qsizetype length, char* out)
{
    for (qsizetype i = 0; i < length; i += 3) {
        const unsigned value = unsigned(in[i]) << 16 | unsigned(in[i + 1]) << 8 | in[i + 2];
        std::memcpy(out, pairs[value >> 12].data(), 2);
        std::memcpy(out + 2, pairs[value & 0xFFF].data(), 2);
        out += 4;
    }
    return out;
}

// One line of `length` bytes (at most a line's worth), with its padding and CR LF.
char* encodeLine(const unsigned char* in, qsizetype length, char* out)
{
    const qsizetype whole = length / 3 * 3;
    out = encodeTriples(in, whole, out);
    if (whole < length) {
        const bool two = whole + 1 < length;
        const unsigned value =
            unsigned(in[whole]) << 16 | (two ? unsigned(in[whole + 1]) << 8 : 0u);
        *out++ = alphabet[value >> 18];
        *out++ = alphabet[(value >> 12) & 0x3F];
        *out++ = two ? alphabet[(value >> 6) & 0x3F] : '=';
        *out++ = '=';
    }
    *out++ = '\r';
    *out++ = '\n';
    return out;
}

#if defined(__x86_64__)

// 24 bytes into 32 characters, twelve bytes in each half of the register: the bytes of
// every group of three spread over four 6-bit values, which are then moved into the
// alphabet by their range (A-Z, a-z, 0-9, '+', '/'). Reads `in[0..27]`.
__attribute__((target("avx2"))) inline void encode24(const unsigned char* in, char* out)
{
    const __m256i bytes = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12)), 1);
    // Each group of three (a b c) as the 32 bits b a c b.
    const __m256i spread = _mm256_shuffle_epi8(
        bytes, _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 1, 0, 2, 1, 4, 3,
                                5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
    const __m256i high = _mm256_mulhi_epu16(_mm256_and_si256(spread, _mm256_set1_epi32(0x0FC0FC00)),
                                            _mm256_set1_epi32(0x04000040));
    const __m256i low = _mm256_mullo_epi16(_mm256_and_si256(spread, _mm256_set1_epi32(0x003F03F0)),
                                           _mm256_set1_epi32(0x01000010));
    const __m256i values = _mm256_or_si256(high, low);
    // The offset from a 6-bit value to its character, looked up by the value's range.
    const __m256i offsets =
        _mm256_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0, 65, 71, -4,
                         -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0);
    __m256i range = _mm256_subs_epu8(values, _mm256_set1_epi8(51));
    range = _mm256_sub_epi8(range, _mm256_cmpgt_epi8(values, _mm256_set1_epi8(25)));
    const __m256i characters = _mm256_add_epi8(values, _mm256_shuffle_epi8(offsets, range));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), characters);
}

// Full lines: 48 of a line's 57 bytes in two vector steps (which read no further than byte
// 51), the last nine as triples.
__attribute__((target("avx2"))) char* encodeFullLinesAvx2(const unsigned char* in, qsizetype lines,
                                                          char* out)
{
    for (qsizetype line = 0; line < lines; ++line) {
        encode24(in, out);
        encode24(in + 24, out + 32);
        out = encodeTriples(in + 48, 9, out + 64);
        *out++ = '\r';
        *out++ = '\n';
        in += base64LineBytes;
    }
    return out;
}

bool hasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

#endif

// Appends the lines of `length` bytes, the full ones through `fullLines`.
template <typename FullLines>
void appendLines(const char* data, qsizetype length, QByteArray& out, FullLines fullLines)
{
    const qsizetype lines = (length + base64LineBytes - 1) / base64LineBytes;
    const qsizetype start = out.size();
    out.resize(start + lines * (lineCharacters + 2));
    const auto* in = reinterpret_cast<const unsigned char*>(data);
    const qsizetype full = length / base64LineBytes;
    char* to = fullLines(in, full, out.data() + start);
    if (full * base64LineBytes < length)
        to = encodeLine(in + full * base64LineBytes, length - full * base64LineBytes, to);
    out.resize(to - out.constData());
}

char* encodeFullLinesPortable(const unsigned char* in, qsizetype lines, char* out)
{
    for (qsizetype line = 0; line < lines; ++line)
        out = encodeLine(in + line * base64LineBytes, base64LineBytes, out);
    return out;
}

} // namespace

void appendBase64LinesPortable(const char* data, qsizetype length, QByteArray& out)
{
    appendLines(data, length, out, encodeFullLinesPortable);
}

void appendBase64Lines(const char* data, qsizetype length, QByteArray& out)
{
#if defined(__x86_64__)
    if (hasAvx2()) {
        appendLines(data, length, out, encodeFullLinesAvx2);
        return;
    }
#endif
    appendBase64LinesPortable(data, length, out);
}

} // namespace Mail
