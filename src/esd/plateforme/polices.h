// The editor's fixed-pitch face where the toolkit has no good one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace esd::plateforme {

// The fixed-pitch face for the editor on Windows: an outline (TrueType or
// OpenType) face, which scales at any density, the usual ones first, else
// any such face the machine has; empty when it has none, and elsewhere,
// where the toolkit's own fixed font stands. The height is the character
// height wanted, in pixels.
std::string PoliceChasseFixe(int hauteurPixels);

}  // namespace esd::plateforme
