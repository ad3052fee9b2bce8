// A document's way in and way out: the text decoded from the bytes read once,
// whether those very bytes carry the signature, and the bytes written back.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document.h"
#include "outils_tests.h"

#ifdef _WIN32
#include <aclapi.h>
#include <sddl.h>
#else
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace {

esd::plateforme::FaconRemplacement Facon(bool enPlacePermis, bool gardeDates)
{
    esd::plateforme::FaconRemplacement f;
    f.EnPlacePermis = enPlacePermis;
    f.GardeDates = gardeDates;
    return f;
}

using namespace essais;

const std::string BOM = "\xEF\xBB\xBF";

struct CasLecture {
    const char* nom;
    std::string octets;
    std::string texte;
    bool signe;
};

class LectureDocument : public testing::TestWithParam<CasLecture> {};

TEST_P(LectureDocument, TexteEtSignatureDesMemesOctets)
{
    const CasLecture& c = GetParam();
    DossierTemp d;
    const std::string f = d.Chemin("\xCE\xB1\xE2\x82\xAC.txt");
    Depose(f, c.octets);
    const esd::Document doc = esd::LisDocument(f);
    EXPECT_EQ(doc.Etat, esd::EtatLecture::Lu);
    EXPECT_EQ(doc.Texte, c.texte);
    EXPECT_EQ(doc.AvecSignature, c.signe);
    EXPECT_EQ(Contenu(f), c.octets) << "reading changes nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Cas, LectureDocument,
    testing::Values(CasLecture{"vide", "", "", false},
                    CasLecture{"signature_seule", BOM, BOM, true},
                    // The text keeps its signature: taking it off is the window's choice.
                    CasLecture{"signe", BOM + "ab\ncd", BOM + "ab\ncd", true},
                    CasLecture{"deux_signatures", BOM + BOM + "x", BOM + BOM + "x", true},
                    CasLecture{"signature_plus_loin", "x" + BOM, "x" + BOM, false},
                    CasLecture{"signature_coupee", "\xEF\xBB", "", false},
                    CasLecture{"signature_mal_formee", "\xEF\xBB" "A", "?A", false},
                    CasLecture{"latin1", "\xE9t\xE9\r", "?t?\r", false},
                    // Every break as the file has it, byte for byte.
                    CasLecture{"crlf", "un\r\ndeux\r\n", "un\r\ndeux\r\n", false},
                    CasLecture{"lf", "un\ndeux\ntrois", "un\ndeux\ntrois", false},
                    CasLecture{"cr", "un\rdeux\r", "un\rdeux\r", false},
                    CasLecture{"melange", "p\rq\nr\r\ns\n\rt\r", "p\rq\nr\r\ns\n\rt\r", false},
                    CasLecture{"signe_cr", BOM + "\r\r\n\xC3\xA9\r", BOM + "\r\r\n\xC3\xA9\r", true},
                    CasLecture{"signe_puis_nul", BOM + std::string("a\0b", 3), BOM + "a", true}),
    [](const testing::TestParamInfo<CasLecture>& i) { return std::string(i.param.nom); });

// The document knows the file it was read from, whatever the name that led
// to it, and what its decoding could not keep.
TEST(Document, IdentiteEtPertesDeLaLecture)
{
    DossierTemp d;
    const std::string f = d.Chemin("notes.txt");
    Depose(f, BOM + "caf\xE9\r\n" + std::string("x\0yz", 4));
    const esd::Document doc = esd::LisDocument(f);
    ASSERT_EQ(doc.Etat, esd::EtatLecture::Lu);
    const auto id = esd::plateforme::IdentiteDe(f);
    ASSERT_TRUE(id.Existe());
    EXPECT_TRUE(esd::plateforme::Inchange(doc.Identite, id));
    EXPECT_EQ(doc.Identite.Taille, 13);
    EXPECT_EQ(doc.Pertes.Remplacees, 1u);
    EXPECT_EQ(doc.Pertes.PositionNul, 10);
    EXPECT_EQ(doc.Pertes.ApresNul, 3u);

    // Another name for the same file leads to the same identity; a copy
    // of the same bytes is another file.
    const std::string lien = d.Chemin("lien.txt");
    const std::string copie = d.Chemin("copie.txt");
    Depose(copie, *Contenu(f));
    std::error_code erreur;
    fs::create_hard_link(Natif(f), Natif(lien), erreur);
    ASSERT_FALSE(erreur) << erreur.message();
    EXPECT_TRUE(esd::plateforme::MemeFichier(esd::plateforme::IdentiteDe(lien), doc.Identite));
    EXPECT_FALSE(esd::plateforme::MemeFichier(esd::plateforme::IdentiteDe(copie), doc.Identite));
    EXPECT_FALSE(esd::plateforme::IdentiteDe(d.Chemin("absent.txt")).Existe());
    EXPECT_FALSE(esd::plateforme::IdentiteDe(d.Chemin("")).Existe()) << "a folder is no document";
}

// What a save asks before it writes, from the target as it is now and the
// document's file as it was read or written.
struct CasAvertissement {
    const char* nom;
    esd::plateforme::IdentiteFichier cible;
    esd::plateforme::IdentiteFichier fichier;
    bool memeNom;
    esd::Avertissement attendu;
    bool versLeFichier;
};

class AvantEcriture : public testing::TestWithParam<CasAvertissement> {};

TEST_P(AvantEcriture, Decision)
{
    const CasAvertissement& c = GetParam();
    EXPECT_EQ(esd::AvantEcriture(c.cible, c.fichier, c.memeNom), c.attendu);
    EXPECT_EQ(esd::VersFichierDuDocument(c.cible, c.fichier, c.memeNom), c.versLeFichier);
}

using Id = esd::plateforme::IdentiteFichier;
const Id Aucun{};
const Id Doc{1, 100, 40, 5000};

INSTANTIATE_TEST_SUITE_P(
    Cas, AvantEcriture,
    testing::Values(
        CasAvertissement{"nouveau_fichier_sans_document", Aucun, Aucun, false, esd::Avertissement::Aucun, false},
        CasAvertissement{"autre_fichier_sans_document", Id{1, 7, 3, 9}, Aucun, false, esd::Avertissement::ExisteDeja, false},
        CasAvertissement{"le_sien_inchange", Doc, Doc, true, esd::Avertissement::Aucun, true},
        // A link, another letter case or a relative path: the same file.
        CasAvertissement{"le_sien_sous_un_autre_nom", Doc, Doc, false, esd::Avertissement::Aucun, true},
        CasAvertissement{"le_sien_agrandi", Id{1, 100, 41, 5001}, Doc, true, esd::Avertissement::ModifieAilleurs, true},
        CasAvertissement{"le_sien_date_seule", Id{1, 100, 40, 5001}, Doc, false, esd::Avertissement::ModifieAilleurs, true},
        CasAvertissement{"le_sien_remplace_par_un_renommage", Id{1, 101, 40, 5000}, Doc, true,
                         esd::Avertissement::ModifieAilleurs, true},
        CasAvertissement{"le_sien_supprime", Aucun, Doc, true, esd::Avertissement::Aucun, true},
        CasAvertissement{"un_autre_existant", Id{1, 7, 40, 5000}, Doc, false, esd::Avertissement::ExisteDeja, false},
        CasAvertissement{"meme_index_autre_volume", Id{2, 100, 40, 5000}, Doc, false,
                         esd::Avertissement::ExisteDeja, false},
        CasAvertissement{"nouveau_nom", Aucun, Doc, false, esd::Avertissement::Aucun, false}),
    [](const testing::TestParamInfo<CasAvertissement>& i) { return std::string(i.param.nom); });

TEST(Document, LectureRefusee)
{
    DossierTemp d;
    std::vector<std::string> noms = {d.Chemin("absent"), d.Chemin(), ""};
#ifdef _WIN32
    noms.push_back("NUL");
#else
    noms.push_back("/dev/null");
    const std::string fifo = d.Chemin("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    noms.push_back(fifo);
#endif
    for (const std::string& n : noms) {
        SCOPED_TRACE(n);
        const esd::Document doc = esd::LisDocument(n);
        EXPECT_EQ(doc.Etat, esd::EtatLecture::Impossible) << "and no hang";
        EXPECT_EQ(doc.Texte, "");
        EXPECT_FALSE(doc.AvecSignature);
    }
}

// Held by another program: a reader lets the document be read shared, its
// signature seen in the very bytes read, as when it is read alone; a writer
// keeps it out. Released, it is read alone again.
TEST(Document, TenuAilleurs)
{
    DossierTemp d;
    const std::string f = d.Chemin("tenu.txt");
    const std::string octets = BOM + "ligne 1\r\nligne 2\nligne 3\r";
    Depose(f, octets);
    {
        Detenteur lecteur(f, Tenue::Lecture);
        ASSERT_TRUE(lecteur.Tenu());
        const esd::Document doc = esd::LisDocument(f);
        EXPECT_EQ(doc.Etat, esd::EtatLecture::Lu);
        EXPECT_EQ(doc.Texte, octets);
        EXPECT_TRUE(doc.AvecSignature);
    }
    {
        Detenteur ecrivain(f, Tenue::Exclusive);
        ASSERT_TRUE(ecrivain.Tenu());
        const esd::Document doc = esd::LisDocument(f);
        EXPECT_EQ(doc.Etat, esd::EtatLecture::Impossible);
        EXPECT_EQ(doc.Texte, "");
    }
    const esd::Document doc = esd::LisDocument(f);
    EXPECT_EQ(doc.Etat, esd::EtatLecture::Lu);
    EXPECT_EQ(doc.Texte, octets);
    EXPECT_TRUE(doc.AvecSignature);
    EXPECT_EQ(Contenu(f), octets);
}

// A disk or a share that drops out while the document is read: a failed
// read is a failure, never the end of the file, and reads that end before
// or after the size the file had are a change; either way nothing of the
// text is given, so that nothing can be saved over the file cut short.
struct CasPanne {
    const char* nom;
    std::int64_t seuil;   // the offset from which every read answers...
    int reponse;          // ...this error, or -1: an end that comes too early
    esd::EtatLecture etat;
};

void PrintTo(const CasPanne& c, std::ostream* os)
{
    *os << c.nom;
}

constexpr std::int64_t TailleLue = (std::int64_t{4} << 20) + 100;

class LectureEchouee : public testing::TestWithParam<CasPanne> {};

TEST_P(LectureEchouee, RienDuTexte)
{
    const CasPanne& c = GetParam();
    DossierTemp d;
    const std::string f = d.Chemin("disque.txt");
    const std::string octets = BOM + std::string(static_cast<std::size_t>(TailleLue) - BOM.size(), 'x');
    Depose(f, octets);
    {
        const LectureSimulee panne(c.seuil, c.reponse == 0 ? LectureSimulee::CodeEchec() : c.reponse);
        const esd::Document doc = esd::LisDocument(f);
        EXPECT_EQ(doc.Etat, c.etat);
        EXPECT_EQ(doc.Texte, "");
        EXPECT_FALSE(doc.AvecSignature);
        if (c.etat == esd::EtatLecture::Interrompu) {
            EXPECT_EQ(doc.Raison, LectureSimulee::TexteEchec());
        }
    }
    EXPECT_EQ(Contenu(f), octets);
    // The disk back: the whole file.
    const esd::Document doc = esd::LisDocument(f);
    EXPECT_EQ(doc.Etat, esd::EtatLecture::Lu);
    EXPECT_EQ(doc.Texte, octets);
    EXPECT_TRUE(doc.AvecSignature);
}

// reponse 0 stands for the system's input/output error.
INSTANTIATE_TEST_SUITE_P(
    Document, LectureEchouee,
    testing::Values(CasPanne{"erreur_au_debut", 0, 0, esd::EtatLecture::Interrompu},
                    CasPanne{"erreur_au_milieu", std::int64_t{1} << 20, 0, esd::EtatLecture::Interrompu},
                    CasPanne{"erreur_a_la_derniere_lecture", TailleLue, 0, esd::EtatLecture::Interrompu},
                    CasPanne{"fin_trop_tot", std::int64_t{1} << 20, -1, esd::EtatLecture::Change},
                    CasPanne{"fin_au_dernier_octet_manquant", TailleLue - 100, -1, esd::EtatLecture::Change}),
    [](const testing::TestParamInfo<CasPanne>& i) { return std::string(i.param.nom); });

// Once, while a reading is under way, another program appends to the file.
struct AjoutPendantLaLecture {
    static int Lecture(std::int64_t deja)
    {
        if (deja > 0 && !fait) {
            fait = true;
            std::ofstream(Natif(chemin), std::ios::binary | std::ios::app) << "de plus";
        }
        return 0;
    }
    static inline bool fait = false;
    static inline std::string chemin;
};

// Reads that go on past the size the file had when they began: it grew
// meanwhile, and what was read is neither the old text nor the new.
TEST(Document, PlusLongQuePrevu)
{
#ifdef _WIN32
    GTEST_SKIP() << "the hold a reading takes on Windows keeps writers out: the file cannot grow while it is read";
#endif
    DossierTemp d;
    const std::string f = d.Chemin("grandit.txt");
    Depose(f, std::string(200000, 'a'));
    esd::plateforme::Poignee p = esd::plateforme::OuvrePartage(f);
    ASSERT_NE(p, esd::plateforme::PoigneeInvalide);
    AjoutPendantLaLecture::chemin = f;
    esd::plateforme::CrochetLecture = &AjoutPendantLaLecture::Lecture;
    std::string octets;
    const esd::EtatLecture e = esd::plateforme::LisTout(p, octets);
    esd::plateforme::CrochetLecture = nullptr;
    esd::plateforme::Ferme(p);
    EXPECT_TRUE(AjoutPendantLaLecture::fait);
    EXPECT_EQ(e, esd::EtatLecture::Change);
    EXPECT_EQ(octets, "");
}

TEST(Document, TropGros)
{
    DossierTemp d;
    const std::string f = d.Chemin("gros.bin");
    if (!FichierCreux(f, esd::plateforme::TailleMaxLue)) {
        GTEST_SKIP() << "this file system cannot hold a 2 GiB file";
    }
    const esd::Document doc = esd::LisDocument(f);
    EXPECT_EQ(doc.Etat, esd::EtatLecture::TropGros);
    EXPECT_EQ(doc.Texte, "");
    EXPECT_FALSE(doc.AvecSignature);
}

struct CasEcriture {
    const char* nom;
    std::string texte;
    bool signe;
    std::string octets;
};

class EcritureDocument : public testing::TestWithParam<CasEcriture> {};

// Written over a longer file, so that anything left of it would show.
TEST_P(EcritureDocument, OctetsEcrits)
{
    const CasEcriture& c = GetParam();
    DossierTemp d;
    const std::string f = d.Chemin("\xE6\x97\xA5.txt");
    Depose(f, std::string(300000, 'z'));
    EXPECT_EQ(esd::EcrisDocument(f, c.texte, c.signe), esd::EtatEcriture::Ecrit);
    EXPECT_EQ(Contenu(f), c.octets);
    // And back in: the same choice, and, for a text the editor can hold
    // (no NUL), the same text, its breaks included, byte for byte.
    const esd::Document doc = esd::LisDocument(f);
    EXPECT_EQ(doc.AvecSignature, c.signe || c.texte.starts_with(BOM));
    if (c.texte.find('\0') == std::string::npos) {
        const std::string relu = (c.signe ? BOM : "") + c.texte;
        EXPECT_TRUE(doc.Texte == relu) << "read back " << doc.Texte.size() << " bytes, written " << relu.size();
    }
}

std::string Grand()
{
    std::string t;
    for (int i = 0; t.size() < 200000; ++i) {
        t += "ligne " + std::to_string(i) + " \xC3\xA9t\xC3\xA9\r\n";
    }
    return t;
}

INSTANTIATE_TEST_SUITE_P(
    Cas, EcritureDocument,
    testing::Values(CasEcriture{"vide", "", false, ""},
                    CasEcriture{"vide_signe", "", true, BOM},
                    CasEcriture{"abc", "abc", false, "abc"},
                    CasEcriture{"abc_signe", "abc", true, BOM + "abc"},
                    CasEcriture{"deux_lignes", "a\r\nb\r\n", false, "a\r\nb\r\n"},
                    CasEcriture{"lignes_lf", "a\nb\n", false, "a\nb\n"},
                    CasEcriture{"lignes_cr_signe", "a\rb\r", true, BOM + "a\rb\r"},
                    CasEcriture{"fins_melees", "p\rq\nr\r\ns\n\rt", false, "p\rq\nr\r\ns\n\rt"},
                    CasEcriture{"deja_signe_signe", BOM + "x", true, BOM + BOM + "x"},
                    CasEcriture{"deja_signe", BOM + "x", false, BOM + "x"},
                    CasEcriture{"octets_tels_quels", std::string("\0\r\n\x1A", 4), true, BOM + std::string("\0\r\n\x1A", 4)},
                    CasEcriture{"grand_signe", Grand(), true, BOM + Grand()}),
    [](const testing::TestParamInfo<CasEcriture>& i) { return std::string(i.param.nom); });

TEST(Document, EcritureRefusee)
{
    DossierTemp d;
    fs::create_directory(Natif(d.Chemin("sous")));
    for (const std::string& n : {d.Chemin("sous"), d.Chemin("absent") + esd::plateforme::Delimiteur + "f",
                                 std::string()}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(esd::EcrisDocument(n, "x", true), esd::EtatEcriture::CreationImpossible);
    }
    EXPECT_FALSE(fs::exists(Natif(d.Chemin("absent")))) << "no folder is created";
    // Held by anyone: not created, and above all not emptied.
    const std::string f = d.Chemin("tenu.txt");
    Depose(f, "contenu");
    for (Tenue t : {Tenue::Exclusive, Tenue::Lecture}) {
        SCOPED_TRACE(Nom(t));
        Detenteur autre(f, t);
        ASSERT_TRUE(autre.Tenu());
        EXPECT_EQ(esd::EcrisDocument(f, "autre", false), esd::EtatEcriture::CreationImpossible);
    }
    EXPECT_EQ(Contenu(f), "contenu");
}

// ------------------------------------------------- a file held a moment

// Another program holds the file when it is opened: a virus scanner or a
// preview pane lets go a moment later, and the file is read alone; a holder
// that stays has it read shared. Either way the signature is seen.
#ifdef _WIN32
std::unique_ptr<Detenteur> tenant;
bool lacheAuPremierRefus = false;
int refusVus = 0;
void NoteRefus(int)
{
    ++refusVus;
    if (lacheAuPremierRefus) {
        tenant.reset();
    }
}
#endif

TEST(Document, TenuUnInstant)
{
#ifndef _WIN32
    GTEST_SKIP() << "only copies of Plumerol hold files here, and only while they read or write them";
#else
    DossierTemp d;
    const std::string f = d.Chemin("signe.txt");
    Depose(f, BOM + "texte");
    esd::plateforme::CrochetAccesRefuse = NoteRefus;
    for (bool lache : {true, false}) {
        SCOPED_TRACE(lache ? "lets go" : "stays");
        tenant = std::make_unique<Detenteur>(f, Tenue::Lecture);
        ASSERT_TRUE(tenant->Tenu());
        lacheAuPremierRefus = lache;
        refusVus = 0;
        const esd::Document doc = esd::LisDocument(f);
        EXPECT_EQ(doc.Etat, esd::EtatLecture::Lu);
        EXPECT_EQ(doc.Texte, BOM + "texte");
        EXPECT_TRUE(doc.AvecSignature);
        EXPECT_EQ(refusVus, lache ? 1 : 4);
        // The save's probe waits the same way.
        tenant.reset();
        tenant = std::make_unique<Detenteur>(f, Tenue::Exclusive);
        ASSERT_TRUE(tenant->Tenu());
        refusVus = 0;
        EXPECT_EQ(esd::plateforme::SondeEcriture(f), lache);
        EXPECT_EQ(refusVus, lache ? 1 : 4);
        tenant.reset();
        EXPECT_EQ(Contenu(f), BOM + "texte");
    }
    esd::plateforme::CrochetAccesRefuse = nullptr;
#endif
}

// ------------------------------------------------- what a save keeps

// The file saved over: doc.txt in a fresh folder, holding "ancien contenu"
// until the case prepares it further.
struct Remplacement {
    DossierTemp d;
    std::string f = d.Chemin("doc.txt");
    std::string saut;               // non-empty: this system cannot show the case
    bool autreUtilisateur = false;  // the save runs as another user than the file's
    std::shared_ptr<Detenteur> autre;  // another program holding the file
};

struct CasRemplacement {
    const char* nom;
    void (*prepare)(Remplacement&);
    esd::EtatEcriture attendu;
    void (*verifie)(Remplacement&);
};

const std::string Nouveau = BOM + "nouveau texte";

#ifdef _WIN32
// A file's owner or DACL as text (SDDL), read by the system's own calls.
std::wstring Securite(const std::string& chemin, SECURITY_INFORMATION quoi)
{
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetNamedSecurityInfoW(Natif(chemin).c_str(), SE_FILE_OBJECT, quoi, nullptr, nullptr, nullptr, nullptr,
                              &sd) != ERROR_SUCCESS) {
        return L"<unreadable>";
    }
    std::wstring texte = L"<unreadable>";
    LPWSTR sddl = nullptr;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, quoi, &sddl, nullptr)) {
        texte = sddl;
        LocalFree(sddl);
    }
    LocalFree(sd);
    return texte;
}

