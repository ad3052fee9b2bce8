// Saving a file without ever leaving it empty or cut: the one save
// algorithm (sauvegarde.cpp) over each system's steps (plateforme/etapes.h).
#pragma once

#include "plateforme/fichiers.h"

#include <functional>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace esd::plateforme {

// The results of writing a file.
enum class EtatEcriture {
    Ecrit,
    CreationImpossible,
    EcritureIncomplete,   // not every byte written, or not flushed to the disk
    // The new file is in place under the name, all of it on the disk, but
    // the folder refused to flush its entries: a success all the same, which
    // a power cut in the next moments could still take back.
    EcritDossierNonForce,
    // The file is no longer in the state the save was told to expect
    // (FaconRemplacement::Attendue): another program wrote, replaced or
    // made it since. Nothing was written.
    ModifieEntreTemps,
};
inline bool EstEcrit(EtatEcriture e)
{
    return e == EtatEcriture::Ecrit || e == EtatEcriture::EcritDossierNonForce;
}

// Opens the file for writing, shared with nobody, and closes it again: true
// when a save could create it or write it. A missing file is created (empty);
// an existing one keeps its bytes. Refuses what CreeExclusif refuses, and on
// Windows hidden and system files too, and names that Windows would write
// somewhere else (esd::NomDetourneParWindows). On Windows a passing hold is
// waited out as in OuvreExclusif.
bool SondeEcriture(const std::string& nom);

// Gives the file the parts, one after the other, as its whole content,
// without ever leaving it empty or cut: the new bytes go to a new file
// beside it (NomProvisoire), reach the disk, then take the file's place in
// one step, with its owner, permissions and attributes. A symbolic link
// stays a link; the file it points to is the one replaced. Where replacing
// would change what the user has, or cannot be done, the file is written in
// place instead (the cases of EnPlace, and no other), and only once the
// room for the new text is reserved: its old bytes are overwritten without
// being cut first, and its length is set at the end. No handle of ours
// is left on the file when the new one takes its name (a network share
// refuses to replace an open file); the file is checked unchanged instead,
// and if another program wrote, replaced or held it meanwhile, the save
// stops and what that program made stays. On any failure the old bytes stay
// (outside the in-place cases) and the new file is removed, unless the file
// has gone meanwhile and the new one could not take its name: it is then
// the last copy, and stays. A save that ends removes what earlier saves of
// the same file, killed, left beside it, and that no save holds any more.
// CreationImpossible: the file cannot be held for writing (missing folder,
// read-only, held elsewhere, not a regular file); EcritureIncomplete: the
// new content could not be written, flushed or put in place.
EtatEcriture Remplace(const std::string& nom, std::span<const std::string_view> parties);

// The same, told how. The window lets a save write in place where replacing
// would change what the user has; the signature command refuses such a
// file unless told otherwise, and may keep the file's dates.
enum class EnPlace {
    Non,            // replaced as a new file
    AutresNoms,     // other hard links share the file
    DossierFerme,   // its folder refuses new files, or the provisional name is too long
    PlusDInode,     // no inode left for a new file
    Identite,       // an owner, group, ACL or attribute a new file cannot be given
    MonteSurLui,    // mounted over its own name, or beyond the rename's reach
};
struct FaconRemplacement {
    bool EnPlacePermis = true;
    bool GardeDates = false;
    // The state the file must still be in, read from the very handle the
    // save then holds and writes through: what the user saw or agreed to.
    // A file that was missing is met by an empty one. Unset: any.
    std::optional<IdentiteFichier> Attendue;
    // Called once, in place only, before the first byte of the file
    // changes: a write cut there (a kill, a failing disk) leaves neither
    // text in the file, so the new one must be kept elsewhere first. False
    // stops the save with the file untouched.
    std::function<bool()> AvantEnPlace;
};
// enPlace tells, when the file would be or was written in place, why; a
// refusal returns CreationImpossible with the file untouched. ecrite gets,
// on success, the identity of the file now under the name, read from the
// handle that wrote it: no write of another program's after it is taken
// for this save's.
EtatEcriture Remplace(const std::string& nom, std::span<const std::string_view> parties,
                      const FaconRemplacement& facon, EnPlace* enPlace, IdentiteFichier* ecrite = nullptr);

}  // namespace esd::plateforme
