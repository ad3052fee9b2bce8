// The styling of long lines: they are cut into runs of words and runs of
// spaces, in two styles that look alike, so that the editor measures each
// word once rather than the whole line at every keystroke (see LigneLongue
// in stylelignes.cpp). Works through the editor's messages, for the editor
// that owns it and forwards its notifications.
#pragma once

#include <string>
#include <string_view>

class QsciScintillaBase;

class StyleLignes {
public:
    explicit StyleLignes(QsciScintillaBase& editeur) : editeur_(editeur) {}

    // Leaves the styling of the text to this class, and has the editor
    // remember the widths of as many words as the styles cut out.
    void Installe();
    // Whether texte has a line long enough to need styles; a text without
    // one can be loaded into a document that keeps none.
    static bool ALigneLongue(std::string_view texte);
    // Gives the style of spaces the look that the base editor has just
    // given the style of words.
    void AccordeStyles();
    // The editor asks for the text to be styled up to fin.
    void StyleJusqua(long fin);
    // An insertion about to be made; once a character has been typed,
    // GardeStyle. A new text forgets the last insertion.
    void AvantInsertion(long position, long longueur);
    void GardeStyle();
    void OublieInsertion();

private:
    void StyleLignesLongues(long debutLigne, long debut, long fin);
    void StyleMotsEtEspaces(long debut, long fin);
    const char* Copie(long debut, long n);

    QsciScintillaBase& editeur_;
    std::string tampon_;
    // The last insertion, seen just before it is made, with the styled
    // part of the text then.
    struct Insertion {
        long position = 0;
        long longueur = 0;
        long finStylee = 0;
    } insertion_;
};
