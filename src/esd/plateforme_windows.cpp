// The platform layer on Windows.
//
// Names arrive as UTF-8 and go to the wide-character calls as UTF-16, so a
// name works whatever the ANSI code page. The exclusive hold is the system's
// own: share mode 0.
#include "plateforme.h"

#include "chemins.h"

#include <algorithm>
#include <climits>
#include <cwchar>

#include <windows.h>
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

namespace esd::plateforme {

namespace {

// Invalid UTF-8 is refused rather than patched with replacement characters:
// a patched name would name another file. An embedded NUL is refused too.
bool VersUtf16(const std::string& texte, std::wstring& large)
{
    large.clear();
    if (texte.empty()) {
        return true;
    }
    if (texte.find('\0') != std::string::npos || texte.size() > INT_MAX) {
        return false;
    }
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, texte.data(),
                                static_cast<int>(texte.size()), nullptr, 0);
    if (n <= 0) {
        return false;
    }
    large.resize(static_cast<std::size_t>(n));
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, texte.data(),
                               static_cast<int>(texte.size()), large.data(), n) == n;
}

// A UTF-8 path as the wide file calls take it: made full, then in the
// extended form where its length needs it, so that a path of any length up
// to the system's limit works. The names the user sees are never this form.
std::string VersUtf8(const wchar_t* large, std::size_t longueur);

bool VersChemin(const std::string& nom, std::wstring& large)
{
    if (nom.empty() || !VersUtf16(nom, large)) {
        return false;
    }
    std::wstring complet(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFullPathNameW(large.c_str(), static_cast<DWORD>(complet.size()), complet.data(), nullptr);
        if (n == 0) {
            return false;
        }
        if (n < complet.size()) {
            complet.resize(n);
            break;
        }
        complet.resize(n);
    }
    return VersUtf16(esd::FormeEtendue(VersUtf8(complet.data(), complet.size())), large);
}

// A lone surrogate (possible in Windows names) becomes U+FFFD.
std::string VersUtf8(const wchar_t* large, std::size_t longueur)
{
    if (longueur == 0 || longueur > INT_MAX) {
        return {};
    }
    int n = WideCharToMultiByte(CP_UTF8, 0, large, static_cast<int>(longueur), nullptr, 0,
                                nullptr, nullptr);
    if (n <= 0) {
        return {};
    }
    std::string texte(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, large, static_cast<int>(longueur), texte.data(), n, nullptr,
                        nullptr);
    return texte;
}

std::string VersUtf8(const std::wstring& large)
{
    return VersUtf8(large.data(), large.size());
}

// Kernel handles fit in 32 bits by design, which is what lets the core keep
// them in a 32-bit integer.
Poignee VersPoignee(HANDLE h)
{
    return h == INVALID_HANDLE_VALUE ? PoigneeInvalide : static_cast<Poignee>(HandleToLong(h));
}

HANDLE VersHandle(Poignee p)
{
    return LongToHandle(static_cast<long>(p));
}

bool PoigneeValide(Poignee p)
{
    return p != 0 && p != PoigneeInvalide;
}

