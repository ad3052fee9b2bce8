// Turning a file's bytes into the editor's text.
//
// This runs over every byte of every file opened, and files of tens of
// megabytes must open without a visible pause, so the work is one pass into
// one buffer reserved up front, filled a window of input at a time. Text is
// copied 32 bytes at a time; within a block, only NUL and bytes above 127
// are looked at, and well-formed characters, which go out as they came in,
// are checked without leaving the block copy. Everything else (NUL,
// ill-formed bytes) is handled one step at a time. Line breaks are bytes
// like any other: a file's own breaks, whatever their kind, are what the
// user gets back when saving.
//
// Ill-formed UTF-8: one '?' stands for each maximal subpart of an ill-formed
// sequence, the longest run that starts like a well-formed character and
// could still have been completed (so "E2 82 41" gives "?A" and "ED A0 80"
// gives "???"). Overlong forms, surrogates, values above U+10FFFF and the
// bytes C0, C1, F5 to FF never start a well-formed character. A character
// still incomplete when the input ends is dropped without a '?'. A NUL
// right after a started character is not the end of the input but a byte
// that cannot continue it: it gives the '?', then the text ends before the
// NUL.
#include "texte.h"

#include "utf8.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

#if defined(__linux__)
#include <sys/mman.h>
#endif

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

using utf8::CaractereComplet;
using utf8::Tete;
using utf8::TeteDe;

constexpr std::uint64_t k7F = 0x7F7F7F7F7F7F7F7Fu;
constexpr std::uint64_t k80 = 0x8080808080808080u;

// High bit set in every byte of x that is zero. Exact per byte (no carry
// crosses a byte), so the result can be scanned from either end whatever
// the machine's byte order.
inline std::uint64_t OctetsNuls(std::uint64_t x) {
  return ~(((x & k7F) + k7F) | x) & k80;
}

// High bit set in every byte that stops the block copy: NUL, >= 128.
inline std::uint64_t Arrets8(std::uint64_t x) {
  return (x & k80) | OctetsNuls(x);
}

// Index, in memory order, of the first flagged byte of a non-zero mask.
inline std::size_t PremierArret8(std::uint64_t masque) {
  if constexpr (std::endian::native == std::endian::little)
    return static_cast<std::size_t>(std::countr_zero(masque)) / 8;
  else
    return static_cast<std::size_t>(std::countl_zero(masque)) / 8;
}

inline bool Ordinaire(unsigned char c) {
  return c < 0x80 && c != 0;
}

#if ESD_TEXTE_SSE2
// Bit k set when byte k of v stops the block copy.
inline unsigned Arrets16(__m128i v) {
  const __m128i arrets = _mm_or_si128(v, _mm_cmpeq_epi8(v, _mm_setzero_si128()));
  return static_cast<unsigned>(_mm_movemask_epi8(arrets));
}
#endif

#if ESD_TEXTE_SSE2
// Most non-ASCII text in a Latin script is letters of two bytes. For a block
// of 32 bytes at most of such letters, tells in a few vector steps that it
// goes out unchanged, and returns how far: 32, or 31 when the last byte
// starts a letter whose second half is in the next block. Returns 0 when
// the block holds anything else.
inline std::size_t BlocDeuxOctets(__m128i a, __m128i b) {
  const auto masque = utf8::Masque32;
  const auto [hauts, suites, tetes] = utf8::DeuxOctets32(a, b);
  const std::uint32_t nuls = masque(_mm_cmpeq_epi8(a, _mm_setzero_si128()),
                                    _mm_cmpeq_epi8(b, _mm_setzero_si128()));
  // Every byte above 127 is a lead or a follower, every follower comes
  // right after a lead and every lead is followed, and there is no NUL.
  // The shift drops what bit 31 expects of the next block: a lead there is
  // left for the next block to check, with its second half.
  const std::uint32_t faux = (hauts ^ (tetes | suites)) | (suites ^ (tetes << 1)) | nuls;
  const std::uint32_t coupe = tetes >> 31;
  return faux == 0 ? 32 - coupe : 0;
}
#endif

