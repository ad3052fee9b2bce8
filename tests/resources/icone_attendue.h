// The images of the application icon, in the order in which the ICO file and
// the executable's icon group hold them: the big one as PNG, which keeps the
// file small, the others as bitmaps that any Windows shell can draw.
#pragma once

#include <array>

namespace icone {

enum class Format { Png, Bitmap };

struct Image {
  int taille;  // width and height in pixels
  Format format;
};

inline constexpr std::array<Image, 6> kImages{{
    {256, Format::Png},
    {128, Format::Bitmap},
    {64, Format::Bitmap},
    {48, Format::Bitmap},
    {32, Format::Bitmap},
    {16, Format::Bitmap},
}};

}  // namespace icone
