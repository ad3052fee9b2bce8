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

}  // namespace esd
