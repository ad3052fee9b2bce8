// Fuzz target for the signature's classes: Classeur fed in pieces,
// Classifie, Decide and PremierOctetInvalide.
//
// Input: a byte a, a byte k, k % 8 bytes of piece lengths, then the rest.
// The bytes classed are the rest, with in front of it, when a % 4 is not
// 0, a run that ends near OctetsBinaire (a / 4 says where): ASCII,
// signatures one after the other, or letters of two bytes, so that what
// the rest begins with lands across the end of the first bytes, where the
// classeur judges them and starts keeping only what a piece's end cuts.
// The bytes are fed in pieces of the lengths given, cycled (0 is an empty
// piece), and, after the run, in pieces of one byte.
//
// Checked on every input:
// - the class fed in pieces is the class fed whole, in each field;
// - it is what the documented order of checks gives when read plainly
//   (Reference), its UTF-8 judged by the table of well-formed sequences
//   apart from src/esd/utf8.h;
// - once Connu() says the rest cannot change the class, the bytes fed so
//   far have that class on their own;
// - PremierOctetInvalide agrees with that table, from the first byte and
//   from one of the next 31, where the vector steps fall differently;
// - Decide: taking the signature off changes exactly the files that begin
//   with one and are UTF-8 or not UTF-8, and keeps every byte from just
//   after the last leading signature; putting it on changes UTF-8 and ASCII
//   without one, from their first byte, leaves empty and signed files
//   alone and refuses the rest with a reason; no change starts past the
//   end; and a change done, the same operation asks for nothing more.
#include "chemins.h"
#include "signature.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using esd::Action;
using esd::Classe;
using esd::Classement;
using esd::Operation;

[[noreturn]] void Echec(const char* quoi)
{
    std::fprintf(stderr, "signature: %s\n", quoi);
    std::abort();
}

void Verifie(bool condition, const char* quoi)
{
    if (!condition) {
        Echec(quoi);
    }
}

// The offset of the first byte of the first sequence that is not a
// well-formed character, decoding each to its code point: the shortest
// form, not a surrogate, at most U+10FFFF. npos when there is none.
std::size_t PremierInvalide(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t longueur;
        std::uint32_t point;
        std::uint32_t minimum;
        if ((c & 0xE0) == 0xC0) {
            longueur = 2;
            point = c & 0x1F;
            minimum = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            longueur = 3;
            point = c & 0x0F;
            minimum = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            longueur = 4;
            point = c & 0x07;
            minimum = 0x10000;
        } else {
            return i;
        }
        if (s.size() - i < longueur) {
            return i;
        }
        for (std::size_t k = 1; k < longueur; ++k) {
            const auto suite = static_cast<unsigned char>(s[i + k]);
            if ((suite & 0xC0) != 0x80) {
                return i;
            }
            point = point << 6 | (suite & 0x3F);
        }
        if (point < minimum || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
            return i;
        }
        i += longueur;
    }
    return std::string_view::npos;
}

