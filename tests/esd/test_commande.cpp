// plumerol-bom run in this process over a tree of files: what it says,
// what it changes byte for byte, what it leaves alone, and its exit codes.
#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chemins.h"
#include "commande.h"
#include "outils_tests.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using namespace essais;
using namespace std::string_literals;

const std::string S = "\xEF\xBB\xBF";

// The tree each case starts from: relative name (with '/') → bytes.
const std::map<std::string, std::string> Arbre = {
    {"signe.txt", S + "un\r\ndeux\ntrois\r"},
    {"double.php", S + S + "<?php echo 1;\n"},
    {"ascii.txt", "juste de l'ascii\n"},
    {"accents.csv", "\xC3\xA9t\xC3\xA9;\xE2\x82\xAC\r\n"},
    {"latin1.txt", "caf\xE9\n"},
    {"vide.txt", ""},
    {"feff.txt", "a" + S + "b"},
    {"sous/signe.php", S + "<?php\n"},
    {"sous/.git/config", S + "[core]\n"},
    {"vendor/lib.php", S + "<?php\n"},
};

struct CasCommande {
    const char* nom;
    std::vector<std::string> arguments;   // "@" stands for the tree's folder
    int code;
    std::map<std::string, std::string> changes;   // files whose bytes change, and to what
    std::vector<std::string> dits;                // lines expected in the output, "@" the folder
    friend void PrintTo(const CasCommande& c, std::ostream* os) { *os << c.nom; }
};

struct Essai {
    const std::map<std::string, std::string>& arbre;
    DossierTemp d;
    std::string sortie, erreur;
    explicit Essai(const std::map<std::string, std::string>& a = Arbre) : arbre(a)
    {
        for (const auto& [nom, octets] : arbre) {
            std::error_code e;
            fs::create_directories(Natif(Chemin(nom)).parent_path(), e);
            Depose(Chemin(nom), octets);
        }
    }
    std::string Chemin(std::string nom) const
    {
        for (char& c : nom)
            if (c == '/')
                c = esd::plateforme::Delimiteur;
        return d.Chemin(nom);
    }
    int Lance(std::vector<std::string> arguments)
    {
        sortie.clear();
        erreur.clear();
        commande::Sorties s;
        s.Standard = [this](std::string_view t) { sortie += t; };
        s.Erreur = [this](std::string_view t) { erreur += t; };
        return commande::Execute(arguments, s);
    }
    // Every file of the tree: name → bytes now.
    std::map<std::string, std::string> Etat() const
    {
        std::map<std::string, std::string> e;
        for (const auto& [nom, _] : arbre)
            e[nom] = Contenu(Chemin(nom)).value_or("<absent>");
        return e;
    }
    // Runs a case of a table over the tree: its exit code, every file's
    // bytes after, the lines it says, and nothing left beside the files.
    void Verifie(const CasCommande& c);
};

void Essai::Verifie(const CasCommande& c)
{
    std::vector<std::string> arguments;
    for (const std::string& a : c.arguments)
        arguments.push_back(a == "@" ? d.Chemin() : a.starts_with("@/") ? Chemin(a.substr(2)) : a);
    const auto avant = Etat();
    EXPECT_EQ(Lance(arguments), c.code) << sortie << erreur;
    auto attendu = avant;
    for (const auto& [nom, octets] : c.changes)
        attendu[nom] = octets;
    EXPECT_EQ(Etat(), attendu);
    for (std::string ligne : c.dits) {
        if (ligne.starts_with("@/"))
            ligne = Chemin(ligne.substr(2));
        EXPECT_NE(sortie.find(ligne), std::string::npos) << "missing: " << ligne << "\nin:\n" << sortie;
    }
    for (const auto& f : fs::recursive_directory_iterator(Natif(d.Chemin()))) {
        if (!f.is_regular_file())
            continue;
        std::string nom = Utf8(fs::relative(f.path(), Natif(d.Chemin())));
        for (char& ch : nom)
            if (ch == '\\')
                ch = '/';
        EXPECT_TRUE(arbre.count(nom) == 1) << "left behind: " << nom;
    }
}

class Commande : public testing::TestWithParam<CasCommande> {};

