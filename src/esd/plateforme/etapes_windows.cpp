// The steps of a save on Windows. Each call a test may stop a save at is
// announced first (AvantAppel); the system's codes go to the decision
// table through their classes (decisions::ClasseWindows).
#include "plateforme/etapes.h"

#include "chemins.h"
#include "plateforme/interne_windows.h"

#include <algorithm>
#include <cstddef>
#include <cwchar>
#include <vector>

#include <windows.h>
#include <aclapi.h>

namespace esd::plateforme::etapes {

using namespace interne;

namespace {

Erreur Classe(DWORD code)
{
    return decisions::ClasseWindows(code);
}

Erreur Resultat(bool reussi)
{
    return reussi ? Erreur::Aucune : Classe(DerniereErreur());
}

HANDLE H(Poignee p)
{
    return VersHandle(p);
}

std::int64_t EnEntier(const FILETIME& t)
{
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

LARGE_INTEGER EnGrand(std::int64_t v)
{
    LARGE_INTEGER g;
    g.QuadPart = v;
    return g;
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

// The rename that replaces in one step through the new file's own handle,
// declared here where the headers lack it, with the values Windows
// documents: the information class, its two flags, and its layout.
constexpr auto InfoRenommageEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD RenommageRemplace = 0x1;   // FILE_RENAME_FLAG_REPLACE_IF_EXISTS
constexpr DWORD RenommagePosix = 0x2;      // FILE_RENAME_FLAG_POSIX_SEMANTICS
struct InfoRenommage {
    DWORD drapeaux;
    HANDLE racine;
    DWORD longueur;   // in bytes, without the final NUL
    WCHAR nom[1];
};

// A full path in the form the system's own rename takes (the "\??\" form),
// whether the file calls got it short or extended.
std::wstring CheminSysteme(const std::wstring& chemin)
{
    if (chemin.starts_with(L"\\\\?\\")) {
        return L"\\??\\" + chemin.substr(4);
    }
    if (chemin.starts_with(L"\\\\")) {
        return L"\\??\\UNC\\" + chemin.substr(2);
    }
    return L"\\??\\" + chemin;
}

DWORD RenommeParPoigneeA(HANDLE h, const std::wstring& vers)
{
    const std::wstring nt = CheminSysteme(vers);
    const std::size_t taille = offsetof(InfoRenommage, nom) + (nt.size() + 1) * sizeof(WCHAR);
    std::vector<std::uint64_t> tampon((taille + 7) / 8, 0);
    auto* info = reinterpret_cast<InfoRenommage*>(tampon.data());
    info->drapeaux = RenommageRemplace | RenommagePosix;
    info->racine = nullptr;
    info->longueur = static_cast<DWORD>(nt.size() * sizeof(WCHAR));
    std::copy(nt.begin(), nt.end(), info->nom);
    AvantAppel("SetFileInformationByHandle");
    return SetFileInformationByHandle(h, InfoRenommageEx, info, static_cast<DWORD>(taille)) ? ERROR_SUCCESS
                                                                                             : DerniereErreur();
}

DWORD RenommeParNomA(const std::wstring& de, const std::wstring& vers)
{
    AvantAppel("MoveFileExW");
    return MoveFileExW(de.c_str(), vers.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? ERROR_SUCCESS
               : DerniereErreur();
}


// The document's security, to create the new file with from the start: its
// text is never readable by more people than the document's, even for the
// moment of the save or when a kill leaves it behind. Null where the file
// system has none.
struct Securite {
    PSECURITY_DESCRIPTOR sd = nullptr;
    DWORD erreur = ERROR_SUCCESS;
    Securite(HANDLE h)
    {
        erreur = GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                 nullptr, nullptr, nullptr, nullptr, &sd);
        if (erreur == ERROR_NOT_SUPPORTED || erreur == ERROR_INVALID_FUNCTION) {
            erreur = ERROR_SUCCESS;
            sd = nullptr;
        }
    }
    ~Securite() { LocalFree(sd); }
    Securite(const Securite&) = delete;
    Securite& operator=(const Securite&) = delete;
};

// The attributes Windows lets a file be given, and that a file keeps
// through a save (hidden and system files are refused before, read-only
// ones cannot be opened for writing).
constexpr DWORD AttributsGardes =
    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Copies one named stream of the document (":nom:$DATA") onto the new file.
DWORD CopieFlux(const std::wstring& de, const std::wstring& vers, const wchar_t* flux)
{
    AvantAppel("CreateFileW");
    HANDLE source = CreateFileW((de + flux).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    if (source == INVALID_HANDLE_VALUE) {
        return GetLastError();
    }
    AvantAppel("CreateFileW");
    HANDLE but = CreateFileW((vers + flux).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (but == INVALID_HANDLE_VALUE) {
        const DWORD erreur = GetLastError();
        AvantAppel("CloseHandle");
        CloseHandle(source);
        return erreur;
    }
    DWORD erreur = ERROR_SUCCESS;
    char bloc[65536];
    for (;;) {
        DWORD lu = 0, ecrit = 0;
        if (!ReadFile(source, bloc, sizeof bloc, &lu, nullptr)) {
            erreur = GetLastError();
            break;
        }
        if (lu == 0) {
            break;
        }
        AvantAppel("WriteFile");
        if (!WriteFile(but, bloc, lu, &ecrit, nullptr) || ecrit != lu) {
            erreur = DerniereErreur();
            break;
        }
    }
    AvantAppel("CloseHandle");
    CloseHandle(but);
    AvantAppel("CloseHandle");
    CloseHandle(source);
    return erreur;
}

// Gives the new file what the document has besides its security (given at
// its creation): its attributes, its creation time, its named streams
// (where a download's origin is kept, for one); then flushes it all.
DWORD DonneIdentiteA(HANDLE h, const BY_HANDLE_FILE_INFORMATION& info, const std::wstring& de,
                     const std::wstring& vers, bool dates)
{
    WIN32_FIND_STREAM_DATA flux;
    HANDLE recherche = FindFirstStreamW(de.c_str(), FindStreamInfoStandard, &flux, 0);
    if (recherche == INVALID_HANDLE_VALUE) {
        const DWORD erreur = GetLastError();
        // None, or a file system without streams.
        if (erreur != ERROR_HANDLE_EOF && erreur != ERROR_INVALID_PARAMETER && erreur != ERROR_INVALID_FUNCTION &&
            erreur != ERROR_NOT_SUPPORTED && erreur != ERROR_CALL_NOT_IMPLEMENTED) {
            return erreur;
        }
    } else {
        DWORD erreur = ERROR_SUCCESS;
        do {
            if (std::wcscmp(flux.cStreamName, L"::$DATA") != 0) {
                erreur = CopieFlux(de, vers, flux.cStreamName);
            }
        } while (erreur == ERROR_SUCCESS && FindNextStreamW(recherche, &flux));
        FindClose(recherche);
        if (erreur != ERROR_SUCCESS) {
            return erreur;
        }
    }
    FILE_BASIC_INFO base{};
    base.CreationTime.LowPart = info.ftCreationTime.dwLowDateTime;
    base.CreationTime.HighPart = static_cast<LONG>(info.ftCreationTime.dwHighDateTime);
    // Asked for, its last access and write times as well (0 leaves a time
    // as the system keeps it).
    if (dates) {
        base.LastAccessTime.LowPart = info.ftLastAccessTime.dwLowDateTime;
        base.LastAccessTime.HighPart = static_cast<LONG>(info.ftLastAccessTime.dwHighDateTime);
        base.LastWriteTime.LowPart = info.ftLastWriteTime.dwLowDateTime;
        base.LastWriteTime.HighPart = static_cast<LONG>(info.ftLastWriteTime.dwHighDateTime);
    }
    const DWORD attributs = info.dwFileAttributes & AttributsGardes;
    base.FileAttributes = attributs ? attributs : FILE_ATTRIBUTE_NORMAL;
    // Otherwise the write time is set all the same, to now: a time set on
    // a handle is one the system no longer moves when the handle closes,
    // so the identity read from this handle is the one the file keeps.
    if (!dates) {
        FILETIME maintenant;
        GetSystemTimeAsFileTime(&maintenant);
        base.LastWriteTime.LowPart = maintenant.dwLowDateTime;
        base.LastWriteTime.HighPart = static_cast<LONG>(maintenant.dwHighDateTime);
    }
    AvantAppel("SetFileInformationByHandle");
    return SetFileInformationByHandle(h, FileBasicInfo, &base, sizeof base) ? ERROR_SUCCESS : DerniereErreur();
}

// What earlier saves of this file left beside it, killed before their new
// file took its name, or failed: each one that can be taken alone is over
// and goes; one still held belongs to a save that runs.
void RetireRestesDe(const std::string& reel, const std::wstring& reelLarge)
{
    const std::size_t fin = reelLarge.find_last_of(L'\\');
    if (fin == std::wstring::npos) {
        return;
    }
    const std::wstring dossier = reelLarge.substr(0, fin + 1);
    WIN32_FIND_DATAW trouve;
    HANDLE recherche = FindFirstFileExW((dossier + L"*").c_str(), FindExInfoBasic, &trouve,
                                        FindExSearchNameMatch, nullptr, 0);
    if (recherche == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        if ((trouve.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
            !esd::EstNomProvisoireDe(reel, VersUtf8(trouve.cFileName, std::wcslen(trouve.cFileName)))) {
            continue;
        }
        AvantAppel("CreateFileW");
        HANDLE reste = CreateFileW((dossier + trouve.cFileName).c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (reste != INVALID_HANDLE_VALUE) {
            AvantAppel("CloseHandle");
            CloseHandle(reste);
        }
    } while (FindNextFileW(recherche, &trouve));
    FindClose(recherche);
}


bool Positionne(HANDLE h, std::uint64_t position)
{
    return SetFilePointerEx(h, EnGrand(static_cast<std::int64_t>(position)), nullptr, FILE_BEGIN) != 0;
}

}  // namespace

Erreur OuvreCible(const std::string& nom, bool pourRemplacer, Tenue& t)
{
    BY_HANDLE_FILE_INFORMATION info;
    HANDLE h = interne::OuvreCible(nom, info, pourRemplacer ? DELETE : 0, OPEN_ALWAYS, false);
    if (h == INVALID_HANDLE_VALUE) {
        return Classe(DerniereErreur());
    }
    t.P = VersPoignee(h);
    const Erreur e = TiensDeja(t.P, nom, t);
    if (e != Erreur::Aucune) {
        Lache(t.P);
    }
    return e;
}

Erreur TiensDeja(Poignee p, const std::string& nom, Tenue& t)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(H(p), &info)) {
        return Classe(DerniereErreur());
    }
    t.P = p;
    t.Identite = IdentiteDeInfo(info);
    t.Liens = info.nNumberOfLinks;
    t.Dates = {EnEntier(info.ftLastAccessTime), EnEntier(info.ftLastWriteTime)};
    // A link stays a link: the file it leads to is the one replaced, in its
    // own folder.
    t.Reel = nom;
    const DWORD attributsNom = Attributs(nom);
    if (attributsNom != INVALID_FILE_ATTRIBUTES && (attributsNom & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        t.Reel = CheminFinal(H(p));
        if (t.Reel.empty()) {
            return Classe(DerniereErreur());
        }
    }
    return Erreur::Aucune;
}

void Lache(Poignee& p)
{
    if (PoigneeValide(p)) {
        AvantAppel("CloseHandle");
        CloseHandle(H(p));
    }
    p = PoigneeInvalide;
}

// Held alone until it has the name: a later save leaves it alone while
// this one runs. With the right to delete it, which the rename needs,
// asked at once: where it is refused no new file is made, so a folder that
// lets files be created but not deleted never gains one per save.
Erreur CreeProvisoire(const Tenue& t, int essai, Provisoire& p)
{
    const Securite securite(H(t.P));
    if (securite.erreur != ERROR_SUCCESS) {
        return Classe(securite.erreur);
    }
    p.Nom = esd::NomProvisoire(t.Reel, Marque(static_cast<unsigned>(essai)));
    if (p.Nom.empty()) {
        return Erreur::NomTropLong;
    }
    std::wstring large;
    if (!VersChemin(p.Nom, large)) {
        return Erreur::Autre;
    }
    SECURITY_ATTRIBUTES attributsSecurite{sizeof attributsSecurite, securite.sd, FALSE};
    AvantAppel("CreateFileW");
    HANDLE h = CreateFileW(large.c_str(), GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES, 0,
                           securite.sd ? &attributsSecurite : nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return Classe(DerniereErreur());
    }
    p.P = VersPoignee(h);
    return Erreur::Aucune;
}

void SupprimeProvisoire(Provisoire& p)
{
    Lache(p.P);
    std::wstring large;
    if (VersChemin(p.Nom, large)) {
        AvantAppel("DeleteFileW");
        DeleteFileW(large.c_str());
    }
}

Erreur Ecris(Poignee p, std::span<const std::string_view> parties)
{
    return Resultat(EcrisSansForcer(H(p), parties));
}

Erreur CopieSuite(Poignee source, std::uint64_t debut, std::uint64_t fin, Poignee p)
{
    if (!Positionne(H(source), debut)) {
        return Classe(DerniereErreur());
    }
    std::vector<char> tampon(static_cast<std::size_t>(std::min<std::uint64_t>(fin > debut ? fin - debut : 0, 1 << 20)));
    for (std::uint64_t de = debut; de < fin;) {
        const auto n = static_cast<DWORD>(std::min<std::uint64_t>(fin - de, tampon.size()));
        DWORD lu = 0;
        if (!ReadFile(H(source), tampon.data(), n, &lu, nullptr)) {
            return Classe(DerniereErreur());
        }
        // Shorter than it was: something cut it meanwhile.
        if (lu == 0) {
            return Erreur::Autre;
        }
        if (!EcrisTout(p, tampon.data(), lu)) {
            return Classe(DerniereErreur());
        }
        de += lu;
    }
    return Erreur::Aucune;
}

Erreur LisSuite(Poignee source, std::uint64_t debut, std::uint64_t fin, std::string& suite)
{
    suite.resize(fin > debut ? static_cast<std::size_t>(fin - debut) : 0);
    if (!Positionne(H(source), debut)) {
        return Classe(DerniereErreur());
    }
    std::size_t pris = 0;
    while (pris < suite.size()) {
        const auto n = static_cast<DWORD>(std::min<std::size_t>(suite.size() - pris, 1 << 30));
        DWORD lu = 0;
        if (!ReadFile(H(source), suite.data() + pris, n, &lu, nullptr)) {
            return Classe(DerniereErreur());
        }
        if (lu == 0) {
            return Erreur::Autre;
        }
        pris += lu;
    }
    return Erreur::Aucune;
}

void OublieCache(Poignee)
{
}

Erreur DonneIdentite(const Tenue& t, Provisoire& p, bool dates)
{
    BY_HANDLE_FILE_INFORMATION info;
    std::wstring de, vers;
    if (!GetFileInformationByHandle(H(t.P), &info)) {
        return Classe(DerniereErreur());
    }
    if (!VersChemin(t.Reel, de) || !VersChemin(p.Nom, vers)) {
        return Erreur::Autre;
    }
    return Classe(DonneIdentiteA(H(p.P), info, de, vers, dates));
}

Erreur Force(Poignee p)
{
    AvantAppel("FlushFileBuffers");
    return Resultat(FlushFileBuffers(H(p)) != 0);
}

// Asking for the attributes only is never refused by another program's
// hold.
Cible EtatCible(const std::string& reel, const IdentiteFichier& depart)
{
    std::wstring chemin;
    if (!VersChemin(reel, chemin)) {
        return Cible::Inconnue;
    }
    AvantAppel("CreateFileW");
    HANDLE h = CreateFileW(chemin.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD erreur = GetLastError();
        return erreur == ERROR_FILE_NOT_FOUND || erreur == ERROR_PATH_NOT_FOUND ? Cible::Absente
                                                                                 : Cible::Inconnue;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool lu = GetFileInformationByHandle(h, &info);
    AvantAppel("CloseHandle");
    CloseHandle(h);
    if (!lu) {
        return Cible::Inconnue;
    }
    return Inchange(IdentiteDeInfo(info), depart) ? Cible::Intacte : Cible::Changee;
}

Erreur RenommeParPoignee(Provisoire& p, const std::string& reel)
{
    std::wstring large;
    if (!VersChemin(reel, large)) {
        return Erreur::Autre;
    }
    return Classe(RenommeParPoigneeA(H(p.P), large) == ERROR_SUCCESS ? ERROR_SUCCESS : DerniereErreur());
}

// By names, the new file is let go first: a later save could take it
// meanwhile, but only to delete it, and then the old one is still in
// place.
Erreur RenommeParNom(Provisoire& p, const std::string& reel)
{
    Lache(p.P);
    std::wstring de, vers;
    if (!VersChemin(p.Nom, de) || !VersChemin(reel, vers)) {
        return Erreur::Autre;
    }
    return Classe(RenommeParNomA(de, vers));
}

// The rename is in the file's own records: flushed with them, where the
// new file is still held (not after a rename by names).
Erreur ForceDossier(const std::string&, Provisoire& p)
{
    if (!PoigneeValide(p.P)) {
        return Erreur::Aucune;
    }
    return Force(p.P);
}

Erreur ForceDossierSeul(const std::string&)
{
    return Erreur::Aucune;
}

void RetireRestes(const std::vector<std::string>& reels)
{
    for (const std::string& reel : reels) {
        std::wstring large;
        if (VersChemin(reel, large)) {
            RetireRestesDe(reel, large);
        }
    }
}

std::string DossierDe(const std::string& chemin)
{
    const std::size_t sep = chemin.find_last_of("\\/");
    return sep == std::string::npos ? std::string(".") : chemin.substr(0, sep);
}

// The allocation of a file is its reservation on NTFS. Never below the
// file's size: a smaller allocation would cut it.
Erreur Reserve(const Tenue& t, std::uint64_t longueur)
{
    if (static_cast<std::int64_t>(longueur) <= t.Identite.Taille) {
        return Erreur::Aucune;
    }
    FILE_ALLOCATION_INFO allocation;
    allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(longueur);
    AvantAppel("SetFileInformationByHandle");
    return Resultat(SetFileInformationByHandle(H(t.P), FileAllocationInfo, &allocation, sizeof allocation) != 0);
}

std::optional<std::uint64_t> EspaceLibre(const Tenue& t)
{
    std::wstring dossier;
    if (!VersChemin(DossierDe(t.Reel) + "\\", dossier)) {
        return std::nullopt;
    }
    ULARGE_INTEGER libre;
    if (!GetDiskFreeSpaceExW(dossier.c_str(), &libre, nullptr, nullptr)) {
        return std::nullopt;
    }
    return libre.QuadPart;
}

Erreur Ecrase(Poignee p, std::span<const std::string_view> parties)
{
    if (!Positionne(H(p), 0)) {
        return Classe(DerniereErreur());
    }
    return Resultat(EcrisSansForcer(H(p), parties));
}

Erreur FixeLongueur(Poignee p, std::uint64_t longueur)
{
    if (!Positionne(H(p), longueur)) {
        return Classe(DerniereErreur());
    }
    AvantAppel("SetEndOfFile");
    return Resultat(SetEndOfFile(H(p)) != 0);
}

// Set explicitly either way: a time set on a handle is one the system no
// longer moves when it closes.
Erreur FixeDates(Poignee p, const DatesFichier& dates, bool garder)
{
    FILE_BASIC_INFO base{};
    if (garder) {
        base.LastAccessTime.QuadPart = dates.Acces;
        base.LastWriteTime.QuadPart = dates.Ecriture;
    } else {
        FILETIME maintenant;
        GetSystemTimeAsFileTime(&maintenant);
        base.LastWriteTime.QuadPart = EnEntier(maintenant);
    }
    AvantAppel("SetFileInformationByHandle");
    return Resultat(SetFileInformationByHandle(H(p), FileBasicInfo, &base, sizeof base) != 0);
}

// Flushing a whole volume needs administrator rights: each file is flushed
// on its own, as a save does.
bool ForceParSysteme()
{
    return false;
}

std::optional<std::uint64_t> Systeme(Poignee)
{
    return std::nullopt;
}

Erreur ForceSysteme(Poignee)
{
    return Erreur::NonOffert;
}

void Patiente()
{
    Sleep(30);
}

}  // namespace esd::plateforme::etapes
