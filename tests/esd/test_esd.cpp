// The write buffer, the line reader and the signature probe.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "esd.h"
#include "modele_lecteur.h"
#include "outils_tests.h"
#include "plateforme.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

namespace {

using namespace essais;

const std::string BOM = "\xEF\xBB\xBF";

std::string S(const char* octets, std::size_t n)
{
    return std::string(octets, n);
}

// The reader's state is global: every test leaves it closed and the write
// buffer empty, even when an assertion cut the test short.
class Esd : public testing::Test {
protected:
    void TearDown() override
    {
        esd::FermeLect();
        EXPECT_TRUE(esd::FermeEcrit1(dossier.Chemin("vidange"))) << "write buffer left filled";
    }

    DossierTemp dossier;
};

// Reads a whole file through the reader, checking the protocol on the way:
// the open succeeds, the lines come with True, then False with an empty
// line, again False, and the close reports no failed refill.
std::vector<std::string> LisParLignes(const std::string& chemin, std::size_t plafond)
{
    std::vector<std::string> lignes;
    EXPECT_TRUE(esd::OuvreLect(chemin));
    std::string s = "reste d'avant";
    while (esd::LisStr(s)) {
        lignes.push_back(s);
        s = "reste d'avant";
        if (lignes.size() > plafond) {
            ADD_FAILURE() << "more lines than the file can hold";
            break;
        }
    }
    EXPECT_EQ(s, "") << "a False result must come with an empty line";
    EXPECT_FALSE(esd::LisStr(s)) << "every call after the end gives False";
    EXPECT_EQ(s, "");
    EXPECT_TRUE(esd::FermeLect());
    return lignes;
}

// ---------------------------------------------------------------- writing

TEST_F(Esd, EcritLeTamponTelQuel)
{
    struct Cas {
        const char* nom;
        std::optional<std::string> avant;  // content of an existing file
        std::vector<std::string> lignes;
        std::string attendu;
    };
    const std::vector<Cas> cas = {
        {"two lines", {}, {"abc", "def"}, "abc\r\ndef"},
        {"one empty line", {}, {""}, ""},
        {"empty line then x", {}, {"", "x"}, "\r\nx"},
        {"two empty lines", {}, {"", ""}, "\r\n"},
        {"empty last line", {}, {"a", ""}, "a\r\n"},
        {"nothing added creates an empty file", {}, {}, ""},
        // The save's probe: it must not cost the file its bytes.
        {"nothing added leaves an existing file alone", "ancien contenu", {}, "ancien contenu"},
        {"one empty line empties an existing file", "ancien contenu", {""}, ""},
        {"shorter text replaces all", "0123456789", {"ab"}, "ab"},
        {"bytes pass unchanged", {},
         {BOM + S("a\0b\r\n\x1A\xFF", 7), "\xC3\xA9t\xC3\xA9"},
         BOM + S("a\0b\r\n\x1A\xFF", 7) + "\r\n\xC3\xA9t\xC3\xA9"},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        std::string f = dossier.Chemin("sortie.txt");
        if (c.avant) {
            Depose(f, *c.avant);
        } else {
            fs::remove(Natif(f));
        }
        for (const std::string& l : c.lignes) {
            esd::Ecris1(l);
        }
        EXPECT_TRUE(esd::FermeEcrit1(f));
        EXPECT_EQ(Contenu(f), c.attendu);
        // After a success the buffer is empty: the next flush writes nothing.
        std::string g = dossier.Chemin("suivant.txt");
        EXPECT_TRUE(esd::FermeEcrit1(g));
        EXPECT_EQ(Contenu(g), "");
    }
}

// A name that no create or open may accept, made ready inside a fresh folder.
struct Preparation {
    Preparation(std::string n, std::string s = {}, std::optional<std::string> a = {},
                std::shared_ptr<void> g = {})
        : nom(std::move(n)), saut(std::move(s)), avant(std::move(a)), garde(std::move(g))
    {
    }
    std::string nom;
    std::string saut;                  // non-empty: this system cannot show the case
    std::optional<std::string> avant;  // content that must survive
    std::shared_ptr<void> garde;       // keeps a pipe or an attribute alive
};

bool EcritureRefuseeParLeSysteme(const std::string& chemin)
{
#ifdef _WIN32
    HANDLE h = CreateFileW(Natif(chemin).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return true;
    }
    CloseHandle(h);
    return false;
#else
    int fd = open(chemin.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return true;
    }
    close(fd);
    return false;
#endif
}

struct CasRefus {
    const char* nom;  // test name
    bool creationRefusee;
    bool lectureRefusee;
    std::function<Preparation(const DossierTemp&)> prepare;
};

void PrintTo(const CasRefus& c, std::ostream* os)
{
    *os << c.nom;
}

const std::vector<CasRefus>& CasDeRefus()
{
    static const std::vector<CasRefus> cas = {
        {"EmptyName", true, true, [](const DossierTemp&) { return Preparation{""}; }},
        {"MissingFile", false, true,
         [](const DossierTemp& d) { return Preparation{d.Chemin("absent.txt")}; }},
        {"MissingFolder", true, true,
         [](const DossierTemp& d) {
             return Preparation{d.Chemin("absent") + esd::plateforme::Delimiteur + "f.txt"};
         }},
        {"FolderName", true, true,
         [](const DossierTemp& d) {
             fs::create_directory(Natif(d.Chemin("sous")));
             return Preparation{d.Chemin("sous")};
         }},
        {"Pipe", true, true,
         [](const DossierTemp& d) {
#ifdef _WIN32
             // A named pipe with a listening server: a client open succeeds,
             // so only the file-type check can refuse it.
             std::string nom = "\\\\.\\pipe\\plumerol-" + Utf8(Natif(d.Chemin()).filename());
             HANDLE serveur = CreateNamedPipeW(Natif(nom).c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE,
                                               PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
             if (serveur == INVALID_HANDLE_VALUE) {
                 return Preparation{nom, "CreateNamedPipeW failed"};
             }
             return Preparation{nom, "", {},
                                std::shared_ptr<void>(serveur, [](void* h) { CloseHandle(h); })};
#else
             // Nobody at the other end: a plain open would wait for ever.
             std::string nom = d.Chemin("fifo");
             if (mkfifo(nom.c_str(), 0666) != 0) {
                 return Preparation{nom, "mkfifo failed"};
             }
             return Preparation{nom};
#endif
         }},
        {"Device", true, true,
         [](const DossierTemp&) {
#ifdef _WIN32
             return Preparation{"NUL"};
#else
             return Preparation{"/dev/null"};
#endif
         }},
        {"NulByteInName", true, true,
         [](const DossierTemp& d) {
             Depose(d.Chemin("a"), "contenu de a");
             return Preparation{d.Chemin("a") + S("\0b", 2), "", "contenu de a"};
         }},
        {"InvalidUtf8Name", true, true,
         [](const DossierTemp& d) {
#ifdef _WIN32
             return Preparation{d.Chemin("\xFF\xC3.txt")};
#else
             return Preparation{d.Chemin("x"), "on POSIX a name is bytes: any bytes make a valid "
                                               "name (see Esd.NomsEnToutesLettres)"};
#endif
         }},
        {"ReadOnlyFile", true, false,
         [](const DossierTemp& d) {
             std::string f = d.Chemin("lecture-seule.txt");
             Depose(f, BOM + "prot\xC3\xA9g\xC3\xA9");
#ifdef _WIN32
             SetFileAttributesW(Natif(f).c_str(), FILE_ATTRIBUTE_READONLY);
             std::shared_ptr<void> garde(nullptr, [f](void*) {
                 SetFileAttributesW(Natif(f).c_str(), FILE_ATTRIBUTE_NORMAL);
             });
#else
             chmod(f.c_str(), 0444);
             std::shared_ptr<void> garde;
#endif
             if (!EcritureRefuseeParLeSysteme(f)) {
                 return Preparation{f, "the system lets this user write a read-only file "
                                       "(running as root, or Wine run as root)", {}, garde};
             }
             return Preparation{f, "", BOM + "prot\xC3\xA9g\xC3\xA9", garde};
         }},
        {"HiddenFile", true, false,
         [](const DossierTemp& d) {
#ifdef _WIN32
             // Windows refuses to replace a hidden file by one with normal
             // attributes; Wine does not always enforce it. Ask it first, on
             // a file of its own.
             std::string sonde = d.Chemin("sonde-cache.txt");
             Depose(sonde, "x");
             SetFileAttributesW(Natif(sonde).c_str(), FILE_ATTRIBUTE_HIDDEN);
             HANDLE h = CreateFileW(Natif(sonde).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
             if (h != INVALID_HANDLE_VALUE) {
                 CloseHandle(h);
                 return Preparation{sonde, "this system lets a create with normal attributes "
                                           "replace a hidden file (Wine)"};
             }
             std::string f = d.Chemin("cache.txt");
             Depose(f, BOM + "cach\xC3\xA9");
             SetFileAttributesW(Natif(f).c_str(), FILE_ATTRIBUTE_HIDDEN);
             return Preparation{f, "", BOM + "cach\xC3\xA9"};
#else
             return Preparation{d.Chemin("x"), "POSIX has no hidden attribute: a dot file is an "
                                               "ordinary file"};
#endif
         }},
    };
    return cas;
}

// The same names for the create, the open and the probe.
class Refus : public Esd, public testing::WithParamInterface<CasRefus> {
};

TEST_P(Refus, FermeEcrit1)
{
    DossierTemp d;
    Preparation p = GetParam().prepare(d);
    if (!p.saut.empty()) {
        GTEST_SKIP() << p.saut;
    }
    esd::Ecris1("texte");
    esd::Ecris1("suite");
    if (!GetParam().creationRefusee) {
        EXPECT_TRUE(esd::FermeEcrit1(p.nom));
        EXPECT_EQ(Contenu(p.nom), "texte\r\nsuite");
        return;
    }
    EXPECT_FALSE(esd::FermeEcrit1(p.nom));
    if (p.avant) {
        EXPECT_EQ(Contenu(p.nom.substr(0, p.nom.find('\0'))), p.avant) << "content changed";
    }
    // The text is still there, whole, for a second try.
    std::string f = d.Chemin("second.txt");
    EXPECT_TRUE(esd::FermeEcrit1(f));
    EXPECT_EQ(Contenu(f), "texte\r\nsuite");
}

TEST_P(Refus, OuvreLect)
{
    DossierTemp d;
    Preparation p = GetParam().prepare(d);
    if (!p.saut.empty()) {
        GTEST_SKIP() << p.saut;
    }
    if (!GetParam().lectureRefusee) {
        EXPECT_EQ(LisParLignes(p.nom, 1), std::vector<std::string>{*p.avant});
        return;
    }
    EXPECT_FALSE(esd::OuvreLect(p.nom));
    EXPECT_TRUE(esd::FermeLect()) << "a failed open is no failed refill";
}

TEST_P(Refus, EstBOM)
{
    DossierTemp d;
    Preparation p = GetParam().prepare(d);
    if (!p.saut.empty()) {
        GTEST_SKIP() << p.saut;
    }
    if (!GetParam().lectureRefusee) {
        EXPECT_TRUE(esd::EstBOM(p.nom));
        return;
    }
    EXPECT_FALSE(esd::EstBOM(p.nom));
}

INSTANTIATE_TEST_SUITE_P(Noms, Refus, testing::ValuesIn(CasDeRefus()),
                         [](const testing::TestParamInfo<CasRefus>& i) { return i.param.nom; });

// Another program (or another copy of Plumerol) holds the file: nothing may
// get in, and above all the file is not emptied.
TEST_F(Esd, FichierTenuAilleursReste)
{
    const std::string avant = BOM + "contenu\r\nligne 2";
    for (Tenue tenue : {Tenue::Exclusive, Tenue::Lecture}) {
        SCOPED_TRACE(Nom(tenue));
        std::string f = dossier.Chemin("tenu.txt");
        Depose(f, avant);
        {
            Detenteur autre(f, tenue);
            ASSERT_TRUE(autre.Tenu());
            esd::Ecris1("nouveau");
            EXPECT_FALSE(esd::FermeEcrit1(f));
            EXPECT_FALSE(esd::OuvreLect(f));
            EXPECT_TRUE(esd::FermeLect());
            EXPECT_FALSE(esd::EstBOM(f)) << "held, so the probe cannot see the signature";
        }
        // Checked once released: on Windows the holder keeps us out too.
        EXPECT_EQ(Contenu(f), avant);
        // The kept buffer now goes in.
        EXPECT_TRUE(esd::FermeEcrit1(f));
        EXPECT_EQ(Contenu(f), "nouveau");
    }
}

// While the reader has a file open it holds it like any other holder.
TEST_F(Esd, LeLecteurTientSonFichier)
{
    std::string f = dossier.Chemin("lu.txt");
    Depose(f, BOM + "un\rdeux");
    ASSERT_TRUE(esd::OuvreLect(f));
    EXPECT_FALSE(esd::EstBOM(f));
    EXPECT_FALSE(esd::FermeEcrit1(f));
    EXPECT_EQ(esd::plateforme::OuvrePartage(f), esd::plateforme::PoigneeInvalide);
    std::string s;
    EXPECT_TRUE(esd::LisStr(s));
    EXPECT_EQ(s, BOM + "un");
    EXPECT_TRUE(esd::FermeLect());
    EXPECT_EQ(Contenu(f), BOM + "un\rdeux");
    EXPECT_TRUE(esd::EstBOM(f));
}

TEST_F(Esd, EcritureCourteGardeLeTampon)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no per-process file size limit to cut a write short";
#else
    // A file size limit makes the system accept only the first bytes, then
    // fail: the file keeps its old bytes, nothing else is left beside it,
    // and the buffer stays whole.
    std::string f = dossier.Chemin("court.txt");
    Depose(f, "ancien");
    const std::string texte(100, 'a');
    esd::Ecris1(texte);
    struct rlimit ancienne;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &ancienne), 0);
    auto ancienSignal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limite = ancienne;
    limite.rlim_cur = 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limite), 0);
    bool reussi = esd::FermeEcrit1(f);
    setrlimit(RLIMIT_FSIZE, &ancienne);
    std::signal(SIGXFSZ, ancienSignal);
    EXPECT_FALSE(reussi);
    EXPECT_EQ(Contenu(f), "ancien");
    EXPECT_EQ(std::distance(fs::directory_iterator(Natif(dossier.Chemin())), fs::directory_iterator()), 1);
    EXPECT_TRUE(esd::FermeEcrit1(f));
    EXPECT_EQ(Contenu(f), texte);
