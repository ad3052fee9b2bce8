// The thin layer over the operating system's file and process calls.
// One implementation per system: plateforme_posix.cpp, plateforme_windows.cpp.
// File names are UTF-8 byte strings; on POSIX they pass unchanged, on Windows
// they are converted to UTF-16 for the wide calls (invalid UTF-8 fails
// cleanly), made full, and given the extended form past the short limit.
// Nothing here throws; failures are reported by the return value.
#pragma once

#include "finsdeligne.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <span>
#include <memory>
#include <optional>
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

// The results of writing a file.
enum class EtatEcriture {
    Ecrit,
    CreationImpossible,
    EcritureIncomplete,   // not every byte written, or not flushed to the disk
    // The new file is in place under the name, all of it on the disk, but
    // the folder refused to flush its entries: a success all the same, which
    // a power cut in the next moments could still take back.
    EcritDossierNonForce,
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
// place instead (each case is named where it is decided). No handle of ours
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
};
// enPlace tells, when the file would be or was written in place, why; a
// refusal returns CreationImpossible with the file untouched.
EtatEcriture Remplace(const std::string& nom, std::span<const std::string_view> parties,
                      const FaconRemplacement& facon, EnPlace* enPlace);

// The new content of a file that a batch replaces: the parts, then, when
// Suite is set, the file's own bytes from that offset to its end.
struct NouveauContenu {
    std::span<const std::string_view> Parties;
    std::optional<std::uint64_t> Suite;
};

// Opens an existing file to be changed by a batch, readable through Lis:
// held for writing as SondeEcriture holds it, with the same refusals.
// PoigneeInvalide when refused.
Poignee OuvrePourChanger(const std::string& nom);

// Replacements that reach the disk together, as Remplace with the same
// FaconRemplacement makes each. Ajoute takes a file opened by
// OuvrePourChanger (and read through it; the batch closes it), writes its
// new content beside it at once and keeps the file held: the file's own
// bytes are copied by the system where it can (Linux), without passing
// through this process. A file that ends there (in place,
// refused, failed) has its result at once, the others wait. Termine
// flushes the file systems of the waiting files once each (Linux: syncfs),
// then puts each new file in its file's place and flushes each folder
// once, and gives their results in the order they were added. Each file
// keeps its old bytes or gets its new ones, whatever stops the program,
// as with Remplace. Where no batch flush exists (Windows, where it needs
// administrator rights), Ajoute is Remplace, and nothing ever waits.
// The caller bounds a batch (EnAttente, OctetsEnAttente): each waiting
// file holds two descriptors.
class LotRemplacements {
public:
    explicit LotRemplacements(const FaconRemplacement& facon);
    ~LotRemplacements();
    LotRemplacements(const LotRemplacements&) = delete;
    LotRemplacements& operator=(const LotRemplacements&) = delete;

    std::optional<EtatEcriture> Ajoute(Poignee tenue, const std::string& nom, const NouveauContenu& contenu,
                                       EnPlace* enPlace);
    std::vector<EtatEcriture> Termine();
    std::size_t EnAttente() const;
    std::uint64_t OctetsEnAttente() const;

private:
    struct Etat;
    std::unique_ptr<Etat> etat_;
};

// For the tests: when set, called before each read of Lis and LisTout with
// the offset the read starts from (LisTout: the bytes it already gave); 0
// lets the read happen, -1 makes it give the end of the file, any other
// value makes it fail with that system error (errno, or a Windows error
// code).
inline int (*CrochetLecture)(std::int64_t dejaLus) = nullptr;

// For the tests: when set, called once the new content is on disk under
// its provisional name, right before it takes the file's place.
inline void (*CrochetAvantRemplacement)(const std::string& provisoire) = nullptr;

// For the tests: when set, called on Windows after each attempt to open a
// file alone that another program's hold refused, before the next attempt.
inline void (*CrochetAccesRefuse)(int tentative) = nullptr;

// For the tests: when set, called on Windows right before each system call
// by which a save opens, writes, flushes, renames, deletes or closes a file,
// with the call's name, so that a test can stop the save there; POSIX
// tests put their own functions in front of the C library's instead.
inline void (*CrochetAvantAppel)(const char* appel) = nullptr;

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

// The paths an argument of the command line stands for. Where the shell
// expands "*" and "?" (POSIX), the argument itself; on Windows, where the
// program must, the names that its last part's pattern matches in its
// folder (esd::CorrespondAuMotif, the case ignored), sorted, or the
// argument itself when none does.
std::vector<std::string> DevelopeArgument(const std::string& argument);

// Writes UTF-8 text to standard output (1) or standard error (2): to a
// Windows console as its own characters, elsewhere as the bytes.
void EcrisFluxStandard(int flux, std::string_view texte);

// Whether the standard error stream is a terminal, where a long run may
// show its progress.
bool ErreurEstUnTerminal();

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

// Environment, UTF-8; empty when unset.
std::string VariableEnvironnement(const std::string& nom);

// The per-user base folder for settings, without the application level and
// without a trailing delimiter: on Windows the local application-data folder;
// elsewhere $XDG_CONFIG_HOME, else $HOME/.config. Empty when none can be had.
std::string DossierConfigurationUtilisateur();

// The user's home folder: USERPROFILE on Windows, HOME elsewhere; empty when unset.
std::string DossierPersonnel();

// Full path of the running executable, UTF-8; empty when unknown.
std::string CheminExecutable();

// The fixed-pitch face for the editor on Windows: an outline (TrueType or
// OpenType) face, which scales at any density, the usual ones first, else
// any such face the machine has; empty when it has none, and elsewhere,
// where the toolkit's own fixed font stands. The height is the character
// height wanted, in pixels.
std::string PoliceChasseFixe(int hauteurPixels);

// The command-line arguments as the system gave them, program name excluded,
// as UTF-8: on POSIX argv bytes unchanged; on Windows from the wide command line.
std::vector<std::string> ArgumentsLigneCommande(int argc, char** argv);

// The path separators of this system: "/" on POSIX; "\\", "/" and ":" on Windows.
bool EstSeparateur(char c);
// The characters that can end a folder path: "/" on POSIX (a backslash is an
// ordinary character of a name there); "\\" and "/" on Windows.
bool EstDelimiteur(char c);
inline constexpr char Delimiteur =
#ifdef _WIN32
    '\\';
#else
    '/';
#endif

// The break a text without any gets, new texts first: the system's own.
inline constexpr FinDeLigne FinDeLigneNative =
#ifdef _WIN32
    FinDeLigne::CrLf;
#else
    FinDeLigne::Lf;
#endif

}  // namespace esd::plateforme
