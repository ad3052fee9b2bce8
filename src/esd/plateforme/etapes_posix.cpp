// The steps of a save on POSIX systems (Linux first of all). Every file a
// save holds is held by flock(), as every handle of this layer is.
#include "plateforme/etapes.h"

#include "chemins.h"
#include "plateforme/interne_posix.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace esd::plateforme::etapes {

using namespace interne;

namespace {

Erreur Classe(int erreur)
{
    switch (erreur) {
    case 0:
        return Erreur::Aucune;
    case ENOENT:
    case ENOTDIR:
        return Erreur::Introuvable;
    case EACCES:
    case EPERM:
        return Erreur::Refuse;
    case EWOULDBLOCK:
        return Erreur::Passager;
    case EEXIST:
        return Erreur::Existe;
    case ENOSPC:
    case EDQUOT:
        return Erreur::Plein;
    case ENAMETOOLONG:
        return Erreur::NomTropLong;
    case EOPNOTSUPP:
    case ENOSYS:
        return Erreur::NonOffert;
    case EBUSY:
        return Erreur::Occupe;
    case EXDEV:
        return Erreur::AutreVolume;
    default:
        return Erreur::Autre;
    }
}

// The class of the call that just failed; a failure that set no errno
// still counts as one.
Erreur Echec()
{
    const Erreur e = Classe(errno);
    return e == Erreur::Aucune ? Erreur::Autre : e;
}

Erreur Resultat(bool reussi)
{
    return reussi ? Erreur::Aucune : Echec();
}

bool EcrisParties(int fd, std::span<const std::string_view> parties)
{
    for (std::string_view partie : parties) {
        errno = 0;
        if (!EcrisTout(fd, partie.data(), partie.size())) {
            return false;
        }
    }
    return true;
}

std::int64_t EnNanosecondes(const struct timespec& t)
{
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct timespec EnTimespec(std::int64_t ns)
{
    struct timespec t{};
    t.tv_sec = static_cast<time_t>(ns / 1000000000);
    t.tv_nsec = static_cast<long>(ns % 1000000000);
    if (t.tv_nsec < 0) {
        t.tv_nsec += 1000000000;
        --t.tv_sec;
    }
    return t;
}

// The names of a file's extended attributes (ACLs among them); false when
// they cannot be listed. A file system without them has none.
bool ListeAttributs(int fd, std::vector<std::string>& noms)
{
    noms.clear();
    std::string liste;
    for (;;) {
        ssize_t n = flistxattr(fd, nullptr, 0);
        if (n < 0) {
            return errno == ENOTSUP;
        }
        // Most files have none.
        if (n == 0) {
            return true;
        }
        liste.resize(static_cast<std::size_t>(n));
        n = flistxattr(fd, liste.data(), liste.size());
        if (n >= 0) {
            liste.resize(static_cast<std::size_t>(n));
            break;
        }
        if (errno != ERANGE) {
            return false;
        }
    }
    for (std::size_t i = 0; i < liste.size();) {
        const std::size_t fin = liste.find('\0', i);
        noms.push_back(liste.substr(i, fin - i));
        i = fin == std::string::npos ? liste.size() : fin + 1;
    }
    return true;
}

bool LisAttribut(int fd, const std::string& nom, std::string& valeur)
{
    for (;;) {
        ssize_t n = fgetxattr(fd, nom.c_str(), nullptr, 0);
        if (n < 0) {
            return false;
        }
        valeur.resize(static_cast<std::size_t>(n));
        n = fgetxattr(fd, nom.c_str(), valeur.data(), valeur.size());
        if (n >= 0) {
            valeur.resize(static_cast<std::size_t>(n));
            return true;
        }
        if (errno != ERANGE) {
            return false;
        }
    }
}

// Gives the new file the old one's owner, group, permission bits and
// extended attributes (ACLs are some), and takes off those it got from its
// folder that the old one lacks. False, errno telling why, when any of it
// cannot be reproduced.
bool CopieIdentite(int ancien, int nouveau)
{
    struct stat st;
    struct stat actuel;
    if (fstat(ancien, &st) != 0 || fstat(nouveau, &actuel) != 0) {
        return false;
    }
    // The owner first: changing it clears the set-id bits, which the mode
    // then puts back.
    if ((actuel.st_uid != st.st_uid || actuel.st_gid != st.st_gid) &&
        fchown(nouveau, st.st_uid, st.st_gid) != 0) {
        return false;
    }
    if (fchmod(nouveau, st.st_mode & 07777) != 0) {
        return false;
    }
    std::vector<std::string> noms;
    std::vector<std::string> herites;
    if (!ListeAttributs(ancien, noms) || !ListeAttributs(nouveau, herites)) {
        return false;
    }
    for (const std::string& nom : herites) {
        if (std::find(noms.begin(), noms.end(), nom) == noms.end() && fremovexattr(nouveau, nom.c_str()) != 0) {
            return false;
        }
    }
    std::string valeur;
    std::string deja;
    for (const std::string& nom : noms) {
        if (!LisAttribut(ancien, nom, valeur)) {
            return false;
        }
        // A label the system gave the new file already (a security label)
        // may not be settable, and needs no setting when it is the same.
        if (LisAttribut(nouveau, nom, deja) && deja == valeur) {
            continue;
        }
        if (fsetxattr(nouveau, nom.c_str(), valeur.data(), valeur.size(), 0) != 0) {
            return false;
        }
    }
    return true;
}

// A distinguishing mark for a provisional name: another save of the same
// file, by this copy or another one, picks another.
std::string Marque(unsigned essai)
{
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    const std::uint64_t ns = static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec);
    return esd::MarqueProvisoire(ns ^ (static_cast<std::uint64_t>(getpid()) << 40) ^ (std::uint64_t{essai} << 56));
}

// File systems that cannot flush a folder say so with EINVAL; nothing to
// do then.
bool ForceLeDossier(const std::string& dossier)
{
    int fd;
    do {
        fd = open(dossier.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return false;
    }
    int r;
    do {
        r = fsync(fd);
    } while (r != 0 && errno == EINTR);
    const int erreur = errno;
    const bool reussi = r == 0 || erreur == EINVAL;
    close(fd);
    errno = erreur;
    return reussi;
}

Erreur Remplit(int fd, const std::string& nom, Tenue& t)
{
    struct stat st;
    if (fstat(fd, &st) != 0) {
        return Echec();
    }
    t.P = fd;
    t.Identite = IdentiteDeStat(st);
    t.Liens = static_cast<std::uint64_t>(st.st_nlink);
    t.Dates = {EnNanosecondes(st.st_atim), EnNanosecondes(st.st_mtim)};
    // A link stays a link: the file it leads to is the one replaced, in its
    // own folder.
    t.Reel = nom;
    struct stat lien;
    if (lstat(nom.c_str(), &lien) == 0 && S_ISLNK(lien.st_mode)) {
        char* resolu = realpath(nom.c_str(), nullptr);
        if (!resolu) {
            return Echec();
        }
        t.Reel = resolu;
        std::free(resolu);
    }
    return Erreur::Aucune;
}

}  // namespace

Erreur OuvreCible(const std::string& nom, bool, Tenue& t)
{
    // Followed through links, created if it vanished since the probe.
    const int fd = OuvreFichierOrdinaire(nom, O_RDWR | O_CREAT, LOCK_EX);
    if (fd < 0) {
        return Echec();
    }
    const Erreur e = Remplit(fd, nom, t);
    if (e != Erreur::Aucune) {
        close(fd);
        t.P = PoigneeInvalide;
    }
    return e;
}

Erreur TiensDeja(Poignee p, const std::string& nom, Tenue& t)
{
    return Remplit(p, nom, t);
}

void Lache(Poignee& p)
{
    if (p > 0) {
        close(p);
    }
    p = PoigneeInvalide;
}

Erreur CreeProvisoire(const Tenue& t, int essai, Provisoire& p)
{
    p.Nom = esd::NomProvisoire(t.Reel, Marque(static_cast<unsigned>(essai)));
    if (p.Nom.empty()) {
        return Erreur::NomTropLong;
    }
    int fd;
    do {
        fd = open(p.Nom.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int erreur = errno;
        // No room for one more file: for lack of an inode, the file's own
        // place may still do.
        if (erreur == ENOSPC || erreur == EDQUOT) {
            struct statvfs vfs;
            if (fstatvfs(t.P, &vfs) == 0 && decisions::PlusDInodeLibre({vfs.f_files, vfs.f_favail})) {
                return Erreur::PlusDInode;
            }
        }
        errno = erreur;
        return Echec();
    }
    // Its hold taken at once. A later save of the same file takes for
    // itself only what no save holds; one that got in between the creation
    // and the hold has deleted the name, which is then found no longer to
    // lead to this file: another name is drawn.
    fd = HorsDesFluxStandard(fd);
    struct stat ouvert;
    struct stat nomme;
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &ouvert) == 0 &&
        lstat(p.Nom.c_str(), &nomme) == 0 && ouvert.st_dev == nomme.st_dev && ouvert.st_ino == nomme.st_ino) {
        p.P = fd;
        return Erreur::Aucune;
    }
    if (fd >= 0) {
        close(fd);
    }
    return Erreur::Existe;
}

