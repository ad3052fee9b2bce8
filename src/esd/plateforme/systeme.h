// The user's folders, the environment, the running program, and the
// conventions of this system's paths and text.
#pragma once

#include "finsdeligne.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace esd::plateforme {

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

// A full path as a library that opens files by narrow names (through the
// C library) must be given it, for files of up to marge bytes more in its
// folder: on POSIX the path itself, "." and ".." resolved in its text; on
// Windows in the process' ANSI code page and short enough for the C
// library. False when there is no such name (a character with no place in
// that page, a path too long): another file, or none, would be read.
bool NomPourBibliothequeC(const std::string& complet, std::size_t marge, std::string& nom);
// A name such a library gives back, in UTF-8.
std::string NomDeBibliothequeC(const char* nom);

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