#endif
}

// Names in any characters reach the file system unchanged.
TEST_F(Esd, NomsEnToutesLettres)
{
    struct Cas {
        std::string nom;
        bool valide;  // false: must fail cleanly on this system
    };
    const std::vector<Cas> cas = {
        {"\xC3\xA9t\xC3\xA9 \xC5\x93uvre.txt", true},         // été œuvre
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt", true},   // Japanese
        {"\xF0\x9F\x98\x80 emoji.txt", true},                  // outside the BMP
        {"\xD0\x9A\xD0\xB8\xD1\x80\xD0\xB8\xD0\xBB\xD0\xBB\xD0\xB8\xD1\x86\xD0\xB0.txt", true},
#ifdef _WIN32
        {"\xFF\xFE.txt", false},
        {"\xC3.txt", false},
#else
        {"\xFF\xFE.txt", true},
        {"\xC3.txt", true},
        {"a\\b:c.txt", true},  // ordinary characters here
#endif
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(testing::PrintToString(c.nom));
        DossierTemp d;
        std::string f = d.Chemin(c.nom);
        esd::Ecris1(BOM + "contenu");
        if (!c.valide) {
            EXPECT_FALSE(esd::FermeEcrit1(f));
            EXPECT_TRUE(fs::is_empty(Natif(d.Chemin()))) << "nothing may be created";
            EXPECT_FALSE(esd::OuvreLect(f));
            EXPECT_TRUE(esd::FermeLect());
            EXPECT_FALSE(esd::EstBOM(f));
            EXPECT_TRUE(esd::FermeEcrit1(d.Chemin("vidange")));
            continue;
        }
        ASSERT_TRUE(esd::FermeEcrit1(f));
        std::vector<std::string> noms;
        for (const auto& e : fs::directory_iterator(Natif(d.Chemin()))) {
            noms.push_back(Utf8(e.path().filename()));
        }
        EXPECT_EQ(noms, std::vector<std::string>{c.nom});
        EXPECT_EQ(Contenu(f), BOM + "contenu");
        EXPECT_TRUE(esd::EstBOM(f));
        EXPECT_EQ(LisParLignes(f, 1), std::vector<std::string>{BOM + "contenu"});
    }
}

