// What a Windows save does when one of its steps fails, decided apart from
// the calls themselves so that every answer can be checked on any system:
// the codes come as numbers, with the values Windows documents for them.
//
// A save on Windows: the document opened alone, with the right to delete it
// (replacing it needs that right); a provisional file created beside it,
// alone, with the document's security and the right to delete it; the text
// written into it; the document's attributes and streams given to it; the
// document's identity checked again once let go; then the provisional file
// takes the document's name in one step. The rules the answers keep: the
// name never loses its file, and the last copy of either text is never
// deleted.
#pragma once

#include <cstdint>

#include "plateforme.h"

namespace esd::remplacement {

// The system's error codes, as Windows documents them.
inline constexpr std::uint32_t Succes = 0;
inline constexpr std::uint32_t FonctionInvalide = 1;              // ERROR_INVALID_FUNCTION
inline constexpr std::uint32_t FichierIntrouvable = 2;            // ERROR_FILE_NOT_FOUND
inline constexpr std::uint32_t CheminIntrouvable = 3;             // ERROR_PATH_NOT_FOUND
inline constexpr std::uint32_t AccesRefuse = 5;                   // ERROR_ACCESS_DENIED
inline constexpr std::uint32_t ViolationPartage = 32;             // ERROR_SHARING_VIOLATION
inline constexpr std::uint32_t ViolationVerrou = 33;              // ERROR_LOCK_VIOLATION
inline constexpr std::uint32_t DisquePleinPoignee = 39;           // ERROR_HANDLE_DISK_FULL
inline constexpr std::uint32_t NonPrisEnCharge = 50;              // ERROR_NOT_SUPPORTED
inline constexpr std::uint32_t FichierExistant = 80;              // ERROR_FILE_EXISTS
inline constexpr std::uint32_t ParametreInvalide = 87;            // ERROR_INVALID_PARAMETER
inline constexpr std::uint32_t DisquePlein = 112;                 // ERROR_DISK_FULL
inline constexpr std::uint32_t AppelNonImplemente = 120;          // ERROR_CALL_NOT_IMPLEMENTED
inline constexpr std::uint32_t NiveauInvalide = 124;              // ERROR_INVALID_LEVEL
inline constexpr std::uint32_t DejaExistant = 183;                // ERROR_ALREADY_EXISTS
inline constexpr std::uint32_t NomTropLong = 206;                 // ERROR_FILENAME_EXCED_RANGE
inline constexpr std::uint32_t SuppressionEnAttente = 303;        // ERROR_DELETE_PENDING
inline constexpr std::uint32_t RemplaceIndeplacable = 1175;       // ERROR_UNABLE_TO_REMOVE_REPLACED
inline constexpr std::uint32_t RemplacantIndeplacable = 1176;     // ERROR_UNABLE_TO_MOVE_REPLACEMENT
inline constexpr std::uint32_t RemplacantIndeplacable2 = 1177;    // ERROR_UNABLE_TO_MOVE_REPLACEMENT_2
inline constexpr std::uint32_t ProprietaireInvalide = 1307;       // ERROR_INVALID_OWNER

// The steps of a save, in their order.
enum class Etape {
    Ouverture,            // the document opened alone, for writing and deleting
    Creation,             // the provisional file created (a new name each attempt)
    Ecriture,             // the text written into it
    Identite,             // the document's attributes and streams given to it, then all flushed
    Verification,         // the document let go, then its identity compared with the one at the start
    RenommageParPoignee,  // the provisional file renamed over the document through its own handle
    RenommageParNom,      // the same by names, where the system cannot do it through a handle
    PriseDuNom,           // the name left without its file: the new one is moved onto it
};

// What stands under the document's name when a failure is weighed, told by
// its identity (volume, file index, size, last write) against the start.
enum class Cible {
    Intacte,    // the document as it was: the old text
    Absente,    // no file under the name
    Changee,    // another file, or the same file written since
    Inconnue,   // its identity could not be read
};

enum class Action {
    Continue,        // the step is done: on to the next (after the rename: saved)
    Reessaie,        // a hold that passes: a short wait, then the same step again
    AutreNom,        // the provisional name is taken: another mark
    AutreAppel,      // the rename through a handle is not offered here: by names
    EnPlace,         // the document cannot be replaced: written in place, the new file removed
    Abandonne,       // the old file stays as it is, the new one is removed
    PrendsLeNom,     // the name has lost the old file: the new one takes it
    GardeLesDeux,    // nothing more can be known or done: both files stay as they are
    Echec,           // nothing was created: the save ends here
};

struct Decision {
    Action action;
    // What the save reports when the action ends it (EnPlace: when the
    // document cannot be opened for it; PrendsLeNom: once it has the name).
    plateforme::EtatEcriture resultat;
};

// How many times a step refused by a passing hold is tried, in all.
inline constexpr int TentativesOuverture = 5;
inline constexpr int TentativesRenommage = 10;
// How many provisional names are tried before giving up.
inline constexpr int TentativesNom = 100;

// What to do when the step, at its tentative-th attempt (from 1), ended
// with the system's code (Succes when it succeeded). The cible matters only
// once the document has been let go: at the verification and after a
// failed rename.
Decision Decide(Etape etape, std::uint32_t code, int tentative, Cible cible);

}  // namespace esd::remplacement
