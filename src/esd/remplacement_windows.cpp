#include "remplacement_windows.h"

namespace esd::remplacement {

namespace {

using plateforme::EtatEcriture;

// Scanners, indexers and preview panes hold a file for a moment; a file
// being deleted refuses access until its last handle closes.
bool Passager(std::uint32_t code)
{
    return code == ViolationPartage || code == ViolationVerrou;
}

// A rename meets those, and also the replaced file still held by another
// program (access refused while its deletion waits, or, from the system's
// own replace, the replaced file that could not be moved).
bool PassagerAuRenommage(std::uint32_t code)
{
    return Passager(code) || code == AccesRefuse || code == SuppressionEnAttente ||
           code == RemplaceIndeplacable;
}

bool Plein(std::uint32_t code)
{
    return code == DisquePlein || code == DisquePleinPoignee;
}

// Once the rename has failed for good, what the name holds decides: the old
// file there as it was means nothing happened, and the new file can go. No
// file there means the name has lost the old text, and the new text is the
// only one left to give it. Another program's file there, or one that
// cannot be read: neither file is touched, as when the file changes before
// the rename.
Decision ApresEchec(Cible cible)
{
    switch (cible) {
    case Cible::Intacte:
        return {Action::Abandonne, EtatEcriture::EcritureIncomplete};
    case Cible::Absente:
        return {Action::PrendsLeNom, EtatEcriture::Ecrit};
    case Cible::Changee:
    case Cible::Inconnue:
        break;
    }
    return {Action::GardeLesDeux, EtatEcriture::EcritureIncomplete};
}

}  // namespace

Decision Decide(Etape etape, std::uint32_t code, int tentative, Cible cible)
{
    const Decision fait{Action::Continue, EtatEcriture::Ecrit};
    switch (etape) {
    case Etape::Ouverture:
        if (code == Succes) {
            return fait;
        }
        if (Passager(code) && tentative < TentativesOuverture) {
            return {Action::Reessaie, EtatEcriture::CreationImpossible};
        }
        // Refused with the right to delete it, perhaps only for that right:
        // a file the user may write but not delete cannot be replaced, but
        // it can be written (when even that is refused, nothing is done).
        if (code == AccesRefuse) {
            return {Action::EnPlace, EtatEcriture::CreationImpossible};
        }
        return {Action::Echec, EtatEcriture::CreationImpossible};

    case Etape::Creation:
        if (code == Succes) {
            return fait;
        }
        if (code == FichierExistant || code == DejaExistant) {
            return tentative < TentativesNom ? Decision{Action::AutreNom, EtatEcriture::CreationImpossible}
                                             : Decision{Action::Echec, EtatEcriture::CreationImpossible};
        }
        // The folder refuses new files, or refuses to let them be deleted
        // (which the rename needs: a folder where files can be created but
        // not deleted would otherwise gain one leftover per save), the
        // longer provisional name is beyond the limit, or the document's
        // owner is one this user cannot give: replacing would change what
        // the user has, or cannot be done.
        if (code == AccesRefuse || code == NomTropLong || code == ProprietaireInvalide) {
            return {Action::EnPlace, EtatEcriture::CreationImpossible};
        }
        if (Plein(code)) {
            return {Action::Echec, EtatEcriture::EcritureIncomplete};
        }
        return {Action::Echec, EtatEcriture::CreationImpossible};

    case Etape::Ecriture:
        if (code == Succes) {
            return fait;
        }
        return {Action::Abandonne, EtatEcriture::EcritureIncomplete};

    case Etape::Identite:
        if (code == Succes) {
            return fait;
        }
        if (Plein(code)) {
            return {Action::Abandonne, EtatEcriture::EcritureIncomplete};
        }
        // An attribute or a stream the new file cannot be given: in place.
        return {Action::EnPlace, EtatEcriture::CreationImpossible};

    case Etape::Verification:
        switch (cible) {
        case Cible::Intacte:
            return fait;
        // Written since it was let go, by another copy of Plumerol or
        // another program: that text stays, this save stops.
        case Cible::Changee:
            return {Action::Abandonne, EtatEcriture::EcritureIncomplete};
        // Deleted since it was let go: nothing to keep, the new file takes
        // the name.
        case Cible::Absente:
            return {Action::PrendsLeNom, EtatEcriture::Ecrit};
        case Cible::Inconnue:
            break;
        }
        return tentative < TentativesRenommage ? Decision{Action::Reessaie, EtatEcriture::EcritureIncomplete}
                                               : Decision{Action::GardeLesDeux, EtatEcriture::EcritureIncomplete};

    case Etape::RenommageParPoignee:
    case Etape::RenommageParNom:
        if (code == Succes) {
            return fait;
        }
        // Systems before the rename that replaces in one step through a
        // handle, and file systems without it, say so in one of these ways;
        // nothing has moved.
        if (etape == Etape::RenommageParPoignee &&
            (code == FonctionInvalide || code == NonPrisEnCharge || code == ParametreInvalide ||
             code == AppelNonImplemente || code == NiveauInvalide)) {
            return {Action::AutreAppel, EtatEcriture::EcritureIncomplete};
        }
        if (PassagerAuRenommage(code) && tentative < TentativesRenommage) {
            return {Action::Reessaie, EtatEcriture::EcritureIncomplete};
        }
        return ApresEchec(cible);

    case Etape::PriseDuNom:
        if (code == Succes) {
            return fait;
        }
        if (PassagerAuRenommage(code) && tentative < TentativesRenommage) {
            return {Action::Reessaie, EtatEcriture::EcritureIncomplete};
        }
        // The system refuses every way to give the name a file: the new
        // text stays beside it rather than be lost with the old one.
        return {Action::GardeLesDeux, EtatEcriture::EcritureIncomplete};
    }
    return {Action::Echec, EtatEcriture::CreationImpossible};
}

}  // namespace esd::remplacement