// ---------------------------------------------------------------- reading

TEST_F(Esd, LitLesLignes)
{
    struct Cas {
        const char* nom;
        std::string octets;
        std::vector<std::string> lignes;
    };
    const std::string x1023(1023, 'x');
    const std::string x1024(1024, 'x');
    const std::vector<Cas> cas = {
        {"abc", "abc", {"abc"}},
        {"CR LF at the end", "abc\r\n", {"abc", ""}},
        {"CR at the end", "abc\r", {"abc", ""}},
        {"empty file", "", {""}},
        {"LF alone ends no line", "x\ny\n", {"xy"}},
        {"SUB dropped, NUL kept", S("x\x1Ay\0z\r", 6), {S("xy\0z", 4), ""}},
        {"1024 bytes, no CR", x1024, {x1024}},
        {"CR at 1024, LF at 1025", x1023 + "\r\ny", {x1023, "y"}},
        {"signature not recognised", BOM + "abc", {BOM + "abc"}},
        {"only CRs", "\r\r", {"", "", ""}},
        {"LF CR", "\n\r", {"", ""}},
        {"SUB does not end the data", "a\x1A\x1A\rb\x1A", {"a", "b"}},
        {"high bytes", "\xFF\xFE\r\x80", {"\xFF\xFE", "\x80"}},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        std::string f = dossier.Chemin("lu.txt");
        Depose(f, c.octets);
        EXPECT_EQ(LisParLignes(f, c.lignes.size()), c.lignes);
    }
}