TEST_P(Commande, OctetsEtMessages)
{
    Essai e;
    e.Verifie(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Commande, Commande,
    testing::Values(
        CasCommande{"verifier_classes",
                    {"verifier", "-r", "@"},
                    0,
                    {},
                    {"@/signe.txt : avec-signature\n", "@/ascii.txt : ascii\n", "@/accents.csv : sans-signature\n",
                     "@/latin1.txt : pas-utf-8 (octet invalide à la position 3)\n", "@/vide.txt : vide\n",
                     "@/feff.txt : sans-signature\n", "10 fichiers : 1 vide, 5 avec-signature, 2 sans-signature, 1 ascii, 1 pas-utf-8\n"}},
        CasCommande{"verifier_un_fichier", {"verifier", "@/double.php"}, 0, {}, {"@/double.php : avec-signature\n"}},
        CasCommande{"verifier_attendu_sans", {"verifier", "--attendu", "sans", "@/ascii.txt", "@/signe.txt"}, 1, {},
                    {"@/ascii.txt : ascii → conforme", "@/signe.txt : avec-signature → non-conforme"}},
        CasCommande{"verifier_attendu_avec", {"verifier", "--attendu", "avec", "@/signe.txt", "@/vide.txt"}, 0, {}, {}},
        CasCommande{"dossier_sans_r", {"verifier", "@"}, 2, {}, {"dossier (avec -r pour le parcourir)"}},
        CasCommande{"introuvable", {"retirer", "@/nulle-part.txt"}, 2, {}, {"introuvable"}},
        // Every signature at the start goes, and nothing else: line
        // breaks of every kind and a U+FEFF further in stay.
        CasCommande{"retirer_tout",
                    {"retirer", "-r", "@"},
                    0,
                    {{"signe.txt", "un\r\ndeux\ntrois\r"},
                     {"double.php", "<?php echo 1;\n"},
                     {"sous/signe.php", "<?php\n"},
                     {"sous/.git/config", "[core]\n"},
                     {"vendor/lib.php", "<?php\n"}},
                    {"@/signe.txt : avec-signature → retiree", "; 5 changés"}},
        CasCommande{"retirer_exclure",
                    {"retirer", "-r", "--exclure", ".git", "--exclure", "vendor", "@"},
                    0,
                    {{"signe.txt", "un\r\ndeux\ntrois\r"}, {"double.php", "<?php echo 1;\n"}, {"sous/signe.php", "<?php\n"}},
                    {}},
        CasCommande{"retirer_inclure",
                    {"retirer", "-r", "--inclure", "*.php", "--exclure", "vendor", "@"},
                    0,
                    {{"double.php", "<?php echo 1;\n"}, {"sous/signe.php", "<?php\n"}},
                    {"2 fichiers : 2 avec-signature ; 2 changés\n"}},
        CasCommande{"retirer_essai", {"retirer", "-r", "--essai", "@"}, 0, {}, {"@/signe.txt : avec-signature → a-retirer", "5 à changer"}},
        CasCommande{"ajouter",
                    {"ajouter", "@/ascii.txt", "@/accents.csv", "@/feff.txt", "@/vide.txt", "@/signe.txt"},
                    0,
                    {{"ascii.txt", S + "juste de l'ascii\n"}, {"accents.csv", S + "\xC3\xA9t\xC3\xA9;\xE2\x82\xAC\r\n"}, {"feff.txt", S + "a" + S + "b"}},
                    {"@/vide.txt : vide\n", "@/signe.txt : avec-signature\n"}},
        // A file that is not UTF-8 is refused and named; the others are done.
        CasCommande{"ajouter_refuse",
                    {"ajouter", "@/latin1.txt", "@/ascii.txt"},
                    2,
                    {{"ascii.txt", S + "juste de l'ascii\n"}},
                    {"@/latin1.txt : pas-utf-8 → refusee (pas UTF-8 (octet invalide à la position 3))"}},
        CasCommande{"json",
                    {"verifier", "--json", "@/signe.txt", "@/latin1.txt"},
                    0,
                    {},
                    {"\"classe\":\"avec-signature\",\"action\":\"aucune\",\"raison\":null}\n",
                     "\"classe\":\"pas-utf-8\",\"action\":\"aucune\",\"raison\":\"octet invalide à la position 3\"}\n"}},
        // A colon after the drive names a stream on Windows, which the
        // core refuses as the window does; elsewhere no such file exists.
        CasCommande{"deux_points", {"ajouter", "@/ascii.txt:flux"}, 2, {}, {}},
        CasCommande{"usage_sans_commande", {"@"}, commande::Usage, {}, {}},
        CasCommande{"usage_sans_chemin", {"retirer"}, commande::Usage, {}, {}},
        CasCommande{"usage_option_inconnue", {"retirer", "--tout", "@"}, commande::Usage, {}, {}},
        CasCommande{"usage_attendu_sans_verifier", {"retirer", "--attendu", "sans", "@"}, commande::Usage, {}, {}},
        CasCommande{"usage_attendu_mal_dit", {"verifier", "--attendu", "peut-etre", "@"}, commande::Usage, {}, {}},
        CasCommande{"usage_depuis_inconnu", {"convertir", "--depuis", "utf-7", "@"}, commande::Usage, {}, {}},
        CasCommande{"usage_depuis_sans_valeur", {"convertir", "--depuis"}, commande::Usage, {}, {}},
        CasCommande{"usage_avec_et_sans_bom", {"convertir", "--avec-bom", "--sans-bom", "@"}, commande::Usage, {}, {}},
        CasCommande{"usage_sans_bom_sans_convertir", {"retirer", "--sans-bom", "@"}, commande::Usage, {}, {}},
        CasCommande{"usage_depuis_sans_convertir", {"ajouter", "--depuis", "latin1", "@"}, commande::Usage, {}, {}},
        CasCommande{"aide", {"--aide"}, 0, {}, {"Usage : plumerol-bom verifier|retirer|ajouter"}}),
    [](const testing::TestParamInfo<CasCommande>& i) { return std::string(i.param.nom); });

// One file through one command: its bytes before, its bytes after (the
// same when unset), the exit code and the line said about it. "@" in the
// arguments stands for the file.
struct CasFichier {
    const char* nom;
    std::vector<std::string> arguments;
    std::string avant;
    std::optional<std::string> apres;
    int code;
    std::string dit;   // the line after "<path> : "
    friend void PrintTo(const CasFichier& c, std::ostream* os) { *os << c.nom; }
};

class UnFichier : public testing::TestWithParam<CasFichier> {};

TEST_P(UnFichier, OctetsPourOctets)
{
    const CasFichier& c = GetParam();
    DossierTemp d;
    const std::string f = d.Chemin("f.txt");
    Depose(f, c.avant);
    std::vector<std::string> arguments;
    for (const std::string& a : c.arguments)
        arguments.push_back(a == "@" ? f : a);
    std::string sortie, erreur;
    commande::Sorties s;
    s.Standard = [&](std::string_view t) { sortie += t; };
    s.Erreur = [&](std::string_view t) { erreur += t; };
    EXPECT_EQ(commande::Execute(arguments, s), c.code) << sortie << erreur;
    EXPECT_EQ(Contenu(f), c.apres.value_or(c.avant));
    EXPECT_NE(sortie.find(f + " : " + c.dit + "\n"), std::string::npos) << sortie;
    // A refusal is said on standard error too, with its reason.
    if (c.code == commande::Refus) {
        EXPECT_NE(erreur.find(f + " : "), std::string::npos) << erreur;
    }
    for (const auto& e : fs::directory_iterator(Natif(d.Chemin())))
        EXPECT_EQ(Utf8(e.path().filename()), "f.txt") << "left behind";
}

const std::string L16 = "\xFF\xFE", B16 = "\xFE\xFF";
const std::string L32("\xFF\xFE\0\0", 4), B32("\0\0\xFE\xFF", 4);
// ASCII as UTF-16 LE: each byte, then 0.
std::string Le(std::string_view ascii)
{
    std::string r;
    for (char c : ascii)
        r += std::string{c, '\0'};
    return r;
}
const std::string Rire = "\xF0\x9F\x98\x80";   // U+1F600
const std::string Loin(9000, 'a');               // past the bytes a byte 0 makes binary in

// UTF-16 and UTF-32 become UTF-8, signed where they had a mark; what
// would lose a character, or end the text early, is refused with the
// offset of the first unit not kept, and the file keeps its bytes.
INSTANTIATE_TEST_SUITE_P(
    Convertir, UnFichier,
    testing::Values(
        CasFichier{"utf16le_lf", {"convertir", "@"}, L16 + Le("a\nb\n"), S + "a\nb\n", 0, "utf-16le → convertie"},
        CasFichier{"utf16le_crlf_cr_lf", {"convertir", "@"}, L16 + Le("a\r\nb\rc\n"), S + "a\r\nb\rc\n", 0,
                   "utf-16le → convertie"},
        CasFichier{"utf16be_accents_crlf", {"convertir", "@"}, B16 + std::string("\0\xE9\x20\xAC\0\r\0\n", 8),
                   S + "\xC3\xA9\xE2\x82\xAC\r\n", 0, "utf-16be → convertie"},
        CasFichier{"utf16le_paire", {"convertir", "@"}, L16 + "\x3D\xD8\x00\xDE"s + Le("\r"), S + Rire + "\r", 0,
                   "utf-16le → convertie"},
        CasFichier{"utf16be_paire", {"convertir", "@"}, B16 + "\xD8\x3D\xDE\x00"s, S + Rire, 0, "utf-16be → convertie"},
        CasFichier{"utf32le", {"convertir", "@"}, L32 + std::string("a\0\0\0\xAC\x20\0\0\x00\xF6\x01\0\n\0\0\0", 16),
                   S + "a\xE2\x82\xAC" + Rire + "\n", 0, "utf-32le → convertie"},
        CasFichier{"utf32be_crlf", {"convertir", "@"}, B32 + std::string("\0\0\0a\0\x01\xF6\x00\0\0\0\r\0\0\0\n", 16),
                   S + "a" + Rire + "\r\n", 0, "utf-32be → convertie"},
        CasFichier{"utf16le_vide_apres_la_marque", {"convertir", "@"}, L16, S, 0, "utf-16le → convertie"},
        CasFichier{"utf32le_vide_apres_la_marque_sans_bom", {"convertir", "--sans-bom", "@"}, L32, "", 0,
                   "utf-32le → convertie"},
        CasFichier{"utf16le_sans_bom", {"convertir", "--sans-bom", "@"}, L16 + Le("a\r\n"), "a\r\n", 0,
                   "utf-16le → convertie"},
        // A U+FEFF after the mark is a character of the text, kept.
        CasFichier{"utf16le_feff_apres_la_marque", {"convertir", "--sans-bom", "@"}, L16 + L16 + Le("a"), S + "a", 0,
                   "utf-16le → convertie"},
        CasFichier{"essai", {"convertir", "--essai", "@"}, L16 + Le("a"), std::nullopt, 0, "utf-16le → a-convertir"},
        CasFichier{"utf16le_basse_seule", {"convertir", "@"}, L16 + "a\0\x00\xDC"s + Le("b"), std::nullopt, 2,
                   "utf-16le → refusee (ne peut pas être converti sans perte : une moitié de paire de substitution "
                   "seule à la position 4)"},
        CasFichier{"utf16be_haute_seule", {"convertir", "@"}, B16 + std::string("\0a\xD8\x3D\0b", 6), std::nullopt, 2,
                   "utf-16be → refusee (ne peut pas être converti sans perte : une moitié de paire de substitution "
                   "seule à la position 4)"},
        CasFichier{"utf16le_haute_a_la_fin", {"convertir", "@"}, L16 + "a\0\x3D\xD8"s, std::nullopt, 2,
                   "utf-16le → refusee (ne peut pas être converti sans perte : une moitié de paire de substitution "
                   "seule à la position 4)"},
        CasFichier{"utf16le_octet_impair", {"convertir", "@"}, L16 + Le("a") + "b", std::nullopt, 2,
                   "utf-16le → refusee (ne peut pas être converti sans perte : un caractère coupé par la fin du "
                   "fichier à la position 4)"},
        CasFichier{"utf16le_nul", {"convertir", "@"}, L16 + Le("a") + std::string(2, '\0') + Le("b"), std::nullopt, 2,
                   "utf-16le → refusee (ne peut pas être converti sans perte : un caractère U+0000 à la position 4 "
                   ": le fichier converti serait binaire)"},
        CasFichier{"utf32le_au_dela_de_10ffff", {"convertir", "@"}, L32 + std::string("\0\0\x11\0", 4), std::nullopt, 2,
                   "utf-32le → refusee (ne peut pas être converti sans perte : une valeur qui n'est pas un caractère "
                   "(moitié de paire de substitution, ou au-delà de U+10FFFF) à la position 4)"},
        CasFichier{"utf32be_coupe", {"convertir", "@"}, B32 + std::string("\0\0\0a\0b", 6), std::nullopt, 2,
                   "utf-32be → refusee (ne peut pas être converti sans perte : un caractère coupé par la fin du "
                   "fichier à la position 8)"},
        // From an 8-bit encoding only when told: every byte a character,
        // the five that Windows-1252 leaves undefined their own C1 control.
        CasFichier{"windows1252_euro_tiret_oe", {"convertir", "--depuis", "windows-1252", "@"}, "\x80 \x96 \x9C\r\n",
                   "\xE2\x82\xAC \xE2\x80\x93 \xC5\x93\r\n", 0, "pas-utf-8 → convertie (depuis Windows-1252)"},
        CasFichier{"windows1252_indefinis", {"convertir", "--depuis", "windows-1252", "@"}, "\x81\x8D\x8F\x90\x9D",
                   "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D", 0, "pas-utf-8 → convertie (depuis Windows-1252)"},
        CasFichier{"iso885915", {"convertir", "--depuis", "ISO-8859-15", "@"}, "\xA4\xBD\xE9", "\xE2\x82\xAC\xC5\x93\xC3\xA9",
                   0, "pas-utf-8 → convertie (depuis ISO-8859-15)"},
        CasFichier{"latin1", {"convertir", "--depuis", "latin1", "@"}, "\x80\xA4\xE9", "\xC2\x80\xC2\xA4\xC3\xA9", 0,
                   "pas-utf-8 → convertie (depuis ISO-8859-1)"},
        // The signatures before 8-bit text are signatures, one kept.
        CasFichier{"windows1252_signe", {"convertir", "--depuis", "windows-1252", "@"}, S + S + "caf\xE9",
                   S + "caf\xC3\xA9", 0, "pas-utf-8 → convertie (depuis Windows-1252)"},
        CasFichier{"windows1252_signe_sans_bom", {"convertir", "--depuis", "windows-1252", "--sans-bom", "@"},
                   S + "caf\xE9", "caf\xC3\xA9", 0, "pas-utf-8 → convertie (depuis Windows-1252)"},
        CasFichier{"windows1252_avec_bom", {"convertir", "--depuis", "windows-1252", "--avec-bom", "@"}, "caf\xE9",
                   S + "caf\xC3\xA9", 0, "pas-utf-8 → convertie (depuis Windows-1252)"},
        CasFichier{"windows1252_octet_0", {"convertir", "--depuis", "windows-1252", "@"}, Loin + "\xE9" + '\0' + "b",
                   std::nullopt, 2,
                   "pas-utf-8 → refusee (ne peut pas être converti sans perte : un octet 0 à la position 9001 : le "
                   "fichier converti serait binaire)"},
        CasFichier{"pas_utf8_sans_depuis", {"convertir", "@"}, "caf\xE9\n", std::nullopt, 0,
                   "pas-utf-8 → ignoree (octet invalide à la position 3 ; --depuis pour dire son encodage)"},
        // UTF-8 stays as it is, even with --depuis: it is never read as
        // 8-bit text.
        CasFichier{"utf8_avec_depuis", {"convertir", "--depuis", "windows-1252", "@"}, "\xC3\xA9t\xC3\xA9", std::nullopt,
                   0, "sans-signature"},
        CasFichier{"utf8_signe_avec_bom", {"convertir", "--avec-bom", "@"}, S + "a", std::nullopt, 0, "avec-signature"},
        CasFichier{"ascii", {"convertir", "--avec-bom", "@"}, "abc\n", std::nullopt, 0, "ascii"},
        CasFichier{"vide", {"convertir", "@"}, "", std::nullopt, 0, "vide"},
        CasFichier{"binaire", {"convertir", "--depuis", "windows-1252", "@"}, std::string("a\0\xE9", 3), std::nullopt, 0,
                   "binaire"},
        CasFichier{"totaux", {"convertir", "@"}, L16 + Le("a"), S + "a", 0, "utf-16le → convertie\n1 fichier : 1 utf-16le ; 1 changé"},
        // A signature before "#!" would stop the system from running the
        // script: never put there, nor kept there from a mark.
        CasFichier{"script_avec_bom", {"convertir", "--depuis", "windows-1252", "--avec-bom", "@"}, "#!/bin/sh\n#\xE9",
                   std::nullopt, 2,
                   "pas-utf-8 → refusee (commence par « #! » : avec une signature devant, le système ne le lancerait "
                   "plus ; --sans-bom le convertit sans)"},
        CasFichier{"script_utf16", {"convertir", "@"}, L16 + Le("#!/bin/sh\n"), std::nullopt, 2,
                   "utf-16le → refusee (commence par « #! » : avec une signature devant, le système ne le lancerait "
                   "plus ; --sans-bom le convertit sans)"},
        CasFichier{"script_utf16_sans_bom", {"convertir", "--sans-bom", "@"}, L16 + Le("#!/bin/sh\n"), "#!/bin/sh\n", 0,
                   "utf-16le → convertie"},
        CasFichier{"script_ajouter", {"ajouter", "@"}, "#!/bin/sh\necho \xC3\xA9\n", std::nullopt, 2,
                   "sans-signature → refusee (commence par « #! » : avec une signature devant, le système ne le "
                   "lancerait plus)"},
        CasFichier{"script_ajouter_essai", {"ajouter", "--essai", "@"}, "#!/bin/sh\n", std::nullopt, 2,
                   "ascii → refusee (commence par « #! » : avec une signature devant, le système ne le lancerait plus)"},
        CasFichier{"script_verifier", {"verifier", "@"}, S + "#!/bin/sh\n", std::nullopt, 0,
                   "avec-signature (signature avant « #! » : le système ne le lance plus)"},
        CasFichier{"script_verifier_attendu", {"verifier", "--attendu", "sans", "@"}, S + S + "#!/bin/sh\n", std::nullopt, 1,
                   "avec-signature → non-conforme (signature avant « #! » : le système ne le lance plus)"},
        CasFichier{"script_sans_signature_verifier", {"verifier", "@"}, "#!/bin/sh\n", std::nullopt, 0, "ascii"},
        CasFichier{"script_retirer", {"retirer", "@"}, S + "#!/bin/sh\n", "#!/bin/sh\n", 0, "avec-signature → retiree"},
        // "#!" further in is not a script's.
        CasFichier{"diese_plus_loin", {"ajouter", "@"}, " #!x", S + " #!x", 0, "ascii → ajoutee"}),
    [](const testing::TestParamInfo<CasFichier>& i) { return std::string(i.param.nom); });

// The state each file's .editorconfig files ask for: nested files, the
// nearest one last, a root = true one ending the search (the tree's own,
// so that nothing above the temporary folder counts).
const std::map<std::string, std::string> ArbreEditorConfig = {
    {".editorconfig", "root = true\n\n[*.txt]\ncharset = utf-8\n\n[*.{ps1,psm1}]\ncharset = utf-8-bom\n\n"
                      "[**/docs/*.md]\ncharset = utf-8-bom\n\n[*.ini]\nindent_style = space\n\n"
                      "[*.csv]\ncharset = latin1\n\n[*.sh]\ncharset = UTF-8-BOM\n\n[*.cs]\ncharset = utf-16le\n"},
    {"ascii.txt", "abc\n"},
    {"signe.txt", S + "abc\n"},
    {"u16.txt", L16 + Le("un\r\n")},
    {"perdu.txt", L16 + "\x00\xDC"s},
    {"latin.txt", "caf\xE9\n"},
    {"vide.txt", ""},
    {"binaire.txt", "a\0b"s},
    {"script.ps1", "Write-Host 1\r\n"},
    {"module.psm1", S + "x"},
    {"sous/docs/guide.md", "# Guide\n"},
    {"sous/autre/guide.md", "# Autre\n"},
    {"notes.ini", "[a]\n"},
    {"donnees.csv", "caf\xE9;1\r\n"},
    {"accents.csv", "\xC3\xA9t\xC3\xA9\n"},
    {"lance.sh", "#!/bin/sh\necho 1\n"},
    {"signe.sh", S + "#!/bin/sh\n"},
    {"win.cs", L16 + Le("x")},
    {"ascii.cs", "x"},
    {"imbrique/.editorconfig", "[*.txt]\ncharset = utf-8-bom\n"},
    {"imbrique/a.txt", "abc"},
    {"imbrique/b.csv", "caf\xE9"},
    {"racine/.editorconfig", "root = true\n[*.md]\ncharset = utf-8\n"},
    {"racine/c.txt", S + "x"},
    {"racine/d.md", S + "x"},
};

class EditorConfig : public testing::TestWithParam<CasCommande> {};

TEST_P(EditorConfig, OctetsEtMessages)
{
    Essai e(ArbreEditorConfig);
    e.Verifie(GetParam());
}

// The lines both commands say of the files they leave alone.
const std::vector<std::string> NonJuges = {
    "@/binaire.txt : binaire (voulu : utf-8 ; binaire, non jugé)\n",
    "@/sous/autre/guide.md : ascii (aucun charset voulu)\n",
    "@/notes.ini : ascii (aucun charset voulu)\n",
    "@/racine/c.txt : avec-signature (aucun charset voulu)\n",
};
std::vector<std::string> Et(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Commande, EditorConfig,
    testing::Values(
        CasCommande{"verifier",
                    {"verifier", "--editorconfig", "-r", "--exclure", ".editorconfig", "@"},
                    1,
                    {},
                    Et({"@/ascii.txt : ascii → conforme\n",
                        "@/signe.txt : avec-signature → non-conforme (voulu : utf-8)\n",
                        "@/u16.txt : utf-16le → non-conforme (voulu : utf-8)\n",
                        "@/latin.txt : pas-utf-8 → non-conforme (octet invalide à la position 3 ; voulu : utf-8)\n",
                        "@/vide.txt : vide → conforme\n",
                        "@/script.ps1 : ascii → non-conforme (voulu : utf-8-bom)\n",
                        "@/module.psm1 : avec-signature → conforme\n",
                        "@/sous/docs/guide.md : ascii → non-conforme (voulu : utf-8-bom)\n",
                        "@/donnees.csv : pas-utf-8 → conforme (octet invalide à la position 3)\n",
                        "@/accents.csv : sans-signature → non-conforme (voulu : latin1)\n",
                        "@/lance.sh : ascii → non-conforme (voulu : utf-8-bom)\n",
                        "@/signe.sh : avec-signature → conforme (signature avant « #! » : le système ne le lance plus)\n",
                        "@/win.cs : utf-16le → conforme\n",
                        "@/ascii.cs : ascii → non-conforme (voulu : utf-16le)\n",
                        "@/imbrique/a.txt : ascii → non-conforme (voulu : utf-8-bom)\n",
                        "@/imbrique/b.csv : pas-utf-8 → conforme (octet invalide à la position 3)\n",
                        "@/racine/d.md : avec-signature → non-conforme (voulu : utf-8)\n",
                        "@/perdu.txt : utf-16le → non-conforme (voulu : utf-8)\n",
                        "; 11 non conformes\n"},
                       NonJuges)},
        // What UTF-8 can give is done; what would need another encoding
        // written, a loss or a signature before "#!" is refused.
        CasCommande{"conformer",
                    {"conformer", "-r", "--exclure", ".editorconfig", "@"},
                    2,
                    {{"signe.txt", "abc\n"},
                     {"u16.txt", "un\r\n"},
                     {"script.ps1", S + "Write-Host 1\r\n"},
                     {"sous/docs/guide.md", S + "# Guide\n"},
                     {"imbrique/a.txt", S + "abc"},
                     {"racine/d.md", "x"}},
                    Et({"@/ascii.txt : ascii → conforme\n",
                        "@/signe.txt : avec-signature → retiree\n",
                        "@/u16.txt : utf-16le → convertie\n",
                        "@/perdu.txt : utf-16le → refusee (ne peut pas être converti sans perte : une moitié de paire "
                        "de substitution seule à la position 2)\n",
                        "@/latin.txt : pas-utf-8 → refusee (voulu : utf-8 ; pas UTF-8 (octet invalide à la position 3) "
                        ": --depuis pour dire son encodage)\n",
                        "@/script.ps1 : ascii → ajoutee\n",
                        "@/sous/docs/guide.md : ascii → ajoutee\n",
                        "@/donnees.csv : pas-utf-8 → conforme\n",
                        "@/accents.csv : sans-signature → refusee (voulu : latin1 ; plumerol-bom n'écrit que de l'UTF-8)\n",
                        "@/lance.sh : ascii → refusee (commence par « #! » : avec une signature devant, le système ne le "
                        "lancerait plus)\n",
                        "@/signe.sh : avec-signature → conforme (signature avant « #! » : le système ne le lance plus)\n",
                        "@/ascii.cs : ascii → refusee (voulu : utf-16le ; plumerol-bom n'écrit que de l'UTF-8)\n",
                        "@/imbrique/a.txt : ascii → ajoutee\n",
                        "@/racine/d.md : avec-signature → retiree\n",
                        "; 6 changés ; 5 refusés\n"},
                       NonJuges)},
        CasCommande{"conformer_depuis",
                    {"conformer", "--depuis", "windows-1252", "@/latin.txt", "@/donnees.csv"},
                    0,
                    {{"latin.txt", "caf\xC3\xA9\n"}},
                    {"@/latin.txt : pas-utf-8 → convertie (depuis Windows-1252)\n", "@/donnees.csv : pas-utf-8 → conforme"}},
        CasCommande{"conformer_essai",
                    {"conformer", "--essai", "@/signe.txt", "@/u16.txt", "@/script.ps1", "@/lance.sh"},
                    2,
                    {},
                    {"@/signe.txt : avec-signature → a-retirer\n", "@/u16.txt : utf-16le → a-convertir\n",
                     "@/script.ps1 : ascii → a-ajouter\n", "@/lance.sh : ascii → refusee", "; 3 à changer ; 1 refusé\n"}},
        CasCommande{"json",
                    {"verifier", "--editorconfig", "--json", "@/signe.txt"},
                    1,
                    {},
                    {"\"classe\":\"avec-signature\",\"action\":\"non-conforme\",\"raison\":\"voulu : utf-8\"}\n"}},
        CasCommande{"usage_avec_attendu", {"verifier", "--editorconfig", "--attendu", "sans", "@"}, commande::Usage, {}, {}},
        CasCommande{"usage_sans_verifier", {"retirer", "--editorconfig", "@"}, commande::Usage, {}, {}}),
    [](const testing::TestParamInfo<CasCommande>& i) { return std::string(i.param.nom); });

// Once conformer is done, verifier finds no other file differing than
// those it refused.
TEST(EditorConfig, VerifierApresConformer)
{
    Essai e(ArbreEditorConfig);
    EXPECT_EQ(e.Lance({"conformer", "-r", "--exclure", ".editorconfig", e.d.Chemin()}), commande::Refus) << e.sortie;
    EXPECT_EQ(e.Lance({"verifier", "--editorconfig", "-r", "--exclure", ".editorconfig", e.d.Chemin()}),
              commande::NonConforme);
    std::vector<std::string> nonConformes;
    std::istringstream lignes(e.sortie);
    for (std::string ligne; std::getline(lignes, ligne);) {
        if (ligne.find(" → non-conforme") == std::string::npos)
            continue;
        const std::size_t debut = e.d.Chemin().size() + 1;
        nonConformes.push_back(ligne.substr(debut, ligne.find(" : ") - debut));
    }
    EXPECT_EQ(nonConformes, (std::vector<std::string>{"accents.csv", "ascii.cs", "lance.sh", "latin.txt", "perdu.txt"}))
        << e.sortie;
}

// A .editorconfig that is not EditorConfig: the files under it refused,
// with the file and line, nothing judged from half of it.
TEST(EditorConfig, FichierIlliable)
{
    Essai e(ArbreEditorConfig);
    Depose(e.Chemin("imbrique/.editorconfig"), "[*.txt]\ncharset = utf-8-bom\nni section ni clé\n");
    EXPECT_EQ(e.Lance({"conformer", e.Chemin("imbrique/a.txt"), e.Chemin("ascii.txt")}), commande::Refus);
    EXPECT_NE(e.sortie.find(" : ascii → refusee (EditorConfig : ligne 3 de "), std::string::npos)
        << e.sortie;
    EXPECT_NE(e.sortie.find("imbrique/.editorconfig : pas de l'EditorConfig)\n"), std::string::npos) << e.sortie;
    EXPECT_NE(e.sortie.find(e.Chemin("ascii.txt") + " : ascii → conforme\n"), std::string::npos) << e.sortie;
    EXPECT_EQ(Contenu(e.Chemin("imbrique/a.txt")), "abc");
}

// Folder names beyond ASCII. The library opens its files by narrow names,
// which Windows reads in the ANSI code page: a name with a character that
// page lacks cannot be given to it, and is refused rather than judged
// without its .editorconfig.
TEST(EditorConfig, NomsHorsAscii)
{
    DossierTemp d;
    for (const std::string dossier : {"\xC3\xA9t\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC"}) {
        SCOPED_TRACE(dossier);
        const std::string racine = d.Chemin(dossier);
        ASSERT_TRUE(esd::plateforme::CreeDossier(racine));
        Depose(racine + esd::plateforme::Delimiteur + ".editorconfig", "root = true\n[*]\ncharset = utf-8-bom\n");
        const std::string f = racine + esd::plateforme::Delimiteur + "a.txt";
        Depose(f, "a");
        std::string sortie;
        commande::Sorties s;
        s.Standard = [&](std::string_view t) { sortie += t; };
        s.Erreur = [](std::string_view) {};
        const int code = commande::Execute({"verifier", "--editorconfig", f}, s);
        bool lisible = true;
#ifdef _WIN32
        // The Windows build's page: what any character of the name lacks.
        const std::wstring large = Natif(dossier).wstring();
        BOOL defaut = FALSE;
        lisible = GetACP() == CP_UTF8 ||
                  (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, large.c_str(), -1, nullptr, 0, nullptr, &defaut) > 0 &&
                   !defaut);
#endif
        if (lisible) {
            EXPECT_EQ(code, commande::NonConforme) << sortie;
            EXPECT_NE(sortie.find(f + " : ascii → non-conforme (voulu : utf-8-bom)\n"), std::string::npos) << sortie;
        } else {
            EXPECT_EQ(code, commande::Refus) << sortie;
            EXPECT_NE(sortie.find("(EditorConfig : la bibliothèque ne peut pas lire ce chemin sous Windows"),
                      std::string::npos)
                << sortie;
        }
    }
}