bool DonneSecurite(const std::string& chemin, const std::wstring& sddl, SECURITY_INFORMATION quoi)
{
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr)) {
        return false;
    }
    const bool donne = SetFileSecurityW(Natif(chemin).c_str(), quoi, sd);
    LocalFree(sd);
    return donne;
}

// The user running the tests, as an SDDL SID.
std::wstring Utilisateur()
{
    HANDLE jeton = nullptr;
    std::wstring sid;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &jeton)) {
        alignas(TOKEN_USER) unsigned char tampon[256];
        DWORD n = 0;
        LPWSTR texte = nullptr;
        if (GetTokenInformation(jeton, TokenUser, tampon, sizeof tampon, &n) &&
            ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(tampon)->User.Sid, &texte)) {
            sid = texte;
            LocalFree(texte);
        }
        CloseHandle(jeton);
    }
    return sid;
}

// What the file had before the save, and what the provisional file was
// created with, seen right before it takes the file's place.
std::wstring securiteAttendue;
std::wstring securiteProvisoire;
SECURITY_INFORMATION securiteVue = 0;
void NoteSecuriteProvisoire(const std::string& provisoire)
{
    securiteProvisoire = Securite(provisoire, securiteVue);
}

// The file given a security of its own (DACL or owner), as the system
// reports it back; a skip when this system does not keep it.
void PrepareSecurite(Remplacement& r, const std::wstring& sddl, SECURITY_INFORMATION quoi)
{
    if (!DonneSecurite(r.f, sddl, quoi) || Securite(r.f, quoi) == Securite(r.d.Chemin(), quoi)) {
        r.saut = "this file system keeps no security of a file's own here";
        return;
    }
    securiteAttendue = Securite(r.f, quoi);
    securiteProvisoire.clear();
    securiteVue = quoi;
    esd::plateforme::CrochetAvantRemplacement = NoteSecuriteProvisoire;
}

