#include "signature.h"

#include "chemins.h"

#include <cstring>

namespace esd {

std::size_t PremierOctetInvalide(std::string_view octets, bool& horsAscii)
{
    const auto* p = reinterpret_cast<const unsigned char*>(octets.data());
    const std::size_t n = octets.size();
    horsAscii = false;
    std::size_t i = 0;
    while (i < n) {
        // Eight ASCII bytes at a time: most text is mostly ASCII.
        if (n - i >= 8) {
            std::uint64_t mot;
            std::memcpy(&mot, p + i, 8);
            if ((mot & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        horsAscii = true;
        // The well-formed sequences of the Unicode standard (table 3-7): no
        // overlong form, no surrogate, nothing above U+10FFFF.
        std::size_t longueur;
        unsigned char bas = 0x80, haut = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            longueur = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            longueur = 3;
            if (c == 0xE0)
                bas = 0xA0;
            else if (c == 0xED)
                haut = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            longueur = 4;
            if (c == 0xF0)
                bas = 0x90;
            else if (c == 0xF4)
                haut = 0x8F;
        } else {
            return i;
        }
        if (n - i < longueur || p[i + 1] < bas || p[i + 1] > haut)
            return i;
        for (std::size_t k = 2; k < longueur; ++k)
            if ((p[i + k] & 0xC0) != 0x80)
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
