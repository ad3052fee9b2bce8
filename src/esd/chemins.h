// Path, folder and environment helpers on UTF-8 names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace esd {

// The name part: what follows the last separator; the whole path when it
// has none.
std::string_view ExtraisNom(std::string_view Chemin);
// Name part after the last separator, up to (not including) its last dot.
std::string ExtractFileNameOnly(std::string_view Chemin);
// Everything before the last separator; empty when there is none or when the
// last one is the first character.
std::string ExtraisDossier(std::string_view Chemin);
// Where a save writes a file's new content before it takes the file's
// place: beside it in its folder, under a hidden name made of a dot, the
// file's name, a dot and Marque (which tells apart the saves of one file).
// The file's name is cut, at a character boundary, so that the new name
// stays within LongueurNomMax bytes, which every supported file system
// accepts as one name component. Empty when Chemin names no file (nothing
// after its last separator).
inline constexpr std::size_t LongueurNomMax = 255;
std::string NomProvisoire(std::string_view Chemin, std::string_view Marque);
// The Marque of a provisional name, from a value that differs from one save
// to the next (a clock, the process, the attempt).
std::string MarqueProvisoire(std::uint64_t Alea);
// Whether Nom, a bare name found in Chemin's folder, is one that NomProvisoire
// gives for Chemin with a mark of MarqueProvisoire, whichever: what an
// earlier save of that very file may have left behind. Letter for letter,
// on every system: a name that only differs in case may be another file's.
bool EstNomProvisoireDe(std::string_view Chemin, std::string_view Nom);
// Windows would put what is written under this name somewhere the user does
// not look: a colon after the drive part ("X:" at the start, also after
// "\\?\"; a share "\\server\..." has none) names a hidden stream of
// another file, and a last component ending in a dot or a space is written
// under the name without them. The rule of Windows names, on any system.
bool NomDetourneParWindows(std::string_view Chemin);
// The form of a full Windows path that the file calls take at any length:
// "\\?\" before a drive path, "\\?\UNC\" in place of the "\\" of a
// share. Unchanged when it is shorter than LongueurCheminCourt UTF-16 units
// (a folder's limit, the shortest), already in that form, or not a full path.
inline constexpr std::size_t LongueurCheminCourt = 248;
std::string FormeEtendue(std::string_view CheminComplet);
// Appends the system's delimiter unless empty or already ending in one.
std::string AppendPathDelim(std::string_view Dossier);

// A name against a pattern of the command line: "*" stands for any run of
// characters, "?" for one character (not one byte), anything else for
// itself; ASCII letters of either case alike unless casse.
bool CorrespondAuMotif(std::string_view Nom, std::string_view Motif, bool casse = true);
// A folder without its final delimiters, except for a root: "/" stays "/",
// and a drive keeps its backslash ("X:\\", "X:\\\\" and "X:" give "X:\\"), since
// a bare "X:" means the drive's current folder, not its root.
std::string SansDelimiteurFinal(std::string_view Dossier);
// The UTF-8 signature (byte-order mark).
inline constexpr std::string_view BOM = "\xEF\xBB\xBF";
// The string without its first three bytes, whatever they are.
std::string UTF8BOMToUTF8(std::string_view S);
// EF BB BF followed by the string, always.
std::string UTF8ToUTF8BOM(std::string_view S);

bool FileExistsUTF8(const std::string& Nom);
bool DirectoryExistsUTF8(const std::string& Nom);
bool CreateDirUTF8(const std::string& Nom);
std::string GetEnvironmentVariableUTF8(const std::string& Nom);

// The executable's file name without folder and last extension.
std::string NomApplication();
// Per-user configuration folder for NomApplication(), ending in the delimiter;
// the executable's folder (with delimiter) when no per-user folder can be had.
std::string GetAppConfigDirUTF8();
// Creates the per-user base folder that GetAppConfigDirUTF8 lives in, when it
// is missing (a fresh account may have no ~/.config yet). The last level only.
void CreeDossierConfigurationBase();
// The user's home folder; empty when unset.
std::string DossierUtilisateur();

}  // namespace esd
