// The platform layer on POSIX systems (Linux first of all).
//
// POSIX has no share modes, so the exclusive hold of a file is an advisory
// flock(): every handle this layer opens takes it, and so does any other copy
// of Plumerol. flock() belongs to the open file description, so a second
// open() in the same process conflicts exactly like another process does.
#include "plateforme.h"

#include "chemins.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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
int OuvreFichierOrdinaire(const std::string& nom, int drapeaux, int verrou)
{
    if (!NomUtilisable(nom)) {
        return -1;
    }
    int fd;
    do {
        fd = open(nom.c_str(), drapeaux | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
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

}  // namespace

Poignee CreeExclusif(const std::string& nom)
{
    // No O_TRUNC: emptying at open time would wipe a file that another
    // holder is using. The file is emptied only once our hold is taken.
    int fd = OuvreFichierOrdinaire(nom, O_RDWR | O_CREAT, LOCK_EX);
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

Poignee OuvreExclusif(const std::string& nom)
{
    int fd = OuvreFichierOrdinaire(nom, O_RDONLY, LOCK_EX);
    return fd < 0 ? PoigneeInvalide : fd;
}

std::int32_t Lis(Poignee p, void* tampon, std::int32_t n)
{
    if (p <= 0 || n < 0) {
        return -1;
    }
    ssize_t lu;
    do {
        lu = read(p, tampon, static_cast<std::size_t>(n));
    } while (lu < 0 && errno == EINTR);
    return lu < 0 ? -1 : static_cast<std::int32_t>(lu);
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

EtatLecture LisTout(Poignee p, std::string& octets)
{
    octets.clear();
    struct stat st;
    if (p <= 0 || fstat(p, &st) != 0) {
        return EtatLecture::Impossible;
    }
    if (st.st_size >= TailleMaxLue) {
        return EtatLecture::TropGros;
    }
    octets.reserve(static_cast<std::size_t>(st.st_size));
    char bloc[65536];
    for (;;) {
        ssize_t lu = read(p, bloc, sizeof bloc);
        if (lu < 0 && errno == EINTR) {
            continue;
        }
        if (lu <= 0) {
            break;
        }
        octets.append(bloc, static_cast<std::size_t>(lu));
        // The file may have grown since fstat (a writer that ignores flock).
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
    if (p <= 0) {
        return false;
    }
    int r;
    do {
        r = fsync(p);
    } while (r != 0 && errno == EINTR);
    return r == 0;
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

}  // namespace esd::plateforme
