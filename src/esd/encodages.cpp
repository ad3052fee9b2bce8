// Files that are not UTF-8 turned into the UTF-8 text the editor holds:
// UTF-16 and UTF-32 in either byte order, and the 8-bit encodings older
// French files use. The tables are ours: the Windows build has no ICU, and
// what the user gets must not depend on the system it runs on.
//
// Windows-1252 leaves five bytes undefined (81 8D 8F 90 9D); they become
// the C1 control character of the same value, so that every byte of the
// file is a character and none is lost on the way to UTF-8.
#include "texte.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace esd {
namespace {

// UTF-8 of one code point below U+110000 that is not a surrogate.
inline std::size_t EcrisPoint(std::uint32_t c, char* out)
{
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

// 80 to 9F in Windows-1252; the undefined ones are their own value.
constexpr std::array<std::uint16_t, 32> Windows1252Haut = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

std::uint32_t Point8Bits(Encodage e, unsigned char c)
{
    if (e == Encodage::Windows1252 && c >= 0x80 && c < 0xA0)
        return Windows1252Haut[c - 0x80];
    if (e == Encodage::Iso885915) {
        switch (c) {
        case 0xA4: return 0x20AC;
        case 0xA6: return 0x0160;
        case 0xA8: return 0x0161;
        case 0xB4: return 0x017D;
        case 0xB8: return 0x017E;
        case 0xBC: return 0x0152;
        case 0xBD: return 0x0153;
        case 0xBE: return 0x0178;
        default: break;
        }
    }
    return c;
}

// Each byte's UTF-8, made once per encoding.
struct Table8Bits {
    char octets[256][3];
    unsigned char longueur[256];
};

Table8Bits FaisTable(Encodage e)
{
    Table8Bits t{};
    for (unsigned c = 0; c < 256; ++c) {
        char tampon[4];
        t.longueur[c] = static_cast<unsigned char>(EcrisPoint(Point8Bits(e, static_cast<unsigned char>(c)), tampon));
        std::memcpy(t.octets[c], tampon, 3);
    }
    return t;
}

const Table8Bits& TableDe(Encodage e)
{
    static const Table8Bits w1252 = FaisTable(Encodage::Windows1252);
    static const Table8Bits latin1 = FaisTable(Encodage::Iso88591);
    static const Table8Bits latin9 = FaisTable(Encodage::Iso885915);
    switch (e) {
    case Encodage::Windows1252: return w1252;
    case Encodage::Iso885915: return latin9;
    default: return latin1;
    }
}

inline std::uint32_t LisUnite(Encodage e, const unsigned char* p)
{
    switch (e) {
    case Encodage::Utf16LE: return p[0] | (std::uint32_t{p[1]} << 8);
    case Encodage::Utf16BE: return p[1] | (std::uint32_t{p[0]} << 8);
    case Encodage::Utf32LE:
        return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
    default:
        return p[3] | (std::uint32_t{p[2]} << 8) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[0]} << 24);
    }
}

// Four UTF-16 units of ASCII, none of them 0, in x as read from memory:
// their low bytes, or false. Most of a UTF-16 text in a Latin script is
// ASCII, and this takes it four units at a step.
inline bool QuatreAscii(Encodage e, std::uint64_t x, std::uint32_t& ascii)
{
    if constexpr (std::endian::native != std::endian::little) {
        return false;
    } else {
        if (e == Encodage::Utf16BE)
            x = ((x & 0x00FF00FF00FF00FFu) << 8) | ((x >> 8) & 0x00FF00FF00FF00FFu);
        if ((x & 0xFF80FF80FF80FF80u) != 0)
            return false;
        // A unit of 0: its high bit set by the subtraction, as for bytes.
        if (((x - 0x0001000100010001u) & ~x & 0x8000800080008000u) != 0)
            return false;
        ascii = static_cast<std::uint32_t>((x & 0xFF) | ((x >> 8) & 0xFF00) | ((x >> 16) & 0xFF0000) |
                                           ((x >> 24) & 0xFF000000));
        return true;
    }
}

}  // namespace

std::string_view NomEncodage(Encodage e)
{
    switch (e) {
    case Encodage::Utf8: return "UTF-8";
    case Encodage::Utf16LE: return "UTF-16 LE";
    case Encodage::Utf16BE: return "UTF-16 BE";
    case Encodage::Utf32LE: return "UTF-32 LE";
    case Encodage::Utf32BE: return "UTF-32 BE";
    case Encodage::Windows1252: return "Windows-1252";
    case Encodage::Iso88591: return "ISO-8859-1";
    case Encodage::Iso885915: return "ISO-8859-15";
    }
    return "UTF-8";
}

bool EncodageNomme(std::string_view nom, Encodage& e)
{
    std::string n(nom);
    for (char& c : n)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    struct Nom {
        std::string_view texte;
        Encodage encodage;
    };
    static constexpr Nom noms[] = {
        {"windows-1252", Encodage::Windows1252}, {"cp1252", Encodage::Windows1252},
        {"iso-8859-1", Encodage::Iso88591},      {"latin1", Encodage::Iso88591},
        {"iso-8859-15", Encodage::Iso885915},    {"latin9", Encodage::Iso885915},
    };
    for (const Nom& candidat : noms) {
        if (candidat.texte == n) {
            e = candidat.encodage;
            return true;
        }
    }
    return false;
}