void SupprimeProvisoire(Provisoire& p)
{
    unlink(p.Nom.c_str());
    Lache(p.P);
}

Erreur Ecris(Poignee p, std::span<const std::string_view> parties)
{
    return Resultat(EcrisParties(p, parties));
}

// Copied by the system itself where it can, without passing through this
// process, else read and written in pieces. A few pages cost less through
// a buffer than through the system's copy.
Erreur CopieSuite(Poignee source, std::uint64_t debut, std::uint64_t fin, Poignee fd)
{
    constexpr std::uint64_t Tampon = std::uint64_t{1} << 20;
    off_t de = static_cast<off_t>(debut);
    while (fin - debut >= Tampon / 16 && static_cast<std::uint64_t>(de) < fin) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(fin - de, std::uint64_t{1} << 30));
        const ssize_t copie = copy_file_range(source, &de, fd, nullptr, n, 0);
        if (copie > 0 || (copie < 0 && errno == EINTR)) {
            continue;
        }
        // Shorter than it was: something cut it meanwhile.
        if (copie == 0) {
            return Erreur::Autre;
        }
        // Not between these two (another kind of file system, an older
        // system): the buffer does the rest.
        break;
    }
    std::vector<char> tampon(static_cast<std::size_t>(std::min(fin - static_cast<std::uint64_t>(de), Tampon)));
    while (static_cast<std::uint64_t>(de) < fin) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(fin - de, tampon.size()));
        const ssize_t lu = pread(source, tampon.data(), n, de);
        if (lu < 0 && errno == EINTR) {
            continue;
        }
        if (lu == 0) {
            return Erreur::Autre;
        }
        errno = 0;
        if (lu < 0 || !EcrisTout(fd, tampon.data(), static_cast<std::size_t>(lu))) {
            return Echec();
        }
        de += lu;
    }
    return Erreur::Aucune;
}