// A file deeper than Windows' old 260-character limit, under a folder with
// accents: found by the walk and changed.
TEST(Commande, CheminLong)
{
    Essai e;
    std::string relatif = "\xC3\xA9t\xC3\xA9";
    while (relatif.size() < 300)
        relatif += "/dossier-au-nom-assez-long";
    std::error_code erreur;
    fs::create_directories(Natif(e.Chemin(relatif)), erreur);
    ASSERT_FALSE(erreur) << erreur.message();
    const std::string f = e.Chemin(relatif + "/profond.txt");
    Depose(f, S + "profond\r\n");
    EXPECT_EQ(e.Lance({"retirer", "-r", e.Chemin("\xC3\xA9t\xC3\xA9")}), 0) << e.erreur;
    EXPECT_EQ(Contenu(f), "profond\r\n");
}

// The files changed together are said in the order they were met, among
// those left alone, and a file named twice is changed once.
TEST(Commande, OrdreEtFichierNommeDeuxFois)
{
    Essai e;
    EXPECT_EQ(e.Lance({"retirer", e.Chemin("signe.txt"), e.Chemin("ascii.txt"), e.Chemin("double.php"),
                       e.Chemin("signe.txt")}),
              0)
        << e.erreur;
    const std::vector<std::string> lignes = {e.Chemin("signe.txt") + " : avec-signature → retiree\n",
                                             e.Chemin("ascii.txt") + " : ascii\n",
                                             e.Chemin("double.php") + " : avec-signature → retiree\n",
                                             e.Chemin("signe.txt") + " : ascii\n"};
    std::size_t depuis = 0;
    for (const std::string& l : lignes) {
        const std::size_t ici = e.sortie.find(l, depuis);
        ASSERT_NE(ici, std::string::npos) << "missing or out of order: " << l << "in:\n" << e.sortie;
        depuis = ici + l.size();
    }
    EXPECT_EQ(Contenu(e.Chemin("signe.txt")), "un\r\ndeux\ntrois\r");
}