Marque MarqueDe(std::string_view d)
{
    using std::string_view;
    if (d.starts_with(string_view("\xFF\xFE\0\0", 4)))
        return {Encodage::Utf32LE, 4};
    if (d.starts_with(string_view("\0\0\xFE\xFF", 4)))
        return {Encodage::Utf32BE, 4};
    if (d.starts_with("\xFF\xFE"))
        return {Encodage::Utf16LE, 2};
    if (d.starts_with("\xFE\xFF"))
        return {Encodage::Utf16BE, 2};
    return {};
}

std::size_t LongueurMarque(Encodage e, std::string_view debut)
{
    switch (e) {
    case Encodage::Utf8:
        return 0;
    case Encodage::Windows1252:
    case Encodage::Iso88591:
    case Encodage::Iso885915:
        return debut.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    default: {
        const Marque m = MarqueDe(debut);
        return m.Sorte == e ? m.Longueur : 0;
    }
    }
}

bool DecodeurFlux::Unite(std::uint32_t v, std::uint64_t position, char* sortie, std::size_t& o)
{
    if (TailleUnite(encodage_) == 2) {
        if (haut_ != 0) {
            if (v >= 0xDC00 && v <= 0xDFFF) {
                o += EcrisPoint(0x10000 + ((haut_ - 0xD800) << 10) + (v - 0xDC00), sortie + o);
                haut_ = 0;
                return true;
            }
            // The high half alone: its "?", then this unit for itself.
            haut_ = 0;
            if (compte_) {
                ++pertes_.Remplacees;
                Perte(hautPosition_);
            }
            sortie[o++] = '?';
        }
        if (v >= 0xD800 && v <= 0xDBFF) {
            haut_ = v;
            hautPosition_ = position;
            return true;
        }
    }
    if (v == 0) {
        if (compte_) {
            pertes_.PositionNul = static_cast<std::int64_t>(position);
            Perte(position);
        }
        arrete_ = true;
        return false;
    }
    if ((v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) {
        if (compte_) {
            ++pertes_.Remplacees;
            Perte(position);
        }
        sortie[o++] = '?';
        return true;
    }
    o += EcrisPoint(v, sortie + o);
    return true;
}

std::size_t DecodeurFlux::AjouteAutre(std::string_view piece, char* sortie)
{
    auto in = reinterpret_cast<const unsigned char*>(piece.data());
    std::size_t n = piece.size();
    std::size_t o = 0;
    if (arrete_) {
        lus_ += n;
        return 0;
    }
    const std::size_t saute = std::min(marque_, n);
    marque_ -= saute;
    in += saute;
    n -= saute;
    lus_ += saute;
    const std::size_t u = TailleUnite(encodage_);
    std::size_t i = 0;
    if (u == 1) {
        const Table8Bits& t = TableDe(encodage_);
        for (; i < n; ++i) {
            const unsigned char c = in[i];
            if (c == 0) {
                if (compte_) {
                    pertes_.PositionNul = static_cast<std::int64_t>(lus_ + i);
                    Perte(lus_ + i);
                }
                arrete_ = true;
                break;
            }
            std::memcpy(sortie + o, t.octets[c], 3);
            o += t.longueur[c];
        }
        lus_ += n;
        return o;
    }
    if (nReste_ > 0) {
        const std::uint64_t position = lus_ - nReste_;
        while (nReste_ < u && i < n)
            reste_[nReste_++] = in[i++];
        if (nReste_ < u) {
            lus_ += n;
            return o;
        }
        nReste_ = 0;
        if (!Unite(LisUnite(encodage_, reste_), position, sortie, o)) {
            lus_ += n;
            return o;
        }
    }
    while (n - i >= u) {
        if (u == 2 && haut_ == 0) {
            std::uint32_t ascii;
            std::uint64_t x;
            while (n - i >= 8 && (std::memcpy(&x, in + i, 8), QuatreAscii(encodage_, x, ascii))) {
                std::memcpy(sortie + o, &ascii, 4);
                o += 4;
                i += 8;
            }
            if (n - i < u)
                break;
        }
        if (!Unite(LisUnite(encodage_, in + i), lus_ + i, sortie, o)) {
            lus_ += n;
            return o;
        }
        i += u;
    }
    nReste_ = n - i;
    std::memcpy(reste_, in + i, nReste_);
    lus_ += n;
    return o;
}

std::string DecodeEn(Encodage e, std::string_view octets, PertesDecodage& pertes)
{
    if (e == Encodage::Utf8)
        return DecodeFichier(octets, pertes);
    DecodeurFlux d(true, e, LongueurMarque(e, octets));
    // A piece at a time: room for the worst case of all of it at once
    // would be three times an 8-bit file.
    constexpr std::size_t Piece = std::size_t{1} << 20;
    std::string tampon(DecodeurFlux::Sortie(std::min(octets.size(), Piece), e), '\0');
    std::string texte;
    texte.reserve(octets.size());
    for (std::size_t i = 0; i < octets.size(); i += Piece) {
        const std::size_t n = d.Ajoute(octets.substr(i, Piece), tampon.data());
        texte.append(tampon.data(), n);
    }
    char fin[DecodeurFlux::SortieFin];
    texte.append(fin, d.Termine(fin));
    pertes = d.Pertes();
    return texte;
}

}  // namespace esd
