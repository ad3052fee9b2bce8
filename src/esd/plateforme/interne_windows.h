// What the Windows layer's files share among themselves
// (systeme_windows.cpp, etapes_windows.cpp). Not for anything outside the
// platform layer.
#pragma once

#include "plateforme/fichiers.h"

#include <span>
#include <string>
#include <string_view>

#include <windows.h>

namespace esd::plateforme::interne {

// Invalid UTF-8 is refused rather than patched with replacement characters:
// a patched name would name another file. An embedded NUL is refused too.
bool VersUtf16(const std::string& texte, std::wstring& large);
// A UTF-8 path as the wide file calls take it: made full, then in the
// extended form where its length needs it. The names the user sees are
// never this form.
bool VersChemin(const std::string& nom, std::wstring& large);
std::string VersUtf8(const wchar_t* large, std::size_t longueur);
std::string VersUtf8(const std::wstring& large);

Poignee VersPoignee(HANDLE h);
HANDLE VersHandle(Poignee p);
bool PoigneeValide(Poignee p);

// Before each file call of a save: where a test may stop it (true, so that
// it can stand in a chain of calls).
bool AvantAppel(const char* appel);

// Opens a disk file (ERROR_INVALID_NAME for anything else).
HANDLE Ouvre(const std::string& nom, DWORD acces, DWORD partage, DWORD disposition);
// Alone, a passing hold waited out a few times.
HANDLE OuvreSeul(const std::string& nom, DWORD acces, DWORD disposition);
DWORD Attributs(const std::string& nom);

// The file a save writes, opened for writing and held alone: created when
// missing (OPEN_ALWAYS), an existing one keeping its bytes. Refused like a
// name the file system rejects: a name Windows would write somewhere the
// user does not look, and hidden and system files. With the rights in
// extra besides (the right to delete it, which replacing it needs).
// Whatever refuses it, the system's code is left for the caller
// (ERROR_INVALID_NAME for a refusal of ours). attendre: a passing hold
// waited out as OuvreSeul does; else one attempt.
HANDLE OuvreCible(const std::string& nom, BY_HANDLE_FILE_INFORMATION& info, DWORD extra = 0,
                  DWORD disposition = OPEN_ALWAYS, bool attendre = true);

bool EcrisSansForcer(HANDLE h, std::span<const std::string_view> parties);
// The code of the call that just failed; never ERROR_SUCCESS.
DWORD DerniereErreur();
// The path of the file a link leads to, in the form the system gives it.
std::string CheminFinal(HANDLE h);
IdentiteFichier IdentiteDeHandle(HANDLE h);
IdentiteFichier IdentiteDeInfo(const BY_HANDLE_FILE_INFORMATION& info);

}  // namespace esd::plateforme::interne
