#include "stylelignes.h"

#include <Qsci/qsciscintillabase.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace {

using Sci = QsciScintillaBase;

// Lines longer than this are styled as alternating runs of words and of
// spaces, in styles that look alike. The editor lays a line out whole at
// every change, measuring its text piece by piece, and remembers the widths
// of pieces shorter than 30 bytes only; a long line in a single style is
// cut into pieces of about 100 bytes, all measured anew at every keystroke:
// seconds for a line of megabytes. Cut at style changes, its pieces are
// words, each measured once. Texts without such lines keep no styles at
// all (see EditeurTexte::NouveauDocument).
constexpr long LigneLongue = 4096;
// Words and runs of spaces whose widths are remembered.
constexpr long MesuresRetenues = 16384;
// The text is styled by pieces of this size, with a buffer of the same.
constexpr long MorceauStyle = 64 * 1024;
enum Style : char { StyleMot = 0, StyleEspace = 1 };

}  // namespace

void StyleLignes::Installe()
{
    // The editor asks for styles (StyleJusqua) instead of styling by itself.
    editeur_.SendScintilla(Sci::SCI_SETLEXER, static_cast<long>(Sci::SCLEX_CONTAINER));
    editeur_.SendScintilla(Sci::SCI_SETPOSITIONCACHE, MesuresRetenues);
}

bool StyleLignes::ALigneLongue(std::string_view texte)
{
    std::size_t debut = 0;
    while (debut < texte.size()) {
        const std::size_t lf = texte.find('\n', debut);
        const std::size_t fin = lf == std::string_view::npos ? texte.size() : lf + 1;
        if (static_cast<long>(fin - debut) > LigneLongue)
            return true;
        debut = fin;
    }
    return false;
}

void StyleLignes::AccordeStyles()
{
    // The space runs of long lines must look exactly like the rest of the
    // text, whose style the base editor sets (font, and colours that follow
    // the palette and the enabled state).
    static constexpr std::pair<unsigned int, unsigned int> proprietes[] = {
        {Sci::SCI_STYLEGETFORE, Sci::SCI_STYLESETFORE},
        {Sci::SCI_STYLEGETBACK, Sci::SCI_STYLESETBACK},
        {Sci::SCI_STYLEGETSIZEFRACTIONAL, Sci::SCI_STYLESETSIZEFRACTIONAL},
        {Sci::SCI_STYLEGETWEIGHT, Sci::SCI_STYLESETWEIGHT},
        {Sci::SCI_STYLEGETITALIC, Sci::SCI_STYLESETITALIC},
        {Sci::SCI_STYLEGETUNDERLINE, Sci::SCI_STYLESETUNDERLINE},
        {Sci::SCI_STYLEGETCASE, Sci::SCI_STYLESETCASE},
        {Sci::SCI_STYLEGETVISIBLE, Sci::SCI_STYLESETVISIBLE},
        {Sci::SCI_STYLEGETCHARACTERSET, Sci::SCI_STYLESETCHARACTERSET},
        {Sci::SCI_STYLEGETEOLFILLED, Sci::SCI_STYLESETEOLFILLED},
        {Sci::SCI_STYLEGETCHANGEABLE, Sci::SCI_STYLESETCHANGEABLE},
        {Sci::SCI_STYLEGETHOTSPOT, Sci::SCI_STYLESETHOTSPOT},
    };
    for (const auto& [lis, ecris] : proprietes)
        editeur_.SendScintilla(ecris, static_cast<unsigned long>(StyleEspace), editeur_.SendScintilla(lis, static_cast<unsigned long>(StyleMot)));
    std::string police(static_cast<std::size_t>(editeur_.SendScintilla(Sci::SCI_STYLEGETFONT, static_cast<unsigned long>(StyleMot), static_cast<void*>(nullptr))) + 1, '\0');
    editeur_.SendScintilla(Sci::SCI_STYLEGETFONT, static_cast<unsigned long>(StyleMot), static_cast<void*>(police.data()));
    editeur_.SendScintilla(Sci::SCI_STYLESETFONT, static_cast<uintptr_t>(StyleEspace), police.c_str());
}