// Lines across the 1024-byte block boundaries, and lines over many blocks.
TEST_F(Esd, LignesAuxBornesDesBlocs)
{
    const std::vector<std::size_t> tailles = {1023, 1024, 1025, 2047, 2048, 2049, 3072, 3073, 10245};
    const std::vector<std::size_t> positions = {1, 1022, 1023, 1024, 1025, 2047, 2048, 2049, 3072, 3073};
    std::string f = dossier.Chemin("blocs.txt");
    for (std::size_t taille : tailles) {
        std::string base;
        for (std::size_t i = 0; i < taille; ++i) {
            base += static_cast<char>('a' + i % 26);
        }
        std::vector<std::string> fichiers = {base};
        for (std::size_t p : positions) {
            if (p > taille) {
                continue;
            }
            std::string avecCR = base;
            avecCR[p - 1] = '\r';
            fichiers.push_back(avecCR);
            // CR LF straddling the boundary, and LF at the boundary.
            if (p < taille) {
                std::string avecCRLF = avecCR;
                avecCRLF[p] = '\n';
                fichiers.push_back(avecCRLF);
            }
            std::string avecLF = base;
            avecLF[p - 1] = '\n';
            fichiers.push_back(avecLF);
        }
        for (const std::string& octets : fichiers) {
            SCOPED_TRACE("size " + std::to_string(taille) + ", CR at " +
                         std::to_string(octets.find('\r') + 1) + ", LF at " +
                         std::to_string(octets.find('\n') + 1));
            Depose(f, octets);
            std::vector<std::string> attendu = Modele(octets);
            ASSERT_EQ(LisParLignes(f, attendu.size()), attendu);
        }
    }
}

