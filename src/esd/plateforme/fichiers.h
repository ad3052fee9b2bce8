// Files through the system: handles, reading, identity, and what the
// recovery journal needs for its own files. One implementation per system
// (systeme_posix.cpp, systeme_windows.cpp). File names are UTF-8 byte
// strings; on POSIX they pass unchanged, on Windows they are converted to
// UTF-16 for the wide calls (invalid UTF-8 fails cleanly), made full, and
// given the extended form past the short limit. Nothing here throws;
// failures are reported by the return value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace esd::plateforme {

// A file handle as the core stores it: a 32-bit signed value, -1 on failure.
// Valid handles are never 0, so the reader's start value 0 means "no file".
using Poignee = std::int32_t;
inline constexpr Poignee PoigneeInvalide = -1;

// Creates a file for reading and writing, shared with nobody. A missing file
// is created; an existing one is emptied, but only once the exclusive hold is
// taken. Saves do not go this way (see Remplace). Refuses anything that is not a regular file (folder, FIFO, device)
// without blocking. Returns -1 on failure.
Poignee CreeExclusif(const std::string& nom);

// Opens an existing regular file for reading, shared with nobody. Returns -1
// on failure, while another handle holds the file, or for a non-regular file.
// On Windows a hold that another program takes for a moment (a scanner, a
// preview pane) is waited out a few times, briefly, before it counts.
Poignee OuvreExclusif(const std::string& nom);

// Reads up to n bytes: the count read, 0 at the end of the file, -1 on failure.
std::int32_t Lis(Poignee p, void* tampon, std::int32_t n);

// Writes all n bytes, looping over short writes. True only when every byte
// was written.
bool EcrisTout(Poignee p, const void* donnees, std::size_t n);

// Closes a handle; no effect on -1 or 0.
void Ferme(Poignee p);

// Opens an existing regular file for reading, shared with other readers:
// others may read it meanwhile, but not write it. Returns -1 on failure, while
// another handle holds it for writing, or for a non-regular file.
Poignee OuvrePartage(const std::string& nom);

// Which file a name or a handle leads to, and which state of it: device and
// inode (volume serial and file index on Windows), size and last write
// time. A file is known by this, never by comparing path strings: links,
// letter case on Windows and relative paths would give two answers.
struct IdentiteFichier {
    std::uint64_t Volume = 0;
    std::uint64_t Index = 0;
    std::int64_t Taille = -1;   // -1: no file
    std::int64_t Date = 0;      // last write, in the system's own units
    bool Existe() const { return Taille >= 0; }
};
// The file behind an open handle; Taille -1 on failure.
IdentiteFichier IdentiteDe(Poignee p);
// The regular file a name leads to, through links; Taille -1 when there is
// none (missing, a folder, denied).
IdentiteFichier IdentiteDe(const std::string& nom);
// The same file (whatever its state).
inline bool MemeFichier(const IdentiteFichier& a, const IdentiteFichier& b)
{
    return a.Existe() && b.Existe() && a.Volume == b.Volume && a.Index == b.Index;
}
// The same file, and nothing wrote it in between.
inline bool Inchange(const IdentiteFichier& a, const IdentiteFichier& b)
{
    return MemeFichier(a, b) && a.Taille == b.Taille && a.Date == b.Date;
}

// Reading a whole file through an open handle.
enum class EtatLecture {
    Lu,           // the file's bytes, all of them
    Impossible,   // missing, not a regular file, held for writing elsewhere, denied
    TropGros,     // TailleMaxLue or more: refused rather than loaded halfway
    Interrompu,   // a read failed (a disk or a share that dropped out): never taken for the end
    Change,       // the reads ended before or after the size the file had when they began
};
inline constexpr std::int64_t TailleMaxLue = std::int64_t{1} << 31;
// From the handle's position to the end of the file, whose size is taken
// when the reading begins. Anything but Lu leaves octets empty; raison,
// when given, gets the system's words for a failed read.
EtatLecture LisTout(Poignee p, std::string& octets, std::string* raison = nullptr);
// The system's words for the error of the last call that failed on this
// thread (errno, GetLastError), UTF-8.
std::string TexteDerniereErreur();

// Gives the whole memory pages within [debut, debut + taille) back to the
// system, for data read once and never again (a file's bytes once decoded,
// a text once in the editor): they cost nothing until written again, and
// what they held is lost. Only a hint, where the system cannot do it.
void RendsMemoire(const void* debut, std::size_t taille);

// Pushes every byte written through the handle onto the disk itself, so that
// a success reported afterwards survives a power cut. False when the system
// cannot promise it.
bool ForceSurDisque(Poignee p);

// What the recovery of unsaved edits (recuperation.h) needs besides the
// calls above, for its own files in a folder of its own.
// Writes the parts at the handle's position, one after the other, and
// pushes them onto the disk: true only when all of it got there.
bool AjouteEtForce(Poignee p, std::span<const std::string_view> parties);
// Removes a file: true when it is gone, also when it was already missing.
bool Supprime(const std::string& nom);
// Gives a file another name on the same volume; false, and nothing moved,
// when something already has that name.
bool Renomme(const std::string& de, const std::string& vers);
// Pushes a folder's entries (files created or removed in it) onto the disk,
// so that a power cut brings back neither a removed file nor loses a new
// one. True where the system keeps them without being asked.
bool ForceEntreesDossier(const std::string& dossier);
// The names (without the folder) of what a folder holds; empty when it
// cannot be read.
std::vector<std::string> NomsDansDossier(const std::string& dossier);
// The running process' identifier.
std::uint64_t IdentifiantProcessus();

// The name made full against the current folder, so that it still leads to
// the same place from another one; empty when that cannot be done.
std::string CheminComplet(const std::string& nom);

// What a name is, a symbolic link at its end not followed.
enum class Nature { Absent, Fichier, Dossier, Lien, Autre };
Nature NatureDe(const std::string& nom);

// A file marked read-only: no write permission for anyone (POSIX; the
// administrator could write it all the same), the read-only attribute
// (Windows).
bool EstEnLectureSeule(const std::string& nom);

// Whether two names that differ by the case of their letters name two
// files: not on Windows.
bool CasseDesNomsDistincte();

// Folder and file tests, by UTF-8 name.
bool FichierExiste(const std::string& nom);   // an existing regular file (not a folder)
bool DossierExiste(const std::string& nom);   // an existing folder
bool CreeDossier(const std::string& nom);     // the last level only

// For what is the user's alone (the recovery journal). A folder, made when
// missing (the last level), that only its owner may enter: on POSIX 0700,
// an existing one of ours with wider rights narrowed; on Windows the
// profile's own rights, which it inherits. False when it is not there.
bool PrepareDossierPrive(const std::string& nom);
// As CreeExclusif, for its owner alone (POSIX 0600, an existing file
// narrowed), and never through a link at the name.
Poignee CreePrive(const std::string& nom);

}  // namespace esd::plateforme