// Files longer than the pieces they are read in: a character across two
// pieces, a byte that is not UTF-8 deep inside, signatures taken off and
// put on, and every other byte the same after, copied from the file itself.
TEST(Commande, GrandsFichiers)
{
    std::string corps = std::string((std::size_t{1} << 20) - 8, 'a') + "\xF0\x9F\x98\x80";
    while (corps.size() < (std::size_t{3} << 20))
        corps += "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC\r\nligne\n";
    // Between two characters.
    const std::size_t ou = (std::size_t{2} << 20) + 2;
    const std::string invalide = corps.substr(0, ou) + "\xE9" + corps.substr(ou);
    Essai e;
    const std::string signe = e.Chemin("grand-signe.txt"), sans = e.Chemin("grand-sans.txt"),
                      mauvais = e.Chemin("grand-invalide.txt");
    Depose(signe, S + S + corps);
    Depose(sans, corps);
    Depose(mauvais, S + invalide);

    EXPECT_EQ(e.Lance({"verifier", mauvais}), 0);
    EXPECT_NE(e.sortie.find("pas-utf-8 (octet invalide à la position " + std::to_string(3 + ou) + ")"), std::string::npos)
        << e.sortie;
    EXPECT_EQ(e.Lance({"retirer", signe, mauvais}), 0) << e.erreur;
    EXPECT_EQ(Contenu(signe), corps);
    EXPECT_EQ(Contenu(mauvais), invalide);
    EXPECT_EQ(e.Lance({"ajouter", sans}), 0) << e.erreur;
    EXPECT_EQ(Contenu(sans), S + corps);
    EXPECT_EQ(e.Lance({"verifier", signe, sans}), 0);
    EXPECT_NE(e.sortie.find("2 fichiers : 1 avec-signature, 1 sans-signature"), std::string::npos) << e.sortie;
}

