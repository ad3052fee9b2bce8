// The text editor of the "Editeur" page: a QScintilla view whose document is
// kept as UTF-8 bytes with each line break as its file has it (CR LF, LF or
// CR), so a file comes back byte for byte.
#pragma once

#include "finsdeligne.h"
#include "plateforme.h"
#include "stylelignes.h"

#include <Qsci/qsciscintilla.h>

#include <QAccessible>

#include <string>
#include <string_view>

class ILoader;

class EditeurTexte : public QsciScintilla {
    Q_OBJECT

public:
    explicit EditeurTexte(QWidget* parent = nullptr);
    ~EditeurTexte() override;

    // The whole text, as UTF-8 bytes. The view is valid until the next
    // change of the text.
    std::string_view Texte();

    // The bytes [debut, fin) of the text, without a copy: the buffer moves
    // only when the range spans its gap, and then by no more than the
    // range. Valid until the next change of the text.
    std::string_view Plage(long debut, long fin);

    // Replaces the whole text with already valid UTF-8, leaving an empty
    // undo history. New breaks take the kind most of its breaks have.
    void Charge(std::string_view Texte);
    // The same with Texte from its byte debut on, Texte given up: its memory
    // goes back to the system as the editor takes it, so that a big text is
    // never held twice.
    void ChargeEtLibere(std::string&& Texte, std::size_t debut = 0);
    // The slices a text is handed to the editor in.
    static constexpr std::size_t TrancheChargement = std::size_t{16} << 20;
    void Vide();

    // A text loaded while it is shown (ChargementFond): its first part put
    // in at once, read-only, the document it replaces held aside; returns
    // the loader that another thread fills with the whole text, up to
    // octets bytes.
    ILoader* CommenceChargement(std::string_view debut, std::size_t octets);
    // The loader's document, full, takes the first part's place, the first
    // visible line and the caret where they were; fins are its breaks.
    void AcheveChargement(ILoader* chargeur, const esd::ComptesFins& fins);
    // Back to the document held aside, as it was; the loader is let go.
    void AnnuleChargement(ILoader* chargeur);
    bool EnChargement() const { return precedent_.document != nullptr; }

    // Character offsets as assistive technologies count them (UTF-16 code
    // units from the start of the text) and byte positions in the text.
    int DecalageDePosition(long position) const;
    long PositionDeDecalage(int decalage) const;

    // Tells at once an insertion that Insertion has not told yet (see
    // there), for code that needs every change told so far.
    void SignaleInsertionEnAttente();

    // The line breaks the text holds, by kind, as it stands now.
    esd::ComptesFins Fins();
    // The kind a break typed or pasted gets: decided when a text is loaded
    // (the kind most of its breaks have, the first met on a tie, the
    // system's own without any), changed only on request.
    esd::FinDeLigne FinNouvelle() const { return finNouvelle_; }
    void DefinisFinNouvelle(esd::FinDeLigne f);
    // While muet, changes are not told one by one (Insertion, Suppression)
    // but as a whole afterwards, by whoever makes them: a conversion of
    // every break tells ConversionFins once.
    void DefinisMuet(bool muet) { muet_ = muet; }
    void SignaleConversionFins(esd::FinDeLigne f) { Q_EMIT ConversionFins(f); }

Q_SIGNALS:
    // The changes of the text, typing, undo and redo alike, in byte
    // positions, in the order they are made; never for a whole text that
    // Charge or ChargeEtLibere puts in. A removal is told before it is
    // made; an insertion once the editor holds its text (the editor
    // component gives it only then without a cost that grows with the
    // text): at the next change, from the event loop, or when
    // SignaleInsertionEnAttente asks.
    void Insertion(int position, const char* texte, int longueur);
    void Suppression(int position, int longueur);
    // A whole new text is about to replace this one (Charge, ChargeEtLibere
    // or Vide).
    void ChargementCommence();
    // Every break of the text became f, as one change.
    void ConversionFins(esd::FinDeLigne f);
    // The counts of Fins may have changed.
    void FinsChangees();

protected:
    // A message through the editor's direct function, whose result is as
    // wide as an address: the widget's own calls return a long, 32 bits on
    // 64-bit Windows.
    std::intptr_t Directe(unsigned int message, std::uintptr_t w, std::intptr_t l) const;

    bool event(QEvent* e) override;
    bool focusNextPrevChild(bool next) override;
    void changeEvent(QEvent* e) override;

private:
    void AppliquePolice();
    void Remplit(std::string_view Texte, bool rendre);
    void NouveauDocument(std::size_t octets);
    // Shows document, which the view then holds, with what belongs to the
    // document rather than to the view carried over.
    void PrendsDocument(void* document);
    // Where the view stands in its text, to put it back after a change of
    // document.
    struct Vue {
        long ligne = 0;
        long sousLigne = 0;
        long curseur = 0;
        long ancre = 0;
    };
    Vue VueActuelle();
    void RetablisVue(const Vue& v);
    void SuisAccessibilite(bool active);
    void SignaleCurseur();
    void SignaleModification(int position, int type, const char* texte, int longueur);
    char Octet(long position);
    // The counts after x went in at position (x being there now), or
    // before the removal of [position, position + longueur).
    void CompteInsertion(long position, std::string_view x);
    void CompteSuppression(long position, long longueur);

    // Follows assistive technologies coming and going, so that the editor
    // only pays for them while one listens.
    class Observateur : public QAccessible::ActivationObserver {
    public:
        explicit Observateur(EditeurTexte* e) : editeur_(e) {}
        void accessibilityActiveChanged(bool active) override { editeur_->SuisAccessibilite(active); }

    private:
        EditeurTexte* editeur_;
    };
    Observateur observateur_{this};
    StyleLignes styles_{*this};
    void* documentInitial_ = nullptr;
    QMetaObject::Connection liaisons_[4];
    bool ecoute_ = false;
    bool chargement_ = false;
    // The insertion begun and not told yet: position and length, -1 when none.
    long insertionPosition_ = -1;
    long insertionLongueur_ = 0;
    bool rappelPoste_ = false;
    int dernierCurseur_ = -1;
    esd::ComptesFins fins_;
    esd::FinDeLigne finNouvelle_ = esd::plateforme::FinDeLigneNative;
    bool muet_ = false;
    // The document a loading replaces, and what the editor knew of it.
    struct Precedent {
        void* document = nullptr;
        Vue vue;
        esd::ComptesFins fins;
        esd::FinDeLigne finNouvelle = esd::FinDeLigne::Lf;
        long lectureSeule = 0;
    };
    Precedent precedent_;
};
