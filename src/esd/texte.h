// Turning a file's bytes into the editor's text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace esd {

// Valid UTF-8 with every line break as the file has it (CR LF, LF or CR):
// each maximal subpart of an ill-formed sequence becomes "?"; a character
// cut short by the end is dropped; the text ends before the first NUL.
// The input is read from its start to its end, a window of fenetre bytes
// at a time; after each window but the last, lus is told how many bytes
// from the start have been read, none of which is read again.
inline constexpr std::size_t FenetreDecodage = std::size_t{16} << 20;
std::string DecodeFichier(std::string_view octets,
                          const std::function<void(std::size_t)>& lus = {},
                          std::size_t fenetre = FenetreDecodage);

// What a decoding could not keep of the bytes it was given.
struct PertesDecodage {
    std::size_t Remplacees = 0;    // ill-formed sequences, each now one "?"
    std::size_t CoupeeALaFin = 0;  // bytes of a character cut short by the end, dropped
    std::int64_t PositionNul = -1; // offset of the NUL the text ends before, or -1
    std::size_t ApresNul = 0;      // bytes from that NUL to the end, dropped
    bool Aucune() const { return Remplacees == 0 && CoupeeALaFin == 0 && PositionNul < 0; }
    friend bool operator==(const PertesDecodage&, const PertesDecodage&) = default;
};
// The same, telling what was lost: counted only where bytes need care, so
// that ordinary text decodes as fast.
std::string DecodeFichier(std::string_view octets, PertesDecodage& pertes,
                          const std::function<void(std::size_t)>& lus = {},
                          std::size_t fenetre = FenetreDecodage);

// The encodings a file can be read from. UTF-16 and UTF-32 are recognised
// by their marks; the 8-bit ones are only ever the user's choice, since
// any bytes at all are valid in them.
enum class Encodage : std::uint8_t {
    Utf8,
    Utf16LE,
    Utf16BE,
    Utf32LE,
    Utf32BE,
    Windows1252,
    Iso88591,
    Iso885915,
};
// As the window and plumerol-bom show it: "UTF-16 LE", "Windows-1252"...
std::string_view NomEncodage(Encodage e);
// From its name on a command line ("windows-1252", "iso-8859-1",
// "latin1"...), case aside; false when unknown.
bool EncodageNomme(std::string_view nom, Encodage& e);

// The bytes of one code unit: 2 for UTF-16, 4 for UTF-32, else 1.
constexpr std::size_t TailleUnite(Encodage e)
{
    switch (e) {
    case Encodage::Utf16LE:
    case Encodage::Utf16BE: return 2;
    case Encodage::Utf32LE:
    case Encodage::Utf32BE: return 4;
    default: return 1;
    }
}

// What a file's first bytes (four are enough) announce: UTF-32 LE before
// UTF-16 LE, whose mark begins it; anything else is UTF-8 (the UTF-8
// signature stays part of the text, as it always has), with no mark.
struct Marque {
    Encodage Sorte = Encodage::Utf8;
    std::size_t Longueur = 0;
};
Marque MarqueDe(std::string_view debut);
// The bytes to skip before decoding debut from e: its own mark, or for an
// 8-bit encoding a UTF-8 signature, which is a signature and never three
// characters.
std::size_t LongueurMarque(Encodage e, std::string_view debut);

// The same decoding for bytes that come a piece at a time (a file read
// while it is shown): the pieces' texts, one after the other, are exactly
// what DecodeFichier gives for all of the bytes, and so are the counts of
// what was lost, once Termine has been called.
class DecodeurFlux {
public:
    // Without compte, the losses are not counted, as DecodeFichier without
    // pertes. From another encoding than UTF-8, the first marque bytes are
    // skipped; a lone surrogate, a value above U+10FFFF, or a unit cut by
    // the end is one "?" counted in Remplacees (see Termine); U+0000 (a byte 0 in an 8-bit encoding) ends
    // the text as a NUL does, PositionNul being its first byte's offset.
    explicit DecodeurFlux(bool compte = true, Encodage encodage = Encodage::Utf8, std::size_t marque = 0);
    // Room sortie must have for a piece of n bytes.
    static constexpr std::size_t Sortie(std::size_t n, Encodage e = Encodage::Utf8)
    {
        switch (e) {
        case Encodage::Utf8:
            return n + 8;
        case Encodage::Utf16LE:
        case Encodage::Utf16BE:
            // A unit of two bytes gives three at most, and three bytes of
            // the last piece may make a unit with this one's first.
            return (n + 3) / 2 * 3 + 8;
        case Encodage::Utf32LE:
        case Encodage::Utf32BE:
            return n + 3 + 8;
        default:
            return 3 * n + 8;
        }
    }
    // Decodes the next piece into sortie (Sortie(piece.size()) bytes) and
    // returns how many bytes of text it wrote. A character the piece ends
    // inside waits for the next one.
    std::size_t Ajoute(std::string_view piece, char* sortie);
    // The end of the input. A UTF-8 character still waiting is dropped
    // and counted in CoupeeALaFin; from another encoding, a unit cut short
    // and a high surrogate alone at the end are one "?" each, counted in
    // Remplacees and written to fin (SortieFin bytes); returns how many
    // bytes it wrote there. Without fin they are only counted.
    static constexpr std::size_t SortieFin = 2;
    std::size_t Termine(char* fin = nullptr);
    // The text ended at a NUL: what follows is only counted.
    bool Arrete() const { return arrete_; }
    std::uint64_t Lus() const { return lus_; }
    const PertesDecodage& Pertes() const { return pertes_; }
    // From another encoding than UTF-8, counting: the offset of the first
    // byte of the first unit not kept as it was (replaced, cut by the end,
    // or the U+0000 the text ends at), or -1.
    std::int64_t PremierePerte() const { return premiere_; }

private:
    std::size_t AjouteAutre(std::string_view piece, char* sortie);
    // One code unit of UTF-16 or UTF-32 whose first byte is at position;
    // false at U+0000.
    bool Unite(std::uint32_t v, std::uint64_t position, char* sortie, std::size_t& o);

    bool compte_;
    Encodage encodage_;
    std::size_t marque_;
    void Perte(std::uint64_t position)
    {
        if (premiere_ < 0)
            premiere_ = static_cast<std::int64_t>(position);
    }

    // A high surrogate waiting for its low half, and where it was.
    std::uint32_t haut_ = 0;
    std::uint64_t hautPosition_ = 0;
    std::int64_t premiere_ = -1;
    bool arrete_ = false;
    std::uint64_t lus_ = 0;
    unsigned char reste_[4];
    std::size_t nReste_ = 0;
    PertesDecodage pertes_;
};

// All of octets decoded from e (its mark skipped, see LongueurMarque): for
// UTF-8, DecodeFichier.
std::string DecodeEn(Encodage e, std::string_view octets, PertesDecodage& pertes);

}  // namespace esd