bool HorsAscii(std::string_view s)
{
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

std::size_t SignaturesEnTete(std::string_view s)
{
    std::size_t n = 0;
    while (s.substr(n * esd::BOM.size()).starts_with(esd::BOM)) {
        ++n;
    }
    return n;
}

// The classes in the order signature.h gives them.
Classement Reference(std::string_view s)
{
    using namespace std::string_view_literals;
    Classement c;
    if (s.empty()) {
        c.Sorte = Classe::Vide;
    } else if (s.starts_with("\xFF\xFE\0\0"sv)) {
        c.Sorte = Classe::Utf32LE;
    } else if (s.starts_with("\0\0\xFE\xFF"sv)) {
        c.Sorte = Classe::Utf32BE;
    } else if (s.starts_with("\xFF\xFE"sv)) {
        c.Sorte = Classe::Utf16LE;
    } else if (s.starts_with("\xFE\xFF"sv)) {
        c.Sorte = Classe::Utf16BE;
    } else if (s.substr(0, esd::OctetsBinaire).find('\0') != std::string_view::npos) {
        c.Sorte = Classe::Binaire;
    } else {
        c.Signatures = SignaturesEnTete(s);
        const std::size_t apres = c.Signatures * esd::BOM.size();
        const std::size_t invalide = PremierInvalide(s.substr(apres));
        if (invalide != std::string_view::npos) {
            c.Sorte = Classe::PasUtf8;
            c.Invalide = apres + invalide;
        } else if (c.Signatures > 0) {
            c.Sorte = Classe::AvecSignature;
        } else {
            c.Sorte = HorsAscii(s) ? Classe::SansSignature : Classe::Ascii;
        }
    }
    return c;
}

// The classes that the bytes' decoding gives, rather than their first
// bytes: those whose Signatures and Invalide are said.
bool Decodee(Classe c)
{
    return c == Classe::AvecSignature || c == Classe::SansSignature || c == Classe::Ascii || c == Classe::PasUtf8;
}

bool Egaux(const Classement& a, const Classement& b)
{
    return a.Sorte == b.Sorte && a.Signatures == b.Signatures && a.Invalide == b.Invalide;
}

// The bytes in pieces of the given lengths, cycled, after a first piece of
// premier bytes when asked. Checks on the way that once Connu() says so,
// the bytes fed so far have the final class.
Classement EnMorceaux(std::string_view s, const std::vector<std::size_t>& longueurs, const Classement& entier,
                      std::size_t premier = 0)
{
    esd::Classeur classeur;
    classeur.Ajoute(s.substr(0, premier));
    std::size_t fait = premier;
    std::size_t k = 0;
    bool connuVu = false;
    while (fait < s.size()) {
        const std::size_t n = std::min(longueurs[k++ % longueurs.size()], s.size() - fait);
        classeur.Ajoute(s.substr(fait, n));
        fait += n;
        if (classeur.Connu() && !connuVu) {
            connuVu = true;
            Verifie(Egaux(esd::Classifie(s.substr(0, fait)), entier),
                    "Connu() said so, but the bytes that followed changed the class");
        }
    }
    return classeur.Fin();
}

std::string Applique(std::string_view s, const esd::Decision& d)
{
    return (d.Signature ? std::string(esd::BOM) : std::string()) + std::string(s.substr(d.Depuis));
}

void VerifieDecisions(std::string_view s, const Classement& c)
{
    const std::size_t signatures = SignaturesEnTete(s);
    const esd::Decision retirer = esd::Decide(Operation::Retirer, c);
    if (Decodee(c.Sorte)) {
        const bool signe = signatures > 0 && (c.Sorte == Classe::AvecSignature || c.Sorte == Classe::PasUtf8);
        Verifie(retirer.Quoi == (signe ? Action::Change : Action::Aucune),
                "taking the signature off does not change exactly the signed files");
    }
    if (retirer.Quoi == Action::Change) {
        Verifie(!retirer.Signature, "taking the signature off puts one on");
        Verifie(retirer.Depuis == signatures * esd::BOM.size(),
                "taking the signature off does not skip exactly the leading signatures");
        const std::string apres = Applique(s, retirer);
        Verifie(esd::Decide(Operation::Retirer, esd::Classifie(apres)).Quoi == Action::Aucune,
                "once the signature is off, taking it off again changes the file");
    }

    const esd::Decision ajouter = esd::Decide(Operation::Ajouter, c);
    switch (c.Sorte) {
    case Classe::SansSignature:
    case Classe::Ascii:
        Verifie(ajouter.Quoi == Action::Change && ajouter.Signature && ajouter.Depuis == 0,
                "putting the signature on does not keep every byte after it");
        break;
    case Classe::Vide:
    case Classe::AvecSignature:
        Verifie(ajouter.Quoi == Action::Aucune, "putting the signature on changes an empty or signed file");
        break;
    default:
        Verifie(ajouter.Quoi == Action::Refus && !ajouter.Raison.empty(),
                "putting the signature on is not refused with a reason");
        break;
    }
    if (ajouter.Quoi == Action::Change) {
        Verifie(!s.starts_with(esd::BOM), "putting a signature on a file that has one");
        Verifie(ajouter.Depuis <= s.size(), "a change starts past the end");
        const std::string apres = Applique(s, ajouter);
        Verifie(esd::Decide(Operation::Ajouter, esd::Classifie(apres)).Quoi == Action::Aucune,
                "once the signature is on, putting it on again changes the file");
    }
}

void VerifiePremierOctetInvalide(std::string_view s)
{
    bool horsAscii = true;
    const std::size_t invalide = esd::PremierOctetInvalide(s, horsAscii);
    Verifie(invalide == PremierInvalide(s), "PremierOctetInvalide disagrees with the table of well-formed UTF-8");
    Verifie(horsAscii == HorsAscii(s), "PremierOctetInvalide is wrong about bytes above ASCII");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille)
{
    std::string_view entree(reinterpret_cast<const char*>(donnees), taille);
    auto octet = [&entree]() -> unsigned {
        if (entree.empty()) {
            return 0;
        }
        const auto c = static_cast<unsigned char>(entree[0]);
        entree.remove_prefix(1);
        return c;
    };
    const unsigned a = octet();
    std::vector<std::size_t> longueurs;
    for (unsigned k = octet() % 8; k > 0; --k) {
        longueurs.push_back(octet());
    }
    // Only empty pieces would never end.
    if (std::all_of(longueurs.begin(), longueurs.end(), [](std::size_t n) { return n == 0; })) {
        longueurs.push_back(1);
    }

    std::string s;
    const unsigned decalage = a / 4;
    switch (a % 4) {
    case 1:
        s.assign(esd::OctetsBinaire - decalage % 16, 'x');
        break;
    case 2:
        for (std::size_t i = 0; i < esd::OctetsBinaire / 3 - 2 + decalage % 6; ++i) {
            s += esd::BOM;
        }
        break;
    case 3:
        s.assign(decalage % 2, 'x');
        for (std::size_t i = 0; i < esd::OctetsBinaire / 2 - 4 + decalage / 2 % 8; ++i) {
            s += "\xC3\xA9";
        }
        break;
    }
    s.append(entree);

    const Classement entier = esd::Classifie(s);
    const Classement attendu = Reference(s);
    Verifie(entier.Sorte == attendu.Sorte, "the class differs from the reference's");
    if (Decodee(entier.Sorte)) {
        Verifie(entier.Signatures == attendu.Signatures, "not as many signatures as the reference");
    }
    if (entier.Sorte == Classe::PasUtf8) {
        Verifie(entier.Invalide == attendu.Invalide, "the first invalid byte is not the reference's");
    }
    Verifie(Egaux(EnMorceaux(s, longueurs, entier), entier), "fed in pieces, the class differs from fed whole");
    // The run whole, then a byte at a time: a byte at a time through the
    // run as well would take most of the time for little that the pieces
    // given do not already reach.
    Verifie(Egaux(EnMorceaux(s, {1}, entier, s.size() - entree.size()), entier),
            "fed a byte at a time, the class differs from fed whole");

    VerifieDecisions(s, entier);
    VerifiePremierOctetInvalide(s);
    VerifiePremierOctetInvalide(std::string_view(s).substr(std::min<std::size_t>(1 + a % 31, s.size())));
    return 0;
}
