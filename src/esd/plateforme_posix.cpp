// The platform layer on POSIX systems (Linux first of all).
//
// POSIX has no share modes, so the exclusive hold of a file is an advisory
// flock(): every handle this layer opens takes it, and so does any other copy
// of Plumerol. flock() belongs to the open file description, so a second
// open() in the same process conflicts exactly like another process does.
#include "plateforme.h"

#include "chemins.h"
#include "remplacement.h"

#include <algorithm>
#include <cstring>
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

namespace esd::plateforme {

namespace {

// A name with an embedded NUL would silently name a shorter file.
bool NomUtilisable(const std::string& nom)
{
    return !nom.empty() && nom.find('\0') == std::string::npos;
}

// Handle 0 means "no file" to the reader, so a descriptor in 0..2 (possible
// when the standard streams were closed) is moved above them.
int HorsDesFluxStandard(int fd)
{
    if (fd < 0 || fd > 2) {
        return fd;
    }
    int copie = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return copie;
}

// Opens without ever blocking (a FIFO would wait for its other end), then
// keeps regular files only and takes the flock hold. On success the
// descriptor is back in blocking mode.
int OuvreFichierOrdinaire(const std::string& nom, int drapeaux, int verrou, mode_t droits = 0666)
{
    if (!NomUtilisable(nom)) {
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
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    int r;
    do {
        r = flock(fd, verrou | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        close(fd);
        return -1;
    }
    int etat = fcntl(fd, F_GETFL);
    if (etat < 0 || fcntl(fd, F_SETFL, etat & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool Stat(const std::string& nom, struct stat& st)
{
    return NomUtilisable(nom) && stat(nom.c_str(), &st) == 0;
}

bool EcrisParties(int fd, std::span<const std::string_view> parties)
{
    for (std::string_view partie : parties) {
        if (!EcrisTout(fd, partie.data(), partie.size())) {
            return false;
        }
    }
    return true;
}

// Empties the held file and writes the parts into it: the old way, for the
// cases where a new file cannot take the old one's place.
EtatEcriture EcrisEnPlace(int fd, std::span<const std::string_view> parties)
{
    int r;
    do {
        r = ftruncate(fd, 0);
    } while (r != 0 && errno == EINTR);
    const bool complet = r == 0 && lseek(fd, 0, SEEK_SET) == 0 && EcrisParties(fd, parties) && ForceSurDisque(fd);
    return complet ? EtatEcriture::Ecrit : EtatEcriture::EcritureIncomplete;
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
// folder that the old one lacks. False when any of it cannot be reproduced.
bool CopieIdentite(int ancien, const struct stat& st, int nouveau)
{
    struct stat actuel;
    if (fstat(nouveau, &actuel) != 0) {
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

// The folder of a path, for its own flush after a rename.
std::string DossierDe(const std::string& chemin)
{
    const std::size_t sep = chemin.rfind('/');
    if (sep == std::string::npos) {
        return ".";
    }
    return sep == 0 ? "/" : chemin.substr(0, sep);
}

// The new file has taken the old one's place: the folder's entry must
// reach the disk too, or a power cut could bring the old one back. File
// systems that cannot flush a folder say so with EINVAL; nothing to do then.
bool ForceDossier(const std::string& dossier)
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
    const bool reussi = r == 0 || errno == EINVAL;
    close(fd);
    return reussi;
}

// No inode is left for a new file: writing in place is the only way, and
// only where it can end (esd::EcrisEnPlaceFauteDInode).
bool PlaceSansInode(int fd, std::span<const std::string_view> parties)
{
    struct statvfs vfs;
    if (fstatvfs(fd, &vfs) != 0) {
        return false;
    }
    std::uint64_t besoin = 0;
    for (std::string_view partie : parties) {
        besoin += partie.size();
    }
    const esd::FiguresDisque disque{vfs.f_files, vfs.f_favail, vfs.f_frsize, vfs.f_bavail};
    return esd::EcrisEnPlaceFauteDInode(disque, besoin);
}

// What tells one state of a file from another: which file it is, and
// whether anything wrote it since.
bool MemeFichier(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Creates the provisional file and takes its hold at once. A later save
// of the same file takes for itself only what no save holds; one that got
// in between the creation and the hold has deleted the name, which is then
// found no longer to lead to this file: another name is drawn.
int CreeProvisoire(const std::string& reel, std::string& provisoire, int& erreur)
{
    for (unsigned essai = 0; essai < 100; ++essai) {
        provisoire = esd::NomProvisoire(reel, Marque(essai));
        if (provisoire.empty()) {
            erreur = ENAMETOOLONG;
            return -1;
        }
        int fd;
        do {
            fd = open(provisoire.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            erreur = errno;
            if (erreur == EEXIST) {
                continue;
            }
            return -1;
        }
        fd = HorsDesFluxStandard(fd);
        struct stat ouvert;
        struct stat nomme;
        if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &ouvert) == 0 &&
            lstat(provisoire.c_str(), &nomme) == 0 && ouvert.st_dev == nomme.st_dev && ouvert.st_ino == nomme.st_ino) {
            return fd;
        }
        erreur = errno;
        if (fd >= 0) {
            close(fd);
        }
    }
    erreur = EEXIST;
    return -1;
}

// What earlier saves of the files named, all in dossier, left beside them
// (esd::EstNomProvisoireDe), killed before their new file took its name:
// each one that no save holds is over, and goes. Only once the files have
// their names again, so that a last copy is never taken. One listing of
// the folder for them all.
void RetireRestesDe(const std::string& dossier, const std::vector<std::string>& reels)
{
    DIR* d = opendir(dossier.c_str());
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

void RetireRestes(const std::string& reel)
{
    RetireRestesDe(DossierDe(reel), {reel});
}

}  // namespace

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

// The old file's access and modification times given back to what replaces
// it, when asked.
bool GardeDates(int fd, const struct stat& ancien, bool garder)
{
    const struct timespec dates[2] = {ancien.st_atim, ancien.st_mtim};
    return !garder || futimens(fd, dates) == 0;
}

// The held file's own bytes from debut to fin, written after what fd holds:
// copied by the system itself where it can, without passing through this
// process, else read and written in pieces. A few pages cost less through
// a buffer than through the system's copy.
bool CopieSuite(int source, std::uint64_t debut, std::uint64_t fin, int fd)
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
            return false;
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
        if (lu <= 0 || !EcrisTout(fd, tampon.data(), static_cast<std::size_t>(lu))) {
            return false;
        }
        de += lu;
    }
    return true;
}

// The held file's bytes from debut to its end, for writing them in place,
// where the file itself is about to be emptied.
bool LisSuite(int source, std::uint64_t debut, std::uint64_t fin, std::string& suite)
{
    suite.resize(fin > debut ? static_cast<std::size_t>(fin - debut) : 0);
    std::size_t pris = 0;
    while (pris < suite.size()) {
        const ssize_t lu = pread(source, suite.data() + pris, suite.size() - pris, static_cast<off_t>(debut + pris));
        if (lu < 0 && errno == EINTR) {
            continue;
        }
        if (lu <= 0) {
            return false;
        }
        pris += static_cast<std::size_t>(lu);
    }
    return true;
}

// Writes the held file in place when that is allowed, with the reason told;
// refused (the file untouched) when it is not. The hold ends either way.
EtatEcriture EnPlaceSiPermis(int cible, const struct stat& st, const std::string& reel, const NouveauContenu& contenu,
                             const FaconRemplacement& facon, EnPlace* raison, EnPlace pourquoi)
{
    if (raison) {
        *raison = pourquoi;
    }
    if (!facon.EnPlacePermis) {
        close(cible);
        return EtatEcriture::CreationImpossible;
    }
    std::vector<std::string_view> parties(contenu.Parties.begin(), contenu.Parties.end());
    std::string suite;
    if (contenu.Suite) {
        if (!LisSuite(cible, *contenu.Suite, static_cast<std::uint64_t>(st.st_size), suite)) {
            close(cible);
            return EtatEcriture::EcritureIncomplete;
        }
        parties.push_back(suite);
    }
    EtatEcriture etat = EcrisEnPlace(cible, parties);
    if (etat == EtatEcriture::Ecrit && !GardeDates(cible, st, facon.GardeDates)) {
        etat = EtatEcriture::EcritureIncomplete;
    }
    close(cible);
    if (etat == EtatEcriture::Ecrit) {
        RetireRestes(reel);
    }
    return etat;
}

// A replacement written beside its file and waiting to take its place: the
// file held, its state when it was opened, and where the new one is.
struct Prepare {
    int cible = -1;
    int fd = -1;
    struct stat st {};
    std::string reel, provisoire;
};

// The first half of a replacement: the new content written beside the
// file, and flushed when forcer says so (a batch flushes its file system
// once instead). Either a result, when it ended here (in place, refused or
// failed), or what the second half needs.
std::variant<EtatEcriture, Prepare> Prepare_(int tenue, const std::string& nom, const NouveauContenu& contenu,
                                             const FaconRemplacement& facon, EnPlace* raison, bool forcer)
{
    if (raison) {
        *raison = EnPlace::Non;
    }
    const std::span<const std::string_view> parties = contenu.Parties;
    // The file itself (followed through links, created if it vanished since
    // the probe), held while the new content is written: no other copy
    // reads it halfway or writes it meanwhile. A batch may be given it held
    // already, read through that same descriptor.
    int cible = tenue >= 0 ? tenue : OuvreFichierOrdinaire(nom, O_RDWR | O_CREAT, LOCK_EX);
    if (cible < 0) {
        return EtatEcriture::CreationImpossible;
    }
    struct stat st;
    if (fstat(cible, &st) != 0) {
        close(cible);
        return EtatEcriture::CreationImpossible;
    }
    // A link stays a link: the file it leads to is the one replaced, in its
    // own folder.
    std::string reel = nom;
    struct stat lien;
    if (lstat(nom.c_str(), &lien) == 0 && S_ISLNK(lien.st_mode)) {
        char* resolu = realpath(nom.c_str(), nullptr);
        if (!resolu) {
            close(cible);
            return EtatEcriture::CreationImpossible;
        }
        reel = resolu;
        std::free(resolu);
    }
    const auto enPlace = [&](EnPlace pourquoi) {
        return EnPlaceSiPermis(cible, st, reel, contenu, facon, raison, pourquoi);
    };
    // Other names share this file: a new file would leave them on the old
    // text.
    if (st.st_nlink > 1) {
        return enPlace(EnPlace::AutresNoms);
    }

    std::string provisoire;
    int erreur = 0;
    int fd = CreeProvisoire(reel, provisoire, erreur);
    if (fd < 0) {
        // The folder refuses new files though the file itself may be
        // written (a folder shared read-only around writable files), or the
        // longer provisional path is beyond the system's limit.
        if (erreur == EACCES || erreur == EPERM || erreur == ENAMETOOLONG) {
            return enPlace(EnPlace::DossierFerme);
        }
        // No inode left for a new file, but room for the text where the old
        // one stands. Any other lack of room keeps the old file whole.
        if ((erreur == ENOSPC || erreur == EDQUOT) && PlaceSansInode(cible, parties)) {
            return enPlace(EnPlace::PlusDInode);
        }
        close(cible);
        return erreur == ENOSPC || erreur == EDQUOT ? EtatEcriture::EcritureIncomplete
                                                     : EtatEcriture::CreationImpossible;
    }
    const auto abandonne = [&] {
        unlink(provisoire.c_str());
        close(fd);
    };

    // The old file's cached pages are clean and about to go: handing them
    // back now lets the new content take them, instead of making the system
    // find as much memory again (a big file's save costs twice as much
    // otherwise). Its bytes stay on the disk; when the new content copies
    // them, they are needed until then. Not worth a call for a small file,
    // of which a batch may hold thousands.
    const bool grand = st.st_size >= (off_t{1} << 20);
    if (grand && !contenu.Suite) {
        posix_fadvise(cible, 0, 0, POSIX_FADV_DONTNEED);
    }
    if (!EcrisParties(fd, parties) ||
        (contenu.Suite && !CopieSuite(cible, *contenu.Suite, static_cast<std::uint64_t>(st.st_size), fd))) {
        abandonne();
        close(cible);
        return EtatEcriture::EcritureIncomplete;
    }
    if (grand && contenu.Suite) {
        posix_fadvise(cible, 0, 0, POSIX_FADV_DONTNEED);
    }
    // An owner, group, ACL or attribute that this process cannot give a new
    // file (another user's file in a shared folder, a label only the system
    // sets): replacing would change them, so the file is written in place.
    if (!CopieIdentite(cible, st, fd)) {
        abandonne();
        return enPlace(EnPlace::Identite);
    }
    if (!GardeDates(fd, st, facon.GardeDates) || (forcer && !ForceSurDisque(fd))) {
        abandonne();
        close(cible);
        return EtatEcriture::EcritureIncomplete;
    }
    return Prepare{cible, fd, st, reel, provisoire};
}

// The second half, once the new content is on the disk: it takes the
// file's place. Where only the file's bytes can change (a file mounted over
// its own name), enPlace decides, given the file held again. The folder is
// flushed, and what earlier saves left beside the file removed, when
// parFichier says so: a batch does both once per folder, after all of its
// files.
EtatEcriture Acheve(Prepare& p, bool parFichier, const std::function<EtatEcriture(int)>& enPlace)
{
    const int fd = p.fd;
    const struct stat& st = p.st;
    const std::string& reel = p.reel;
    const std::string& provisoire = p.provisoire;
    const auto abandonne = [&] {
        unlink(provisoire.c_str());
        close(fd);
    };
    // No descriptor of ours stays on the file while the new one takes its
    // name: a network share refuses to replace an open file, and may then
    // delete it and try again, and a file so marked goes when its last
    // handle closes. What the hold kept out is checked instead: the file
    // is still the one written here, untouched since.
    close(p.cible);
    p.cible = -1;
    if (CrochetAvantRemplacement) {
        CrochetAvantRemplacement(provisoire);
    }
    struct stat avant;
    const bool present = stat(reel.c_str(), &avant) == 0;
    if (present ? !MemeFichier(avant, st) : errno != ENOENT) {
        abandonne();
        return EtatEcriture::EcritureIncomplete;
    }
    if (rename(provisoire.c_str(), reel.c_str()) != 0) {
        const int refus = errno;
        // A file mounted over its own name (EBUSY), or a link into a place
        // the rename cannot reach (EXDEV): only its bytes can change.
        if (refus == EBUSY || refus == EXDEV) {
            const int cible = OuvreFichierOrdinaire(reel, O_RDWR, LOCK_EX);
            struct stat encore;
            if (cible >= 0 && fstat(cible, &encore) == 0 && MemeFichier(encore, st)) {
                abandonne();
                return enPlace(cible);
            }
            if (cible >= 0) {
                close(cible);
            }
            abandonne();
            return EtatEcriture::EcritureIncomplete;
        }
        // The new text goes only while the old one is still there, as it
        // was: after a refusal that took the file away (a share's fallback
        // deletes it before trying again), the new one takes the name, or
        // stays beside it as the last copy there is.
        struct stat apres;
        const bool encoreLa = stat(reel.c_str(), &apres) == 0;
        const bool disparu = !encoreLa && errno == ENOENT;
        if (encoreLa && MemeFichier(apres, st)) {
            abandonne();
            return EtatEcriture::EcritureIncomplete;
        }
        if (!disparu || rename(provisoire.c_str(), reel.c_str()) != 0) {
            close(fd);
            return EtatEcriture::EcritureIncomplete;
        }
    }
    // Held until the end: a later save takes the new file only once this
    // one is over.
    const bool force = !parFichier || ForceDossier(DossierDe(reel));
    close(fd);
    if (parFichier) {
        RetireRestes(reel);
    }
    return force ? EtatEcriture::Ecrit : EtatEcriture::EcritDossierNonForce;
}

}  // namespace

EtatEcriture Remplace(const std::string& nom, std::span<const std::string_view> parties)
{
    return Remplace(nom, parties, {}, nullptr);
}

EtatEcriture Remplace(const std::string& nom, std::span<const std::string_view> parties,
                      const FaconRemplacement& facon, EnPlace* raison)
{
    const NouveauContenu contenu{parties, std::nullopt};
    std::variant<EtatEcriture, Prepare> v = Prepare_(-1, nom, contenu, facon, raison, true);
    if (const EtatEcriture* fini = std::get_if<EtatEcriture>(&v)) {
        return *fini;
    }
    Prepare& p = std::get<Prepare>(v);
    return Acheve(p, true, [&](int cible) {
        return EnPlaceSiPermis(cible, p.st, p.reel, contenu, facon, raison, EnPlace::MonteSurLui);
    });
}

// How many threads put a batch's new files in their places.
constexpr std::size_t AidesDeLot = 4;

struct LotRemplacements::Etat {
    FaconRemplacement facon;
    std::vector<Prepare> attente;
    std::uint64_t octets = 0;
};

LotRemplacements::LotRemplacements(const FaconRemplacement& facon) : etat_(std::make_unique<Etat>())
{
    etat_->facon = facon;
}

LotRemplacements::~LotRemplacements()
{
    Termine();
}

std::optional<EtatEcriture> LotRemplacements::Ajoute(Poignee tenue, const std::string& nom,
                                                     const NouveauContenu& contenu, EnPlace* raison)
{
    if (tenue <= 0) {
        return EtatEcriture::CreationImpossible;
    }
    std::variant<EtatEcriture, Prepare> v = Prepare_(tenue, nom, contenu, etat_->facon, raison, false);
    if (const EtatEcriture* fini = std::get_if<EtatEcriture>(&v)) {
        return *fini;
    }
    Prepare& p = std::get<Prepare>(v);
    for (std::string_view partie : contenu.Parties) {
        etat_->octets += partie.size();
    }
    if (contenu.Suite && static_cast<std::uint64_t>(p.st.st_size) > *contenu.Suite) {
        etat_->octets += static_cast<std::uint64_t>(p.st.st_size) - *contenu.Suite;
    }
    etat_->attente.push_back(std::move(p));
    return std::nullopt;
}

std::size_t LotRemplacements::EnAttente() const
{
    return etat_->attente.size();
}

std::uint64_t LotRemplacements::OctetsEnAttente() const
{
    return etat_->octets;
}

std::vector<EtatEcriture> LotRemplacements::Termine()
{
    std::vector<Prepare> attente = std::move(etat_->attente);
    etat_->attente.clear();
    etat_->octets = 0;
    std::vector<EtatEcriture> resultats(attente.size(), EtatEcriture::Ecrit);
    if (attente.empty()) {
        return resultats;
    }
    // One flush per file system the new files are on, instead of one per
    // file: what makes a batch of small files cost about as much as
    // copying them. A file system that cannot be flushed keeps the old
    // files.
    std::vector<dev_t> forces, echoues;
    std::vector<std::optional<dev_t>> systemes(attente.size());
    for (std::size_t i = 0; i < attente.size(); ++i) {
        struct stat st;
        if (fstat(attente[i].fd, &st) != 0) {
            continue;
        }
        systemes[i] = st.st_dev;
        if (std::find(forces.begin(), forces.end(), st.st_dev) != forces.end() ||
            std::find(echoues.begin(), echoues.end(), st.st_dev) != echoues.end()) {
            continue;
        }
        (syncfs(attente[i].fd) == 0 ? forces : echoues).push_back(st.st_dev);
    }
    // Each new file takes its place; then each folder is flushed once.
    const auto prend = [&](std::size_t i) {
        Prepare& p = attente[i];
        if (!systemes[i] || std::find(forces.begin(), forces.end(), *systemes[i]) == forces.end()) {
            unlink(p.provisoire.c_str());
            close(p.fd);
            close(p.cible);
            resultats[i] = EtatEcriture::EcritureIncomplete;
            return;
        }
        // The batch holds no parts any more: a file that can only be
        // written in place is left as it was.
        resultats[i] = Acheve(p, false, [](int cible) {
            close(cible);
            return EtatEcriture::EcritureIncomplete;
        });
    };
    // A rename over a file frees the old one, which makes the file system
    // wait on its journal: several at a time take a third less time for
    // thousands of small files. Each file is its own; only their order
    // among themselves changes. Without a thread, one does it all.
    std::atomic<std::size_t> suivant{0};
    const auto travaille = [&] {
        for (std::size_t i = suivant++; i < attente.size(); i = suivant++) {
            prend(i);
        }
    };
    std::vector<std::thread> aides;
    for (std::size_t k = 1; k < AidesDeLot && attente.size() >= AidesDeLot * 8; ++k) {
        try {
            aides.emplace_back(travaille);
        } catch (const std::system_error&) {
            break;
        }
    }
    travaille();
    for (std::thread& aide : aides) {
        aide.join();
    }
    // The files put in place, by folder.
    std::map<std::string, std::vector<std::size_t>> parDossier;
    for (std::size_t i = 0; i < attente.size(); ++i) {
        if (resultats[i] == EtatEcriture::Ecrit) {
            parDossier[DossierDe(attente[i].reel)].push_back(i);
        }
    }
    for (const auto& [dossier, fichiers] : parDossier) {
        const bool force = ForceDossier(dossier);
        std::vector<std::string> reels;
        for (const std::size_t i : fichiers) {
            reels.push_back(attente[i].reel);
            if (!force) {
                resultats[i] = EtatEcriture::EcritDossierNonForce;
            }
        }
        RetireRestesDe(dossier, reels);
    }
    return resultats;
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

namespace {

IdentiteFichier IdentiteDeStat(const struct stat& st)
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

}  // namespace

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
    return EcrisParties(p, parties) && ForceSurDisque(p);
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
    return NomUtilisable(dossier) && ForceDossier(dossier);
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
