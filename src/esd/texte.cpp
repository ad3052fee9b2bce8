// Turning a file's bytes into the editor's text.
//
// This runs once over every byte of every file opened, and files of tens of
// megabytes must open without a visible pause, so the work is one pass into
// one buffer. Plain ASCII (no CR, LF or NUL) is copied a block at a time
// without looking at single characters; only line breaks, NUL and bytes
// above 127 leave the block copy.
//
// Ill-formed UTF-8: one '?' stands for each maximal subpart of an ill-formed
// sequence, the longest run that starts like a well-formed character and
// could still have been completed (so "E2 82 41" gives "?A" and "ED A0 80"
// gives "???"). Overlong forms, surrogates and values above U+10FFFF never
// start a well-formed character. A character that is still incomplete when
// the input ends is dropped without a '?', since a file cut short by a write
// in progress should not gain a character of its own. A NUL right after a
// started character is not the end of the input but an ill-formed follow-up
// byte: it gives the '?', then the text ends before the NUL.
#include "texte.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// ESD_TEXTE_SANS_SSE2 forces the portable block copy, so that it can be
// exercised on x86 machines too.
#if defined(__SSE2__) && !defined(ESD_TEXTE_SANS_SSE2)
#include <emmintrin.h>
#define ESD_TEXTE_SSE2 1
#else
#define ESD_TEXTE_SSE2 0
#endif

namespace esd {
namespace {

constexpr std::uint64_t k01 = 0x0101010101010101u;
constexpr std::uint64_t k7F = 0x7F7F7F7F7F7F7F7Fu;
constexpr std::uint64_t k80 = 0x8080808080808080u;

// High bit set in every byte of x that is zero. Exact per byte (no carry
// crosses a byte), so the result can be scanned from either end whatever
// the machine's byte order.
inline std::uint64_t OctetsNuls(std::uint64_t x) {
  return ~(((x & k7F) + k7F) | x) & k80;
}

// High bit set in every byte that stops the block copy: NUL, LF, CR, >= 128.
inline std::uint64_t Arrets8(std::uint64_t x) {
  return (x & k80) | OctetsNuls(x) | OctetsNuls(x ^ (k01 * '\n')) |
         OctetsNuls(x ^ (k01 * '\r'));
}

// Index, in memory order, of the first flagged byte of a non-zero mask.
inline std::size_t PremierArret8(std::uint64_t masque) {
  if constexpr (std::endian::native == std::endian::little)
    return static_cast<std::size_t>(std::countr_zero(masque)) / 8;
  else
    return static_cast<std::size_t>(std::countl_zero(masque)) / 8;
}

inline bool Ordinaire(unsigned char c) {
  return c < 0x80 && c != 0 && c != '\n' && c != '\r';
}

#if ESD_TEXTE_SSE2
// Bit k set when byte k of v stops the block copy.
inline unsigned Arrets16(__m128i v) {
  const __m128i arrets =
      _mm_or_si128(_mm_or_si128(v, _mm_cmpeq_epi8(v, _mm_setzero_si128())),
                   _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')),
                                _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
  return static_cast<unsigned>(_mm_movemask_epi8(arrets));
}
#endif

// Copies ordinary bytes from in[i] on and stops on the first byte that is
// not, or at the end. Blocks are stored whole before being checked; bytes
// stored past the stop are overwritten by what follows. This needs the room
// guaranteed by Decode: at least n - i bytes free at out + o.
inline void CopieOrdinaires(const unsigned char* in, std::size_t n,
                            std::size_t& i, char* out, std::size_t& o) {
#if ESD_TEXTE_SSE2
  while (n - i >= 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i b =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o + 16), b);
    const std::uint32_t masque = Arrets16(a) | (Arrets16(b) << 16);
    if (masque != 0) {
      const auto k = static_cast<std::size_t>(std::countr_zero(masque));
      i += k;
      o += k;
      return;
    }
    i += 32;
    o += 32;
  }
  if (n - i >= 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o), a);
    const unsigned masque = Arrets16(a);
    if (masque != 0) {
      const auto k = static_cast<std::size_t>(std::countr_zero(masque));
      i += k;
      o += k;
      return;
    }
    i += 16;
    o += 16;
  }
