#include "signature.h"

#include "chemins.h"
#include "utf8.h"

#include <cstring>

namespace esd {

namespace {

#if defined(__SSE2__)
// Most non-ASCII text in a Latin script is letters of two bytes. For a block
// of 32 bytes of ASCII and such letters only, tells in a few vector steps
// that it is well formed, and how far: 32, or 31 when its last byte starts
// a letter whose second half is in the next block. 0 when it holds
// anything else (longer characters, or something ill-formed).
inline std::size_t BlocAsciiEtDeuxOctets(__m128i a, __m128i b)
{
    const auto [hauts, suites, tetes] = utf8::DeuxOctets32(a, b);
    // Every byte above 127 is a lead or a follower, every follower comes
    // right after a lead and every lead is followed; a lead in bit 31 is
    // left for the next block, with its second half.
    const std::uint32_t faux = (hauts ^ (tetes | suites)) | (suites ^ (tetes << 1));
    return faux == 0 ? 32 - (tetes >> 31) : 0;
}
#endif

}  // namespace

std::size_t PremierOctetInvalide(std::string_view octets, bool& horsAscii)
{
    const auto* p = reinterpret_cast<const unsigned char*>(octets.data());
    const std::size_t n = octets.size();
    horsAscii = false;
    std::size_t i = 0;
    while (i < n) {
#if defined(__SSE2__)
        // 32 bytes at a time while they are ASCII, or ASCII and letters of
        // two bytes: most text, in most Latin scripts.
        if (n - i >= 32) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
            if ((_mm_movemask_epi8(a) | _mm_movemask_epi8(b)) == 0) {
                i += 32;
                continue;
            }
            horsAscii = true;
            if (const std::size_t pas = BlocAsciiEtDeuxOctets(a, b)) {
                i += pas;
                continue;
            }
        }
#endif
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        horsAscii = true;
        const std::size_t longueur = utf8::CaractereComplet(p, n, i);
        if (longueur == 0)
            return i;
        i += longueur;
    }
    return std::string_view::npos;
}

Classement Classifie(std::string_view octets)
{
    Classement c;
    if (octets.empty())
        return c;
    if (octets.starts_with(std::string_view("\xFF\xFE\0\0", 4))) {
        c.Sorte = Classe::Utf32LE;
        return c;
    }
    if (octets.starts_with(std::string_view("\0\0\xFE\xFF", 4))) {
        c.Sorte = Classe::Utf32BE;
        return c;
    }
    if (octets.starts_with("\xFF\xFE")) {
        c.Sorte = Classe::Utf16LE;
        return c;
    }
    if (octets.starts_with("\xFE\xFF")) {
        c.Sorte = Classe::Utf16BE;
        return c;
    }
    if (octets.substr(0, OctetsBinaire).find('\0') != std::string_view::npos) {
        c.Sorte = Classe::Binaire;
        return c;
    }
    std::string_view reste = octets;
    while (reste.starts_with(BOM)) {
        reste.remove_prefix(BOM.size());
        ++c.Signatures;
    }
    bool horsAscii = false;
    const std::size_t invalide = PremierOctetInvalide(reste, horsAscii);
    if (invalide != std::string_view::npos) {
        c.Sorte = Classe::PasUtf8;
        c.Invalide = c.Signatures * BOM.size() + invalide;
    } else if (c.Signatures > 0) {
        c.Sorte = Classe::AvecSignature;
    } else {
        c.Sorte = horsAscii ? Classe::SansSignature : Classe::Ascii;
    }
    return c;
}

std::string_view NomClasse(Classe c)
{
    switch (c) {
    case Classe::Vide: return "vide";
    case Classe::Utf32LE: return "utf-32le";
    case Classe::Utf32BE: return "utf-32be";
    case Classe::Utf16LE: return "utf-16le";
    case Classe::Utf16BE: return "utf-16be";
    case Classe::Binaire: return "binaire";
    case Classe::AvecSignature: return "avec-signature";
    case Classe::SansSignature: return "sans-signature";
    case Classe::Ascii: return "ascii";
    case Classe::PasUtf8: return "pas-utf-8";
    }
    return "?";
}

Decision Decide(Operation op, std::string_view octets, const Classement& c)
{
    Decision d;
    if (op == Operation::Retirer) {
        const bool signe = c.Sorte == Classe::AvecSignature || (c.Sorte == Classe::PasUtf8 && c.Signatures > 0);
        if (signe) {
            d.Quoi = Action::Change;
            d.Reste = octets.substr(c.Signatures * BOM.size());
        }
        return d;
    }
    switch (c.Sorte) {
    case Classe::SansSignature:
    case Classe::Ascii:
        d.Quoi = Action::Change;
        d.Signature = true;
        d.Reste = octets;
        break;
    case Classe::Vide:
    case Classe::AvecSignature:
        break;
    case Classe::PasUtf8:
        d.Quoi = Action::Refus;
        d.Raison = "pas UTF-8 (octet invalide à la position " + std::to_string(c.Invalide) + ")";
        break;
    case Classe::Utf32LE:
    case Classe::Utf32BE:
    case Classe::Utf16LE:
    case Classe::Utf16BE:
        d.Quoi = Action::Refus;
        d.Raison = "encodé en " + std::string(NomClasse(c.Sorte)) + ", pas en UTF-8";
        break;
    case Classe::Binaire:
        d.Quoi = Action::Refus;
        d.Raison = "binaire (un octet 0 dans ses " + std::to_string(OctetsBinaire) + " premiers octets)";
        break;
    }
    return d;
}

}  // namespace esd
