// The rules of well-formed UTF-8, in one place for everything of the core
// that reads it (the loader, the signature's classes): inline, for loops
// over every byte of big files.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace esd::utf8 {

// What a byte announces as the first of a character of 2 to 4 bytes: its
// length, 0 for a byte that never starts a well-formed one (ASCII, a
// follower, C0 and C1, which are always overlong, and F5 to FF, above
// U+10FFFF or no UTF-8 at all), and the bounds of the second byte, which
// exclude overlong forms (E0, F0), surrogates (ED) and values above U+10FFFF
// (F4). Every later byte is a follower, 80 to BF. A function rather than an
// array: inlined, its branches cost less than a load that depends on the
// byte, which the block copy pays for each character of three bytes.
struct Tete {
  unsigned longueur;
  unsigned bas;
  unsigned haut;
};

constexpr Tete TeteDe(unsigned c) {
  if (c >= 0xC2 && c <= 0xDF) return {2, 0x80, 0xBF};
  if (c >= 0xE0 && c <= 0xEF)
    return {3, c == 0xE0 ? 0xA0u : 0x80u, c == 0xED ? 0x9Fu : 0xBFu};
  if (c >= 0xF0 && c <= 0xF4)
    return {4, c == 0xF0 ? 0x90u : 0x80u, c == 0xF4 ? 0x8Fu : 0xBFu};
  return {0, 0x80, 0xBF};
}

// Length of the well-formed character of 2 to 4 bytes that starts at in[i]
// and ends before n, or 0.
inline std::size_t CaractereComplet(const unsigned char* in, std::size_t n,
                                    std::size_t i) {
  const Tete tete = TeteDe(in[i]);
  const std::size_t longueur = tete.longueur;
  if (longueur == 0 || n - i < longueur) return 0;
  if (in[i + 1] < tete.bas || in[i + 1] > tete.haut) return 0;
  for (std::size_t k = 2; k < longueur; ++k)
    if ((in[i + k] & 0xC0) != 0x80) return 0;
  return longueur;
}

#if defined(__SSE2__)
// The high bits of two blocks of 16 bytes as one mask of 32.
inline std::uint32_t Masque32(__m128i x, __m128i y) {
  return static_cast<std::uint32_t>(_mm_movemask_epi8(x)) |
         (static_cast<std::uint32_t>(_mm_movemask_epi8(y)) << 16);
}

// Of a block of 32 bytes: which are above 127, which are followers (80 to
// BF) and which start a letter of two bytes (C2 to DF).
struct Masques32 {
  std::uint32_t hauts, suites, tetes;
};
inline Masques32 DeuxOctets32(__m128i a, __m128i b) {
  // As signed bytes: 80..BF is below -64, C2..DF is -62..-33.
  const __m128i c0 = _mm_set1_epi8(static_cast<char>(0xC0));
  const __m128i c1 = _mm_set1_epi8(static_cast<char>(0xC1));
  const __m128i e0 = _mm_set1_epi8(static_cast<char>(0xE0));
  return {Masque32(a, b), Masque32(_mm_cmplt_epi8(a, c0), _mm_cmplt_epi8(b, c0)),
          Masque32(_mm_and_si128(_mm_cmpgt_epi8(a, c1), _mm_cmplt_epi8(a, e0)),
                   _mm_and_si128(_mm_cmpgt_epi8(b, c1), _mm_cmplt_epi8(b, e0)))};
}
#endif

}  // namespace esd::utf8
