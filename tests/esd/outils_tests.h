// Helpers shared by the core's tests: a temporary folder per test, raw file
// access that does not go through the code under test, and a second holder
// of a file, as another program would hold it.
#pragma once

#include <cerrno>
#include <cstdint>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "plateforme.h"
#include "plateforme/crochets.h"

namespace essais {

namespace fs = std::filesystem;

// UTF-8 names as the system's paths: bytes unchanged on POSIX, UTF-16 on
// Windows (where a plain std::string would be read in the ANSI code page).
inline fs::path Natif(const std::string& utf8)
{
#ifdef _WIN32
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
#else
    return fs::path(utf8);
#endif
}

inline std::string Utf8(const fs::path& chemin)
{
#ifdef _WIN32
    std::u8string u = chemin.u8string();
    return std::string(u.begin(), u.end());
#else
    return chemin.string();
#endif
}

// A fresh folder, removed with everything in it at the end of the test.
class DossierTemp {
public:
    DossierTemp()
    {
        std::random_device alea;
        for (;;) {
            racine_ = fs::temp_directory_path() /
                      ("plumerol-essai-" + std::to_string(alea()) + std::to_string(alea()));
            std::error_code ec;
            if (fs::create_directory(racine_, ec)) {
                break;
            }
        }
    }
    ~DossierTemp()
    {
        std::error_code ec;
        fs::remove_all(racine_, ec);
    }
    DossierTemp(const DossierTemp&) = delete;
    DossierTemp& operator=(const DossierTemp&) = delete;

    std::string Chemin() const { return Utf8(racine_); }
    std::string Chemin(const std::string& nom) const
    {
        return Chemin() + esd::plateforme::Delimiteur + nom;
    }

private:
    fs::path racine_;
};

inline void Depose(const std::string& chemin, const std::string& octets)
{
    std::ofstream f(Natif(chemin), std::ios::binary | std::ios::trunc);
    f.write(octets.data(), static_cast<std::streamsize>(octets.size()));
    if (!f) {
        throw std::runtime_error("cannot write test file " + chemin);
    }
}

// Puts a file's last write time ten years back, in whole seconds (which
// every file system keeps), and returns it.
inline fs::file_time_type DateRecule(const std::string& chemin)
{
    const auto jadis = std::chrono::time_point_cast<std::chrono::seconds>(fs::last_write_time(Natif(chemin)) -
                                                                          std::chrono::hours(24 * 3653));
    fs::last_write_time(Natif(chemin), jadis);
    return jadis;
}

inline std::optional<std::string> Contenu(const std::string& chemin)
{
    std::ifstream f(Natif(chemin), std::ios::binary);
    if (!f) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// How another program holds a file.
enum class Tenue {
    Exclusive,  // a writer or a copy of Plumerol: nobody else gets in
    Lecture,    // a reader that lets others read (and, on Windows, write)
};

inline const char* Nom(Tenue t)
{
    return t == Tenue::Exclusive ? "exclusive" : "lecture";
}

// Holds an existing file through the system's own calls for its lifetime.
class Detenteur {
public:
    Detenteur(const std::string& chemin, Tenue tenue)
    {
#ifdef _WIN32
        DWORD acces = tenue == Tenue::Exclusive ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
        DWORD partage = tenue == Tenue::Exclusive ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
        h_ = CreateFileW(Natif(chemin).c_str(), acces, partage, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
        tenu_ = h_ != INVALID_HANDLE_VALUE;
#else
        fd_ = open(chemin.c_str(), (tenue == Tenue::Exclusive ? O_RDWR : O_RDONLY) | O_CLOEXEC);
        tenu_ = fd_ >= 0 && flock(fd_, (tenue == Tenue::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
#endif
    }
    ~Detenteur()
    {
#ifdef _WIN32
        if (h_ != INVALID_HANDLE_VALUE) {
            CloseHandle(h_);
        }
#else
        if (fd_ >= 0) {
            close(fd_);
        }
#endif
    }
    Detenteur(const Detenteur&) = delete;
    Detenteur& operator=(const Detenteur&) = delete;

    bool Tenu() const { return tenu_; }

private:
    bool tenu_ = false;
#ifdef _WIN32
    HANDLE h_ = INVALID_HANDLE_VALUE;
#else
    int fd_ = -1;
#endif
};

// Makes a file of the given size without writing it: sparse where the file
// system allows it, so a 2 GiB file costs nothing.
inline bool FichierCreux(const std::string& chemin, std::int64_t taille)
{
#ifdef _WIN32
    HANDLE h = CreateFileW(Natif(chemin).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    LARGE_INTEGER fin;
    fin.QuadPart = taille;
    bool ok = SetFilePointerEx(h, fin, nullptr, FILE_BEGIN) && SetEndOfFile(h);
    CloseHandle(h);
    return ok;
#else
    int fd = open(chemin.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    bool ok = ftruncate(fd, static_cast<off_t>(taille)) == 0;
    close(fd);
    return ok;
#endif
}

// Seeded bytes, the same on every system and every standard library
// (the standard distributions are not).
class Octets {
public:
    explicit Octets(std::uint32_t graine) : gen_(graine) {}
    std::uint32_t Sous(std::uint32_t n) { return static_cast<std::uint32_t>(gen_() % n); }

private:
    std::mt19937 gen_;
};

// A disk or a share that drops out, for the life of the object: from the
// offset seuil on, every read of the platform layer answers reponse (an
// error code, or -1 for an end of file that comes too early).
class LectureSimulee {
public:
    LectureSimulee(std::int64_t seuil, int reponse)
    {
        seuil_ = seuil;
        reponse_ = reponse;
        esd::plateforme::CrochetLecture = &Lecture;
    }
    ~LectureSimulee() { esd::plateforme::CrochetLecture = nullptr; }
    LectureSimulee(const LectureSimulee&) = delete;
    LectureSimulee& operator=(const LectureSimulee&) = delete;

    // An input/output error, in each system's own code.
    static int CodeEchec()
    {
#ifdef _WIN32
        return ERROR_CRC;
#else
        return EIO;
#endif
    }
    // The system's words for it.
    static std::string TexteEchec()
    {
#ifdef _WIN32
        SetLastError(static_cast<DWORD>(CodeEchec()));
#else
        errno = CodeEchec();
#endif
        return esd::plateforme::TexteDerniereErreur();
    }

private:
    static int Lecture(std::int64_t deja) { return deja >= seuil_ ? reponse_ : 0; }
    static inline std::int64_t seuil_ = 0;
    static inline int reponse_ = 0;
};

}  // namespace essais
