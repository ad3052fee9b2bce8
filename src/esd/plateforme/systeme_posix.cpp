// The platform layer on POSIX systems (Linux first of all).
//
// POSIX has no share modes, so the exclusive hold of a file is an advisory
// flock(): every handle this layer opens takes it, and so does any other copy
// of Plumerol. flock() belongs to the open file description, so a second
// open() in the same process conflicts exactly like another process does.
#include "plateforme/interne_posix.h"

#include "chemins.h"
#include "plateforme/console.h"
#include "plateforme/crochets.h"
#include "plateforme/etapes.h"
#include "plateforme/lot.h"
#include "plateforme/polices.h"
#include "plateforme/systeme.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <atomic>
#include <map>
#include <system_error>
#include <thread>
#include <memory>
#include <optional>
#include <functional>
#include <variant>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace esd::plateforme::interne {

bool NomUtilisable(const std::string& nom)
{
    return !nom.empty() && nom.find('\0') == std::string::npos;
}

int HorsDesFluxStandard(int fd)
{
    if (fd < 0 || fd > 2) {
        return fd;
    }
    int copie = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return copie;
}

int OuvreFichierOrdinaire(const std::string& nom, int drapeaux, int verrou, mode_t droits)
{
    if (!NomUtilisable(nom)) {
        errno = EINVAL;
        return -1;
    }
    int fd;
    do {
        fd = open(nom.c_str(), drapeaux | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, droits);
    } while (fd < 0 && errno == EINTR);
    fd = HorsDesFluxStandard(fd);
    if (fd < 0) {
        return -1;
    }
    // The caller reads why from errno: the close must not change it.
    const auto echec = [fd](int erreur) {
        close(fd);
        errno = erreur;
        return -1;
    };
    struct stat st;
    if (fstat(fd, &st) != 0) {
        return echec(errno);
    }
    if (!S_ISREG(st.st_mode)) {
        return echec(EINVAL);
    }
    int r;
    do {
        r = flock(fd, verrou | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        return echec(errno);
    }
    int etat = fcntl(fd, F_GETFL);
    if (etat < 0 || fcntl(fd, F_SETFL, etat & ~O_NONBLOCK) != 0) {
        return echec(errno);
    }
    return fd;
}

bool Stat(const std::string& nom, struct stat& st)
{
    return NomUtilisable(nom) && stat(nom.c_str(), &st) == 0;
}

}  // namespace esd::plateforme::interne

