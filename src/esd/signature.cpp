#include "signature.h"
#include "texte.h"

#include "chemins.h"
#include "utf8.h"

#include <algorithm>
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
    Classeur classeur;
    classeur.Ajoute(octets);
    return classeur.Fin();
}

void Classeur::Ajoute(std::string_view morceau)
{
    if (connu_)
        return;
    if (!teteJugee_) {
        const std::size_t pris = std::min(OctetsBinaire - tete_.size(), morceau.size());
        tete_.append(morceau.substr(0, pris));
        morceau.remove_prefix(pris);
        if (tete_.size() < OctetsBinaire)
            return;
        JugeTete();
        if (connu_)
            return;
    }
    Decode(morceau);
}

Classement Classeur::Fin()
{
    if (!teteJugee_)
        JugeTete();
    // Bytes still held wait for others that will never come: a signature
    // or a character cut short by the end.
    if (!connu_ && !attente_.empty())
        Invalide(position_);
    if (!connu_) {
        if (c_.Signatures > 0)
            c_.Sorte = Classe::AvecSignature;
        else
            c_.Sorte = horsAscii_ ? Classe::SansSignature : Classe::Ascii;
    }
    connu_ = true;
    return c_;
}

void Classeur::Invalide(std::uint64_t position)
{
    c_.Sorte = Classe::PasUtf8;
    c_.Invalide = position;
    connu_ = true;
}

// The first bytes, all of them or OctetsBinaire: the classes that their
// first bytes or a byte 0 tell.
void Classeur::JugeTete()
{
    teteJugee_ = true;
    const std::string_view t = tete_;
    const auto Classee = [this](Classe sorte) {
        c_.Sorte = sorte;
        connu_ = true;
    };
    // The marks are those the loader decodes from.
    const Encodage marque = MarqueDe(t).Sorte;
    if (t.empty())
        Classee(Classe::Vide);
    else if (marque == Encodage::Utf32LE)
        Classee(Classe::Utf32LE);
    else if (marque == Encodage::Utf32BE)
        Classee(Classe::Utf32BE);
    else if (marque == Encodage::Utf16LE)
        Classee(Classe::Utf16LE);
    else if (marque == Encodage::Utf16BE)
        Classee(Classe::Utf16BE);
    else if (t.find('\0') != std::string_view::npos)
        Classee(Classe::Binaire);
    if (!connu_)
        Decode(t);
    tete_.clear();
    tete_.shrink_to_fit();
}

void Classeur::Decode(std::string_view octets)
{
    // The signatures at the start, one after the other, possibly across
    // pieces.
    while (enSignatures_ && !octets.empty()) {
        const std::size_t pris = std::min(BOM.size() - attente_.size(), octets.size());
        attente_.append(octets.substr(0, pris));
        if (!BOM.starts_with(attente_)) {
            // Not a signature: its bytes are decoded as text.
            enSignatures_ = false;
            octets.remove_prefix(pris);
            break;
        }
        octets.remove_prefix(pris);
        if (attente_.size() < BOM.size())
            return;
        ++c_.Signatures;
        position_ += BOM.size();
        attente_.clear();
    }
    if (enSignatures_)
        return;
    // A character begun in the previous piece (or the bytes that turned out
    // not to be a signature), ended with the first bytes of this one.
    while (!attente_.empty()) {
        const auto* a = reinterpret_cast<const unsigned char*>(attente_.data());
        const std::size_t longueur = utf8::TeteDe(a[0]).longueur;
        if (longueur == 0) {
            // A byte held as the start of a signature that is a character
            // of its own.
            if (a[0] >= 0x80) {
                Invalide(position_);
                return;
            }
            ++position_;
            attente_.erase(0, 1);
            continue;
        }
        while (attente_.size() < longueur && !octets.empty()) {
            attente_ += octets.front();
            octets.remove_prefix(1);
        }
        if (attente_.size() < longueur)
            return;
        a = reinterpret_cast<const unsigned char*>(attente_.data());
        if (utf8::CaractereComplet(a, longueur, 0) != longueur) {
            Invalide(position_);
            return;
        }
        horsAscii_ = true;
        position_ += longueur;
        attente_.erase(0, longueur);
    }
    // A character that this piece's end cuts is held for the next one.
    const auto* p = reinterpret_cast<const unsigned char*>(octets.data());
    const std::size_t n = octets.size();
    std::size_t garde = 0;
    for (std::size_t k = 1; k <= 3 && k <= n; ++k) {
        const unsigned c = p[n - k];
        if (c < 0x80)
            break;
        if (c >= 0xC0) {
            if (utf8::TeteDe(c).longueur > k)
                garde = k;
            break;
        }
    }
    bool horsAscii = false;
    const std::size_t invalide = PremierOctetInvalide(octets.substr(0, n - garde), horsAscii);
    horsAscii_ = horsAscii_ || horsAscii;
    if (invalide != std::string_view::npos) {
        Invalide(position_ + invalide);
        return;
    }
    position_ += n - garde;
    attente_.assign(octets.substr(n - garde));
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

Decision Decide(Operation op, const Classement& c)
{
    Decision d;
    if (op == Operation::Retirer) {
        const bool signe = c.Sorte == Classe::AvecSignature || (c.Sorte == Classe::PasUtf8 && c.Signatures > 0);
        if (signe) {
            d.Quoi = Action::Change;
            d.Depuis = c.Signatures * BOM.size();
        }
        return d;
    }
    switch (c.Sorte) {
    case Classe::SansSignature:
    case Classe::Ascii:
        d.Quoi = Action::Change;
        d.Signature = true;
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
