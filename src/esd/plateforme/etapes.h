// The steps of a save, each one call or a few to the system, for the one
// algorithm that strings them together (sauvegarde.cpp). A step performs
// itself and reports its error in the classes of the decision table, and
// decides nothing. One implementation per system: etapes_posix.cpp,
// etapes_windows.cpp. Not for the window or the command: they save through
// plateforme/remplacement.h.
#pragma once

#include "decisions.h"
#include "plateforme/fichiers.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace esd::plateforme::etapes {

using decisions::Cible;
using decisions::Erreur;

// A file's last access and last write times, in the system's own units.
struct DatesFichier {
    std::int64_t Acces = 0;
    std::int64_t Ecriture = 0;
};

// The file a save holds alone while it works.
struct Tenue {
    Poignee P = PoigneeInvalide;
    IdentiteFichier Identite;
    std::uint64_t Liens = 1;     // the names the file has
    std::string Reel;            // where it is: a link's target, else the name
    DatesFichier Dates;
};

// Opens the file for writing, held alone, created when missing (its bytes
// kept when not), a link followed to its file; refuses anything but a
// regular file. pourRemplacer: with what replacing it needs besides (on
// Windows the right to delete it).
Erreur OuvreCible(const std::string& nom, bool pourRemplacer, Tenue& t);
// The same from a handle already held that way (a batch's).
Erreur TiensDeja(Poignee p, const std::string& nom, Tenue& t);
void Lache(Poignee& p);

// The new file beside the held one, held alone, with the held file's rights
// from the start: its text is never readable by more people than the
// file's, even for a moment or when a kill leaves it behind.
struct Provisoire {
    Poignee P = PoigneeInvalide;
    std::string Nom;
};
Erreur CreeProvisoire(const Tenue& t, int essai, Provisoire& p);
// Closes it and deletes it.
void SupprimeProvisoire(Provisoire& p);

// Writes the parts one after the other where the handle stands.
Erreur Ecris(Poignee p, std::span<const std::string_view> parties);
// The held file's bytes from debut to fin, written after what p holds.
Erreur CopieSuite(Poignee source, std::uint64_t debut, std::uint64_t fin, Poignee p);
// The held file's bytes from debut to fin, into memory.
Erreur LisSuite(Poignee source, std::uint64_t debut, std::uint64_t fin, std::string& suite);
// The file's cached pages are clean and about to go: handed back now, the
// new text takes them instead of making the system find as much again.
void OublieCache(Poignee p);

// Gives the new file what the held one has besides its rights: owner,
// extended attributes, attributes and named streams, creation time; and,
// with dates, its access and write times. Without them the write time is
// set to now explicitly, so that no later close moves it: the identity
// read from the handle is the one the file keeps.
Erreur DonneIdentite(const Tenue& t, Provisoire& p, bool dates);
Erreur Force(Poignee p);

// What stands under the name now, against depart.
Cible EtatCible(const std::string& reel, const IdentiteFichier& depart);
// NonOffert where the system has no rename through a handle.
Erreur RenommeParPoignee(Provisoire& p, const std::string& reel);
// Where the system needs it, the provisional file is let go first.
Erreur RenommeParNom(Provisoire& p, const std::string& reel);
// Pushes the rename onto the disk: the folder's entries (POSIX), the new
// file's own records (Windows, where it is held until then).
Erreur ForceDossier(const std::string& reel, Provisoire& p);
// A folder's entries, once for a batch's files in it.
Erreur ForceDossierSeul(const std::string& dossier);
// What earlier saves of these files, all in one folder, left beside them,
// killed before their new file took its name, and that no save holds any
// more (esd::EstNomProvisoireDe).
void RetireRestes(const std::vector<std::string>& reels);
// The folder of a path.
std::string DossierDe(const std::string& chemin);

// In place: room for the new length reserved on the file's volume without
// changing its length. Aucune only when the reservation binds; NonOffert
// where there is none, or where it does not bind (copy-on-write file
// systems); Plein when there is no room.
Erreur Reserve(const Tenue& t, std::uint64_t longueur);
// The room a file's volume has free for this user; none when unknown.
std::optional<std::uint64_t> EspaceLibre(const Tenue& t);
// Overwrites the file from its first byte, its length untouched, then sets
// its length: the old bytes are never cut before the new ones are there.
Erreur Ecrase(Poignee p, std::span<const std::string_view> parties);
Erreur FixeLongueur(Poignee p, std::uint64_t longueur);
// The times given back (garder), else the write time set to now explicitly.
Erreur FixeDates(Poignee p, const DatesFichier& dates, bool garder);

// A batch's flush of whole file systems, where the system offers one
// without special rights (Linux: syncfs): one per file system instead of
// one per file.
bool ForceParSysteme();
std::optional<std::uint64_t> Systeme(Poignee p);
Erreur ForceSysteme(Poignee p);

// A pause before a step is tried again.
void Patiente();

}  // namespace esd::plateforme::etapes
