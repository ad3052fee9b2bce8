// What a save does when one of its steps fails, decided apart from the
// calls themselves: one table for every system, checked on every system.
// Each system's layer turns its own error codes into the classes below
// (plateforme/etapes.h); the save (sauvegarde.cpp) carries the decisions
// out.
//
// A save: the file opened alone (on Windows with the right to delete it,
// which replacing it needs); a provisional file created beside it; the text
// written into it; the file's owner, attributes and streams given to it;
// all of it flushed; the file let go and its identity checked once more;
// then the provisional file takes the name in one step, and the folder is
// flushed. Where replacing would change what the user has, the file is
// written in place instead, once the room for the new text is reserved.
// The rules the answers keep: the name never loses its file, and the last
// copy of either text is never deleted.
#pragma once

#include "plateforme/fichiers.h"
#include "plateforme/remplacement.h"

#include <cstdint>
#include <optional>

namespace esd::decisions {

using plateforme::EnPlace;
using plateforme::EtatEcriture;

// What a failed call means for a save, whatever the system that said it.
enum class Erreur {
    Aucune,          // it succeeded
    Introuvable,     // no such file or folder
    Refuse,          // the rights refuse it
    Passager,        // a hold another program takes for a moment, or a file whose deletion waits
    Existe,          // the name is taken
    Plein,           // no room left for the data
    PlusDInode,      // no room left for one more file, though there is for data
    NomTropLong,     // beyond the system's limit for a path
    Proprietaire,    // an owner this user cannot give a file
    NonOffert,       // not offered by this system or this file system
    Occupe,          // a file mounted over its own name
    AutreVolume,     // a name that leads onto another volume
    Autre,           // anything else: an input/output error among them
};

// The steps of a save, in their order.
enum class Etape {
    Ouverture,            // the file opened alone, for writing (and deleting)
    Creation,             // the provisional file created (a new name each attempt)
    Ecriture,             // the text written into it
    Identite,             // the file's owner, rights, attributes and streams given to it
    Forcage,              // all of it pushed onto the disk
    Verification,         // the file let go, then its identity compared with the one at the start
    RenommageParPoignee,  // the provisional file renamed over the file through its own handle
    RenommageParNom,      // the same by names, where the system cannot do it through a handle
    PriseDuNom,           // the name left without its file: the new one is moved onto it
    Reservation,          // in place: the room for the new length reserved
};

// What stands under the name when a failure is weighed, told by its
// identity (volume, index, size, last write) against the start.
enum class Cible {
    Intacte,    // the file as it was: the old text
    Absente,    // no file under the name
    Changee,    // another file, or the same file written since
    Inconnue,   // its identity could not be read
};

enum class Action {
    Continue,        // the step is done: on to the next (after the rename: saved)
    Reessaie,        // a hold that passes: a short wait, then the same step again
    AutreNom,        // the provisional name is taken: another mark
    AutreAppel,      // the rename through a handle is not offered here: by names
    EnPlace,         // the file cannot be replaced: written in place, the new file removed
    ComptePlace,     // in place where a reservation does not bind: only if the free room holds the new text
    Abandonne,       // the old file stays as it is, the new one is removed
    PrendsLeNom,     // the name has lost the old file: the new one takes it
    GardeLesDeux,    // nothing more can be known or done: both files stay as they are
    Echec,           // nothing was changed: the save ends here
};

struct Decision {
    Action action;
    // What the save reports when the action ends it (EnPlace: when the file
    // cannot even be opened for it; PrendsLeNom: once it has the name).
    EtatEcriture resultat;
    // For EnPlace: why.
    EnPlace pourquoi = EnPlace::Non;
};

// How many times a step refused by a passing hold is tried, in all.
inline constexpr int TentativesOuverture = 5;
inline constexpr int TentativesRenommage = 10;
// How many provisional names are tried before giving up.
inline constexpr int TentativesNom = 100;

// What to do when the step, at its tentative-th attempt (from 1), ended
// with the error (Aucune when it succeeded). The cible matters only once
// the file has been let go: at the verification and after a failed rename.
Decision Decide(Etape etape, Erreur erreur, int tentative, Cible cible);

// What a file system says of its room (statvfs), in the units a save needs.
struct FiguresDisque {
    std::uint64_t inodes = 0;          // all it has; 0 where it keeps no count
    std::uint64_t inodesLibres = 0;    // those a new file may take
};
// A refusal for lack of room means no inode is left, not no data room:
// only when the system really counts inodes and has none left.
bool PlusDInodeLibre(const FiguresDisque& disque);

// In place where the reservation does not bind (copy-on-write file
// systems, which write every overwritten block anew): only when the room
// free, if known, holds the whole new text.
bool PlaceSuffit(std::optional<std::uint64_t> libre, std::uint64_t besoin);

// The state a save was told to expect (the one the user saw or agreed to)
// against the file it holds: the same file untouched since, or, where no
// file was expected, an empty one (the save's own probe makes it, and
// nothing of anyone's can be lost in it).
bool Attendu(const plateforme::IdentiteFichier& attendue, const plateforme::IdentiteFichier& tenue);

// The classes of Windows' own codes, which come as numbers: the table is
// checked on every system with the values Windows documents.
Erreur ClasseWindows(std::uint32_t code);

}  // namespace esd::decisions
