// Fuzz target for DecodeFichier. The input is a file's bytes, handed over in
// a buffer of their exact size so that any read past the end is seen.
//
// Checked on every input:
// - the text is valid UTF-8 and holds no NUL;
// - its line breaks are the file's up to its first NUL, in the same order
//   and paired the same way: a CR LF, a lone LF or a lone CR each stays
//   what it was;
// - it equals what a plain byte-by-byte reading of the rules gives
//   (Reference below), for the vector block copy and for the portable one
//   (texte_portable.cpp builds the same source without SSE2), and read in
//   windows of 1 to 37 bytes with what has been read overwritten;
// - decoding the text again gives it back unchanged, and so does decoding
//   any input that is already such a text.
#include "texte.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace esd_portable {
std::string DecodeFichier(std::string_view octets, const std::function<void(std::size_t)>& lus = {},
                          std::size_t fenetre = std::size_t{16} << 20);
}

namespace {

// The rules of texte.h, one byte at a time, without any shortcut.
std::string Reference(std::string_view in)
{
    std::string out;
    const std::size_t n = in.size();
    std::size_t i = 0;
    while (i < n) {
        const auto c = static_cast<unsigned char>(in[i]);
        if (c == 0) {
            break;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        std::size_t longueur = 0;
        unsigned bas = 0x80;
        unsigned haut = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            longueur = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            longueur = 3;
            bas = c == 0xE0 ? 0xA0 : 0x80;
            haut = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            longueur = 4;
            bas = c == 0xF0 ? 0x90 : 0x80;
            haut = c == 0xF4 ? 0x8F : 0xBF;
        }
        if (longueur == 0) {
            out += '?';
            ++i;
            continue;
        }
        std::size_t k = 1;
        while (k < longueur) {
            if (i + k == n) {
                return out;  // cut short by the end: dropped
            }
            const auto suite = static_cast<unsigned char>(in[i + k]);
            if (suite < bas || suite > haut) {
                break;
            }
            bas = 0x80;
            haut = 0xBF;
            ++k;
        }
        if (k == longueur) {
            out.append(in.substr(i, k));
        } else {
            out += '?';
        }
        i += k;
    }
    return out;
}

// Valid UTF-8 by the table of well-formed byte sequences, written apart from
// the reference so that one mistake cannot hide in both.
bool Utf8Valide(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        auto suite = [&](std::size_t k, unsigned bas, unsigned haut) {
            if (i + k >= s.size()) {
                return false;
            }
            const auto b = static_cast<unsigned char>(s[i + k]);
            return b >= bas && b <= haut;
        };
        std::size_t l;
        if (c <= 0x7F) {
            l = 1;
        } else if (c >= 0xC2 && c <= 0xDF) {
            l = suite(1, 0x80, 0xBF) ? 2 : 0;
        } else if (c == 0xE0) {
            l = suite(1, 0xA0, 0xBF) && suite(2, 0x80, 0xBF) ? 3 : 0;
        } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
            l = suite(1, 0x80, 0xBF) && suite(2, 0x80, 0xBF) ? 3 : 0;
        } else if (c == 0xED) {
            l = suite(1, 0x80, 0x9F) && suite(2, 0x80, 0xBF) ? 3 : 0;
        } else if (c == 0xF0) {
            l = suite(1, 0x90, 0xBF) && suite(2, 0x80, 0xBF) && suite(3, 0x80, 0xBF) ? 4 : 0;
        } else if (c >= 0xF1 && c <= 0xF3) {
            l = suite(1, 0x80, 0xBF) && suite(2, 0x80, 0xBF) && suite(3, 0x80, 0xBF) ? 4 : 0;
        } else if (c == 0xF4) {
            l = suite(1, 0x80, 0x8F) && suite(2, 0x80, 0xBF) && suite(3, 0x80, 0xBF) ? 4 : 0;
        } else {
            l = 0;
        }
        if (l == 0) {
            return false;
        }
        i += l;
    }
    return true;
}

// What the editor may hold: valid UTF-8 and no NUL, with breaks of any kind.
bool TexteDEditeur(std::string_view s)
{
    return Utf8Valide(s) && s.find('\0') == std::string_view::npos;
}

// The CR and LF bytes of s in order, an LF that comes right after a CR told
// apart: the breaks and how they pair. An ill-formed byte turned into '?'
// between a CR and an LF keeps them apart, and a character dropped at the
// end has no break after it, so decoding must leave this unchanged.
std::string Fins(std::string_view s)
{
    std::string f;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            f += 'r';
        } else if (s[i] == '\n') {
            f += i > 0 && s[i - 1] == '\r' ? 'p' : 'n';
        }
    }
    return f;
}

[[noreturn]] void Echec(const char* quoi)
{
    std::fprintf(stderr, "decodage: %s\n", quoi);
    std::abort();
}

// The same bytes again, in a buffer of their exact size.
std::string Decode(const std::string& texte)
{
    std::unique_ptr<char[]> copie(new char[texte.size()]);
    std::copy(texte.begin(), texte.end(), copie.get());
    return esd::DecodeFichier(std::string_view(copie.get(), texte.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille)
{
    const std::string_view octets(reinterpret_cast<const char*>(donnees), taille);
    const std::string vectoriel = esd::DecodeFichier(octets);
    const std::string portable = esd_portable::DecodeFichier(octets);
    const std::string attendu = Reference(octets);

    if (!TexteDEditeur(attendu)) {
        Echec("the reference itself gave a text the editor cannot hold");
    }
    if (!TexteDEditeur(vectoriel)) {
        Echec("not valid UTF-8, or a NUL");
    }
    if (Fins(vectoriel) != Fins(octets.substr(0, octets.find('\0')))) {
        Echec("the line breaks differ from the file's");
    }
    if (vectoriel != attendu) {
        Echec("the text differs from the reference");
    }
    if (portable != attendu) {
        Echec("the portable block copy differs from the reference");
    }
    // Read in windows of a few bytes, what has been read overwritten as the
    // decoder is done with it.
    std::string lus(octets);
    const std::size_t fenetre = 1 + (taille > 0 ? donnees[0] % 37 : 0);
    const std::string parFenetres = esd::DecodeFichier(lus, [&lus](std::size_t n) {
        std::fill(lus.begin(), lus.begin() + static_cast<std::ptrdiff_t>(n), '\0');
    }, fenetre);
    if (parFenetres != attendu) {
        Echec("the text read in small windows differs from the reference");
    }
    if (TexteDEditeur(octets) && vectoriel != octets) {
        Echec("a valid text did not come back unchanged");
    }
    if (Decode(vectoriel) != vectoriel) {
        Echec("decoding the text again changed it");
    }
    return 0;
}
