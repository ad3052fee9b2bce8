#include "decisions.h"

namespace esd::decisions {

namespace {

// At a rename the file being replaced may still be held by another program
// for a moment (access refused while its deletion waits, or a scanner).
bool PassagerAuRenommage(Erreur e)
{
    return e == Erreur::Passager || e == Erreur::Refuse;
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

Decision EnPlace_(EnPlace pourquoi)
{
    return {Action::EnPlace, EtatEcriture::CreationImpossible, pourquoi};
}

}  // namespace

Decision Decide(Etape etape, Erreur erreur, int tentative, Cible cible)
{
    const Decision fait{Action::Continue, EtatEcriture::Ecrit};
    const bool reussi = erreur == Erreur::Aucune;
    switch (etape) {
    case Etape::Ouverture:
        if (reussi) {
            return fait;
        }
        if (erreur == Erreur::Passager && tentative < TentativesOuverture) {
            return {Action::Reessaie, EtatEcriture::CreationImpossible};
        }
        // Refused with the right to delete it, perhaps only for that right:
        // a file the user may write but not delete cannot be replaced, but
        // it can be written (when even that is refused, nothing is done).
        if (erreur == Erreur::Refuse) {
            return EnPlace_(EnPlace::DossierFerme);
        }
        return {Action::Echec, EtatEcriture::CreationImpossible};

    case Etape::Creation:
        if (reussi) {
            return fait;
        }
        switch (erreur) {
        case Erreur::Existe:
            return tentative < TentativesNom ? Decision{Action::AutreNom, EtatEcriture::CreationImpossible}
                                             : Decision{Action::Echec, EtatEcriture::CreationImpossible};
        // The folder refuses new files, or refuses to let them be deleted
        // (which the rename needs: a folder where files can be created but
        // not deleted would otherwise gain one leftover per save), or the
        // longer provisional name is beyond the limit: replacing cannot be
        // done, writing can.
        case Erreur::Refuse:
        case Erreur::NomTropLong:
            return EnPlace_(EnPlace::DossierFerme);
        // The file's owner is one this user cannot give a new file.
        case Erreur::Proprietaire:
            return EnPlace_(EnPlace::Identite);
        // No inode for a new file, though room for data: the file's own
        // place may still hold the text (the reservation tells).
        case Erreur::PlusDInode:
            return EnPlace_(EnPlace::PlusDInode);
        case Erreur::Plein:
            return {Action::Echec, EtatEcriture::EcritureIncomplete};
        default:
            return {Action::Echec, EtatEcriture::CreationImpossible};
        }

    case Etape::Ecriture:
    case Etape::Forcage:
        if (reussi) {
            return fait;
        }
        return {Action::Abandonne, EtatEcriture::EcritureIncomplete};

    case Etape::Identite:
        if (reussi) {
            return fait;
        }
        // What the new file cannot be given (an owner, a label only the
        // system sets, an attribute this file system lacks): replacing would
        // change what the user has, so the file is written in place. Any
        // other failure (no room, a stream another program holds, the disk)
        // is a failed save that leaves the file as it was.
        if (erreur == Erreur::Refuse || erreur == Erreur::Proprietaire || erreur == Erreur::NonOffert) {
            return EnPlace_(EnPlace::Identite);
        }
        return {Action::Abandonne, EtatEcriture::EcritureIncomplete};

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
        if (reussi) {
            return fait;
        }
        // Systems and file systems without the rename that replaces in one
        // step through a handle say so; nothing has moved.
        if (etape == Etape::RenommageParPoignee && erreur == Erreur::NonOffert) {
            return {Action::AutreAppel, EtatEcriture::EcritureIncomplete};
        }
        // A file mounted over its own name, or a link into a place the
        // rename cannot reach: only its bytes can change.
        if (erreur == Erreur::Occupe || erreur == Erreur::AutreVolume) {
            return EnPlace_(EnPlace::MonteSurLui);
        }
        if (PassagerAuRenommage(erreur) && tentative < TentativesRenommage) {
            return {Action::Reessaie, EtatEcriture::EcritureIncomplete};
        }
        return ApresEchec(cible);

    case Etape::PriseDuNom:
        if (reussi) {
            return fait;
        }
        if (PassagerAuRenommage(erreur) && tentative < TentativesRenommage) {
            return {Action::Reessaie, EtatEcriture::EcritureIncomplete};
        }
        // The system refuses every way to give the name a file: the new
        // text stays beside it rather than be lost with the old one.
        return {Action::GardeLesDeux, EtatEcriture::EcritureIncomplete};

    case Etape::Reservation:
        if (reussi) {
            return fait;
        }
        // Not offered, or offered without binding: the free room decides.
        if (erreur == Erreur::NonOffert) {
            return {Action::ComptePlace, EtatEcriture::EcritureIncomplete};
        }
        // No room (the disk-full report), or the reservation failed: the
        // file has not been touched.
        return {Action::Echec, EtatEcriture::EcritureIncomplete};
    }
    return {Action::Echec, EtatEcriture::CreationImpossible};
}

bool PlusDInodeLibre(const FiguresDisque& disque)
{
    // A system without inode counts (btrfs reports 0 of 0) is out of room
    // for the data itself when it refuses a file.
    return disque.inodes != 0 && disque.inodesLibres == 0;
}

bool PlaceSuffit(std::optional<std::uint64_t> libre, std::uint64_t besoin)
{
    return libre && *libre >= besoin;
}

bool Attendu(const plateforme::IdentiteFichier& attendue, const plateforme::IdentiteFichier& tenue)
{
    if (!attendue.Existe()) {
        return tenue.Existe() && tenue.Taille == 0;
    }
    return plateforme::Inchange(attendue, tenue);
}

Erreur ClasseWindows(std::uint32_t code)
{
    switch (code) {
    case 0:        // ERROR_SUCCESS
        return Erreur::Aucune;
    case 2:        // ERROR_FILE_NOT_FOUND
    case 3:        // ERROR_PATH_NOT_FOUND
        return Erreur::Introuvable;
    case 5:        // ERROR_ACCESS_DENIED
        return Erreur::Refuse;
    case 32:       // ERROR_SHARING_VIOLATION
    case 33:       // ERROR_LOCK_VIOLATION
    case 303:      // ERROR_DELETE_PENDING
    case 1175:     // ERROR_UNABLE_TO_REMOVE_REPLACED: the replaced file still held
        return Erreur::Passager;
    case 80:       // ERROR_FILE_EXISTS
    case 183:      // ERROR_ALREADY_EXISTS
        return Erreur::Existe;
    case 39:       // ERROR_HANDLE_DISK_FULL
    case 112:      // ERROR_DISK_FULL
        return Erreur::Plein;
    case 206:      // ERROR_FILENAME_EXCED_RANGE
        return Erreur::NomTropLong;
    case 1307:     // ERROR_INVALID_OWNER
        return Erreur::Proprietaire;
    case 1:        // ERROR_INVALID_FUNCTION
    case 50:       // ERROR_NOT_SUPPORTED
    case 87:       // ERROR_INVALID_PARAMETER
    case 120:      // ERROR_CALL_NOT_IMPLEMENTED
    case 124:      // ERROR_INVALID_LEVEL
        return Erreur::NonOffert;
    case 17:       // ERROR_NOT_SAME_DEVICE
        return Erreur::AutreVolume;
    default:
        return Erreur::Autre;
    }
}

}  // namespace esd::decisions