// Copies from in[i] on while the text can go out exactly as it came in, and
// stops at the end or on the first byte that needs more care: NUL, anything
// ill-formed or cut short. Blocks are stored whole before
// being checked; bytes stored past the stop are overwritten by what
// follows. This needs the room guaranteed by Decode: at least n - i bytes
// free at out + o.
inline void CopieOrdinaires(const unsigned char* in, std::size_t n,
                            std::size_t& i, char* out, std::size_t& o) {
#if ESD_TEXTE_SSE2
  while (n - i >= 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i b =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o + 16), b);
    std::uint32_t masque = Arrets16(a) | (Arrets16(b) << 16);
    if (masque == 0) {
      i += 32;
      o += 32;
      continue;
    }
    if (const std::size_t pas = BlocDeuxOctets(a, b)) {
      i += pas;
      o += pas;
      continue;
    }
    // Accented letters are copied as they are, so the block already stored
    // is right as long as every flagged byte belongs to one of them: check
    // them in place instead of leaving the block.
    std::size_t fin = 0;
    do {
      const auto p = static_cast<std::size_t>(std::countr_zero(masque));
      const std::size_t j = i + p;
      const std::size_t longueur = in[j] >= 0x80 ? CaractereComplet(in, n, j) : 0;
      if (longueur == 0) {
        i = j;
        o += p;
        return;
      }
      fin = p + longueur;
      masque = fin >= 32 ? 0 : masque & (~std::uint32_t{0} << fin);
    } while (masque != 0);
    // The last character may run past the block by up to three bytes.
    for (std::size_t k = 32; k < fin; ++k) out[o + k] = static_cast<char>(in[i + k]);
    const std::size_t pas = fin > 32 ? fin : 32;
    i += pas;
    o += pas;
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

// Reserves room for taille bytes of texte without writing to it. For a big
// buffer, asks for 2 MiB pages: filling 64 MiB of fresh memory 4 KiB page by
// page can cost several times the decoding itself, and large pages cut the
// number of page faults by 512. Only a hint, ignored where unsupported.
void Reserve(std::string& texte, std::size_t taille) {
  texte.reserve(taille);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kGrandePage = std::uintptr_t{2} << 20;
  if (taille >= 4 * kGrandePage) {
    const auto debut = reinterpret_cast<std::uintptr_t>(texte.data());
    const std::uintptr_t a = (debut + kGrandePage - 1) & ~(kGrandePage - 1);
    const std::uintptr_t b = (debut + taille) & ~(kGrandePage - 1);
    if (b > a) madvise(reinterpret_cast<void*>(a), b - a, MADV_HUGEPAGE);
  }
#endif
}

// Makes sure texte has at least taille bytes of room, zero-filled.
inline void Agrandit(std::string& texte, std::size_t taille) {
  if (texte.size() < taille) texte.resize(taille);
}

// Decodes in[0, n) into out from o on, and returns how many bytes of in
// it consumed. When fin says that the input ends at n, a character cut
// short there is dropped and counted; otherwise it is left unconsumed, for
// the next piece to complete. A NUL ends the text: arrete is set and the
// NUL is not consumed. base is the offset of in[0] in the whole input.
// Needs n + 4 bytes of room at out + o; every step writes at most as many
// bytes as it reads.
std::size_t DecodePiece(const unsigned char* in, std::size_t n, bool fin, char* out, std::size_t& o,
                        PertesDecodage* pertes, std::uint64_t base, bool& arrete) {
  std::size_t i = 0;
  while (i < n) {
    CopieOrdinaires(in, n, i, out, o);
    if (i == n) break;
    const unsigned char c = in[i];

    if (c < 0x80) {
      // Among ASCII bytes only NUL stops the block copy.
      if (pertes) pertes->PositionNul = static_cast<std::int64_t>(base + i);
      arrete = true;
      return i;
    }

    // A byte above 127: the lead of a multi-byte character, or ill-formed.
    const Tete tete = TeteDe(c);
    if (tete.longueur == 0) {
      if (pertes) ++pertes->Remplacees;
      out[o++] = '?';
      ++i;
      continue;
    }
    const std::size_t longueur = tete.longueur;
    unsigned bas = tete.bas;
    unsigned haut = tete.haut;
    std::size_t k = 1;
    for (; k < longueur; ++k) {
      if (i + k == n) {
        if (!fin) return i;  // completed, or not, by what follows
        // Cut short by the end: dropped.
        if (pertes) pertes->CoupeeALaFin = k;
        return n;
      }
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
      if (pertes) ++pertes->Remplacees;
      out[o++] = '?';
    }
    i += k;
  }
  return n;
}

// Decodes into texte and returns the length of the text. The input is read
// a window at a time: the text is made room for as it grows, so that its
// memory is used only as it is written, and whoever holds the input may
// give back what has been read.
std::size_t Decode(const unsigned char* in, std::size_t n, std::string& texte,
                   const std::function<void(std::size_t)>& lus, std::size_t fenetre,
                   PertesDecodage* pertes) {
  std::size_t i = 0;
  std::size_t o = 0;
  for (;;) {
    // Three bytes past the window, so that a character that starts in it
    // is always decoded with it: each window moves on by at least its size.
    const std::size_t fin = n - i > fenetre + 3 ? i + fenetre + 3 : n;
    Agrandit(texte, o + (fin - i) + 4);
    bool arrete = false;
    i += DecodePiece(in + i, fin - i, fin == n, texte.data(), o, pertes, i, arrete);
    if (arrete) {
      if (pertes) pertes->ApresNul = n - i;
      return o;
    }
    if (i == n) return o;
    if (lus) lus(i);
  }
}

}  // namespace