// Both the provisional file, from its creation, and the file once saved
// have what the file had.
void VerifieSecurite(Remplacement& r)
{
    esd::plateforme::CrochetAvantRemplacement = nullptr;
    EXPECT_EQ(securiteProvisoire, securiteAttendue) << "the new text was readable by others while it was written";
    EXPECT_EQ(Securite(r.f, securiteVue), securiteAttendue);
}
#else
struct stat Etat(const std::string& chemin)
{
    struct stat st{};
    EXPECT_EQ(stat(chemin.c_str(), &st), 0) << chemin;
    return st;
}

// An access ACL giving user 12345 read access, in the kernel's format.
std::string Acl()
{
    struct Entree {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    const std::uint32_t aucun = 0xFFFFFFFF;
    const Entree entrees[] = {{0x01, 6, aucun}, {0x02, 4, 12345}, {0x04, 4, aucun}, {0x10, 4, aucun}, {0x20, 0, aucun}};
    std::string acl(4, '\0');
    acl[0] = 2;   // version
    acl.append(reinterpret_cast<const char*>(entrees), sizeof entrees);
    return acl;
}

std::string Attribut(const std::string& chemin, const char* nom)
{
    std::string valeur(256, '\0');
    const ssize_t n = getxattr(chemin.c_str(), nom, valeur.data(), valeur.size());
    return n < 0 ? std::string("<absent>") : valeur.substr(0, static_cast<std::size_t>(n));
}
#endif

// The file's permission bits, set before the save and found after it.
template <unsigned Mode>
void PrepareMode(Remplacement& r)
{
#ifdef _WIN32
    r.saut = "Windows files have no permission bits";
#else
    ASSERT_EQ(chmod(r.f.c_str(), Mode), 0);
#endif
}

template <unsigned Mode>
void VerifieMode(Remplacement& r)
{
#ifndef _WIN32
    EXPECT_EQ(Etat(r.f).st_mode & 07777, Mode);
#endif
    (void)r;
}

// The file of a replace refused at the last moment, and on Windows the
// handle that refuses it.
std::string refusCible;
#ifdef _WIN32
HANDLE tenu = INVALID_HANDLE_VALUE;
#endif
void RefuseRemplacement(const std::string& provisoire)
{
#ifdef _WIN32
    // Another program holds the file, alone, at the very moment of the replace.
    tenu = CreateFileW(Natif(refusCible).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(tenu, INVALID_HANDLE_VALUE);
    (void)provisoire;
#else
    // The new file vanishes before it can take the old one's place.
    EXPECT_EQ(unlink(provisoire.c_str()), 0);
#endif
}

// Another program changes the file between the moment the save lets it go
// and the moment the new file would take its name.
void RecritCible(const std::string&)
{
    Depose(refusCible, "r\xC3\xA9\xC3\xA9" "crit par un autre programme");
}
void RemplaceCible(const std::string&)
{
    const std::string autre = refusCible + ".autre";
    Depose(autre, "enregistr\xC3\xA9 par un autre programme");
    fs::rename(Natif(autre), Natif(refusCible));
}
void SupprimeCible(const std::string&)
{
    EXPECT_TRUE(fs::remove(Natif(refusCible)));
}

// Names an earlier save of doc.txt, or of another file, could have left.
const std::string RestePerime = ".doc.txt.plumerol-aaaaaaaa";
const std::string ResteEnCours = ".doc.txt.plumerol-cccccccc";
const std::string ResteAutre = ".autre.txt.plumerol-bbbbbbbb";

std::vector<CasRemplacement> CasDeRemplacement()
{
    using esd::EtatEcriture;
    return {
        {"ordinaire", [](Remplacement&) {}, EtatEcriture::Ecrit,
         [](Remplacement& r) {
#ifdef _WIN32
             // The new file was made hidden; in the old one's place it is not.
             const DWORD a = GetFileAttributesW(Natif(r.f).c_str());
             ASSERT_NE(a, INVALID_FILE_ATTRIBUTES);
             EXPECT_EQ(a & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), 0u);
#endif
             (void)r;
         }},
        {"mode_0640", PrepareMode<0640>, EtatEcriture::Ecrit, VerifieMode<0640>},
        // The owner is given before the mode, which changing it would clear.
        {"setuid_4755", PrepareMode<04755>, EtatEcriture::Ecrit, VerifieMode<04755>},
        // Replacing would leave the other name on the old text: in place.
        {"lien_physique",
         [](Remplacement& r) {
#ifdef _WIN32
             ASSERT_TRUE(CreateHardLinkW(Natif(r.d.Chemin("autre.txt")).c_str(), Natif(r.f).c_str(), nullptr));
#else
             ASSERT_EQ(link(r.f.c_str(), r.d.Chemin("autre.txt").c_str()), 0);
#endif
         },
         EtatEcriture::Ecrit,
         [](Remplacement& r) {
             EXPECT_EQ(Contenu(r.d.Chemin("autre.txt")), Nouveau);
#ifndef _WIN32
             EXPECT_EQ(Etat(r.f).st_ino, Etat(r.d.Chemin("autre.txt")).st_ino);
             EXPECT_EQ(Etat(r.f).st_nlink, 2u);
#endif
         }},
        {"lien_symbolique",
         [](Remplacement& r) {
#ifdef _WIN32
             r.saut = "creating a symbolic link needs a privilege that the tests cannot count on";
#else
             ASSERT_EQ(rename(r.f.c_str(), r.d.Chemin("vrai.txt").c_str()), 0);
             ASSERT_EQ(symlink("vrai.txt", r.f.c_str()), 0);
#endif
         },
         EtatEcriture::Ecrit,
         [](Remplacement& r) {
             EXPECT_TRUE(fs::is_symlink(Natif(r.f)));
             EXPECT_EQ(Contenu(r.d.Chemin("vrai.txt")), Nouveau);
         }},
        {"attribut_etendu",
         [](Remplacement& r) {
#ifdef _WIN32
             r.saut = "extended attributes are a POSIX matter; Windows keeps named streams itself";
#else
             if (setxattr(r.f.c_str(), "user.plumerol", "valeur", 6, 0) != 0) {
                 r.saut = "the temporary folder's file system has no user attributes";
             }
#endif
         },
         EtatEcriture::Ecrit,
         [](Remplacement& r) {
#ifndef _WIN32
             EXPECT_EQ(Attribut(r.f, "user.plumerol"), "valeur");
#endif
             (void)r;
         }},
        {"acl",
         [](Remplacement& r) {
#ifdef _WIN32
             // Private: only this user, nothing inherited from the folder.
             PrepareSecurite(r, L"D:P(A;;FA;;;" + Utilisateur() + L")", DACL_SECURITY_INFORMATION);
#else
             const std::string acl = Acl();
             if (setxattr(r.f.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
                 r.saut = "the temporary folder's file system has no ACLs";
             }
#endif
         },
         EtatEcriture::Ecrit,
         [](Remplacement& r) {
#ifdef _WIN32
             VerifieSecurite(r);
#else
             EXPECT_EQ(Attribut(r.f, "system.posix_acl_access"), Acl());
#endif
         }},
        // An owner other than the saver that the saver may give (the
        // administrators' group, to a member): the saved file keeps it.
        {"proprietaire_groupe",
         [](Remplacement& r) {
#ifdef _WIN32
             PrepareSecurite(r, L"O:BA", OWNER_SECURITY_INFORMATION);
#else
             r.saut = "a POSIX owner is given by root alone: proprietaire_irreproductible shows what a save keeps";
#endif
         },
         EtatEcriture::Ecrit,
         [](Remplacement& r) {
#ifdef _WIN32
             VerifieSecurite(r);
#endif
             (void)r;
         }},
        // Only root can give a file another user's ownership: saved by
        // anyone else, such a file is written in place and keeps its owner.
        {"proprietaire_irreproductible",
         [](Remplacement& r) {
#ifdef _WIN32
             r.saut = "an owner this user cannot give makes the new file's creation fail, and the file is "
                      "written in place; Wine keeps no owner of a file's own to show it";
#else
             if (geteuid() != 0) {
                 r.saut = "only root can make a file of another owner to save over";
                 return;
             }
             ASSERT_EQ(chown(r.f.c_str(), 12345, 0), 0);
             ASSERT_EQ(chmod(r.f.c_str(), 0666), 0);
             ASSERT_EQ(chmod(r.d.Chemin().c_str(), 0777), 0);
             r.autreUtilisateur = true;
#endif
         },
         EtatEcriture::Ecrit,
         [](Remplacement& r) {
#ifndef _WIN32
             EXPECT_EQ(Etat(r.f).st_uid, 12345u);
             EXPECT_EQ(Etat(r.f).st_mode & 07777, 0666u);
#endif
             (void)r;
         }},
        // A folder shared read-only around a writable file: no new file can
        // go there, so the file is written in place.
        {"dossier_sans_creation",
         [](Remplacement& r) {
#ifdef _WIN32
             r.saut = "a folder that refuses new files but lets its files be written needs an ACL that Wine does not enforce";
#else
             ASSERT_EQ(chmod(r.f.c_str(), 0666), 0);
             ASSERT_EQ(chmod(r.d.Chemin().c_str(), 0555), 0);
             // Root passes over permissions: the save runs as another user.
             r.autreUtilisateur = geteuid() == 0;
#endif
         },
         EtatEcriture::Ecrit,
         [](Remplacement& r) {
#ifndef _WIN32
             EXPECT_EQ(chmod(r.d.Chemin().c_str(), 0755), 0);
#endif
             (void)r;
         }},
        // Refused once written: the old bytes stay, the new file goes.
        {"remplacement_refuse",
         [](Remplacement& r) {
             refusCible = r.f;
             esd::plateforme::CrochetAvantRemplacement = RefuseRemplacement;
         },
         EtatEcriture::EcritureIncomplete,
         [](Remplacement& r) {
             esd::plateforme::CrochetAvantRemplacement = nullptr;
#ifdef _WIN32
             CloseHandle(tenu);
             tenu = INVALID_HANDLE_VALUE;
#endif
             EXPECT_EQ(Contenu(r.f), "ancien contenu");
         }},
        // The file changed after the save let it go: what the other
        // program wrote stays, and the new text goes.
        {"cible_recrite_avant_remplacement",
         [](Remplacement& r) {
             refusCible = r.f;
             esd::plateforme::CrochetAvantRemplacement = RecritCible;
         },
         EtatEcriture::EcritureIncomplete,
         [](Remplacement& r) {
             esd::plateforme::CrochetAvantRemplacement = nullptr;
             EXPECT_EQ(Contenu(r.f), "r\xC3\xA9\xC3\xA9" "crit par un autre programme");
         }},
        {"cible_remplacee_avant_remplacement",
         [](Remplacement& r) {
             refusCible = r.f;
             esd::plateforme::CrochetAvantRemplacement = RemplaceCible;
         },
         EtatEcriture::EcritureIncomplete,
         [](Remplacement& r) {
             esd::plateforme::CrochetAvantRemplacement = nullptr;
             EXPECT_EQ(Contenu(r.f), "enregistr\xC3\xA9 par un autre programme");
         }},
        // Deleted meanwhile: nothing to keep, the new text takes the name.
        {"cible_supprimee_avant_remplacement",
         [](Remplacement& r) {
             refusCible = r.f;
             esd::plateforme::CrochetAvantRemplacement = SupprimeCible;
         },
         EtatEcriture::Ecrit,
         [](Remplacement&) { esd::plateforme::CrochetAvantRemplacement = nullptr; }},
        // Killed saves left their new text beside the file: a save that
        // ends removes those of this file that no save holds any more, and
        // nothing else.
        {"restes_de_sauvegardes_tuees",
         [](Remplacement& r) {
             for (const std::string& n : {RestePerime, ResteEnCours, ResteAutre}) {
                 Depose(r.d.Chemin(n), "fragment");
             }
             r.autre = std::make_shared<Detenteur>(r.d.Chemin(ResteEnCours), Tenue::Exclusive);
             ASSERT_TRUE(r.autre->Tenu());
         },
         EtatEcriture::Ecrit,
         [](Remplacement& r) {
             EXPECT_FALSE(fs::exists(Natif(r.d.Chemin(RestePerime))));
             // Read once its hold is let go: on Windows the hold keeps
             // readers out too.
             r.autre.reset();
             EXPECT_EQ(Contenu(r.d.Chemin(ResteEnCours)), "fragment");
             EXPECT_EQ(Contenu(r.d.Chemin(ResteAutre)), "fragment");
             fs::remove(Natif(r.d.Chemin(ResteEnCours)));
             fs::remove(Natif(r.d.Chemin(ResteAutre)));
         }},
        // Another program has the file open: neither the probe nor the save
        // gets in, and the file keeps its bytes.
        {"tenu",
         [](Remplacement& r) {
             r.autre = std::make_shared<Detenteur>(r.f, Tenue::Exclusive);
             ASSERT_TRUE(r.autre->Tenu());
         },
         EtatEcriture::CreationImpossible,
         [](Remplacement& r) {
             EXPECT_FALSE(esd::plateforme::SondeEcriture(r.f));
             r.autre.reset();
             EXPECT_EQ(Contenu(r.f), "ancien contenu");
         }},
        // Refused as the old way refused them, by the probe too.
        {"cache",
         [](Remplacement& r) {
#ifdef _WIN32
             ASSERT_TRUE(SetFileAttributesW(Natif(r.f).c_str(), FILE_ATTRIBUTE_HIDDEN));
#else
             r.saut = "no hidden attribute here: a name with a dot is an ordinary file";
#endif
         },
         EtatEcriture::CreationImpossible,
         [](Remplacement& r) {
             EXPECT_FALSE(esd::plateforme::SondeEcriture(r.f));
             EXPECT_EQ(Contenu(r.f), "ancien contenu");
#ifdef _WIN32
             SetFileAttributesW(Natif(r.f).c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
         }},
    };
}

class RemplacementFichier : public testing::TestWithParam<CasRemplacement> {};

// What the user had stays what it was, but for the bytes: permissions,
// owner, attributes, other names of the file, a link. And nothing is left
// beside it.
TEST_P(RemplacementFichier, CeQuiResteDuFichier)
{
    const CasRemplacement& c = GetParam();
    Remplacement r;
    Depose(r.f, "ancien contenu");
    c.prepare(r);
    if (!r.saut.empty()) {
        GTEST_SKIP() << r.saut;
    }
#ifndef _WIN32
    ASSERT_TRUE(!r.autreUtilisateur || seteuid(54321) == 0);
#endif
    const esd::EtatEcriture etat = esd::EcrisDocument(r.f, "nouveau texte", true);
#ifndef _WIN32
    ASSERT_TRUE(!r.autreUtilisateur || seteuid(0) == 0);
#endif
    EXPECT_EQ(etat, c.attendu);
    if (c.attendu == esd::EtatEcriture::Ecrit && !fs::is_symlink(Natif(r.f))) {
        EXPECT_EQ(Contenu(r.f), Nouveau);
    }
    c.verifie(r);
    for (const auto& e : fs::directory_iterator(Natif(r.d.Chemin()))) {
        EXPECT_NE(Utf8(e.path().filename()).front(), '.') << "left behind: " << Utf8(e.path());
    }
}

INSTANTIATE_TEST_SUITE_P(Cas, RemplacementFichier, testing::ValuesIn(CasDeRemplacement()),
                         [](const testing::TestParamInfo<CasRemplacement>& i) { return std::string(i.param.nom); });

// Told how: a file that would be written in place is refused, untouched,
// with its reason, unless in place is allowed; the dates are kept when
// asked, whether the file is replaced or written in place.
struct CasFacon {
    const char* nom;
    bool autreNom;        // a second hard link to the file
    bool enPlacePermis;
    bool gardeDates;
    esd::EtatEcriture attendu;
    esd::plateforme::EnPlace raison;
};

class FaconDeRemplacer : public testing::TestWithParam<CasFacon> {};

TEST_P(FaconDeRemplacer, RefusEtDates)
{
    using esd::plateforme::EnPlace;
    const CasFacon& c = GetParam();
    DossierTemp d;
    const std::string f = d.Chemin("doc.txt");
    const std::string autre = d.Chemin("autre.txt");
    Depose(f, "ancien contenu");
    if (c.autreNom) {
        std::error_code erreur;
        fs::create_hard_link(Natif(f), Natif(autre), erreur);
        ASSERT_FALSE(erreur) << erreur.message();
    }
    const auto jadis = DateRecule(f);
    const std::string_view parties[] = {"nouveau"};
    EnPlace raison = EnPlace::MonteSurLui;
    const esd::EtatEcriture etat =
        esd::plateforme::Remplace(f, parties, Facon(c.enPlacePermis, c.gardeDates), &raison);
    EXPECT_EQ(etat, c.attendu);
    EXPECT_EQ(static_cast<int>(raison), static_cast<int>(c.raison));
    const bool ecrit = c.attendu == esd::EtatEcriture::Ecrit;
    EXPECT_EQ(Contenu(f), ecrit ? "nouveau" : "ancien contenu");
    if (c.autreNom) {
        EXPECT_EQ(Contenu(autre), Contenu(f));
    }
    EXPECT_EQ(fs::last_write_time(Natif(f)) == jadis, c.gardeDates || !ecrit);
    for (const auto& e : fs::directory_iterator(Natif(d.Chemin()))) {
        EXPECT_NE(Utf8(e.path().filename()).front(), '.') << "left behind: " << Utf8(e.path());
    }
}

// Replacements in a batch: the waiting ones keep their old bytes until the
// batch ends, then all have their new ones (a part, then the file's own
// bytes after its first word), with their results in order; a file that
// would be written in place is refused at once, or written in place when
// that is allowed, its own bytes kept as well.
TEST(Document, LotDeRemplacements)
{
    namespace pf = esd::plateforme;
    DossierTemp d;
    std::error_code erreur;
    fs::create_directories(Natif(d.Chemin("sous")), erreur);
    const std::vector<std::string> fichiers = {d.Chemin("a.txt"), d.Chemin("b.txt"),
                                               d.Chemin("sous") + pf::Delimiteur + "c.txt"};
    for (const std::string& f : fichiers)
        Depose(f, "ancien " + f);
    const std::string lie = d.Chemin("lie.txt");
    Depose(lie, "ancien lie");
    fs::create_hard_link(Natif(lie), Natif(d.Chemin("autre nom.txt")), erreur);
    ASSERT_FALSE(erreur) << erreur.message();

    pf::LotRemplacements lot(Facon(false, false));
    std::vector<std::optional<esd::EtatEcriture>> immediats;
    const std::string_view debut[] = {"nouveau "};
    const pf::NouveauContenu contenu{debut, std::string_view("ancien ").size()};
    for (const std::string& f : fichiers) {
        pf::EnPlace raison = pf::EnPlace::MonteSurLui;
        const pf::Poignee p = pf::OuvrePourChanger(f);
        ASSERT_NE(p, pf::PoigneeInvalide) << f;
        immediats.push_back(lot.Ajoute(p, f, contenu, &raison));
        EXPECT_EQ(static_cast<int>(raison), static_cast<int>(pf::EnPlace::Non));
    }
    pf::EnPlace raison = pf::EnPlace::Non;
    EXPECT_EQ(lot.Ajoute(pf::OuvrePourChanger(lie), lie, contenu, &raison),
              std::optional(esd::EtatEcriture::CreationImpossible));
    EXPECT_EQ(static_cast<int>(raison), static_cast<int>(pf::EnPlace::AutresNoms));
    EXPECT_EQ(Contenu(lie), "ancien lie");
#ifdef _WIN32
    // Each file flushed on its own: nothing waits.
    for (const auto& r : immediats)
        EXPECT_EQ(r, std::optional(esd::EtatEcriture::Ecrit));
    EXPECT_EQ(lot.EnAttente(), 0u);
    EXPECT_TRUE(lot.Termine().empty());
#else
    for (const auto& r : immediats)
        EXPECT_EQ(r, std::nullopt);
    EXPECT_EQ(lot.EnAttente(), fichiers.size());
    for (const std::string& f : fichiers)
        EXPECT_EQ(Contenu(f), "ancien " + f);
    EXPECT_EQ(lot.Termine(), std::vector<esd::EtatEcriture>(fichiers.size(), esd::EtatEcriture::Ecrit));
    EXPECT_EQ(lot.EnAttente(), 0u);
#endif
    for (const std::string& f : fichiers)
        EXPECT_EQ(Contenu(f), "nouveau " + f);
    pf::LotRemplacements surPlace(Facon(true, false));
    EXPECT_EQ(surPlace.Ajoute(pf::OuvrePourChanger(lie), lie, contenu, &raison), std::optional(esd::EtatEcriture::Ecrit));
    EXPECT_EQ(static_cast<int>(raison), static_cast<int>(pf::EnPlace::AutresNoms));
    EXPECT_EQ(Contenu(lie), "nouveau lie");
    EXPECT_EQ(Contenu(d.Chemin("autre nom.txt")), "nouveau lie");
    for (const auto& e : fs::recursive_directory_iterator(Natif(d.Chemin()))) {
        EXPECT_NE(Utf8(e.path().filename()).front(), '.') << "left behind: " << Utf8(e.path());
    }
}

using esd::plateforme::EnPlace;
INSTANTIATE_TEST_SUITE_P(
    Document, FaconDeRemplacer,
    testing::Values(CasFacon{"remplace", false, false, false, esd::EtatEcriture::Ecrit, EnPlace::Non},
                    CasFacon{"remplace_dates_gardees", false, false, true, esd::EtatEcriture::Ecrit, EnPlace::Non},
                    CasFacon{"autre_nom_refuse", true, false, true, esd::EtatEcriture::CreationImpossible, EnPlace::AutresNoms},
                    CasFacon{"autre_nom_en_place", true, true, false, esd::EtatEcriture::Ecrit, EnPlace::AutresNoms},
                    CasFacon{"autre_nom_en_place_dates_gardees", true, true, true, esd::EtatEcriture::Ecrit, EnPlace::AutresNoms}),
    [](const testing::TestParamInfo<CasFacon>& i) { return std::string(i.param.nom); });

}  // namespace