Erreur LisSuite(Poignee source, std::uint64_t debut, std::uint64_t fin, std::string& suite)
{
    suite.resize(fin > debut ? static_cast<std::size_t>(fin - debut) : 0);
    std::size_t pris = 0;
    while (pris < suite.size()) {
        const ssize_t lu = pread(source, suite.data() + pris, suite.size() - pris, static_cast<off_t>(debut + pris));
        if (lu < 0 && errno == EINTR) {
            continue;
        }
        if (lu == 0) {
            return Erreur::Autre;
        }
        if (lu < 0) {
            return Echec();
        }
        pris += static_cast<std::size_t>(lu);
    }
    return Erreur::Aucune;
}

void OublieCache(Poignee p)
{
    posix_fadvise(p, 0, 0, POSIX_FADV_DONTNEED);
}

Erreur DonneIdentite(const Tenue& t, Provisoire& p, bool dates)
{
    if (!CopieIdentite(t.P, p.P)) {
        return Echec();
    }
    return FixeDates(p.P, t.Dates, dates);
}

Erreur Force(Poignee p)
{
    errno = 0;
    return Resultat(ForceSurDisque(p));
}

Cible EtatCible(const std::string& reel, const IdentiteFichier& depart)
{
    struct stat st;
    if (stat(reel.c_str(), &st) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? Cible::Absente : Cible::Inconnue;
    }
    return Inchange(IdentiteDeStat(st), depart) ? Cible::Intacte : Cible::Changee;
}

Erreur RenommeParPoignee(Provisoire&, const std::string&)
{
    return Erreur::NonOffert;
}