namespace {

std::string DecodeAvec(std::string_view octets, PertesDecodage* pertes,
                       const std::function<void(std::size_t)>& lus, std::size_t fenetre) {
  std::string texte;
  if (octets.empty()) return texte;
  const std::size_t n = octets.size();
  // The text is never longer than the bytes it comes from.
  Reserve(texte, n + 64);
  texte.resize(
      Decode(reinterpret_cast<const unsigned char*>(octets.data()), n, texte, lus,
             fenetre > 0 ? fenetre : FenetreDecodage, pertes));
  // A NUL early in a big file, or a run of ill-formed bytes, leaves most of
  // the buffer unused: give it back rather than hold it with the text.
  if (texte.size() < texte.capacity() / 2) texte.shrink_to_fit();
  return texte;
}

}  // namespace

std::string DecodeFichier(std::string_view octets,
                          const std::function<void(std::size_t)>& lus,
                          std::size_t fenetre) {
  return DecodeAvec(octets, nullptr, lus, fenetre);
}

std::string DecodeFichier(std::string_view octets, PertesDecodage& pertes,
                          const std::function<void(std::size_t)>& lus,
                          std::size_t fenetre) {
  pertes = {};
  return DecodeAvec(octets, &pertes, lus, fenetre);
}

DecodeurFlux::DecodeurFlux(bool compte, Encodage encodage, std::size_t marque)
    : compte_(compte), encodage_(encodage), marque_(marque) {}

std::size_t DecodeurFlux::Ajoute(std::string_view piece, char* sortie) {
  if (encodage_ != Encodage::Utf8) return AjouteAutre(piece, sortie);
  std::size_t o = 0;
  if (arrete_) {
    lus_ += piece.size();
    return 0;
  }
  PertesDecodage* pertes = compte_ ? &pertes_ : nullptr;
  auto in = reinterpret_cast<const unsigned char*>(piece.data());
  std::size_t n = piece.size();
  if (nReste_ > 0) {
    // The character the last piece ended inside, completed by the first
    // bytes of this one: at most four bytes in all, so this one's first
    // four at most are needed.
    unsigned char tampon[8];
    std::memcpy(tampon, reste_, nReste_);
    const std::size_t pris = std::min<std::size_t>(n, 4);
    if (pris > 0) std::memcpy(tampon + nReste_, in, pris);
    const std::size_t k = nReste_;
    const std::size_t c = DecodePiece(tampon, k + pris, false, sortie, o, pertes, lus_ - k, arrete_);
    if (arrete_ || c >= k) {
      // The NUL, if any, is among the bytes taken here.
      in += c - k;
      n -= c - k;
      lus_ += c - k;
      nReste_ = 0;
      if (arrete_) {
        lus_ += n;
        return o;
      }
    } else {
      // Still cut short: the whole piece went into it.
      std::memmove(reste_, tampon + c, k + pris - c);
      nReste_ = k + pris - c;
      lus_ += pris;
      return o;
    }
  }
  const std::size_t c = DecodePiece(in, n, false, sortie, o, pertes, lus_, arrete_);
  if (!arrete_ && c < n) {
    nReste_ = n - c;
    std::memcpy(reste_, in + c, nReste_);
  }
  lus_ += n;
  return o;
}

std::size_t DecodeurFlux::Termine(char* fin) {
  std::size_t o = 0;
  if (arrete_) {
    if (compte_)
      pertes_.ApresNul = static_cast<std::size_t>(lus_ - static_cast<std::uint64_t>(pertes_.PositionNul));
  } else if (encodage_ != Encodage::Utf8) {
    // The high half first: it came before the bytes cut short.
    if (haut_ != 0) {
      if (compte_) {
        ++pertes_.Remplacees;
        Perte(hautPosition_);
      }
      if (fin) fin[o++] = '?';
    }
    if (nReste_ > 0) {
      if (compte_) {
        ++pertes_.Remplacees;
        Perte(lus_ - nReste_);
      }
      if (fin) fin[o++] = '?';
    }
  } else if (nReste_ > 0 && compte_) {
    // A character cut short by the end: dropped.
    pertes_.CoupeeALaFin = nReste_;
  }
  nReste_ = 0;
  haut_ = 0;
  return o;
}

}  // namespace esd
