// A save cut short: this program saves a text over a file as the window's
// "Enregistrer" does (the probe, then the document written), or as the
// window writes config.txt at the end of a run (the write buffer), and kills
// itself right before the K-th file call of the save: SIGKILL on POSIX,
// TerminateProcess on Windows, which end it as abruptly, its files left as
// the calls made them. With K = 0 it lets the save end and prints how many
// file calls it made, so that the test can then stop it before each one in
// turn.
//
//   sauvegarde_interrompue CHEMIN SOURCE FACON K
//
// The text is the bytes of the file SOURCE; FACON is "document",
// "document-bom" (with the signature) or "reglages" (the write buffer). Exit code 0 once saved,
// 1 when the save reports a failure; killed, the code of a crash, and on
// Windows the name of the call it stopped before on the standard error.
//
// On POSIX every file call of the save passes through the functions below,
// which the executable's definitions put in front of the C library's; the
// core is linked in statically, so its calls reach them. Windows gives no
// such way in front of its own calls: there the platform layer calls its
// test hook before each one.
#include "document.h"
#include "esd.h"
#include "plateforme.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace {

bool arme = false;
long appels = 0;
long arret = 0;

#ifdef _WIN32

// What Windows gives a console program stopped from outside; QProcess, like
// the test, reads it as a crash, as it reads SIGKILL on POSIX.
constexpr UINT CodeTue = 0xC000013A;   // STATUS_CONTROL_C_EXIT

void AvantAppel(const char* appel)
{
    if (!arme) {
        return;
    }
    if (++appels == arret) {
        std::fprintf(stderr, "stopped before %s\n", appel);
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), CodeTue);
    }
}

}  // namespace

#else

void Appel()
{
    if (!arme) {
        return;
    }
    if (++appels == arret) {
        raise(SIGKILL);
    }
}

template <typename F>
F Vrai(const char* nom)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, nom));
}

}  // namespace

// Declared here rather than through <fcntl.h>, whose declarations may
// name them differently.
extern "C" int open(const char* nom, int drapeaux, ...);
extern "C" int openat(int dossier, const char* nom, int drapeaux, ...);

extern "C" int open(const char* nom, int drapeaux, ...)
{
    static const auto vrai = Vrai<int (*)(const char*, int, ...)>("open");
    va_list a;
    va_start(a, drapeaux);
    const mode_t mode = va_arg(a, mode_t);
    va_end(a);
    Appel();
    return vrai(nom, drapeaux, mode);
}

extern "C" int openat(int dossier, const char* nom, int drapeaux, ...)
{
    static const auto vrai = Vrai<int (*)(int, const char*, int, ...)>("openat");
    va_list a;
    va_start(a, drapeaux);
    const mode_t mode = va_arg(a, mode_t);
    va_end(a);
    Appel();
    return vrai(dossier, nom, drapeaux, mode);
}

extern "C" ssize_t write(int fd, const void* donnees, size_t n)
{
    static const auto vrai = Vrai<ssize_t (*)(int, const void*, size_t)>("write");
    Appel();
    return vrai(fd, donnees, n);
}

extern "C" int ftruncate(int fd, off_t taille)
{
    static const auto vrai = Vrai<int (*)(int, off_t)>("ftruncate");
    Appel();
    return vrai(fd, taille);
}

extern "C" int fsync(int fd)
{
    static const auto vrai = Vrai<int (*)(int)>("fsync");
    Appel();
    return vrai(fd);
}

extern "C" int rename(const char* ancien, const char* nouveau) noexcept
{
    static const auto vrai = Vrai<int (*)(const char*, const char*)>("rename");
    Appel();
    return vrai(ancien, nouveau);
}

extern "C" int unlink(const char* nom) noexcept
{
    static const auto vrai = Vrai<int (*)(const char*)>("unlink");
    Appel();
    return vrai(nom);
}

extern "C" int fchown(int fd, uid_t u, gid_t g) noexcept
{
    static const auto vrai = Vrai<int (*)(int, uid_t, gid_t)>("fchown");
    Appel();
    return vrai(fd, u, g);
}

extern "C" int fchmod(int fd, mode_t mode) noexcept
{
    static const auto vrai = Vrai<int (*)(int, mode_t)>("fchmod");
    Appel();
    return vrai(fd, mode);
}

extern "C" int fsetxattr(int fd, const char* nom, const void* valeur, size_t n, int drapeaux) noexcept
{
    static const auto vrai = Vrai<int (*)(int, const char*, const void*, size_t, int)>("fsetxattr");
    Appel();
    return vrai(fd, nom, valeur, n, drapeaux);
}

extern "C" int fremovexattr(int fd, const char* nom) noexcept
{
    static const auto vrai = Vrai<int (*)(int, const char*)>("fremovexattr");
    Appel();
    return vrai(fd, nom);
}

extern "C" int flock(int fd, int operation) noexcept
{
    static const auto vrai = Vrai<int (*)(int, int)>("flock");
    Appel();
    return vrai(fd, operation);
}

extern "C" int close(int fd)
{
    static const auto vrai = Vrai<int (*)(int)>("close");
    Appel();
    return vrai(fd);
}

#endif

int main(int argc, char** argv)
{
    // As UTF-8 on both systems: Windows gives argv in its ANSI code page.
    const std::vector<std::string> arguments = esd::plateforme::ArgumentsLigneCommande(argc, argv);
    if (arguments.size() != 4) {
        std::fprintf(stderr, "usage: %s CHEMIN SOURCE FACON K\n", argv[0]);
        return 2;
    }
    const std::string& chemin = arguments[0];
    const std::string& facon = arguments[2];
    arret = std::strtol(arguments[3].c_str(), nullptr, 10);
    std::string texte;
    const esd::plateforme::Poignee source = esd::plateforme::OuvrePartage(arguments[1]);
    if (source == esd::plateforme::PoigneeInvalide) {
        return 2;
    }
    const bool lu = esd::plateforme::LisTout(source, texte) == esd::plateforme::EtatLecture::Lu;
    esd::plateforme::Ferme(source);
    if (!lu) {
        return 2;
    }

#ifdef _WIN32
    esd::plateforme::CrochetAvantAppel = AvantAppel;
#endif
    arme = true;
    bool ecrit;
    if (facon == "reglages") {
        esd::Ecris1(texte);
        ecrit = esd::FermeEcrit1(chemin);
    } else {
        ecrit = esd::FermeEcrit1(chemin) &&
                esd::EcrisDocument(chemin, texte, facon == "document-bom") == esd::EtatEcriture::Ecrit;
    }
    arme = false;
    std::printf("%ld\n", appels);
    return ecrit ? 0 : 1;
}