TEST_F(Esd, FichiersAleatoiresContreLeModele)
{
    std::string f = dossier.Chemin("alea.bin");
    for (std::uint32_t graine = 1; graine <= 40; ++graine) {
        Octets alea(graine);
        // From dense CRs to a line over many blocks.
        const std::uint32_t rareteCR = std::vector<std::uint32_t>{3, 40, 900, 20000}[graine % 4];
        const std::size_t taille = alea.Sous(6000);
        std::string octets;
        for (std::size_t i = 0; i < taille; ++i) {
            std::uint32_t t = alea.Sous(rareteCR);
            if (t == 0) {
                octets += '\r';
            } else {
                const char autres[] = {'\n', '\x1A', '\0', '\xEF', '\xFF', 'a', 'b', 'c'};
                octets += autres[alea.Sous(sizeof autres)];
            }
        }
        SCOPED_TRACE("seed " + std::to_string(graine) + ", size " + std::to_string(taille));
        Depose(f, octets);
        std::vector<std::string> attendu = Modele(octets);
        ASSERT_EQ(LisParLignes(f, attendu.size()), attendu);
    }
}

#ifndef _WIN32
// The descriptor the reader is using for the file, found through /proc.
int DescripteurDe(const std::string& chemin)
{
    DIR* rep = opendir("/proc/self/fd");
    if (!rep) {
        return -1;
    }
    int trouve = -1;
    std::string absolu = fs::canonical(chemin).string();
    while (dirent* e = readdir(rep)) {
        std::string lien = std::string("/proc/self/fd/") + e->d_name;
        char cible[4096];
        ssize_t n = readlink(lien.c_str(), cible, sizeof cible);
        if (n > 0 && std::string(cible, static_cast<std::size_t>(n)) == absolu) {
            trouve = std::atoi(e->d_name);
        }
    }
    closedir(rep);
    return trouve;
}
#endif

