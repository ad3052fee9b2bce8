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

// The same decoding for bytes that come a piece at a time (a file read
// while it is shown): the pieces' texts, one after the other, are exactly
// what DecodeFichier gives for all of the bytes, and so are the counts of
// what was lost, once Termine has been called.
class DecodeurFlux {
public:
    // Without compte, the losses are not counted, as DecodeFichier without
    // pertes.
    explicit DecodeurFlux(bool compte = true);
    // Room sortie must have for a piece of n bytes.
    static constexpr std::size_t Sortie(std::size_t n) { return n + 8; }
    // Decodes the next piece into sortie (Sortie(piece.size()) bytes) and
    // returns how many bytes of text it wrote. A character the piece ends
    // inside waits for the next one.
    std::size_t Ajoute(std::string_view piece, char* sortie);
    // The end of the input: a character still waiting is dropped.
    void Termine();
    // The text ended at a NUL: what follows is only counted.
    bool Arrete() const { return arrete_; }
    std::uint64_t Lus() const { return lus_; }
    const PertesDecodage& Pertes() const { return pertes_; }

private:
    bool compte_;
    bool arrete_ = false;
    std::uint64_t lus_ = 0;
    unsigned char reste_[4];
    std::size_t nReste_ = 0;
    PertesDecodage pertes_;
};

}  // namespace esd
