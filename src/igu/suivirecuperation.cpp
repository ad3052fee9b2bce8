#include "suivirecuperation.h"

#include "editeurtexte.h"

SuiviRecuperation::SuiviRecuperation(EditeurTexte* editeur, const std::string& dossier, QObject* parent)
    : QObject(parent), editeur_(editeur)
{
    // The journal's thread meets the failure; the window hears of it on its
    // own thread.
    journal_ = std::make_unique<esd::JournalRecuperation>(dossier, [this] {
        QMetaObject::invokeMethod(this, [this] { Q_EMIT EcritureImpossible(); }, Qt::QueuedConnection);
    });
    liaisons_[0] = connect(editeur, &EditeurTexte::Insertion, this, [this](int position, const char* texte, int longueur) {
        journal_->Insere(static_cast<std::uint64_t>(position), std::string_view(texte, static_cast<std::size_t>(longueur)));
    });
    liaisons_[1] = connect(editeur, &EditeurTexte::Suppression, this, [this](int position, int longueur) {
        journal_->Supprime(static_cast<std::uint64_t>(position), static_cast<std::uint64_t>(longueur));
    });
    liaisons_[2] = connect(editeur, &EditeurTexte::ConversionFins, this, [this](esd::FinDeLigne f) { journal_->ConvertitFins(f); });
}

SuiviRecuperation::~SuiviRecuperation()
{
    for (const QMetaObject::Connection& l : liaisons_)
        disconnect(l);
    // Its thread ends before this object stops being one.
    journal_.reset();
}

// Each of these first has the editor tell the insertion it may still hold
// back, so that it goes before what follows and not after.

void SuiviRecuperation::NouvelleBase(esd::BaseRecuperation base)
{
    editeur_->SignaleInsertionEnAttente();
    journal_->NouvelleBase(std::move(base));
}

void SuiviRecuperation::Retire()
{
    editeur_->SignaleInsertionEnAttente();
    journal_->Retire();
}

bool SuiviRecuperation::Force()
{
    editeur_->SignaleInsertionEnAttente();
    return journal_->Force();
}

bool SuiviRecuperation::GardeTexte(const std::string& chemin, bool avecSignature)
{
    editeur_->SignaleInsertionEnAttente();
    journal_->NouvelleBase(esd::BaseTexteEntier(chemin, avecSignature));
    const std::string_view texte = editeur_->Texte();
    if (!texte.empty())
        journal_->Insere(0, texte);
    return journal_->Force() && !journal_->EnEchec();
}

bool SuiviRecuperation::Adopte(esd::Orphelin&& o, const esd::Reconstruction& r)
{
    editeur_->SignaleInsertionEnAttente();
    return journal_->Adopte(std::move(o), r);
}