TEST_F(Esd, RemplissageEchoue)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows gives no way to make reads fail on a disk file opened elsewhere";
#else
    // After the first block, the reader's descriptor is swapped for a folder
    // one, on which every read fails.
    std::string f = dossier.Chemin("coupe.txt");
    Depose(f, std::string(1000, 'a') + "\rbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
    ASSERT_TRUE(esd::OuvreLect(f));
    std::string s;
    ASSERT_TRUE(esd::LisStr(s));
    ASSERT_EQ(s, std::string(1000, 'a'));
    int fd = DescripteurDe(f);
    ASSERT_GT(fd, 0);
    int rep = open(dossier.Chemin().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(rep, 0);
    ASSERT_EQ(dup2(rep, fd), fd);
    close(rep);
    EXPECT_FALSE(esd::LisStr(s));
    EXPECT_EQ(s, std::string(23, 'b')) << "the bytes gathered before the failure";
    EXPECT_FALSE(esd::LisStr(s));
    EXPECT_EQ(s, "");
    EXPECT_FALSE(esd::FermeLect()) << "a refill failed";
    // The next open starts afresh.
    EXPECT_EQ(LisParLignes(f, 2), (std::vector<std::string>{std::string(1000, 'a'), std::string(59, 'b')}));
#endif
}

TEST_F(Esd, PremiereLectureEchoue)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no regular file whose first read fails";
#else
    // A regular file by its type, whose read at offset 0 fails.
    ASSERT_FALSE(esd::OuvreLect("/proc/self/mem"));
    EXPECT_TRUE(esd::FermeLect()) << "only a failed refill makes the close fail";
    std::string s;
    EXPECT_FALSE(esd::OuvreLect(dossier.Chemin("absent")));
    EXPECT_TRUE(esd::FermeLect());
#endif
}

// A second FermeLect (outside the calling order) must not close a handle
// that the system has meanwhile given to someone else.
TEST_F(Esd, SecondFermeLectSansEffet)
{
    std::string f = dossier.Chemin("lu.txt");
    std::string g = dossier.Chemin("autre.txt");
    Depose(f, "ligne");
    Depose(g, "autre");
    ASSERT_TRUE(esd::OuvreLect(f));
    EXPECT_TRUE(esd::FermeLect());
    // Most likely the number the reader just gave back.
    esd::plateforme::Poignee p = esd::plateforme::OuvreExclusif(g);
    ASSERT_NE(p, esd::plateforme::PoigneeInvalide);
    EXPECT_TRUE(esd::FermeLect());
    char octets[5] = {};
    EXPECT_EQ(esd::plateforme::Lis(p, octets, 5), 5) << "the other handle was closed";
    esd::plateforme::Ferme(p);
}

// The start state is visible only in a fresh process.
TEST(EsdDemarrage, FermeLectAvantToutOuvreLectEchoue)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(esd::FermeLect() ? 1 : 0), testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------- probe

TEST_F(Esd, SondeLaSignature)
{
    struct Cas {
        std::string octets;
        bool signe;
    };
    const std::vector<Cas> cas = {
        {BOM, true},
        {BOM + "abc\r\n", true},
        {"\xEF\xBB", false},
        {"\xEF\xBB\xBE", false},
        {"", false},
        {"a" + BOM, false},
        {"\xBB\xBF\xEF", false},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(testing::PrintToString(c.octets));
        std::string f = dossier.Chemin("sonde.txt");
        Depose(f, c.octets);
        EXPECT_EQ(esd::EstBOM(f), c.signe);
        EXPECT_EQ(Contenu(f), c.octets);
    }
}

// The probe has its own handle: it may run while another file is being read
// and leaves the reader where it was.
TEST_F(Esd, SondePendantUneLecture)
{
    std::string lu = dossier.Chemin("lu.txt");
    std::string octets;
    for (int i = 0; i < 300; ++i) {
        octets += "ligne " + std::to_string(i) + "\r\n";
    }
    Depose(lu, octets);
    std::string signe = dossier.Chemin("signe.txt");
    Depose(signe, BOM);
    std::vector<std::string> lignes;
    ASSERT_TRUE(esd::OuvreLect(lu));
    std::string s;
    while (esd::LisStr(s)) {
        lignes.push_back(s);
        if (lignes.size() % 50 == 1) {
            EXPECT_TRUE(esd::EstBOM(signe));
            EXPECT_FALSE(esd::EstBOM(dossier.Chemin("absent")));
        }
        ASSERT_LE(lignes.size(), 302u);
    }
    EXPECT_TRUE(esd::FermeLect());
    EXPECT_EQ(lignes, Modele(octets));
}

}  // namespace
