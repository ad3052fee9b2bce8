#include "stylelignes.h"

#include <Qsci/qsciscintillabase.h>

#include <algorithm>

namespace {

using Sci = QsciScintillaBase;

// Pieces of text whose widths are remembered: the characters that the
// fixed-pitch font does not draw alike are measured, a piece at a time.
constexpr long MesuresRetenues = 16384;

}  // namespace

void StyleLignes::Installe()
{
    // The editor asks for styles (StyleJusqua) instead of styling by itself.
    editeur_.SendScintilla(Sci::SCI_SETLEXER, static_cast<long>(Sci::SCLEX_CONTAINER));
    editeur_.SendScintilla(Sci::SCI_SETPOSITIONCACHE, MesuresRetenues);
}

void StyleLignes::StyleJusqua(long fin)
{
    // The editor asks for styles up to fin from the first position changed
    // since it last had them (endStyled); with no style bytes, there is
    // nothing to set but that mark.
    fin = std::min(fin, static_cast<long>(editeur_.SendScintilla(Sci::SCI_GETTEXTLENGTH)));
    if (fin > editeur_.SendScintilla(Sci::SCI_GETENDSTYLED))
        editeur_.SendScintilla(Sci::SCI_STARTSTYLING, fin, 0L);
}

void StyleLignes::AvantInsertion(long position, long longueur)
{
    insertion_ = {position, longueur, editeur_.SendScintilla(Sci::SCI_GETENDSTYLED)};
}

void StyleLignes::OublieInsertion()
{
    insertion_ = {};
}

void StyleLignes::GardeStyle()
{
    // A typed character makes the editor forget that the text after it is
    // styled; the next paint would ask for it again and lay a long line out
    // anew, a second time for the same keystroke (a tenth of a second for a
    // line of 8 MiB). The styled part is given back its length.
    const long position = insertion_.position;
    const long fin = position + insertion_.longueur;
    const bool frappe = insertion_.longueur > 0 && editeur_.SendScintilla(Sci::SCI_GETCURRENTPOS) == fin;
    insertion_.longueur = 0;
    // Anything else (several carets, an insertion that came from elsewhere)
    // is left to StyleJusqua.
    if (!frappe)
        return;
    const long stylee = insertion_.finStylee >= position ? insertion_.finStylee + (fin - position) : insertion_.finStylee;
    editeur_.SendScintilla(Sci::SCI_STARTSTYLING, std::min(stylee, static_cast<long>(editeur_.SendScintilla(Sci::SCI_GETTEXTLENGTH))), 0L);
}
