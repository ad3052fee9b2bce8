/*
 * Reports chosen file calls to one installable hook just before they take effect, and can end the
 * process from inside that hook. On POSIX each wrapper looks up the next definition of its own
 * name, runs the hook, then forwards its arguments and returns the result. On Windows the hook is
 * instead chained to the platform layer's own. Both routes share one atomic pointer, null until a
 * hook is installed, and a call made meanwhile goes straight through.
 */
#include "appels_fichiers.h"

#include <atomic>

#ifdef _WIN32
#include "plateforme.h"
#include "plateforme/crochets.h"

#include <windows.h>
#else
#include <cstdarg>

#include <dlfcn.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace essais {

namespace {
// Atomic because one thread may install or remove the hook while others are making file calls.
std::atomic<CrochetAppel> crochet{nullptr};
}

#ifdef _WIN32

namespace {
void AvantAppel(const char* appel)
{
    // Loaded once into a local: a removal by another thread between the test and the call cannot
    // turn c into null.
    if (const CrochetAppel c = crochet.load())
        c(appel, -1);
}
}  // namespace

void InstalleCrochetAppels(CrochetAppel c)
{
    // Stored before the platform hook is set, so that AvantAppel finds it from its first call.
    crochet = c;
    esd::plateforme::CrochetAvantAppel = c ? AvantAppel : nullptr;
}

void TueCeProcessus()
{
    // STATUS_CONTROL_C_EXIT: QProcess, like the tests, reads it as a crash,
    // as it reads SIGKILL on POSIX.
    TerminateProcess(GetCurrentProcess(), 0xC000013A);
    // TerminateProcess can return before the process is gone; the loop keeps the noreturn promise
    // until then.
    for (;;) {
    }
}

#else

void InstalleCrochetAppels(CrochetAppel c)
{
    crochet = c;
}

void TueCeProcessus()
{
    raise(SIGKILL);
    for (;;) {
    }
}

#endif

}  // namespace essais

#ifndef _WIN32

namespace {

// Runs before the real call: a hook that kills on its third call leaves two made and the third not
// begun. A hook that itself makes a wrapped call is entered again for it.
void Appel(const char* appel, int fd = -1)
{
    if (const essais::CrochetAppel c = essais::crochet.load())
        c(appel, fd);
}

// RTLD_NEXT searches the objects after this one; a plain lookup could find the wrapper itself and
// recurse without end. F must match the C function's signature exactly, as the cast checks
// nothing.
template <typename F>
F Vrai(const char* nom)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, nom));
}

}  // namespace

// Declared here rather than through <fcntl.h> and its kin, whose
// declarations may name them differently.
extern "C" {
int open(const char* nom, int drapeaux, ...);
int openat(int dossier, const char* nom, int drapeaux, ...);
ssize_t write(int fd, const void* donnees, size_t n);
ssize_t copy_file_range(int de, off64_t* depuis, int vers, off64_t* jusque, size_t n, unsigned int drapeaux);
int ftruncate(int fd, off_t taille);
int fallocate(int fd, int mode, off_t debut, off_t longueur);
int fsync(int fd);
int syncfs(int fd) noexcept;
int rename(const char* ancien, const char* nouveau) noexcept;
int unlink(const char* nom) noexcept;
int fchown(int fd, uid_t u, gid_t g) noexcept;
int fchmod(int fd, mode_t mode) noexcept;
int fsetxattr(int fd, const char* nom, const void* valeur, size_t n, int drapeaux) noexcept;
int fremovexattr(int fd, const char* nom) noexcept;
int flock(int fd, int operation) noexcept;
int close(int fd);
}

extern "C" int open(const char* nom, int drapeaux, ...)
{
    // Looked up at the first call and kept; initialisation of a local static is thread-safe.
    static const auto vrai = Vrai<int (*)(const char*, int, ...)>("open");
    va_list a;
    va_start(a, drapeaux);
    const mode_t mode = va_arg(a, mode_t);
    va_end(a);
    // No descriptor exists yet, so the hook gets -1.
    Appel("open");
    return vrai(nom, drapeaux, mode);
}

