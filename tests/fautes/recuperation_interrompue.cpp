// A copy of Plumerol reduced to its recovery journal, killed while it
// writes: this program loads a document, makes a scripted series of edits
// of its text (tests/esd/script_editions.h) and feeds them to the journal,
// telling on its standard output each point the journal has on the disk:
//
//   point N     the first N edits are on the disk
//
//   recuperation_interrompue DOSSIER DOCUMENT FACON GRAINE EDITIONS K
//
// FACON "force" asks for the disk after every seventh edit, so that the
// journal's file calls come in the same order at every run; "enregistre"
// does the same and, after the 30th edit, saves the text as DOCUMENT.2 and
// goes on against those bytes (the journal's next generation); "minuterie"
// leaves it to the journal's own delay (a few milliseconds here), the edits
// coming at a typist's pace, and the test kills it from outside at any
// moment. With K > 0 it kills itself right before its K-th file call other
// than on its standard streams (SIGKILL on POSIX, TerminateProcess on
// Windows); with K = 0 it ends and prints "appels C", the count of them.
//
// On POSIX the calls are seen through the functions below, which come in
// front of the C library's; on Windows through the platform layer's hook.
#include "document.h"
#include "plateforme.h"
#include "recuperation.h"
#include "script_editions.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace {

std::atomic<bool> arme = false;
std::atomic<long> appels = 0;
long arret = 0;

void Dis(const char* quoi, unsigned long long n)
{
    std::printf("%s %llu\n", quoi, n);
    std::fflush(stdout);
}

#ifdef _WIN32

constexpr UINT CodeTue = 0xC000013A;   // STATUS_CONTROL_C_EXIT

void AvantAppel(const char*)
{
    if (arme && ++appels == arret)
        TerminateProcess(GetCurrentProcess(), CodeTue);
}

}  // namespace

#else

void Appel(int fd = -1)
{
    // The points told on the standard output are not the journal's calls.
    if (!arme || (fd >= 0 && fd <= 2))
        return;
    if (++appels == arret)
        raise(SIGKILL);
}

template <typename F>
F Vrai(const char* nom)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, nom));
}

}  // namespace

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
    Appel(fd);
    return vrai(fd, donnees, n);
}

extern "C" int ftruncate(int fd, off_t taille)
{
    static const auto vrai = Vrai<int (*)(int, off_t)>("ftruncate");
    Appel(fd);
    return vrai(fd, taille);
}

extern "C" int fsync(int fd)
{
    static const auto vrai = Vrai<int (*)(int)>("fsync");
    Appel(fd);
    return vrai(fd);
}

extern "C" int unlink(const char* nom) noexcept
{
    static const auto vrai = Vrai<int (*)(const char*)>("unlink");
    Appel();
    return vrai(nom);
}

extern "C" int flock(int fd, int operation) noexcept
{
    static const auto vrai = Vrai<int (*)(int, int)>("flock");
    Appel(fd);
    return vrai(fd, operation);
}

extern "C" int close(int fd)
{
    static const auto vrai = Vrai<int (*)(int)>("close");
    Appel(fd);
    return vrai(fd);
}

#endif

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments = esd::plateforme::ArgumentsLigneCommande(argc, argv);
    if (arguments.size() != 6) {
        std::fprintf(stderr, "usage: %s DOSSIER DOCUMENT FACON GRAINE EDITIONS K\n", argv[0]);
        return 2;
    }
    const std::string& dossier = arguments[0];
    const std::string& document = arguments[1];
    const bool enregistre = arguments[2] == "enregistre";
    const bool force = arguments[2] == "force" || enregistre;
    const std::uint64_t graine = std::strtoull(arguments[3].c_str(), nullptr, 10);
    const long editions = std::strtol(arguments[4].c_str(), nullptr, 10);
    arret = std::strtol(arguments[5].c_str(), nullptr, 10);

    const esd::Document doc = esd::LisDocument(document);
    if (doc.Etat != esd::EtatLecture::Lu)
        return 2;
    std::uint64_t longueur = doc.Texte.size();
    // The text itself only where it is saved.
    std::string texte = enregistre ? doc.Texte : std::string();
    essais::ScriptEditions script(graine);

#ifdef _WIN32
    esd::plateforme::CrochetAvantAppel = AvantAppel;
#endif
    arme = true;
    {
        esd::JournalRecuperation journal(dossier, {}, force ? std::chrono::hours(1) : std::chrono::milliseconds(4));
        journal.NouvelleBase(esd::BaseChargee(document, doc, 0));
        std::uint64_t dit = 0;
        for (long i = 1; i <= editions; ++i) {
            const essais::Edition e = script.Suivante(longueur);
            if (e.insertion) {
                journal.Insere(e.position, e.texte);
                longueur += e.texte.size();
            } else {
                journal.Supprime(e.position, e.longueur);
                longueur -= e.longueur;
            }
            if (enregistre) {
                essais::ScriptEditions::Applique(texte, e);
                if (i == 30) {
                    // The save's own calls are another test's.
                    arme = false;
                    const std::string copie = document + ".2";
                    if (esd::EcrisDocument(copie, texte, false) != esd::EtatEcriture::Ecrit)
                        return 2;
                    journal.NouvelleBase(esd::BaseEnregistree(copie, texte, false));
                    arme = true;
                }
            }
            if (force) {
                if (i % 7 == 0 && journal.Force())
                    Dis("point", static_cast<unsigned long long>(i));
            } else {
                const std::uint64_t sur = journal.OperationsSurDisque();
                if (sur > dit)
                    Dis("point", dit = sur);
                if (i % 4 == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        if (journal.Force())
            Dis("point", static_cast<unsigned long long>(editions));
        arme = false;
    }
    Dis("appels", static_cast<unsigned long long>(appels.load()));
    return 0;
}