namespace esd::plateforme {

using namespace interne;

bool SondeEcriture(const std::string& nom)
{
    // No O_TRUNC, and no emptying afterwards: the probe must not cost the
    // file its bytes if the save that follows fails or never comes.
    int fd = OuvreFichierOrdinaire(nom, O_RDWR | O_CREAT, LOCK_EX);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}

namespace {

// Empties a file opened by OuvreFichierOrdinaire, now that the hold is
// taken; closes it on failure.
Poignee VideSousLaTenue(int fd)
{
    if (fd < 0) {
        return PoigneeInvalide;
    }
    int r;
    do {
        r = ftruncate(fd, 0);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        close(fd);
        return PoigneeInvalide;
    }
    return fd;
}

}  // namespace

Poignee CreeExclusif(const std::string& nom)
{
    // No O_TRUNC: emptying at open time would wipe a file that another
    // holder is using. The file is emptied only once our hold is taken.
    return VideSousLaTenue(OuvreFichierOrdinaire(nom, O_RDWR | O_CREAT, LOCK_EX));
}

Poignee CreePrive(const std::string& nom)
{
    int fd = OuvreFichierOrdinaire(nom, O_RDWR | O_CREAT | O_NOFOLLOW, LOCK_EX, 0600);
    if (fd < 0) {
        return PoigneeInvalide;
    }
    int r;
    do {
        r = fchmod(fd, 0600);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        close(fd);
        return PoigneeInvalide;
    }
    return VideSousLaTenue(fd);
}

Poignee OuvrePourChanger(const std::string& nom)
{
    int fd = OuvreFichierOrdinaire(nom, O_RDWR, LOCK_EX);
    return fd < 0 ? PoigneeInvalide : fd;
}

Poignee OuvreExclusif(const std::string& nom)
{
    int fd = OuvreFichierOrdinaire(nom, O_RDONLY, LOCK_EX);
    return fd < 0 ? PoigneeInvalide : fd;
}

namespace {

// One read, as the system or the tests' hook answers it.
ssize_t LitUneFois(int fd, void* tampon, std::size_t n, std::int64_t dejaLus)
{
    if (CrochetLecture) {
        const int simule = CrochetLecture(dejaLus);
        if (simule == -1) {
            return 0;
        }
        if (simule != 0) {
            errno = simule;
            return -1;
        }
    }
    ssize_t lu;
    do {
        lu = read(fd, tampon, n);
    } while (lu < 0 && errno == EINTR);
    return lu;
}

}  // namespace

std::int32_t Lis(Poignee p, void* tampon, std::int32_t n)
{
    if (p <= 0 || n < 0) {
        return -1;
    }
    // The tests' hook counts from where the reading stands.
    const std::int64_t position = CrochetLecture ? static_cast<std::int64_t>(lseek(p, 0, SEEK_CUR)) : 0;
    const ssize_t lu = LitUneFois(p, tampon, static_cast<std::size_t>(n), position);
    return lu < 0 ? -1 : static_cast<std::int32_t>(lu);
}

std::string TexteDerniereErreur()
{
    return std::strerror(errno);
}

bool EcrisTout(Poignee p, const void* donnees, std::size_t n)
{
    if (p <= 0) {
        return false;
    }
    auto octets = static_cast<const char*>(donnees);
    while (n > 0) {
        // Some systems refuse counts above SSIZE_MAX or cap them at ~2 GiB.
        std::size_t morceau = n < (std::size_t{1} << 30) ? n : (std::size_t{1} << 30);
        ssize_t ecrit = write(p, octets, morceau);
        if (ecrit < 0 && errno == EINTR) {
            continue;
        }
        // A write that moves nothing would loop for ever.
        if (ecrit <= 0) {
            return false;
        }
        octets += ecrit;
        n -= static_cast<std::size_t>(ecrit);
    }
    return true;
}

void Ferme(Poignee p)
{
    if (p > 0) {
        close(p);
    }
}

Poignee OuvrePartage(const std::string& nom)
{
    // A shared hold: other readers are welcome, a holder of the exclusive
    // hold (a writer) keeps us out and we keep it out.
    int fd = OuvreFichierOrdinaire(nom, O_RDONLY, LOCK_SH);
    return fd < 0 ? PoigneeInvalide : fd;
}

void RendsMemoire(const void* debut, std::size_t taille)
{
    static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto d = reinterpret_cast<std::uintptr_t>(debut);
    const std::uintptr_t a = (d + page - 1) & ~(page - 1);
    const std::uintptr_t b = (d + taille) & ~(page - 1);
    if (b > a)
        madvise(reinterpret_cast<void*>(a), b - a, MADV_DONTNEED);
}

EtatLecture LisTout(Poignee p, std::string& octets, std::string* raison)
{
    octets.clear();
    struct stat st;
    if (p <= 0 || fstat(p, &st) != 0) {
        return EtatLecture::Impossible;
    }
    if (st.st_size >= TailleMaxLue) {
        return EtatLecture::TropGros;
    }
    const off_t depuis = lseek(p, 0, SEEK_CUR);
    const std::int64_t attendu = st.st_size - (depuis > 0 ? std::min<off_t>(depuis, st.st_size) : 0);
    octets.reserve(static_cast<std::size_t>(attendu));
    char bloc[65536];
    const auto abandonne = [&](EtatLecture e) {
        octets.clear();
        octets.shrink_to_fit();
        return e;
    };
    for (;;) {
        const ssize_t lu = LitUneFois(p, bloc, sizeof bloc, static_cast<std::int64_t>(octets.size()));
        if (lu < 0) {
            if (raison) {
                *raison = TexteDerniereErreur();
            }
            return abandonne(EtatLecture::Interrompu);
        }
        if (lu == 0) {
            break;
        }
        octets.append(bloc, static_cast<std::size_t>(lu));
        // The file may have grown since fstat (a writer that ignores flock).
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

IdentiteFichier interne::IdentiteDeStat(const struct stat& st)
{
    IdentiteFichier id;
    if (!S_ISREG(st.st_mode)) {
        return id;
    }
    id.Volume = static_cast<std::uint64_t>(st.st_dev);
    id.Index = static_cast<std::uint64_t>(st.st_ino);
    id.Taille = static_cast<std::int64_t>(st.st_size);
    id.Date = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return id;
}


IdentiteFichier IdentiteDe(Poignee p)
{
    struct stat st;
    if (p <= 0 || fstat(p, &st) != 0) {
        return {};
    }
    return IdentiteDeStat(st);
}

IdentiteFichier IdentiteDe(const std::string& nom)
{
    struct stat st;
    if (!Stat(nom, st)) {
        return {};
    }
    return IdentiteDeStat(st);
}

bool ForceSurDisque(Poignee p)
{
    if (p <= 0) {
        return false;
    }
    int r;
    do {
        r = fsync(p);
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

std::string CheminComplet(const std::string& nom)
{
    if (nom.empty() || nom.front() == '/') {
        return nom;
    }
    std::string dossier(PATH_MAX, '\0');
    if (getcwd(dossier.data(), dossier.size()) == nullptr) {
        return {};
    }
    dossier.resize(std::char_traits<char>::length(dossier.c_str()));
    return (dossier == "/" ? dossier : dossier + "/") + nom;
}

Nature NatureDe(const std::string& nom)
{
    struct stat st;
    if (!NomUtilisable(nom) || lstat(nom.c_str(), &st) != 0) {
        return Nature::Absent;
    }
    if (S_ISLNK(st.st_mode)) {
        return Nature::Lien;
    }
    if (S_ISDIR(st.st_mode)) {
        return Nature::Dossier;
    }
    return S_ISREG(st.st_mode) ? Nature::Fichier : Nature::Autre;
}

bool EstEnLectureSeule(const std::string& nom)
{
    struct stat st;
    return NomUtilisable(nom) && stat(nom.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
}

bool CasseDesNomsDistincte()
{
    return true;
}

std::vector<std::string> DevelopeArgument(const std::string& argument)
{
    return {argument};
}

void EcrisFluxStandard(int flux, std::string_view texte)
{
    const int fd = flux == 2 ? STDERR_FILENO : STDOUT_FILENO;
    while (!texte.empty()) {
        const ssize_t n = write(fd, texte.data(), texte.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        texte.remove_prefix(static_cast<std::size_t>(n));
    }
}

bool ErreurEstUnTerminal()
{
    return isatty(STDERR_FILENO) == 1;
}

bool FichierExiste(const std::string& nom)
{
    struct stat st;
    return Stat(nom, st) && S_ISREG(st.st_mode);
}

bool DossierExiste(const std::string& nom)
{
    struct stat st;
    return Stat(nom, st) && S_ISDIR(st.st_mode);
}

bool PrepareDossierPrive(const std::string& nom)
{
    if (!NomUtilisable(nom)) {
        return false;
    }
    if (mkdir(nom.c_str(), 0700) == 0) {
        return true;
    }
    // Left wider by an earlier version, or by a umask that let others in:
    // narrowed, when it is ours to narrow.
    struct stat st;
    if (stat(nom.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return false;
    }
    if ((st.st_mode & 077) != 0 && st.st_uid == geteuid()) {
        chmod(nom.c_str(), st.st_mode & 07700);
    }
    return true;
}

bool CreeDossier(const std::string& nom)
{
    return NomUtilisable(nom) && mkdir(nom.c_str(), 0777) == 0;
}

std::string VariableEnvironnement(const std::string& nom)
{
    if (!NomUtilisable(nom)) {
        return {};
    }
    const char* valeur = std::getenv(nom.c_str());
    return valeur ? std::string(valeur) : std::string();
}

std::string DossierConfigurationUtilisateur()
{
    // A relative value would put the settings wherever the program happens
    // to be started; desktop programs ignore it and fall back to ~/.config.
    std::string xdg = VariableEnvironnement("XDG_CONFIG_HOME");
    if (!xdg.empty() && xdg.front() == '/') {
        return esd::SansDelimiteurFinal(xdg);
    }
    std::string maison = esd::SansDelimiteurFinal(VariableEnvironnement("HOME"));
    if (maison.empty()) {
        return {};
    }
    if (maison == "/") {
        return "/.config";
    }
    return maison + "/.config";
}

std::string DossierPersonnel()
{
    return VariableEnvironnement("HOME");
}

bool NomPourBibliothequeC(const std::string& complet, std::size_t, std::string& nom)
{
    // Names are bytes here, as the library takes them; the sections match
    // the path as it is written, so "." and ".." in it would keep a
    // folder's patterns from matching.
    nom = std::filesystem::path(complet).lexically_normal().string();
    return true;
}

std::string NomDeBibliothequeC(const char* nom)
{
    return nom;
}

std::string CheminExecutable()
{
    std::string chemin(256, '\0');
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", chemin.data(), chemin.size());
        if (n < 0) {
            return {};
        }
        // readlink truncates silently: a full buffer may be a cut name.
        if (static_cast<std::size_t>(n) < chemin.size()) {
            chemin.resize(static_cast<std::size_t>(n));
            return chemin;
        }
        if (chemin.size() >= (std::size_t{1} << 20)) {
            return {};
        }
        chemin.resize(chemin.size() * 2);
    }
}

std::string PoliceChasseFixe(int)
{
    return {};
}

std::vector<std::string> ArgumentsLigneCommande(int argc, char** argv)
{
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i] ? argv[i] : "");
    }
    return arguments;
}

bool EstSeparateur(char c)
{
    return c == '/';
}

bool EstDelimiteur(char c)
{
    return c == '/';
}

bool AjouteEtForce(Poignee p, std::span<const std::string_view> parties)
{
    for (std::string_view partie : parties) {
        if (!EcrisTout(p, partie.data(), partie.size())) {
            return false;
        }
    }
    return ForceSurDisque(p);
}

bool Supprime(const std::string& nom)
{
    if (!NomUtilisable(nom)) {
        return false;
    }
    return unlink(nom.c_str()) == 0 || errno == ENOENT;
}

bool Renomme(const std::string& de, const std::string& vers)
{
    // link then unlink: unlike rename, never over a name already taken.
    if (!NomUtilisable(de) || !NomUtilisable(vers) || link(de.c_str(), vers.c_str()) != 0) {
        return false;
    }
    if (unlink(de.c_str()) != 0) {
        unlink(vers.c_str());
        return false;
    }
    return true;
}

bool ForceEntreesDossier(const std::string& dossier)
{
    return NomUtilisable(dossier) && etapes::ForceDossierSeul(dossier) == etapes::Erreur::Aucune;
}

std::vector<std::string> NomsDansDossier(const std::string& dossier)
{
    std::vector<std::string> noms;
    if (!NomUtilisable(dossier)) {
        return noms;
    }
    DIR* d = opendir(dossier.c_str());
    if (!d) {
        return noms;
    }
    while (const dirent* e = readdir(d)) {
        const std::string_view nom = e->d_name;
        if (nom != "." && nom != "..") {
            noms.emplace_back(nom);
        }
    }
    closedir(d);
    return noms;
}

std::uint64_t IdentifiantProcessus()
{
    return static_cast<std::uint64_t>(getpid());
}

}  // namespace esd::plateforme