#endif
  while (n - i >= 8) {
    std::uint64_t x;
    std::memcpy(&x, in + i, 8);
    std::memcpy(out + o, &x, 8);
    const std::uint64_t masque = Arrets8(x);
    if (masque != 0) {
      const std::size_t k = PremierArret8(masque);
      i += k;
      o += k;
      return;
    }
    i += 8;
    o += 8;
  }
  while (i < n && Ordinaire(in[i])) out[o++] = static_cast<char>(in[i++]);
}

// Decodes into texte, whose size is the room available, and returns the
// length of the text. Invariant between steps: texte.size() - o >= n - i.
// Every step writes at most as many bytes as it reads, except a CR or LF
// alone, which writes two for one and checks the room first.
std::size_t Decode(const unsigned char* in, std::size_t n, std::string& texte) {
  char* out = texte.data();
  std::size_t i = 0;
  std::size_t o = 0;
  for (;;) {
    CopieOrdinaires(in, n, i, out, o);
    if (i == n) return o;
    const unsigned char c = in[i];

    if (c < 0x80) {
      if (c == 0) return o;
      if (c == '\r' && n - i >= 2 && in[i + 1] == '\n') {
        out[o] = '\r';
        out[o + 1] = '\n';
        i += 2;
        o += 2;
        continue;
      }
      // A CR or LF alone: the one place where the text outgrows the input.
      if (texte.size() - o < n - i + 1) {
        // Most files never get here (the first reserve has slack for one
        // bare break every 16 bytes); grow by half, but never beyond what
        // the rest of the input could need if every byte were a break.
        const std::size_t pire = o + 2 * (n - i);
        const std::size_t moitie = texte.size() + texte.size() / 2 + 64;
        texte.resize(moitie < pire ? moitie : pire);
        out = texte.data();
      }
      out[o] = '\r';
      out[o + 1] = '\n';
      i += 1;
      o += 2;
      continue;
    }

    // A byte above 127: the lead of a multi-byte character, or ill-formed.
    // The bounds on the second byte exclude overlong forms (E0, F0),
    // surrogates (ED) and values above U+10FFFF (F4).
    std::size_t longueur;
    unsigned char bas = 0x80;
    unsigned char haut = 0xBF;
    if (c < 0xC2) {
      // Continuation byte without a lead, or C0/C1 (always overlong).
      out[o++] = '?';
      ++i;
      continue;
    } else if (c < 0xE0) {
      longueur = 2;
    } else if (c < 0xF0) {
      longueur = 3;
      if (c == 0xE0)
        bas = 0xA0;
      else if (c == 0xED)
        haut = 0x9F;
    } else if (c < 0xF5) {
      longueur = 4;
      if (c == 0xF0)
        bas = 0x90;
      else if (c == 0xF4)
        haut = 0x8F;
    } else {
      // F5 to FF would encode values above U+10FFFF or are no UTF-8 at all.
      out[o++] = '?';
      ++i;
      continue;
    }

    std::size_t k = 1;
    for (; k < longueur; ++k) {
      if (i + k == n) return o;  // cut short by the end: dropped
      const unsigned char suite = in[i + k];
      if (suite < bas || suite > haut) break;
      bas = 0x80;
      haut = 0xBF;
    }
    if (k == longueur) {
      std::memcpy(out + o, in + i, k);
      o += k;
    } else {
      // The lead and the follow-up bytes accepted so far make one maximal
      // subpart; the byte that broke it is read again on its own.
      out[o++] = '?';
    }
    i += k;
  }
}

}  // namespace

std::string DecodeFichier(std::string_view octets) {
  std::string texte;
  if (octets.empty()) return texte;
  const std::size_t n = octets.size();
  // The room the block copy needs, plus slack for bare CR or LF breaks.
  texte.resize(n + n / 16 + 64);
  texte.resize(
      Decode(reinterpret_cast<const unsigned char*>(octets.data()), n, texte));
  return texte;
}

}  // namespace esd
