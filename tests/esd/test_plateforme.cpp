// The platform layer: whole-file reading and writing as the editor uses them,
// handles, and the command line.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "outils_tests.h"
#include "plateforme.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#endif

namespace {

using namespace essais;
namespace pf = esd::plateforme;

std::string Aleatoire(std::uint32_t graine, std::size_t taille)
{
    Octets alea(graine);
    std::string octets;
    for (std::size_t i = 0; i < taille; ++i) {
        octets += static_cast<char>(alea.Sous(256));
    }
    return octets;
}

// Reads the whole file through a shared handle, as a loaded document is read
// while another holder keeps the exclusive open out.
pf::EtatLecture LisPartage(const std::string& f, std::string& lu)
{
    lu = "reste";
    const pf::Poignee p = pf::OuvrePartage(f);
    if (p == pf::PoigneeInvalide) {
        lu.clear();
        return pf::EtatLecture::Impossible;
    }
    const pf::EtatLecture etat = pf::LisTout(p, lu);
    pf::Ferme(p);
    return etat;
}

TEST(Plateforme, LisToutRendLesOctets)
{
    DossierTemp d;
    const std::vector<std::string> contenus = {
        "", std::string("a\0b\r\n\xEF\xBB\xBF", 8), Aleatoire(7, 65535), Aleatoire(8, 65536 * 3 + 17),
    };
    for (const std::string& c : contenus) {
        SCOPED_TRACE("size " + std::to_string(c.size()));
        std::string f = d.Chemin("\xC3\xA9t\xC3\xA9.txt");
        Depose(f, c);
        std::string lu;
        EXPECT_EQ(LisPartage(f, lu), pf::EtatLecture::Lu);
        EXPECT_EQ(lu, c);
        // Through the exclusive handle too, from where the handle stands.
        pf::Poignee p = pf::OuvreExclusif(f);
        ASSERT_NE(p, pf::PoigneeInvalide);
        EXPECT_EQ(pf::LisTout(p, lu), pf::EtatLecture::Lu);
        EXPECT_EQ(lu, c);
        EXPECT_EQ(pf::LisTout(p, lu), pf::EtatLecture::Lu);
        EXPECT_EQ(lu, "") << "nothing left after the end";
        pf::Ferme(p);
    }
    std::string lu = "reste";
    EXPECT_EQ(pf::LisTout(pf::PoigneeInvalide, lu), pf::EtatLecture::Impossible);
    EXPECT_EQ(lu, "");
}

TEST(Plateforme, RendsMemoireNeToucheQueLesPagesEntieres)
{
    // Given back from one byte in to one byte before the end: whatever the
    // pages, the bytes outside them keep their value, on both systems.
    std::vector<unsigned char> tampon(4 << 20, 'x');
    pf::RendsMemoire(tampon.data() + 1, tampon.size() - 2);
    EXPECT_EQ(tampon.front(), 'x');
    EXPECT_EQ(tampon.back(), 'x');
    // The bytes before the first whole page and after the last one stay.
    std::size_t debut = 0;
    while (debut < tampon.size() && tampon[debut] == 'x')
        ++debut;
    std::size_t fin = tampon.size();
    while (fin > debut && tampon[fin - 1] == 'x')
        --fin;
#ifndef _WIN32
    // POSIX reads what was given back as zeros: pages of at least 4 KiB,
    // whole, and nothing else.
    ASSERT_LT(debut, fin);
    EXPECT_EQ(std::count(tampon.begin() + static_cast<std::ptrdiff_t>(debut), tampon.begin() + static_cast<std::ptrdiff_t>(fin), 0),
              static_cast<std::ptrdiff_t>(fin - debut));
    EXPECT_EQ((reinterpret_cast<std::uintptr_t>(tampon.data()) + debut) % 4096, 0u);
    EXPECT_EQ((reinterpret_cast<std::uintptr_t>(tampon.data()) + fin) % 4096, 0u);
    EXPECT_GE(fin - debut, tampon.size() - 2 * 65536);
#endif
    // Written again, the memory holds what is written.
    std::fill(tampon.begin(), tampon.end(), 'y');
    EXPECT_EQ(std::count(tampon.begin(), tampon.end(), 'y'), static_cast<std::ptrdiff_t>(tampon.size()));
    // Nothing to give back in less than a page.
    std::vector<unsigned char> petit(100, 'z');
    pf::RendsMemoire(petit.data(), petit.size());
    EXPECT_EQ(std::count(petit.begin(), petit.end(), 'z'), 100);
}

// The journal's files: created for their owner alone, an existing one
// narrowed and emptied, and never written through a link at the name.
TEST(Plateforme, CreePrive)
{
#ifdef _WIN32
    GTEST_SKIP() << "POSIX modes and links; on Windows the rights are the profile's, inherited";
#else
    DossierTemp d;
    const std::string nouveau = d.Chemin("nouveau");
    esd::plateforme::Poignee p = esd::plateforme::CreePrive(nouveau);
    ASSERT_NE(p, esd::plateforme::PoigneeInvalide);
    esd::plateforme::Ferme(p);
    struct stat st;
    ASSERT_EQ(stat(nouveau.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    const std::string ouvert = d.Chemin("ouvert");
    Depose(ouvert, "ancien");
    ASSERT_EQ(chmod(ouvert.c_str(), 0644), 0);
    p = esd::plateforme::CreePrive(ouvert);
    ASSERT_NE(p, esd::plateforme::PoigneeInvalide);
    esd::plateforme::Ferme(p);
    ASSERT_EQ(stat(ouvert.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(Contenu(ouvert), "");

    const std::string cible = d.Chemin("cible");
    Depose(cible, "à garder");
    const std::string lien = d.Chemin("lien");
    ASSERT_EQ(symlink(cible.c_str(), lien.c_str()), 0);
    EXPECT_EQ(esd::plateforme::CreePrive(lien), esd::plateforme::PoigneeInvalide);
    EXPECT_EQ(Contenu(cible), "à garder");
#endif
}

TEST(Plateforme, OuvrePartageRefuse)
{
    DossierTemp d;
    EXPECT_EQ(pf::OuvrePartage(d.Chemin("absent")), pf::PoigneeInvalide);
    EXPECT_EQ(pf::OuvrePartage(d.Chemin()), pf::PoigneeInvalide);
    EXPECT_EQ(pf::OuvrePartage(""), pf::PoigneeInvalide);
#ifdef _WIN32
    EXPECT_EQ(pf::OuvrePartage("NUL"), pf::PoigneeInvalide);
#else
    EXPECT_EQ(pf::OuvrePartage("/dev/null"), pf::PoigneeInvalide);
    std::string fifo = d.Chemin("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    EXPECT_EQ(pf::OuvrePartage(fifo), pf::PoigneeInvalide) << "and no hang";
#endif
}

// Others may read along, a writer keeps the reader out; an exclusive open
// gets in only once everyone is gone.
TEST(Plateforme, OuvrePartageEtLesAutres)
{
    DossierTemp d;
    std::string f = d.Chemin("tenu.txt");
    Depose(f, "contenu");
    struct Cas {
        Tenue tenue;
        pf::EtatLecture attendu;
    };
    for (Cas c : {Cas{Tenue::Exclusive, pf::EtatLecture::Impossible}, Cas{Tenue::Lecture, pf::EtatLecture::Lu}}) {
        SCOPED_TRACE(Nom(c.tenue));
        Detenteur autre(f, c.tenue);
        ASSERT_TRUE(autre.Tenu());
        std::string lu;
        EXPECT_EQ(LisPartage(f, lu), c.attendu);
        EXPECT_EQ(lu, c.attendu == pf::EtatLecture::Lu ? "contenu" : "");
        EXPECT_EQ(pf::OuvreExclusif(f), pf::PoigneeInvalide);
        EXPECT_EQ(pf::CreeExclusif(f), pf::PoigneeInvalide);
    }
    EXPECT_EQ(Contenu(f), "contenu");
    pf::Poignee p = pf::OuvreExclusif(f);
    EXPECT_NE(p, pf::PoigneeInvalide);
    pf::Ferme(p);
}

// While the layer itself reads a file shared, a second shared read is
// welcome and an exclusive open is not.
TEST(Plateforme, DeuxLecteursPartages)
{
    DossierTemp d;
    std::string f = d.Chemin("f.txt");
    Depose(f, "x");
    pf::Poignee p = pf::OuvreExclusif(f);
    ASSERT_NE(p, pf::PoigneeInvalide);
    EXPECT_EQ(pf::OuvreExclusif(f), pf::PoigneeInvalide);
    EXPECT_EQ(pf::CreeExclusif(f), pf::PoigneeInvalide);
    std::string lu;
    EXPECT_EQ(LisPartage(f, lu), pf::EtatLecture::Impossible);
    pf::Ferme(p);
    pf::Poignee q = pf::OuvrePartage(f);
    ASSERT_NE(q, pf::PoigneeInvalide);
    EXPECT_EQ(LisPartage(f, lu), pf::EtatLecture::Lu);
    EXPECT_EQ(lu, "x");
    EXPECT_EQ(pf::OuvreExclusif(f), pf::PoigneeInvalide);
    pf::Ferme(q);
}

TEST(Plateforme, TropGrosRefuseSansLire)
{
    DossierTemp d;
    std::string f = d.Chemin("gros.bin");
    // Sparse: no byte of it is ever written.
    if (!FichierCreux(f, pf::TailleMaxLue)) {
        GTEST_SKIP() << "this file system cannot hold a 2 GiB file";
    }
    std::string lu;
    EXPECT_EQ(LisPartage(f, lu), pf::EtatLecture::TropGros);
    EXPECT_EQ(lu, "");
    ASSERT_TRUE(FichierCreux(f, pf::TailleMaxLue + 4096));
    EXPECT_EQ(LisPartage(f, lu), pf::EtatLecture::TropGros);
}

// A handle that wrote reaches the disk; no handle, no promise.
TEST(Plateforme, ForceSurDisque)
{
    DossierTemp d;
    pf::Poignee p = pf::CreeExclusif(d.Chemin("f.txt"));
    ASSERT_NE(p, pf::PoigneeInvalide);
    ASSERT_TRUE(pf::EcrisTout(p, "abc", 3));
    EXPECT_TRUE(pf::ForceSurDisque(p));
    pf::Ferme(p);
    EXPECT_EQ(Contenu(d.Chemin("f.txt")), "abc");
    EXPECT_FALSE(pf::ForceSurDisque(pf::PoigneeInvalide));
    EXPECT_FALSE(pf::ForceSurDisque(0));
}

#ifndef _WIN32
bool Ouvert(int fd)
{
    return fcntl(fd, F_GETFD) != -1;
}
#endif

// Handle 0 is the reader's "no file": the layer never hands it out, and
// closing it (or -1) does nothing.
TEST(Plateforme, PoigneesJamaisNulles)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows never gives handle 0 to a file; nothing to move out of the way";
#else
    DossierTemp d;
    std::string f = d.Chemin("f.txt");
    Depose(f, "x");
    // With the standard streams closed, the system would give 0, 1 and 2.
    std::fflush(stdout);
    std::fflush(stderr);
    int sauve[3];
    for (int i = 0; i < 3; ++i) {
        sauve[i] = fcntl(i, F_DUPFD_CLOEXEC, 10);
        close(i);
    }
    pf::Poignee cree = pf::CreeExclusif(d.Chemin("g.txt"));
    pf::Poignee ouverte = pf::OuvreExclusif(f);
    for (int i = 0; i < 3; ++i) {
        if (sauve[i] >= 0) {
            dup2(sauve[i], i);
            close(sauve[i]);
        }
    }
    EXPECT_GE(cree, 3);
    EXPECT_GE(ouverte, 3);
    char c = 0;
    EXPECT_EQ(pf::Lis(ouverte, &c, 1), 1);
    EXPECT_EQ(c, 'x');
    pf::Ferme(cree);
    pf::Ferme(ouverte);

    ASSERT_TRUE(Ouvert(0) || dup2(open("/dev/null", O_RDONLY), 0) == 0);
    pf::Ferme(0);
    pf::Ferme(pf::PoigneeInvalide);
    EXPECT_TRUE(Ouvert(0));
    EXPECT_EQ(pf::Lis(0, &c, 1), -1) << "handle 0 is no file";
#endif
}

// No handle leaks into a program started meanwhile.
TEST(Plateforme, PoigneesNonHeritees)
{
    DossierTemp d;
    std::string f = d.Chemin("f.txt");
    Depose(f, "x");
    pf::Poignee p = pf::OuvreExclusif(f);
    pf::Poignee q = pf::CreeExclusif(d.Chemin("g.txt"));
    ASSERT_NE(p, pf::PoigneeInvalide);
    ASSERT_NE(q, pf::PoigneeInvalide);
    for (pf::Poignee h : {p, q}) {
#ifdef _WIN32
        DWORD drapeaux = 0;
        ASSERT_TRUE(GetHandleInformation(LongToHandle(h), &drapeaux));
        EXPECT_EQ(drapeaux & HANDLE_FLAG_INHERIT, 0u);
#else
        EXPECT_NE(fcntl(h, F_GETFD) & FD_CLOEXEC, 0);
        EXPECT_EQ(fcntl(h, F_GETFL) & O_NONBLOCK, 0) << "back to blocking reads";
#endif
    }
    pf::Ferme(p);
    pf::Ferme(q);
}

TEST(Plateforme, LisEtEcrisTout)
{
    DossierTemp d;
    std::string f = d.Chemin("f.bin");
    const std::string octets = Aleatoire(11, 3 * 65536 + 5);
    pf::Poignee p = pf::CreeExclusif(f);
    ASSERT_NE(p, pf::PoigneeInvalide);
    EXPECT_TRUE(pf::EcrisTout(p, octets.data(), octets.size()));
    EXPECT_TRUE(pf::EcrisTout(p, "", 0));
    pf::Ferme(p);
    EXPECT_EQ(Contenu(f), octets);

    p = pf::OuvreExclusif(f);
    ASSERT_NE(p, pf::PoigneeInvalide);
    std::string lu;
    char bloc[1000];
    std::int32_t n;
    while ((n = pf::Lis(p, bloc, sizeof bloc)) > 0) {
        lu.append(bloc, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(n, 0) << "0 at the end of the file";
    EXPECT_EQ(pf::Lis(p, bloc, sizeof bloc), 0);
    // A read-only handle cannot write.
    EXPECT_FALSE(pf::EcrisTout(p, "x", 1));
    pf::Ferme(p);
    EXPECT_EQ(lu, octets);
    EXPECT_EQ(pf::Lis(pf::PoigneeInvalide, bloc, 1), -1);
}

TEST(Plateforme, CheminExecutable)
{
    const std::string chemin = pf::CheminExecutable();
    ASSERT_FALSE(chemin.empty());
    EXPECT_TRUE(pf::FichierExiste(chemin));
    std::string nom = chemin.substr(chemin.find_last_of(pf::Delimiteur) + 1);
#ifdef _WIN32
    EXPECT_EQ(nom, "tests_esd.exe");
#else
    EXPECT_EQ(nom, "tests_esd");
#endif
}

// The arguments reach the program as UTF-8, whatever the characters, the
// spaces and the quoting. This executable is started again with the
// arguments and writes back what the layer made of them (see main_tests.cpp).
std::vector<std::string> ArgumentsRecus(const DossierTemp& d, const std::vector<std::string>& args)
{
    const std::string sortie = d.Chemin("arguments.bin");
    std::error_code ec;
    fs::remove(Natif(sortie), ec);
    const std::string exe = pf::CheminExecutable();
#ifdef _WIN32
    // The usual quoting: the receiving side splits it back.
    auto cite = [](const std::string& a) {
        if (!a.empty() && a.find_first_of(" \t\"") == std::string::npos) {
            return a;
        }
        std::string r = "\"";
        std::size_t barres = 0;
        for (char c : a) {
            if (c == '\\') {
                ++barres;
            } else if (c == '"') {
                r.append(barres * 2 + 1, '\\');
                barres = 0;
            } else {
                r.append(barres, '\\');
                barres = 0;
            }
            if (c != '\\') {
                r += c;
            }
        }
        r.append(barres * 2, '\\');
        return r + "\"";
    };
    std::string ligne = cite(exe) + " --echo-arguments " + cite(sortie);
    for (const std::string& a : args) {
        ligne += " " + cite(a);
    }
    std::wstring large = Natif(ligne).wstring();
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(Natif(exe).c_str(), large.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &si, &pi)) {
        ADD_FAILURE() << "CreateProcessW failed";
        return {};
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    EXPECT_EQ(code, 0u);
#else
    std::vector<std::string> tout = {exe, "--echo-arguments", sortie};
    tout.insert(tout.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : tout) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    int statut = 0;
    waitpid(pid, &statut, 0);
    EXPECT_TRUE(WIFEXITED(statut) && WEXITSTATUS(statut) == 0);
#endif
    std::vector<std::string> recus;
    std::string octets = Contenu(sortie).value_or("");
    std::size_t debut = 0;
    for (std::size_t fin; (fin = octets.find('\0', debut)) != std::string::npos; debut = fin + 1) {
        recus.push_back(octets.substr(debut, fin - debut));
    }
    return recus;
}

TEST(Plateforme, ArgumentsLigneCommande)
{
    DossierTemp d;
    const std::vector<std::vector<std::string>> cas = {
        {},
        {"a.txt"},
        {"C:\\dossier avec espaces\\\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xF0\x9F\x98\x80.txt"},
        {"un", "deux", "trois"},
        {"guillemet \" dedans", "fin\\", "fin avec espace\\", ""},
    };
    for (const auto& args : cas) {
        SCOPED_TRACE(testing::PrintToString(args));
        EXPECT_EQ(ArgumentsRecus(d, args), args);
    }
#ifndef _WIN32
    // On POSIX the bytes pass unchanged, valid UTF-8 or not.
    std::vector<std::string> octets = {"\xFF\xFE", "a\\b:c"};
    EXPECT_EQ(ArgumentsRecus(d, octets), octets);
#endif
}

TEST(Plateforme, Separateurs)
{
    struct Cas {
        char c;
        bool posix;
        bool windows;
    };
    for (Cas c : {Cas{'/', true, true}, Cas{'\\', false, true}, Cas{':', false, true}, Cas{'.', false, false},
                  Cas{'a', false, false}}) {
#ifdef _WIN32
        EXPECT_EQ(pf::EstSeparateur(c.c), c.windows) << c.c;
#else
        EXPECT_EQ(pf::EstSeparateur(c.c), c.posix) << c.c;
#endif
    }
}

}  // namespace

namespace {

// A crash must fail the run: under Wine an unhandled exception can otherwise
// end the process with status 0 (main_tests.cpp turns it into status 3).
TEST(Plateforme, UnCrashFaitEchouer)
{
#ifndef _WIN32
    GTEST_SKIP() << "on POSIX a crash ends the process by a signal, which always fails the run";
#else
    EXPECT_EXIT(RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr), testing::ExitedWithCode(3),
                "Unhandled exception 0xc0000005");
#endif
}

// The save's probe on names that Windows would write somewhere else, or
// refuses itself: refused there, with nothing created; ordinary names here.
TEST(Plateforme, NomsDeLaSonde)
{
    const struct {
        std::string nom;
        bool refuseSousWindows;
    } table[] = {
        {"r\xC3\xA9union 14:30.txt", true},   // would be a stream of "réunion 14"
        {"rapport.", true},                    // would be "rapport"
        {"rapport ", true},
        {"a<b.txt", true},
        {"a>b.txt", true},
        {"a\"b.txt", true},
        {"a|b.txt", true},
        {"a?b.txt", true},
        {"a*b.txt", true},
        {"a\x01b.txt", true},
        {"CON", true},
        {"NUL.txt", true},
        {"rapport.txt", false},
        {"\xC3\xA9t\xC3\xA9.txt", false},
    };
#ifdef _WIN32
    const bool windows = true;
#else
    const bool windows = false;
#endif
    for (const auto& l : table) {
        SCOPED_TRACE(testing::PrintToString(l.nom));
        DossierTemp d;
        const bool refuse = windows && l.refuseSousWindows;
        EXPECT_EQ(pf::SondeEcriture(d.Chemin(l.nom)), !refuse);
        EXPECT_EQ(fs::is_empty(Natif(d.Chemin())), refuse) << "created or not as the answer says";
    }
    // The drive part and the extended form, which only Windows has.
    if (windows) {
        DossierTemp d;
        EXPECT_FALSE(pf::SondeEcriture("\\\\?\\" + d.Chemin("a:b.txt")));
        EXPECT_TRUE(fs::is_empty(Natif(d.Chemin())));
        EXPECT_TRUE(pf::SondeEcriture("\\\\?\\" + d.Chemin("b.txt")));
        EXPECT_TRUE(fs::exists(Natif(d.Chemin("b.txt"))));
    }
}

// The editor's face on Windows scales at any density: TrueType outlines,
// fixed pitch, and a face the system really has.
TEST(Plateforme, PoliceChasseFixeVectorielle)
{
#ifndef _WIN32
    EXPECT_EQ(pf::PoliceChasseFixe(16), "");
    GTEST_SKIP() << "the toolkit's own fixed font stands here; the face is chosen on Windows only";
#else
    const std::string face = pf::PoliceChasseFixe(16);
    ASSERT_FALSE(face.empty()) << "no TrueType face of fixed pitch on this machine";
    const std::wstring large = Natif(face).wstring();
    ASSERT_LT(large.size(), std::size_t{LF_FACESIZE});
    LOGFONTW demande{};
    demande.lfHeight = -24;   // 16 pixels at 144 DPI
    demande.lfCharSet = DEFAULT_CHARSET;
    large.copy(demande.lfFaceName, large.size());
    HFONT police = CreateFontIndirectW(&demande);
    ASSERT_NE(police, nullptr);
    HDC dc = GetDC(nullptr);
    HGDIOBJ avant = SelectObject(dc, police);
    TEXTMETRICW tm{};
    wchar_t obtenue[LF_FACESIZE] = {};
    EXPECT_TRUE(GetTextMetricsW(dc, &tm));
    GetTextFaceW(dc, LF_FACESIZE, obtenue);
    SelectObject(dc, avant);
    ReleaseDC(nullptr, dc);
    DeleteObject(police);
    EXPECT_NE(tm.tmPitchAndFamily & TMPF_TRUETYPE, 0) << face;
    // Set, this bit means a variable pitch.
    EXPECT_EQ(tm.tmPitchAndFamily & TMPF_FIXED_PITCH, 0) << face;
    EXPECT_EQ(std::wstring(obtenue), large) << "the system substituted another face";
    EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 24);
#endif
}

}  // namespace