// A batch big enough to be put in place by several threads: every file
// changed, each said once, nothing left beside them.
TEST(Commande, NombreuxFichiers)
{
    DossierTemp d;
    std::vector<std::string> fichiers;
    for (int i = 0; i < 250; ++i) {
        const std::string dossier = d.Chemin("d" + std::to_string(i % 3));
        std::error_code erreur;
        fs::create_directories(Natif(dossier), erreur);
        fichiers.push_back(dossier + esd::plateforme::Delimiteur + "f" + std::to_string(i) + ".txt");
        Depose(fichiers.back(), S + "fichier " + std::to_string(i) + "\r\n");
    }
    std::string sortie, erreur;
    commande::Sorties s;
    s.Standard = [&](std::string_view t) { sortie += t; };
    s.Erreur = [&](std::string_view t) { erreur += t; };
    EXPECT_EQ(commande::Execute({"retirer", "-r", d.Chemin()}, s), 0) << erreur;
    for (int i = 0; i < 250; ++i) {
        EXPECT_EQ(Contenu(fichiers[i]), "fichier " + std::to_string(i) + "\r\n");
        EXPECT_NE(sortie.find(fichiers[i] + " : avec-signature → retiree\n"), std::string::npos) << fichiers[i];
    }
    EXPECT_NE(sortie.find("250 fichiers : 250 avec-signature ; 250 changés\n"), std::string::npos) << sortie;
    for (const auto& e : fs::recursive_directory_iterator(Natif(d.Chemin())))
        EXPECT_NE(Utf8(e.path().filename()).front(), '.') << "left behind: " << Utf8(e.path());
}