extern "C" int openat(int dossier, const char* nom, int drapeaux, ...)
{
    static const auto vrai = Vrai<int (*)(int, const char*, int, ...)>("openat");
    va_list a;
    va_start(a, drapeaux);
    const mode_t mode = va_arg(a, mode_t);
    va_end(a);
    // The folder's descriptor is not passed on: the hook sees -1, as for open.
    Appel("openat");
    return vrai(dossier, nom, drapeaux, mode);
}

extern "C" ssize_t write(int fd, const void* donnees, size_t n)
{
    static const auto vrai = Vrai<ssize_t (*)(int, const void*, size_t)>("write");
    Appel("write", fd);
    return vrai(fd, donnees, n);
}

extern "C" ssize_t copy_file_range(int de, off64_t* depuis, int vers, off64_t* jusque, size_t n,
                                   unsigned int drapeaux)
{
    static const auto vrai =
        Vrai<ssize_t (*)(int, off64_t*, int, off64_t*, size_t, unsigned int)>("copy_file_range");
    // Of the two descriptors, the hook gets the one written to.
    Appel("copy_file_range", vers);
    return vrai(de, depuis, vers, jusque, n, drapeaux);
}

extern "C" int ftruncate(int fd, off_t taille)
{
    static const auto vrai = Vrai<int (*)(int, off_t)>("ftruncate");
    Appel("ftruncate", fd);
    return vrai(fd, taille);
}

extern "C" int fallocate(int fd, int mode, off_t debut, off_t longueur)
{
    static const auto vrai = Vrai<int (*)(int, int, off_t, off_t)>("fallocate");
    Appel("fallocate", fd);
    return vrai(fd, mode, debut, longueur);
}

extern "C" int fsync(int fd)
{
    static const auto vrai = Vrai<int (*)(int)>("fsync");
    Appel("fsync", fd);
    return vrai(fd);
}

// With noexcept, an exception leaving the hook would end the program through std::terminate.
extern "C" int syncfs(int fd) noexcept
{
    static const auto vrai = Vrai<int (*)(int)>("syncfs");
    Appel("syncfs", fd);
    return vrai(fd);
}

extern "C" int rename(const char* ancien, const char* nouveau) noexcept
{
    static const auto vrai = Vrai<int (*)(const char*, const char*)>("rename");
    Appel("rename");
    return vrai(ancien, nouveau);
}

extern "C" int unlink(const char* nom) noexcept
{
    static const auto vrai = Vrai<int (*)(const char*)>("unlink");
    Appel("unlink");
    return vrai(nom);
}

extern "C" int fchown(int fd, uid_t u, gid_t g) noexcept
{
    static const auto vrai = Vrai<int (*)(int, uid_t, gid_t)>("fchown");
    Appel("fchown", fd);
    return vrai(fd, u, g);
}

extern "C" int fchmod(int fd, mode_t mode) noexcept
{
    static const auto vrai = Vrai<int (*)(int, mode_t)>("fchmod");
    Appel("fchmod", fd);
    return vrai(fd, mode);
}

extern "C" int fsetxattr(int fd, const char* nom, const void* valeur, size_t n, int drapeaux) noexcept
{
    static const auto vrai = Vrai<int (*)(int, const char*, const void*, size_t, int)>("fsetxattr");
    Appel("fsetxattr", fd);
    return vrai(fd, nom, valeur, n, drapeaux);
}

extern "C" int fremovexattr(int fd, const char* nom) noexcept
{
    static const auto vrai = Vrai<int (*)(int, const char*)>("fremovexattr");
    Appel("fremovexattr", fd);
    return vrai(fd, nom);
}

extern "C" int flock(int fd, int operation) noexcept
{
    static const auto vrai = Vrai<int (*)(int, int)>("flock");
    // Unlocking is reported just as locking is; the hook is not told which operation it is.
    Appel("flock", fd);
    return vrai(fd, operation);
}

extern "C" int close(int fd)
{
    static const auto vrai = Vrai<int (*)(int)>("close");
    // Reported while fd is still open, so the hook can still look up what it refers to.
    Appel("close", fd);
    return vrai(fd);
}

#endif
