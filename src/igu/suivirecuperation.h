// Feeds this copy's recovery journal (esd::JournalRecuperation) from the
// editor, so that unsaved edits come back after a crash, a kill or a power
// cut. The window owns one, made once the configuration folder is known:
//
//   SuiviRecuperation suivi(MemoEditeur, <DossierAppData>/recuperation);
//
// - At start, before anything else is loaded: esd::Orphelins(dossier) gives
//   the sets of copies that are no longer running, newest first, each held
//   until dropped. For each one the user wants: esd::Reconstruit(o); when
//   Recupere, MemoEditeur->ChargeEtLibere(std::move(r.Texte)), the text
//   marked modified, the caption from r.CheminDocument and r.AvecSignature,
//   then suivi.Adopte(std::move(o), r), which makes the set this copy's own
//   (and removes the old one once that is on the disk). When BaseChangee,
//   tell the user that r.CheminDocument changed since; the set stays. For
//   a set the user refuses: esd::Abandonne(std::move(o)).
// - After a file is loaded into the editor (ChargeEtLibere(texte, debut)):
//   suivi.NouvelleBase(esd::BaseChargee(chemin, doc, debut)), doc being what
//   LisDocument gave (the base has to be taken before doc.Texte is moved).
//   After the editor is emptied for a new text, or given the empty text of
//   a read that failed: suivi.NouvelleBase({}).
// - After a save that reported Ecrit, the file then being identite:
//   suivi.NouvelleBase(esd::BaseEnregistree(chemin, identite, MemoEditeur->Texte(), avecBOM)).
// - On modificationChanged(false) (the text back at its save point), on
//   "Ne pas enregistrer" and before closing with an unmodified text:
//   suivi.Retire(). A recovered text's save point, until it is saved, is
//   not its base: there the text stays modified, and Retire is not called.
// - Before a save overwrites its file in place (the FaconRemplacement's
//   AvantEnPlace): suivi.GardeTexte(chemin, avecBOM); once saved, the
//   base of the save follows as after any save.
// - When the error box opens and when the desktop session ends
//   (commitDataRequest): suivi.Force().
// - EcritureImpossible is emitted once, the first time the folder cannot
//   be written; editing goes on. It is queued: connect it right after
//   construction and it is still seen when the folder failed at once.
// Destroying it keeps a journal that still holds edits (an end the user did
// not choose) and removes the rest.
#pragma once

#include "recuperation.h"

#include <QObject>

#include <memory>
#include <string>

class EditeurTexte;

class SuiviRecuperation : public QObject {
    Q_OBJECT

public:
    SuiviRecuperation(EditeurTexte* editeur, const std::string& dossier, QObject* parent = nullptr);
    ~SuiviRecuperation() override;

    void NouvelleBase(esd::BaseRecuperation base);
    void Retire();
    bool Force();
    // The editor's whole text put in the journal and on the disk, as the
    // text of chemin, before that file is overwritten in place: false when
    // it cannot be, and the file must then stay as it is.
    bool GardeTexte(const std::string& chemin, bool avecSignature);
    bool Adopte(esd::Orphelin&& o, const esd::Reconstruction& r);

    // For the tests: the journal fed.
    esd::JournalRecuperation& Journal() { return *journal_; }

Q_SIGNALS:
    void EcritureImpossible();

private:
    EditeurTexte* editeur_;
    std::unique_ptr<esd::JournalRecuperation> journal_;
    QMetaObject::Connection liaisons_[3];
};