// Code points as UTF-8 and as UTF-16 LE, for texts too long to write out.
struct Texte {
    std::string utf8, utf16;
    Texte& operator<<(char32_t c)
    {
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else if (c < 0x800) {
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            utf8 += static_cast<char>(0xE0 | (c >> 12));
            utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            utf8 += static_cast<char>(0xF0 | (c >> 18));
            utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
        const auto unite = [this](char32_t u) {
            utf16 += static_cast<char>(u & 0xFF);
            utf16 += static_cast<char>(u >> 8);
        };
        if (c < 0x10000) {
            unite(c);
        } else {
            unite(0xD800 + ((c - 0x10000) >> 10));
            unite(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
        return *this;
    }
    Texte& operator<<(std::u32string_view s)
    {
        for (char32_t c : s)
            *this << c;
        return *this;
    }
};

// Files longer than the pieces they are read in: a surrogate pair across
// two pieces, a lone one deep inside (its offset told), and bytes that
// turn out not to be UTF-8 only in the third piece, converted from their
// first byte.
TEST(Convertir, GrandsFichiers)
{
    constexpr std::size_t Mio = std::size_t{1} << 20;
    Texte t;
    // The pair's first unit ends the first piece of 1 MiB, after the mark.
    t << std::u32string((Mio - 4) / 2, U'a') << U'\U0001F600';
    while (t.utf16.size() < 3 * Mio)
        t << U"Ligne ordinaire, \u00E9t\u00E9 \u20AC \U0001F600 \u0153uvre\r\n" << U"autre\n";
    ASSERT_EQ((L16 + t.utf16).substr(Mio - 2, 4), "\x3D\xD8\x00\xDE"s);
    Texte seule;
    seule << std::u32string(Mio, U'b');
    const std::string perdu = L16 + seule.utf16 + "\x00\xDC"s + t.utf16;
    std::string latin, attendu(2 * Mio, 'a');
    latin = attendu;
    while (latin.size() < 3 * Mio) {
        latin += "caf\xE9 \x80 \x9C\r\n";
        attendu += "caf\xC3\xA9 \xE2\x82\xAC \xC5\x93\r\n";
    }

    Essai e;
    const std::string f16 = e.Chemin("grand16.txt"), fperdu = e.Chemin("perdu16.txt"), f8 = e.Chemin("grand8.txt");
    Depose(f16, L16 + t.utf16);
    Depose(fperdu, perdu);
    Depose(f8, latin);
    EXPECT_EQ(e.Lance({"convertir", "--depuis", "windows-1252", f16, fperdu, f8}), commande::Refus) << e.sortie;
    EXPECT_EQ(Contenu(f16), S + t.utf8);
    EXPECT_EQ(Contenu(fperdu), perdu);
    EXPECT_NE(e.sortie.find("seule à la position " + std::to_string(2 + 2 * Mio) + ")"), std::string::npos) << e.sortie;
    EXPECT_EQ(Contenu(f8), attendu);
}

// A read that fails after the class is known, while the rest is
// converted: refused with the system's words, the file untouched.
TEST(Convertir, LectureEchoueeEnCours)
{
    Essai e;
    const std::string f = e.Chemin("grand16.txt");
    const std::string octets = L16 + Le(std::string(std::size_t{3} << 20, 'x'));
    Depose(f, octets);
    {
        const LectureSimulee panne(std::int64_t{1} << 20, LectureSimulee::CodeEchec());
        EXPECT_EQ(e.Lance({"convertir", f}), commande::Refus);
    }
    EXPECT_NE(e.erreur.find("n'a pas pu être lu en entier : " + LectureSimulee::TexteEchec()), std::string::npos)
        << e.erreur;
    EXPECT_EQ(Contenu(f), octets);
}

// A file another program holds is refused and keeps its bytes.
TEST(Convertir, TenuAilleursRefuse)
{
    Essai e;
    const std::string f = e.Chemin("tenu.txt");
    Depose(f, L16 + Le("a"));
    {
        const Detenteur autre(f, Tenue::Exclusive);
        EXPECT_EQ(e.Lance({"convertir", f}), commande::Refus);
    }
    EXPECT_NE(e.erreur.find("tenu par un autre programme"), std::string::npos) << e.erreur;
    EXPECT_EQ(Contenu(f), L16 + Le("a"));
}

// Another program that writes without asking for a hold, while the file
// is read: what it wrote stays, and the conversion is refused.
TEST(Convertir, ChangePendantLaLecture)
{
#ifdef _WIN32
    GTEST_SKIP() << "the hold a conversion reads under shares nothing on Windows: no other program can write then";
#else
    Essai e;
    static std::string f;
    f = e.Chemin("grand16.txt");
    const std::string octets = L16 + Le(std::string(std::size_t{3} << 20, 'x'));
    Depose(f, octets);
    esd::plateforme::CrochetLecture = [](std::int64_t deja) {
        if (deja == std::int64_t{1} << 20) {
            std::ofstream autre(f, std::ios::binary | std::ios::app);
            autre.write("y\0", 2);
        }
        return 0;
    };
    const int code = e.Lance({"convertir", f});
    esd::plateforme::CrochetLecture = nullptr;
    EXPECT_EQ(code, commande::Refus);
    EXPECT_NE(e.erreur.find("changé par un autre programme pendant la lecture"), std::string::npos) << e.erreur;
    EXPECT_EQ(Contenu(f), octets + "y"s + '\0');
#endif
}

// Progress on standard error only when it is a terminal.
TEST(Commande, Progression)
{
    for (const bool terminal : {true, false}) {
        DossierTemp d;
        for (int i = 0; i < 250; ++i)
            Depose(d.Chemin("f" + std::to_string(i) + ".txt"), "x");
        std::string sortie, erreur;
        commande::Sorties s;
        s.Standard = [&](std::string_view t) { sortie += t; };
        s.Erreur = [&](std::string_view t) { erreur += t; };
        s.Terminal = terminal;
        EXPECT_EQ(commande::Execute({"verifier", "-r", d.Chemin()}, s), 0);
        EXPECT_NE(sortie.find("250 fichiers : 250 ascii\n"), std::string::npos) << sortie.substr(sortie.size() - 200);
        if (terminal)
            EXPECT_NE(erreur.find("200 fichiers…"), std::string::npos) << erreur;
        else
            EXPECT_EQ(erreur, "");
    }
}

// JSON paths are JSON strings: a Windows path's backslashes doubled.
TEST(Commande, CheminJsonEchappe)
{
    Essai e;
    ASSERT_EQ(e.Lance({"verifier", "--json", e.Chemin("signe.txt")}), 0);
    std::string echappe;
    for (char c : e.Chemin("signe.txt"))
        echappe += c == '\\' ? std::string("\\\\") : std::string(1, c);
    EXPECT_NE(e.sortie.find("{\"chemin\":\"" + echappe + "\""), std::string::npos) << e.sortie;
}

// A file that a new file cannot replace (here a second hard link) is
// refused, untouched, unless written in place is asked for; the dates are
// kept when asked.
TEST(Commande, SurPlaceEtDates)
{
    struct Cas {
        const char* sous;
        std::string avant, apres;
    };
    for (const Cas& c : {Cas{"retirer", S + "un\r\ndeux\ntrois\r", "un\r\ndeux\ntrois\r"},
                         Cas{"convertir", L16 + Le("un\r\ndeux"), S + "un\r\ndeux"}}) {
        SCOPED_TRACE(c.sous);
        Essai e;
        const std::string f = e.Chemin("signe.txt"), autre = e.Chemin("autre.txt");
        Depose(f, c.avant);
        std::error_code erreur;
        fs::create_hard_link(Natif(f), Natif(autre), erreur);
        ASSERT_FALSE(erreur) << erreur.message();
        const auto jadis = DateRecule(f);
        EXPECT_EQ(e.Lance({c.sous, "--garder-date", f}), commande::Refus);
        EXPECT_NE(e.erreur.find("d'autres liens physiques"), std::string::npos) << e.erreur;
        EXPECT_EQ(Contenu(f), c.avant);
        EXPECT_EQ(e.Lance({c.sous, "--garder-date", "--sur-place", f}), 0) << e.erreur;
        EXPECT_EQ(Contenu(f), c.apres);
        EXPECT_EQ(Contenu(autre), c.apres);
        EXPECT_TRUE(fs::last_write_time(Natif(f)) == jadis);
    }
}

TEST(Commande, LectureSeuleRefuse)
{
    for (const auto& [sous, octets] : {std::pair{"retirer", S + "un\r\ndeux\ntrois\r"}, std::pair{"convertir", L16 + Le("un")}}) {
        SCOPED_TRACE(sous);
        Essai e;
        const std::string f = e.Chemin("signe.txt");
        Depose(f, octets);
        fs::permissions(Natif(f), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        EXPECT_EQ(e.Lance({sous, f}), commande::Refus);
        EXPECT_NE(e.erreur.find("en lecture seule"), std::string::npos) << e.erreur;
        fs::permissions(Natif(f), fs::perms::owner_all);
        EXPECT_EQ(Contenu(f), octets);
    }
}

// A read that fails while a file is classed refuses the file with the
// system's words: nothing is written, whatever the command.
TEST(Commande, LectureEchoueeRefuse)
{
    for (const char* sous : {"retirer", "verifier"}) {
        SCOPED_TRACE(sous);
        Essai e;
        const std::string f = e.Chemin("signe.txt");
        {
            const LectureSimulee panne(0, LectureSimulee::CodeEchec());
            EXPECT_EQ(e.Lance({sous, f}), commande::Refus);
        }
        EXPECT_NE(e.erreur.find("n'a pas pu être lu en entier : " + LectureSimulee::TexteEchec()), std::string::npos)
            << e.erreur;
        EXPECT_EQ(Contenu(f), S + "un\r\ndeux\ntrois\r");
    }
}

// Hidden and system files are refused, untouched, as the window refuses
// them; they are still read and classed.
TEST(Commande, CacheOuSystemeRefuse)
{
#ifndef _WIN32
    GTEST_SKIP() << "hidden and system are attributes of Windows files";
#else
    for (const DWORD attribut : {FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM}) {
        Essai e;
        const std::string f = e.Chemin("signe.txt");
        ASSERT_TRUE(SetFileAttributesW(Natif(f).c_str(), attribut));
        EXPECT_EQ(e.Lance({"retirer", f}), commande::Refus) << attribut;
        EXPECT_NE(e.sortie.find(" : avec-signature → refusee (ne peut pas être écrit (tenu par un autre programme, ou "
                                "caché ou système))"),
                  std::string::npos)
            << e.sortie;
        SetFileAttributesW(Natif(f).c_str(), FILE_ATTRIBUTE_NORMAL);
        EXPECT_EQ(Contenu(f), S + "un\r\ndeux\ntrois\r");
    }
#endif
}

// Symbolic links met while walking are not followed, and said so; a link
// named on the command line is followed and its target changed.
TEST(Commande, LiensSymboliques)
{
#ifdef _WIN32
    GTEST_SKIP() << "creating a symbolic link needs a privilege that the tests cannot count on";
#else
    Essai e;
    ASSERT_EQ(symlink("signe.txt", e.Chemin("lien.txt").c_str()), 0);
    EXPECT_EQ(e.Lance({"retirer", "-r", "--inclure", "lien.txt", e.d.Chemin()}), 0);
    EXPECT_NE(e.sortie.find("lien.txt : - → ignoree (lien symbolique, non suivi)"), std::string::npos) << e.sortie;
    EXPECT_EQ(Contenu(e.Chemin("signe.txt")), S + "un\r\ndeux\ntrois\r");
    EXPECT_EQ(e.Lance({"retirer", e.Chemin("lien.txt")}), 0);
    EXPECT_TRUE(fs::is_symlink(Natif(e.Chemin("lien.txt"))));
    EXPECT_EQ(Contenu(e.Chemin("signe.txt")), "un\r\ndeux\ntrois\r");
#endif
}

// A name that is not UTF-8 is shown with its odd bytes as \xHH, the same in
// text and in JSON.
TEST(Commande, NomPasUtf8)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows names are UTF-16: every one of them is valid UTF-8 here";
#else
    Essai e;
    const std::string nom = e.d.Chemin() + "/caf\xE9.txt";
    Depose(nom, S + "x");
    EXPECT_EQ(e.Lance({"verifier", nom}), 0);
    EXPECT_NE(e.sortie.find("/caf\\xE9.txt : avec-signature"), std::string::npos) << e.sortie;
    EXPECT_EQ(e.Lance({"verifier", "--json", nom}), 0);
    EXPECT_NE(e.sortie.find("/caf\\\\xE9.txt\""), std::string::npos) << e.sortie;
    EXPECT_EQ(commande::NomAffiche("a\xC3\xA9\xFF" "b"), "a\xC3\xA9\\xFFb");
#endif
}

// The patterns of --inclure and --exclure.
struct CasMotif {
    const char* nom;
    const char* motif;
    bool attendu;
    bool casse = true;
};

class Motif : public testing::TestWithParam<CasMotif> {};

TEST_P(Motif, Correspond)
{
    EXPECT_EQ(esd::CorrespondAuMotif(GetParam().nom, GetParam().motif, GetParam().casse), GetParam().attendu);
}

INSTANTIATE_TEST_SUITE_P(Commande, Motif,
                         testing::Values(CasMotif{"a.php", "*.php", true}, CasMotif{"a.php.txt", "*.php", false},
                                         CasMotif{".php", "*.php", true}, CasMotif{"vendor", "vendor", true},
                                         CasMotif{"vendors", "vendor", false}, CasMotif{"\xC3\xA9t\xC3\xA9.csv", "?t?.csv", true},
                                         CasMotif{"ab", "a?b", false}, CasMotif{"aXbXc", "a*b*c", true},
                                         CasMotif{"abc", "a*c*", true}, CasMotif{"A.PHP", "*.php", false},
                                         CasMotif{"", "*", true}, CasMotif{"x", "", false},
                                         CasMotif{"A.PHP", "*.php", true, false}, CasMotif{"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9", false, false}));

// "*" and "?" in an argument: the shell expands them on POSIX, so the
// command takes the argument as it is; on Windows the command expands
// them itself, the case ignored, and keeps an argument that matches
// nothing, which is then not found.
TEST(Commande, MotifsDeLaLigneDeCommande)
{
    Essai e;
    Depose(e.Chemin("B.TXT"), "b");
    const std::string motif = e.d.Chemin() + esd::plateforme::Delimiteur + "*.txt";
    const std::vector<std::string> obtenu = esd::plateforme::DevelopeArgument(motif);
#ifdef _WIN32
    const std::vector<std::string> attendu = {e.Chemin("B.TXT"), e.Chemin("ascii.txt"), e.Chemin("feff.txt"),
                                              e.Chemin("latin1.txt"), e.Chemin("signe.txt"), e.Chemin("vide.txt")};
    EXPECT_EQ(e.Lance({"verifier", motif}), 0) << e.erreur;
    EXPECT_NE(e.sortie.find("6 fichiers"), std::string::npos) << e.sortie;
#else
    const std::vector<std::string> attendu = {motif};
#endif
    EXPECT_EQ(obtenu, attendu);
    const std::string rien = e.d.Chemin() + esd::plateforme::Delimiteur + "*.rien";
    EXPECT_EQ(esd::plateforme::DevelopeArgument(rien), std::vector<std::string>{rien});
}

}  // namespace
