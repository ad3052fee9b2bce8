// The platform layer on Windows.
//
// Names arrive as UTF-8 and go to the wide-character calls as UTF-16, so a
// name works whatever the ANSI code page. The exclusive hold is the system's
// own: share mode 0.
#include "plateforme.h"

#include "chemins.h"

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
    if (nom.empty() || !VersUtf16(nom, large)) {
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

DWORD Attributs(const std::string& nom)
{
    std::wstring large;
    if (nom.empty() || !VersUtf16(nom, large)) {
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

}  // namespace

Poignee CreeExclusif(const std::string& nom)
{
    // CREATE_ALWAYS with share mode 0 fails while any other handle is open,
    // so an existing file is emptied only by the call that holds it alone.
    return VersPoignee(
        Ouvre(nom, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS));
}

Poignee OuvreExclusif(const std::string& nom)
{
    return VersPoignee(Ouvre(nom, GENERIC_READ, 0, OPEN_EXISTING));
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
    return !nom.empty() && VersUtf16(nom, large) && CreateDirectoryW(large.c_str(), nullptr);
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

std::string PoliceChasseFixe(int hauteurPixels)
{
    LOGFONTW demande{};
    demande.lfHeight = -hauteurPixels;   // negative: the character height, not the cell's
    demande.lfCharSet = DEFAULT_CHARSET;
    demande.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    HFONT police = CreateFontIndirectW(&demande);
    if (!police) {
        return {};
    }
    std::string face;
    if (HDC dc = GetDC(nullptr)) {
        HGDIOBJ avant = SelectObject(dc, police);
        wchar_t nom[LF_FACESIZE] = {};
        const int n = GetTextFaceW(dc, LF_FACESIZE, nom);
        if (n > 0) {
            face = VersUtf8(nom, wcslen(nom));
        }
        SelectObject(dc, avant);
        ReleaseDC(nullptr, dc);
    }
    DeleteObject(police);
    return face;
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