// A name like NUL, CON or \\.\pipe\x opens a device or a pipe; only disk
// files are documents.
bool EstFichierDisque(HANDLE h)
{
    if (GetFileType(h) != FILE_TYPE_DISK) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileInformationByHandle(h, &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

HANDLE Ouvre(const std::string& nom, DWORD acces, DWORD partage, DWORD disposition)
{
    std::wstring large;
    if (!VersChemin(nom, large)) {
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = CreateFileW(large.c_str(), acces, partage, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return h;
    }
    if (!EstFichierDisque(h)) {
        CloseHandle(h);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

// A virus scanner or a preview pane holds a file for a moment: a sharing
// or lock violation is tried again a few times, briefly, before it counts.
// A holder that stays gets the same answer as before, a little later.
HANDLE OuvreSeul(const std::string& nom, DWORD acces, DWORD disposition)
{
    constexpr int Tentatives = 5;
    for (int tentative = 1;; ++tentative) {
        HANDLE h = Ouvre(nom, acces, 0, disposition);
        if (h != INVALID_HANDLE_VALUE) {
            return h;
        }
        const DWORD erreur = GetLastError();
        if ((erreur != ERROR_SHARING_VIOLATION && erreur != ERROR_LOCK_VIOLATION) || tentative == Tentatives) {
            return h;
        }
        if (CrochetAccesRefuse) {
            CrochetAccesRefuse(tentative);
        }
        Sleep(40);
    }
}

DWORD Attributs(const std::string& nom)
{
    std::wstring large;
    if (!VersChemin(nom, large)) {
        return INVALID_FILE_ATTRIBUTES;
    }
    return GetFileAttributesW(large.c_str());
}

std::string VariableLarge(const wchar_t* nom)
{
    std::wstring valeur(256, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        DWORD n = GetEnvironmentVariableW(nom, valeur.data(), static_cast<DWORD>(valeur.size()));
        if (n == 0) {
            return {};
        }
        // Too small: n is the size needed, terminator included.
        if (n >= valeur.size()) {
            valeur.resize(n);
            continue;
        }
        valeur.resize(n);
        return VersUtf8(valeur);
    }
}

// The file a save writes, opened for writing and held alone: created when
// missing (OPEN_ALWAYS), an existing one keeping its bytes. Refused like a
// name the file system rejects: a name Windows would write somewhere the
// user does not look, and hidden and system files, which the old way of
// saving (a create asking for normal attributes) refused too.
HANDLE OuvreCible(const std::string& nom, BY_HANDLE_FILE_INFORMATION& info)
{
    if (esd::NomDetourneParWindows(nom)) {
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = OuvreSeul(nom, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
    if (h != INVALID_HANDLE_VALUE &&
        (!GetFileInformationByHandle(h, &info) ||
         (info.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0)) {
        CloseHandle(h);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

bool EcrisParties(HANDLE h, std::span<const std::string_view> parties)
{
    for (std::string_view partie : parties) {
        if (!EcrisTout(VersPoignee(h), partie.data(), partie.size())) {
            return false;
        }
    }
    return FlushFileBuffers(h) != 0;
}

// Empties the held file and writes the parts into it: the old way, for the
// cases where a new file cannot take the old one's place.
EtatEcriture EcrisEnPlace(HANDLE h, std::span<const std::string_view> parties)
{
    LARGE_INTEGER zero{};
    const bool complet = SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) && SetEndOfFile(h) &&
                         EcrisParties(h, parties);
    CloseHandle(h);
    return complet ? EtatEcriture::Ecrit : EtatEcriture::EcritureIncomplete;
}

// A distinguishing mark for a provisional name: another save of the same
// file, by this copy or another one, picks another.
std::string Marque(unsigned essai)
{
    LARGE_INTEGER t{};
    QueryPerformanceCounter(&t);
    return esd::MarqueProvisoire(static_cast<std::uint64_t>(t.QuadPart) ^
                                 (static_cast<std::uint64_t>(GetCurrentProcessId()) << 40) ^
                                 (std::uint64_t{essai} << 56));
}

// The path of the file a link leads to, in the form the system gives it.
std::string CheminFinal(HANDLE h)
{
    std::wstring chemin(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetFinalPathNameByHandleW(h, chemin.data(), static_cast<DWORD>(chemin.size()),
                                            FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) {
            return {};
        }
        if (n < chemin.size()) {
            chemin.resize(n);
            return VersUtf8(chemin);
        }
        chemin.resize(n);
    }
}

}  // namespace

bool SondeEcriture(const std::string& nom)
{
    // The save that follows may yet fail: the file keeps its bytes.
    BY_HANDLE_FILE_INFORMATION info;
    HANDLE h = OuvreCible(nom, info);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(h);
    return true;
}

EtatEcriture Remplace(const std::string& nom, std::span<const std::string_view> parties)
{
    // The file itself (followed through links, created if it vanished since
    // the probe), held alone while the new content is written: no other
    // program reads it halfway or writes it meanwhile.
    BY_HANDLE_FILE_INFORMATION info;
    HANDLE cible = OuvreCible(nom, info);
    if (cible == INVALID_HANDLE_VALUE) {
        return EtatEcriture::CreationImpossible;
    }
    // Other names share this file: a new file would leave them on the old
    // text.
    if (info.nNumberOfLinks > 1) {
        return EcrisEnPlace(cible, parties);
    }
    // A link stays a link: the file it leads to is the one replaced, in its
    // own folder.
    std::string reel = nom;
    const DWORD attributsNom = Attributs(nom);
    if (attributsNom != INVALID_FILE_ATTRIBUTES && (attributsNom & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        reel = CheminFinal(cible);
        if (reel.empty()) {
            CloseHandle(cible);
            return EtatEcriture::CreationImpossible;
        }
    }
    std::wstring reelLarge;
    if (!VersChemin(reel, reelLarge)) {
        CloseHandle(cible);
        return EtatEcriture::CreationImpossible;
    }

    std::string provisoire;
    std::wstring provisoireLarge;
    HANDLE h = INVALID_HANDLE_VALUE;
    DWORD erreur = ERROR_FILE_EXISTS;
    for (unsigned essai = 0; h == INVALID_HANDLE_VALUE && erreur == ERROR_FILE_EXISTS && essai < 100; ++essai) {
        provisoire = esd::NomProvisoire(reel, Marque(essai));
        if (provisoire.empty() || !VersChemin(provisoire, provisoireLarge)) {
            CloseHandle(cible);
            return EtatEcriture::CreationImpossible;
        }
        h = CreateFileW(provisoireLarge.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_HIDDEN, nullptr);
        erreur = h == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
        if (erreur == ERROR_ALREADY_EXISTS) {
            erreur = ERROR_FILE_EXISTS;
        }
    }
    if (h == INVALID_HANDLE_VALUE) {
        // The folder refuses new files though the file itself may be
        // written, or the longer provisional name is beyond the limit.
        if (erreur == ERROR_ACCESS_DENIED || erreur == ERROR_FILENAME_EXCED_RANGE) {
            return EcrisEnPlace(cible, parties);
        }
        CloseHandle(cible);
        return erreur == ERROR_DISK_FULL || erreur == ERROR_HANDLE_DISK_FULL ? EtatEcriture::EcritureIncomplete
                                                                             : EtatEcriture::CreationImpossible;
    }
    const bool complet = EcrisParties(h, parties);
    CloseHandle(h);
    // Let go of the file only now: the replace opens it itself.
    CloseHandle(cible);
    if (!complet) {
        DeleteFileW(provisoireLarge.c_str());
        return EtatEcriture::EcritureIncomplete;
    }
    if (CrochetAvantRemplacement) {
        CrochetAvantRemplacement(provisoire);
    }

    // The old file steps aside under a backup name, so that it can be put
    // back if the new one cannot take its name.
    std::wstring sauvegarde;
    for (unsigned essai = 0; essai < 100; ++essai) {
        VersChemin(esd::NomProvisoire(reel, Marque(essai + 100)), sauvegarde);
        if (GetFileAttributesW(sauvegarde.c_str()) == INVALID_FILE_ATTRIBUTES) {
            break;
        }
    }
    BOOL remplace = FALSE;
    erreur = ERROR_SUCCESS;
    // Scanners and indexers open a new file for a moment: a sharing
    // violation is worth a few short waits.
    for (int essai = 0; essai < 10; ++essai) {
        remplace = ReplaceFileW(reelLarge.c_str(), provisoireLarge.c_str(), sauvegarde.c_str(), 0, nullptr, nullptr);
        erreur = remplace ? ERROR_SUCCESS : GetLastError();
        if (remplace || (erreur != ERROR_SHARING_VIOLATION && erreur != ERROR_LOCK_VIOLATION)) {
            break;
        }
        Sleep(30);
    }
    if (remplace) {
        DeleteFileW(sauvegarde.c_str());
        // The new file keeps the old one's attributes; where the system
        // leaves it the provisional file's, it must not stay hidden.
        const DWORD a = GetFileAttributesW(reelLarge.c_str());
        if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_HIDDEN) != 0) {
            SetFileAttributesW(reelLarge.c_str(), a & ~FILE_ATTRIBUTE_HIDDEN);
        }
        return EtatEcriture::Ecrit;
    }
    if (erreur == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
        // The old file is under the backup name and the new one could not
        // take its place: the old one goes back, so the file is never missing.
        if (!MoveFileExW(sauvegarde.c_str(), reelLarge.c_str(), MOVEFILE_WRITE_THROUGH)) {
            // Then the new one, rather than leave no file under that name.
            if (MoveFileExW(provisoireLarge.c_str(), reelLarge.c_str(), MOVEFILE_WRITE_THROUGH)) {
                SetFileAttributesW(reelLarge.c_str(), FILE_ATTRIBUTE_NORMAL);
            }
        }
        DeleteFileW(provisoireLarge.c_str());
        return EtatEcriture::EcritureIncomplete;
    }
    // Deleted by someone else since it was let go: nothing to keep, the
    // new file simply takes the name.
    if (GetFileAttributesW(reelLarge.c_str()) == INVALID_FILE_ATTRIBUTES &&
        GetLastError() == ERROR_FILE_NOT_FOUND &&
        MoveFileExW(provisoireLarge.c_str(), reelLarge.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        SetFileAttributesW(reelLarge.c_str(), FILE_ATTRIBUTE_NORMAL);
        return EtatEcriture::Ecrit;
    }
    DeleteFileW(provisoireLarge.c_str());
    return EtatEcriture::EcritureIncomplete;
}

Poignee CreeExclusif(const std::string& nom)
{
    // CREATE_ALWAYS with share mode 0 fails while any other handle is open,
    // so an existing file is emptied only by the call that holds it alone.
    return VersPoignee(
        Ouvre(nom, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS));
}

Poignee OuvreExclusif(const std::string& nom)
{
    return VersPoignee(OuvreSeul(nom, GENERIC_READ, OPEN_EXISTING));
}

std::int32_t Lis(Poignee p, void* tampon, std::int32_t n)
{
    if (!PoigneeValide(p) || n < 0) {
        return -1;
    }
    DWORD lu = 0;
    if (!ReadFile(VersHandle(p), tampon, static_cast<DWORD>(n), &lu, nullptr)) {
        return -1;
    }
    return static_cast<std::int32_t>(lu);
}

bool EcrisTout(Poignee p, const void* donnees, std::size_t n)
{
    if (!PoigneeValide(p)) {
        return false;
    }
    auto octets = static_cast<const char*>(donnees);
    while (n > 0) {
        DWORD morceau = n < (std::size_t{1} << 30) ? static_cast<DWORD>(n) : (DWORD{1} << 30);
        DWORD ecrit = 0;
        if (!WriteFile(VersHandle(p), octets, morceau, &ecrit, nullptr) || ecrit == 0) {
            return false;
        }
        octets += ecrit;
        n -= ecrit;
    }
    return true;
}

void Ferme(Poignee p)
{
    if (PoigneeValide(p)) {
        CloseHandle(VersHandle(p));
    }
}

Poignee OuvrePartage(const std::string& nom)
{
    // Others may read meanwhile; a handle open for writing keeps us out.
    return VersPoignee(Ouvre(nom, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
}

void RendsMemoire(const void* debut, std::size_t taille)
{
    static const std::uintptr_t page = [] {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        return static_cast<std::uintptr_t>(info.dwPageSize);
    }();
    const auto d = reinterpret_cast<std::uintptr_t>(debut);
    const std::uintptr_t a = (d + page - 1) & ~(page - 1);
    const std::uintptr_t b = (d + taille) & ~(page - 1);
    if (b <= a)
        return;
    // The content is of no more interest, so never written to the paging
    // file; unlocking pages that were never locked takes them out of the
    // working set at once.
    void* p = reinterpret_cast<void*>(a);
    if (VirtualAlloc(p, b - a, MEM_RESET, PAGE_READWRITE))
        VirtualUnlock(p, b - a);
}

EtatLecture LisTout(Poignee p, std::string& octets)
{
    octets.clear();
    LARGE_INTEGER taille;
    if (!PoigneeValide(p) || !GetFileSizeEx(VersHandle(p), &taille)) {
        return EtatLecture::Impossible;
    }
    if (taille.QuadPart >= TailleMaxLue) {
        return EtatLecture::TropGros;
    }
    octets.reserve(static_cast<std::size_t>(taille.QuadPart));
    char bloc[65536];
    for (;;) {
        DWORD lu = 0;
        if (!ReadFile(VersHandle(p), bloc, sizeof bloc, &lu, nullptr) || lu == 0) {
            break;
        }
        octets.append(bloc, lu);
        if (static_cast<std::int64_t>(octets.size()) >= TailleMaxLue) {
            octets.clear();
            octets.shrink_to_fit();
            return EtatLecture::TropGros;
        }
    }
    return EtatLecture::Lu;
}

bool ForceSurDisque(Poignee p)
{
    return PoigneeValide(p) && FlushFileBuffers(VersHandle(p));
}

bool FichierExiste(const std::string& nom)
{
    DWORD a = Attributs(nom);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DossierExiste(const std::string& nom)
{
    DWORD a = Attributs(nom);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool CreeDossier(const std::string& nom)
{
    std::wstring large;
    return VersChemin(nom, large) && CreateDirectoryW(large.c_str(), nullptr);
}

std::string VariableEnvironnement(const std::string& nom)
{
    std::wstring large;
    if (nom.empty() || !VersUtf16(nom, large)) {
        return {};
    }
    return VariableLarge(large.c_str());
}

std::string DossierConfigurationUtilisateur()
{
    PWSTR chemin = nullptr;
    std::string resultat;
    // The system creates the folder if it is missing.
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &chemin))) {
        resultat = VersUtf8(chemin, wcslen(chemin));
    }
    CoTaskMemFree(chemin);
    return esd::SansDelimiteurFinal(resultat);
}

std::string DossierPersonnel()
{
    return VariableLarge(L"USERPROFILE");
}

std::string CheminExecutable()
{
    std::wstring chemin(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, chemin.data(), static_cast<DWORD>(chemin.size()));
        if (n == 0) {
            return {};
        }
        // A full buffer means the name was cut short.
        if (n < chemin.size()) {
            chemin.resize(n);
            return VersUtf8(chemin);
        }
        if (chemin.size() >= 32768) {
            return {};
        }
        chemin.resize(chemin.size() * 2);
    }
}

namespace {

// The faces of fixed pitch with TrueType outlines (OpenType ones such as
// Consolas among them) that this machine has.
int CALLBACK NoteFace(const LOGFONTW* lf, const TEXTMETRICW* tm, DWORD genre, LPARAM faces)
{
    const bool vectorielle = (genre & TRUETYPE_FONTTYPE) != 0;
    // TMPF_FIXED_PITCH set means a variable pitch.
    const bool chasseFixe = (tm->tmPitchAndFamily & TMPF_FIXED_PITCH) == 0;
    // "@" faces are the same faces turned for vertical writing.
    if (vectorielle && chasseFixe && lf->lfFaceName[0] != L'@') {
        reinterpret_cast<std::vector<std::wstring>*>(faces)->emplace_back(lf->lfFaceName);
    }
    return 1;
}

}  // namespace

std::string PoliceChasseFixe(int)
{
    // A bitmap face (what the mapper may return for "any fixed pitch") does
    // not scale at 125 to 200 %: only TrueType outlines, the usual ones first,
    // then any this machine has, since some (Wine among them) lack those.
    std::vector<std::wstring> faces;
    if (HDC dc = GetDC(nullptr)) {
        LOGFONTW toutes{};
        toutes.lfCharSet = DEFAULT_CHARSET;
        EnumFontFamiliesExW(dc, &toutes, NoteFace, reinterpret_cast<LPARAM>(&faces), 0);
        ReleaseDC(nullptr, dc);
    }
    for (const wchar_t* preferee : {L"Consolas", L"Courier New", L"Lucida Console", L"DejaVu Sans Mono"}) {
        for (const std::wstring& f : faces) {
            if (_wcsicmp(f.c_str(), preferee) == 0) {
                return VersUtf8(f);
            }
        }
    }
    if (faces.empty()) {
        return {};
    }
    return VersUtf8(*std::min_element(faces.begin(), faces.end()));
}

std::vector<std::string> ArgumentsLigneCommande(int argc, char** argv)
{
    // argv holds the arguments in the ANSI code page, which loses characters
    // outside it; the wide command line has them all.
    std::vector<std::string> arguments;
    int n = 0;
    LPWSTR* larges = CommandLineToArgvW(GetCommandLineW(), &n);
    if (larges) {
        for (int i = 1; i < n; ++i) {
            arguments.push_back(VersUtf8(larges[i], wcslen(larges[i])));
        }
        LocalFree(larges);
        return arguments;
    }
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i] ? argv[i] : "");
    }
    return arguments;
}

bool EstSeparateur(char c)
{
    return c == '\\' || c == '/' || c == ':';
}

bool EstDelimiteur(char c)
{
    return c == '\\' || c == '/';
}

}  // namespace esd::plateforme