void StyleLignes::StyleJusqua(long fin)
{
    // The editor asks for styles up to fin from the first position changed
    // since it last had them (endStyled): inserted text arrives in the
    // base style.
    fin = std::min(fin, static_cast<long>(editeur_.SendScintilla(Sci::SCI_GETTEXTLENGTH)));
    const long debut = editeur_.SendScintilla(Sci::SCI_GETENDSTYLED);
    if (fin <= debut)
        return;
    if (editeur_.SendScintilla(Sci::SCI_GETDOCUMENTOPTIONS) & Sci::SC_DOCUMENTOPTION_STYLES_NONE) {
        editeur_.SendScintilla(Sci::SCI_STARTSTYLING, fin, 0L);
        return;
    }
    const long l0 = editeur_.SendScintilla(Sci::SCI_LINEFROMPOSITION, debut);
    const long l1 = editeur_.SendScintilla(Sci::SCI_LINEFROMPOSITION, fin);
    if (l1 - l0 <= 64) {
        // A few lines, as after a keystroke: their ends are known.
        for (long l = l0; l <= l1; ++l) {
            const long a = editeur_.SendScintilla(Sci::SCI_POSITIONFROMLINE, l);
            const long b = editeur_.SendScintilla(Sci::SCI_POSITIONFROMLINE, l + 1);
            if (b - a > LigneLongue)
                StyleMotsEtEspaces(std::max(a, debut), std::min(b, fin));
        }
    } else {
        StyleLignesLongues(editeur_.SendScintilla(Sci::SCI_POSITIONFROMLINE, l0), debut, fin);
    }
    editeur_.SendScintilla(Sci::SCI_STARTSTYLING, fin, 0L);
}

void StyleLignes::StyleLignesLongues(long debutLigne, long debut, long fin)
{
    // Many lines, as when a text arrives or the view jumps far: each line,
    // from the one that starts at debutLigne, is measured by looking for its
    // LF, piece by piece, which is much faster than asking for the start of
    // every line. Short lines keep whatever style they have: all look alike.
    const long longueur = editeur_.SendScintilla(Sci::SCI_GETTEXTLENGTH);
    std::vector<std::pair<long, long>> longues;
    long morceau = debutLigne;
    while (debutLigne < fin) {
        const long n = std::min(MorceauStyle, longueur - morceau);
        const char* t = Copie(morceau, n);
        const char* lf = t;
        for (;;) {
            const char* suivant = n > 0 ? static_cast<const char*>(std::memchr(lf, '\n', static_cast<std::size_t>(t + n - lf))) : nullptr;
            long finLigne;
            if (suivant)
                finLigne = morceau + (suivant - t) + 1;
            else if (morceau + n >= longueur)
                finLigne = longueur;
            else
                break;
            if (finLigne - debutLigne > LigneLongue)
                longues.emplace_back(std::max(debutLigne, debut), std::min(finLigne, fin));
            debutLigne = finLigne;
            if (!suivant || debutLigne >= fin)
                break;
            lf = suivant + 1;
        }
        morceau += n;
    }
    for (const auto& [a, b] : longues)
        StyleMotsEtEspaces(a, b);
}

void StyleLignes::StyleMotsEtEspaces(long debut, long fin)
{
    editeur_.SendScintilla(Sci::SCI_STARTSTYLING, debut, 0L);
    while (debut < fin) {
        const long m = std::min(MorceauStyle, fin - debut);
        const char* t = Copie(debut, m);
        char* styles = tampon_.data() + MorceauStyle + 1;
        for (long i = 0; i < m; ++i)
            styles[i] = (t[i] == ' ' || t[i] == '\t') ? StyleEspace : StyleMot;
        editeur_.SendScintilla(Sci::SCI_SETSTYLINGEX, static_cast<std::uintptr_t>(m), styles);
        debut += m;
    }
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
    // line of 8 MiB). Styles depend on each character alone, so only the
    // typed one needs one: the styled part is given back its length.
    const long position = insertion_.position;
    const long fin = position + insertion_.longueur;
    const bool frappe = insertion_.longueur > 0 && editeur_.SendScintilla(Sci::SCI_GETCURRENTPOS) == fin;
    insertion_.longueur = 0;
    // Anything else (several carets, an insertion that came from elsewhere)
    // is left to StyleJusqua.
    if (!frappe)
        return;
    if (!(editeur_.SendScintilla(Sci::SCI_GETDOCUMENTOPTIONS) & Sci::SC_DOCUMENTOPTION_STYLES_NONE)) {
        const long ligne = editeur_.SendScintilla(Sci::SCI_LINEFROMPOSITION, position);
        if (editeur_.SendScintilla(Sci::SCI_POSITIONFROMLINE, ligne + 1) - editeur_.SendScintilla(Sci::SCI_POSITIONFROMLINE, ligne) > LigneLongue)
            StyleMotsEtEspaces(position, fin);
    }
    const long stylee = insertion_.finStylee >= position ? insertion_.finStylee + (fin - position) : insertion_.finStylee;
    editeur_.SendScintilla(Sci::SCI_STARTSTYLING, std::min(stylee, static_cast<long>(editeur_.SendScintilla(Sci::SCI_GETTEXTLENGTH))), 0L);
}

const char* StyleLignes::Copie(long debut, long n)
{
    // Room for a piece, its terminating zero, and the styles of a piece.
    tampon_.resize(2 * static_cast<std::size_t>(MorceauStyle) + 1);
    if (n > 0)
        editeur_.SendScintilla(Sci::SCI_GETTEXTRANGE, debut, debut + n, tampon_.data());
    return tampon_.data();
}
