// The platform layer on Windows.
//
// Names arrive as UTF-8 and go to the wide-character calls as UTF-16, so a
// name works whatever the ANSI code page. The exclusive hold is the system's
// own: share mode 0.
#include "plateforme/interne_windows.h"

#include "chemins.h"
#include "decisions.h"
#include "plateforme/console.h"
#include "plateforme/crochets.h"
#include "plateforme/lot.h"
#include "plateforme/polices.h"
#include "plateforme/systeme.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cwchar>

#include <windows.h>
#include <aclapi.h>
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

namespace esd::plateforme::interne {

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

// Before each file call of a save: where a test may stop it (true, so that
// it can stand in a chain of calls).
bool AvantAppel(const char* appel)
{
    if (CrochetAvantAppel) {
        CrochetAvantAppel(appel);
    }
    return true;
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

// A name refused before the system is asked, or that opens something else
// than a disk file, reports ERROR_INVALID_NAME, so that the caller never
// reads a code left by an earlier call.
HANDLE Ouvre(const std::string& nom, DWORD acces, DWORD partage, DWORD disposition)
{
    std::wstring large;
    if (!VersChemin(nom, large)) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    AvantAppel("CreateFileW");
    HANDLE h = CreateFileW(large.c_str(), acces, partage, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return h;
    }
    if (!EstFichierDisque(h)) {
        AvantAppel("CloseHandle");
        CloseHandle(h);
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

// A virus scanner or a preview pane holds a file for a moment: a sharing
// or lock violation is tried again a few times, briefly, before it counts.
// A holder that stays gets the same answer as before, a little later.
HANDLE OuvreSeul(const std::string& nom, DWORD acces, DWORD disposition)
{
    using namespace esd::decisions;
    for (int tentative = 1;; ++tentative) {
        HANDLE h = Ouvre(nom, acces, 0, disposition);
        if (h != INVALID_HANDLE_VALUE) {
            return h;
        }
        const DWORD erreur = GetLastError();
        if (Decide(Etape::Ouverture, ClasseWindows(erreur), tentative, Cible::Intacte).action != Action::Reessaie) {
            SetLastError(erreur);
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
// The save asks for the right to delete it too (extra), which replacing it
// needs. Whatever refuses it, the system's code is left for the caller
// (ERROR_INVALID_NAME for a refusal of ours).
HANDLE OuvreCible(const std::string& nom, BY_HANDLE_FILE_INFORMATION& info, DWORD extra, DWORD disposition,
                  bool attendre)
{
    if (esd::NomDetourneParWindows(nom)) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    const DWORD acces = GENERIC_READ | GENERIC_WRITE | extra;
    HANDLE h = attendre ? OuvreSeul(nom, acces, disposition) : Ouvre(nom, acces, 0, disposition);
    if (h != INVALID_HANDLE_VALUE &&
        (!GetFileInformationByHandle(h, &info) ||
         (info.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0)) {
        AvantAppel("CloseHandle");
        CloseHandle(h);
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

bool EcrisSansForcer(HANDLE h, std::span<const std::string_view> parties)
{
    for (std::string_view partie : parties) {
        if (!EcrisTout(VersPoignee(h), partie.data(), partie.size())) {
            return false;
        }
    }
    return true;
}

// The code of the call that just failed; a failure that set none still
// counts as one.
DWORD DerniereErreur()
{
    const DWORD erreur = GetLastError();
    return erreur != ERROR_SUCCESS ? erreur : ERROR_GEN_FAILURE;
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

IdentiteFichier IdentiteDeHandle(HANDLE h)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) {
        return {};
    }
    return IdentiteDeInfo(info);
}

IdentiteFichier IdentiteDeInfo(const BY_HANDLE_FILE_INFORMATION& info)
{
    IdentiteFichier id;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return id;
    }
    id.Volume = info.dwVolumeSerialNumber;
    id.Index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.Taille = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    id.Date = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                        info.ftLastWriteTime.dwLowDateTime);
    return id;
}

}  // namespace esd::plateforme::interne

namespace esd::plateforme {

using namespace interne;

bool SondeEcriture(const std::string& nom)
{
    // The save that follows may yet fail: the file keeps its bytes.
    BY_HANDLE_FILE_INFORMATION info;
    HANDLE h = OuvreCible(nom, info);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    AvantAppel("CloseHandle");
    CloseHandle(h);
    return true;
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

Poignee CreePrive(const std::string& nom)
{
    // The rights come from the folder, which has the profile's.
    return CreeExclusif(nom);
}

namespace {

// One read, as the system or the tests' hook answers it: false with the
// error set when it failed.
bool LitUneFois(HANDLE h, void* tampon, DWORD n, DWORD& lu, std::int64_t dejaLus)
{
    lu = 0;
    if (CrochetLecture) {
        const int simule = CrochetLecture(dejaLus);
        if (simule == -1) {
            return true;
        }
        if (simule != 0) {
            SetLastError(static_cast<DWORD>(simule));
            return false;
        }
    }
    return ReadFile(h, tampon, n, &lu, nullptr) != 0;
}

}  // namespace

std::int32_t Lis(Poignee p, void* tampon, std::int32_t n)
{
    if (!PoigneeValide(p) || n < 0) {
        return -1;
    }
    // The tests' hook counts from where the reading stands.
    LARGE_INTEGER zero{}, position{};
    if (CrochetLecture) {
        SetFilePointerEx(VersHandle(p), zero, &position, FILE_CURRENT);
    }
    DWORD lu = 0;
    if (!LitUneFois(VersHandle(p), tampon, static_cast<DWORD>(n), lu, position.QuadPart)) {
        return -1;
    }
    return static_cast<std::int32_t>(lu);
}

std::string TexteDerniereErreur()
{
    const DWORD code = GetLastError();
    wchar_t* texte = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&texte), 0, nullptr);
    std::string message;
    if (n > 0 && texte) {
        message = VersUtf8(texte, n);
        // The system ends its messages with a full stop and a line break.
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                                    message.back() == '.')) {
            message.pop_back();
        }
    }
    if (texte) {
        LocalFree(texte);
    }
    return message.empty() ? "erreur " + std::to_string(code) : message;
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
        AvantAppel("WriteFile");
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

EtatLecture LisTout(Poignee p, std::string& octets, std::string* raison)
{
    octets.clear();
    LARGE_INTEGER taille;
    if (!PoigneeValide(p) || !GetFileSizeEx(VersHandle(p), &taille)) {
        return EtatLecture::Impossible;
    }
    if (taille.QuadPart >= TailleMaxLue) {
        return EtatLecture::TropGros;
    }
    LARGE_INTEGER zero{}, depuis{};
    const std::int64_t debut = SetFilePointerEx(VersHandle(p), zero, &depuis, FILE_CURRENT)
                                   ? std::min<std::int64_t>(depuis.QuadPart, taille.QuadPart)
                                   : 0;
    const std::int64_t attendu = taille.QuadPart - debut;
    octets.reserve(static_cast<std::size_t>(attendu));
    char bloc[65536];
    const auto abandonne = [&](EtatLecture e) {
        octets.clear();
        octets.shrink_to_fit();
        return e;
    };
    for (;;) {
        DWORD lu = 0;
        if (!LitUneFois(VersHandle(p), bloc, sizeof bloc, lu, static_cast<std::int64_t>(octets.size()))) {
            if (raison) {
                *raison = TexteDerniereErreur();
            }
            return abandonne(EtatLecture::Interrompu);
        }
        if (lu == 0) {
            break;
        }
        octets.append(bloc, lu);
        if (static_cast<std::int64_t>(octets.size()) >= TailleMaxLue) {
            return abandonne(EtatLecture::TropGros);
        }
    }
    // Fewer bytes than the file had, or more: someone cut or grew it while
    // it was read, and what was read is neither its old text nor its new.
    if (static_cast<std::int64_t>(octets.size()) != attendu) {
        return abandonne(EtatLecture::Change);
    }
    return EtatLecture::Lu;
}


IdentiteFichier IdentiteDe(Poignee p)
{
    return PoigneeValide(p) ? IdentiteDeHandle(VersHandle(p)) : IdentiteFichier{};
}

IdentiteFichier IdentiteDe(const std::string& nom)
{
    // Attributes only: never refused by another program's hold.
    HANDLE h = Ouvre(nom, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE) {
        return {};
    }
    const IdentiteFichier id = IdentiteDeHandle(h);
    AvantAppel("CloseHandle");
    CloseHandle(h);
    return id;
}

bool ForceSurDisque(Poignee p)
{
    return PoigneeValide(p) && FlushFileBuffers(VersHandle(p));
}

std::string CheminComplet(const std::string& nom)
{
    std::wstring large;
    if (nom.empty() || !VersUtf16(nom, large)) {
        return {};
    }
    const DWORD n = GetFullPathNameW(large.c_str(), 0, nullptr, nullptr);
    if (n == 0) {
        return {};
    }
    std::wstring complet(n, L'\0');
    const DWORD m = GetFullPathNameW(large.c_str(), n, complet.data(), nullptr);
    if (m == 0 || m >= n) {
        return {};
    }
    complet.resize(m);
    return VersUtf8(complet);
}

Nature NatureDe(const std::string& nom)
{
    const DWORD a = Attributs(nom);
    if (a == INVALID_FILE_ATTRIBUTES) {
        return Nature::Absent;
    }
    // A symbolic link or a junction: not followed.
    if ((a & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return Nature::Lien;
    }
    if ((a & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return Nature::Dossier;
    }
    return (a & FILE_ATTRIBUTE_DEVICE) != 0 ? Nature::Autre : Nature::Fichier;
}

bool EstEnLectureSeule(const std::string& nom)
{
    const DWORD a = Attributs(nom);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY) != 0;
}

Poignee OuvrePourChanger(const std::string& nom)
{
    BY_HANDLE_FILE_INFORMATION info;
    return VersPoignee(OuvreCible(nom, info, 0, OPEN_EXISTING));
}

bool CasseDesNomsDistincte()
{
    return false;
}

std::vector<std::string> DevelopeArgument(const std::string& argument)
{
    const std::size_t fin = argument.find_last_of("\\/");
    const std::string dossier = fin == std::string::npos ? std::string() : argument.substr(0, fin + 1);
    const std::string motif = argument.substr(dossier.size());
    if (motif.find_first_of("*?") == std::string::npos) {
        return {argument};
    }
    std::vector<std::string> trouves;
    for (const std::string& nom : NomsDansDossier(dossier.empty() ? std::string(".") : dossier)) {
        if (nom != "." && nom != ".." && esd::CorrespondAuMotif(nom, motif, false)) {
            trouves.push_back(dossier + nom);
        }
    }
    if (trouves.empty()) {
        return {argument};
    }
    std::sort(trouves.begin(), trouves.end());
    return trouves;
}

void EcrisFluxStandard(int flux, std::string_view texte)
{
    HANDLE h = GetStdHandle(flux == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (h == INVALID_HANDLE_VALUE || h == nullptr || texte.empty()) {
        return;
    }
    DWORD mode = 0;
    if (GetConsoleMode(h, &mode)) {
        // A console shows its own characters whatever its code page.
        // What the command writes is valid UTF-8 (names that are not are
        // escaped before they get here).
        std::wstring large;
        VersUtf16(std::string(texte), large);
        DWORD ecrits = 0;
        WriteConsoleW(h, large.data(), static_cast<DWORD>(large.size()), &ecrits, nullptr);
        return;
    }
    // Redirected: UTF-8, without a signature.
    while (!texte.empty()) {
        DWORD ecrits = 0;
        const DWORD n = static_cast<DWORD>(std::min<std::size_t>(texte.size(), 1u << 30));
        if (!WriteFile(h, texte.data(), n, &ecrits, nullptr) || ecrits == 0) {
            return;
        }
        texte.remove_prefix(ecrits);
    }
}

bool ErreurEstUnTerminal()
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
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

bool PrepareDossierPrive(const std::string& nom)
{
    // Under the profile's application data, a new folder inherits the
    // profile's own rights: the user's alone.
    return CreeDossier(nom) || DossierExiste(nom);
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

// A C library opens files by narrow names, which Windows reads in the
// process' ANSI code page: a name of ours, UTF-8, is given in that page
// when each of its characters has a place there. A name that has none
// would lead to other files, or to none: refused instead.
namespace {

bool EnPageAnsi(const std::string& utf8, std::string& ansi)
{
    if (GetACP() == CP_UTF8) {
        ansi = utf8;
        return true;
    }
    std::wstring large;
    if (!VersUtf16(utf8, large))
        return false;
    const int n = static_cast<int>(large.size());
    BOOL defaut = FALSE;
    const int m = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, large.data(), n, nullptr, 0, nullptr, &defaut);
    if (m <= 0 || defaut)
        return false;
    ansi.assign(static_cast<std::size_t>(m), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, large.data(), n, ansi.data(), m, nullptr, &defaut);
    return !defaut;
}

}  // namespace

std::string NomDeBibliothequeC(const char* ansi)
{
    const int n = MultiByteToWideChar(CP_ACP, 0, ansi, -1, nullptr, 0);
    if (n <= 1)
        return {};
    std::wstring large(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi, -1, large.data(), n);
    return VersUtf8(large.data(), static_cast<std::size_t>(n - 1));
}

bool NomPourBibliothequeC(const std::string& complet, std::size_t marge, std::string& nom)
{
    // Nor can the C library open a name as long as the old limit.
    return EnPageAnsi(complet, nom) && esd::ExtraisDossier(nom).size() + 1 + marge < MAX_PATH;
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

bool AjouteEtForce(Poignee p, std::span<const std::string_view> parties)
{
    return EcrisSansForcer(VersHandle(p), parties) && AvantAppel("FlushFileBuffers") &&
           FlushFileBuffers(VersHandle(p)) != 0;
}

bool Renomme(const std::string& de, const std::string& vers)
{
    std::wstring a, b;
    return VersChemin(de, a) && VersChemin(vers, b) && MoveFileExW(a.c_str(), b.c_str(), 0) != 0;
}

bool Supprime(const std::string& nom)
{
    std::wstring large;
    if (!VersChemin(nom, large)) {
        return false;
    }
    AvantAppel("DeleteFileW");
    if (DeleteFileW(large.c_str())) {
        return true;
    }
    const DWORD erreur = GetLastError();
    return erreur == ERROR_FILE_NOT_FOUND || erreur == ERROR_PATH_NOT_FOUND;
}

bool ForceEntreesDossier(const std::string&)
{
    // NTFS journals its folders' entries itself; flushing a folder handle
    // would need backup rights.
    return true;
}

std::vector<std::string> NomsDansDossier(const std::string& dossier)
{
    std::vector<std::string> noms;
    std::wstring large;
    if (!VersChemin(dossier, large)) {
        return noms;
    }
    if (!large.empty() && large.back() != L'\\') {
        large += L'\\';
    }
    large += L'*';
    WIN32_FIND_DATAW e;
    HANDLE h = FindFirstFileExW(large.c_str(), FindExInfoBasic, &e, FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE) {
        return noms;
    }
    do {
        const std::wstring_view nom = e.cFileName;
        if (nom != L"." && nom != L"..") {
            noms.push_back(VersUtf8(e.cFileName, nom.size()));
        }
    } while (FindNextFileW(h, &e));
    FindClose(h);
    return noms;
}

std::uint64_t IdentifiantProcessus()
{
    return GetCurrentProcessId();
}

}  // namespace esd::plateforme