// The new file stays held: a later save takes it only once this one is
// over.
Erreur RenommeParNom(Provisoire& p, const std::string& reel)
{
    return Resultat(rename(p.Nom.c_str(), reel.c_str()) == 0);
}

// The new file has taken the old one's place: the folder's entry must
// reach the disk too, or a power cut could bring the old one back.
Erreur ForceDossier(const std::string& reel, Provisoire&)
{
    return ForceDossierSeul(DossierDe(reel));
}

Erreur ForceDossierSeul(const std::string& dossier)
{
    return Resultat(ForceLeDossier(dossier));
}

// Only once the files have their names again, so that a last copy is never
// taken. One listing of the folder for them all.
void RetireRestes(const std::vector<std::string>& reels)
{
    if (reels.empty()) {
        return;
    }
    DIR* d = opendir(DossierDe(reels.front()).c_str());
    if (!d) {
        return;
    }
    const int dfd = dirfd(d);
    while (const dirent* e = readdir(d)) {
        // Every provisional name begins with a dot.
        if (e->d_name[0] != '.' ||
            std::none_of(reels.begin(), reels.end(),
                         [e](const std::string& reel) { return esd::EstNomProvisoireDe(reel, e->d_name); })) {
            continue;
        }
        int fd;
        do {
            fd = openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            continue;
        }
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0) {
            unlinkat(dfd, e->d_name, 0);
        }
        close(fd);
    }
    closedir(d);
}

std::string DossierDe(const std::string& chemin)
{
    const std::size_t sep = chemin.rfind('/');
    if (sep == std::string::npos) {
        return ".";
    }
    return sep == 0 ? "/" : chemin.substr(0, sep);
}

Erreur Reserve(const Tenue& t, std::uint64_t longueur)
{
    if (longueur == 0) {
        return Erreur::Aucune;
    }
    // The system's own call, never the C library's fallback, which would
    // write the file's blocks itself (over the old text) to reserve them.
    int r;
    do {
        r = fallocate(t.P, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(longueur));
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        return errno == EOPNOTSUPP || errno == ENOSYS ? Erreur::NonOffert : Echec();
    }
    // Copy-on-write file systems take the call and still write every
    // overwritten block anew: their reservation does not bind.
    constexpr unsigned long Btrfs = 0x9123683E;
    constexpr unsigned long Zfs = 0x2FC12FC1;
    constexpr unsigned long Bcachefs = 0xCA451A4E;
    struct statfs fs;
    if (fstatfs(t.P, &fs) != 0) {
        return Erreur::NonOffert;
    }
    const auto type = static_cast<unsigned long>(fs.f_type);
    return type == Btrfs || type == Zfs || type == Bcachefs ? Erreur::NonOffert : Erreur::Aucune;
}

std::optional<std::uint64_t> EspaceLibre(const Tenue& t)
{
    struct statvfs vfs;
    if (fstatvfs(t.P, &vfs) != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

Erreur Ecrase(Poignee p, std::span<const std::string_view> parties)
{
    if (lseek(p, 0, SEEK_SET) != 0) {
        return Echec();
    }
    return Resultat(EcrisParties(p, parties));
}

Erreur FixeLongueur(Poignee p, std::uint64_t longueur)
{
    int r;
    do {
        r = ftruncate(p, static_cast<off_t>(longueur));
    } while (r != 0 && errno == EINTR);
    return Resultat(r == 0);
}

// The write time moves with every write here, and stays as the last one
// left it: only kept dates need setting.
Erreur FixeDates(Poignee p, const DatesFichier& dates, bool garder)
{
    if (!garder) {
        return Erreur::Aucune;
    }
    const struct timespec t[2] = {EnTimespec(dates.Acces), EnTimespec(dates.Ecriture)};
    return Resultat(futimens(p, t) == 0);
}

bool ForceParSysteme()
{
    return true;
}

std::optional<std::uint64_t> Systeme(Poignee p)
{
    struct stat st;
    if (fstat(p, &st) != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(st.st_dev);
}

Erreur ForceSysteme(Poignee p)
{
    return Resultat(syncfs(p) == 0);
}

void Patiente()
{
    const struct timespec pause{0, 30 * 1000 * 1000};
    nanosleep(&pause, nullptr);
}

}  // namespace esd::plateforme::etapes
