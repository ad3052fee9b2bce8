// Turning a file's bytes into the editor's text.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace esd {

// Valid UTF-8 with every line break as CR LF: CR LF, CR and LF each become
// CR LF (LF CR is two breaks); each maximal subpart of an ill-formed sequence
// becomes "?"; a character cut short by the end is dropped; the text ends
// before the first NUL.
// The input is read from its start to its end, a window of fenetre bytes
// at a time; after each window but the last, lus is told how many bytes
// from the start have been read, none of which is read again.
inline constexpr std::size_t FenetreDecodage = std::size_t{16} << 20;
std::string DecodeFichier(std::string_view octets,
                          const std::function<void(std::size_t)>& lus = {},
                          std::size_t fenetre = FenetreDecodage);

}  // namespace esd
