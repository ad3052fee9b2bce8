// The styling of the text, which keeps no style byte (see
// EditeurTexte::NouveauDocument): the editor is told that its text is
// styled as far as it asks, and a typed character does not make it forget
// that the rest of a long line is styled. Works through the editor's
// messages, for the editor that owns it and forwards its notifications.
#pragma once

class QsciScintillaBase;

class StyleLignes {
public:
    explicit StyleLignes(QsciScintillaBase& editeur) : editeur_(editeur) {}

    // Leaves the styling of the text to this class, and has the editor
    // remember the widths of the pieces of text it measures.
    void Installe();
    // The editor asks for the text to be styled up to fin.
    void StyleJusqua(long fin);
    // An insertion about to be made; once a character has been typed,
    // GardeStyle. A new text forgets the last insertion.
    void AvantInsertion(long position, long longueur);
    void GardeStyle();
    void OublieInsertion();

private:
    QsciScintillaBase& editeur_;
    // The last insertion, seen just before it is made, with the styled
    // part of the text then.
    struct Insertion {
        long position = 0;
        long longueur = 0;
        long finStylee = 0;
    } insertion_;
};
