// Turning a file's bytes into the editor's text.
#pragma once

#include <string>
#include <string_view>

namespace esd {

// Valid UTF-8 with every line break as CR LF: CR LF, CR and LF each become
// CR LF (LF CR is two breaks); each maximal subpart of an ill-formed sequence
// becomes "?"; a character cut short by the end is dropped; the text ends
// before the first NUL.
std::string DecodeFichier(std::string_view octets);

}  // namespace esd
