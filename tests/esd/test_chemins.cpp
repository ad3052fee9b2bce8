// Path, folder and environment helpers. Each row of a table gives what POSIX
// and what Windows must answer: the separators differ, the rows do not.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chemins.h"
#include "outils_tests.h"
#include "plateforme.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace {

using namespace essais;

// One table row, with both answers filled in on every system. A change of behaviour needs both
// columns looked at, since one build checks one of them.
struct Ligne {
    std::string entree;
    std::string posix;
    std::string windows;
};

// The column is chosen when compiling, so a wrong value in the other one shows up only in a run on
// that system. The reference points into the row, which must outlive its use.
const std::string& PourCeSysteme(const Ligne& l)
{
#ifdef _WIN32
    return l.windows;
#else
    return l.posix;
#endif
}

// Runs every row even after a mismatch, because EXPECT_EQ does not stop the test. f receives a
// view of the row's own string and gives back a string of its own.
void Verifie(const std::vector<Ligne>& table, const std::function<std::string(std::string_view)>& f)
{
    for (const Ligne& l : table) {
        // PrintToString puts the input in quotes, so an empty row can still be recognised in a
        // failure message.
        EXPECT_EQ(f(l.entree), PourCeSysteme(l)) << "input " << testing::PrintToString(l.entree);
    }
}

// Only the last dot of the last name cuts: "rapport.final.txt" keeps "rapport.final", ".profil"
// leaves nothing, and the dot of "dossier.d/fichier" does not count. In "x/y.z\w" POSIX sees the
// name "y.z\w" and answers "y", while Windows also splits at the backslash and answers "w".
TEST(Chemins, ExtractFileNameOnly)
{
    Verifie({
                {"rapport.final.txt", "rapport.final", "rapport.final"},
                {"LISEZMOI", "LISEZMOI", "LISEZMOI"},
                {".profil", "", ""},
                {"archive.tar.gz", "archive.tar", "archive.tar"},
                {"", "", ""},
                {"/home/u/notes.txt", "notes", "notes"},
                {"dossier.d/fichier", "fichier", "fichier"},
                {"dossier.d/", "", ""},
                {"a/b.", "b", "b"},
                {"C:\\Users\\u\\notes.txt", "C:\\Users\\u\\notes", "notes"},
                {"C:notes.txt", "C:notes", "notes"},
                {"x\\y.z/w", "w", "w"},
                {"x/y.z\\w", "y", "w"},
                {"\xC3\xA9t\xC3\xA9.\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
            },
            [](std::string_view c) { return esd::ExtractFileNameOnly(c); });
}

// The cut falls at the last separator, which is itself dropped, so "/notes.txt" and "notes.txt"
// both give an empty string. On Windows a drive's colon separates too when nothing follows it but
// the name: "X:f.txt" gives "X", but "C:\notes.txt" gives "C:".
TEST(Chemins, ExtraisDossier)
{
    Verifie({
                {"/home/u/notes.txt", "/home/u", "/home/u"},
                {"/notes.txt", "", ""},
                {"notes.txt", "", ""},
                {"", "", ""},
                {"d/e/", "d/e", "d/e"},
                {"C:\\notes.txt", "", "C:"},
                {"C:\\d\\e.txt", "", "C:\\d"},
                {"X:f.txt", "", "X"},
                {"\\\\serveur\\partage\\f.txt", "", "\\\\serveur\\partage"},
                {"a\\b/c", "a\\b", "a\\b"},
                {"a/b\\c", "a", "a/b"},
                {"\\f", "", ""},
            },
            [](std::string_view c) { return esd::ExtraisDossier(c); });
}

// A delimiter is added only where the system does not already see one at the end: Windows accepts
// "a/" as it is, while POSIX takes the backslash of "a\" for a letter and adds a slash. An empty
// path stays empty, since adding one would turn it into the root.
TEST(Chemins, AppendPathDelim)
{
    Verifie({
                {"", "", ""},
                {"a", "a/", "a\\"},
                {"a/", "a/", "a/"},
                {"a\\", "a\\/", "a\\"},
                {"C:", "C:/", "C:\\"},
                {"/", "/", "/"},
            },
            [](std::string_view c) { return esd::AppendPathDelim(c); });
}

// The extension stays, unlike with ExtractFileNameOnly, and a path that ends with a delimiter has
// no name.
TEST(Chemins, ExtraisNom)
{
    Verifie({
                {"/home/u/notes.txt", "notes.txt", "notes.txt"},
                {"notes", "notes", "notes"},
                {"", "", ""},
                {"d/", "", ""},
                {"C:\\Users\\u\\a.b.txt", "C:\\Users\\u\\a.b.txt", "a.b.txt"},
                {"C:x", "C:x", "x"},
                {"a/b\\c", "b\\c", "c"},
                {"/r\xC3\xA9sum\xC3\xA9", "r\xC3\xA9sum\xC3\xA9", "r\xC3\xA9sum\xC3\xA9"},
            },
            [](std::string_view c) { return std::string(esd::ExtraisNom(c)); });
}

// Where a save puts the new content before it takes the file's place: the
// same folder, a hidden name, never longer than one name may be.
TEST(Chemins, NomProvisoire)
{
    const std::string long255(255, 'n');
    // Two-byte characters after one of one byte: a cut at an even length
    // would fall inside one.
    std::string accents = "x";
    // 1 + 130 × 2 = 261 bytes, enough to need a cut under a limit of 255.
    for (int i = 0; i < 130; ++i) {
        accents += "\xC3\xA9";
    }
    // The mark "m" costs three bytes with its two dots, which leaves 255 - 3 = 252 for the name.
    // In accents, byte 252 falls inside a character, so the cut moves back to 251. A path without
    // a file name gives an empty string, not a name made of the mark alone.
    Verifie({
                {"/home/u/notes.txt", "/home/u/.notes.txt.m", "/home/u/.notes.txt.m"},
                {"notes", ".notes.m", ".notes.m"},
                {"/notes", "/.notes.m", "/.notes.m"},
                {"C:\\u\\a.txt", ".C:\\u\\a.txt.m", "C:\\u\\.a.txt.m"},
                {"C:a.txt", ".C:a.txt.m", "C:.a.txt.m"},
                {"", "", ""},
                {"d/", "", ""},
                {"/" + long255, "/." + long255.substr(0, 252) + ".m", "/." + long255.substr(0, 252) + ".m"},
                {"/" + accents, "/." + accents.substr(0, 251) + ".m", "/." + accents.substr(0, 251) + ".m"},
            },
            [](std::string_view c) { return esd::NomProvisoire(c, "m"); });
    // This mark of 17 bytes and the two dots leave 255 - 19 = 236 bytes. The plain name fills
    // them, but accents must stop at 235, hence the lower bound one byte under the limit. The 1
    // taken from the size is the leading slash.
    for (const std::string& c : {"/" + long255, "/" + accents}) {
        const std::string n = esd::NomProvisoire(c, "plumerol-abcdefgh");
        EXPECT_LE(n.size() - 1, esd::LongueurNomMax) << c;
        EXPECT_GE(n.size() - 1, esd::LongueurNomMax - 1) << c;
        EXPECT_TRUE(n.ends_with(".plumerol-abcdefgh"));
    }
}

// Marks from neighbouring values (the next nanosecond, the next attempt)
// differ, and each is a short run of letters and digits.
TEST(Chemins, MarqueProvisoire)
{
    std::set<std::string> vues;
    // The values differ in the lowest bits, in high bits alone, or in both, so a mark that dropped
    // either end of the number would give a duplicate. Eight characters out of 36 cannot tell all
    // 64-bit values apart; the test asks it of these seven.
    for (std::uint64_t v : {0ull, 1ull, 2ull, 1ull << 40, 1ull << 56, (1ull << 56) + 1, ~0ull}) {
        const std::string m = esd::MarqueProvisoire(v);
        EXPECT_EQ(m, esd::MarqueProvisoire(v));
        // 17 is the prefix of 9 and 8 characters after it. It is asserted before the search below,
        // which would find nothing wrong in a mark that is too short.
        ASSERT_EQ(m.size(), 17u) << m;
        EXPECT_TRUE(m.starts_with("plumerol-"));
        // The search starts at 9, past the prefix, whose hyphen is not in the allowed set.
        EXPECT_EQ(m.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz", 9), std::string::npos) << m;
        vues.insert(m);
    }
    // The set drops duplicates, so seven entries mean seven different marks.
    EXPECT_EQ(vues.size(), 7u);
}

// What a save may clean up beside a file: only names its own saves make,
// whatever their mark, never a name of another file or of another pattern.
TEST(Chemins, EstNomProvisoireDe)
{
    const std::string long255(255, 'n');
    const std::string marque = esd::MarqueProvisoire(42);
    struct Cas {
        std::string chemin;
        std::string nom;
        bool attendu;
    };
    // Most refused rows break one condition at a time: a mark one character short or long, a
    // capital, a foreign character, another prefix of the same length, another case in the name.
    // The path "/d/" names no file, so even "..", followed by a good mark, does not belong to it.
    const std::vector<Cas> table = {
        {"/d/notes.txt", ".notes.txt." + marque, true},
        {"/d/notes.txt", ".notes.txt.plumerol-0a1b2c3z", true},
        {"notes.txt", ".notes.txt." + marque, true},
        {"/d/notes.txt", ".notes.txt.plumerol-0a1b2c3", false},
        {"/d/notes.txt", ".notes.txt.plumerol-0a1b2c3zz", false},
        {"/d/notes.txt", ".notes.txt.plumerol-0A1B2C3Z", false},
        {"/d/notes.txt", ".notes.txt.plumerol-0a1b-c3z", false},
        {"/d/notes.txt", ".notes.txt.plumerol-0a1b/c3z", false},
        {"/d/notes.txt", ".notes.txt.autre-00-0a1b2c3z", false},
        {"/d/notes.txt", ".Notes.txt." + marque, false},
        {"/d/notes.txt", ".notes.txt", false},
        {"/d/notes.txt", "notes.txt", false},
        {"/d/notes.txt", ".notes.txt.bak." + marque, false},
        {"/d/notes", ".notes.txt." + marque, false},
        {"/d/notes.txt", ".notes." + marque, false},
        {"/d/notes.txt", "", false},
        {"/d/", ".." + marque, false},
        // A long name is cut the way NomProvisoire cuts it.
        {"/d/" + long255, esd::NomProvisoire(long255, marque), true},
        {"/d/" + long255, "." + long255 + "." + marque, false},
    };
    for (const Cas& c : table) {
        EXPECT_EQ(esd::EstNomProvisoireDe(c.chemin, c.nom), c.attendu) << c.chemin << " / " << c.nom;
    }
    // Whatever the mark a save draws.
    for (std::uint64_t v : {0ull, 1ull, ~0ull}) {
        // The two functions must agree on the pattern, or a save's leftovers would no longer be
        // recognised. NomProvisoire returns a whole path, while EstNomProvisoireDe expects the
        // bare name, hence ExtraisNom.
        const std::string n = esd::NomProvisoire("/d/notes.txt", esd::MarqueProvisoire(v));
        EXPECT_TRUE(esd::EstNomProvisoireDe("/d/notes.txt", esd::ExtraisNom(n))) << n;
    }
}

// Names that Windows would write somewhere else than where the user looks.
// A pure rule: the same answers on every system.
TEST(Chemins, NomDetourneParWindows)
{
    // A colon counts unless it is the one after a drive letter, which the "\\?\" prefix moves from
    // index 1 to index 5. Dots and spaces count only at the very end of the last name, where
    // Windows drops them: "rapport." would be written as "rapport". The dot in front of ".profil"
    // changes nothing.
    const struct {
        std::string chemin;
        bool detourne;
    } table[] = {
        {"C:\\notes\\r\xC3\xA9union 14:30.txt", true},    // a stream "30.txt" of "réunion 14"
        {"C:r\xC3\xA9union 14:30.txt", true},
        {"notes:flux", true},
        {"\\\\?\\C:\\a\\b:c.txt", true},
        {"\\\\?\\C:\\a\\b.txt", false},
        {"\\\\serveur\\partage\\a:b.txt", true},
        {"\\\\?\\UNC\\serveur\\partage\\a:b.txt", true},
        {"\\\\?\\UNC\\serveur\\partage\\a.txt", false},
        {"C:\\notes\\rapport.", true},
        {"C:\\notes\\rapport ", true},
        {"C:\\notes\\rapport. ", true},
        {"C:\\notes\\rapport.txt", false},
        {"C:\\dossier.\\rapport.txt", false},   // the system's own matter, not a hidden write
        {"C:\\notes\\.profil", false},
        {"C:rapport.txt", false},
        {"c:\\a.txt", false},
        {"C:\\", false},
        {"rapport.txt", false},
        {"a/b/c.txt", false},
        {"", false},
        // The system or the platform layer refuses these itself.
        {"C:\\a<b.txt", false},
        {"C:\\a|b.txt", false},
        {"C:\\CON", false},
    };
    for (const auto& l : table) {
        EXPECT_EQ(esd::NomDetourneParWindows(l.chemin), l.detourne) << l.chemin;
    }
}

// Full paths in the form that Windows file calls take at any length.
TEST(Chemins, FormeEtendue)
{
    // The count is in bytes, which equals UTF-16 units here because the beginnings and the padding
    // are ASCII. A beginning that is already long enough comes back unchanged.
    const auto avecLongueur = [](std::string debut, std::size_t unites) {
        while (debut.size() < unites) {
            debut += 'x';
        }
        return debut;
    };
    const std::string c259 = avecLongueur("C:\\d\\", 259);
    const std::string c260 = avecLongueur("C:\\d\\", 260);
    const std::string c300 = avecLongueur("C:\\d\\", 300);
    const std::string u300 = avecLongueur("\\\\serveur\\partage\\", 300);
    // 123 characters of two UTF-16 units each: 6 + 246 units, over the limit
    // in units while the bytes alone would not tell it.
    std::string emoji = "C:\\d\\";
    for (int i = 0; i < 123; ++i) {
        emoji += "\xF0\x9F\x98\x80";
    }
    // 5 + 123 = 128 UTF-16 units but 5 + 246 = 251 bytes. The table expects this path unchanged,
    // so a length measured in bytes against the threshold of 248 would fail here.
    std::string accents = "C:\\d\\";
    for (int i = 0; i < 123; ++i) {
        accents += "\xC3\xA9";
    }
    // The prefix appears from 248 units on: 247 stays plain. A share loses one of its two leading
    // backslashes, so "\\serveur" becomes "\\?\UNC\serveur". Paths already prefixed must not be
    // prefixed again, and "C:relatif\" depends on the drive's current folder, which the extended
    // form would not resolve.
    const struct {
        std::string complet, attendu;
    } table[] = {
        {"C:\\d\\f.txt", "C:\\d\\f.txt"},
        {avecLongueur("C:\\d\\", 247), avecLongueur("C:\\d\\", 247)},
        {avecLongueur("C:\\d\\", 248), "\\\\?\\" + avecLongueur("C:\\d\\", 248)},
        {c259, "\\\\?\\" + c259},
        {c260, "\\\\?\\" + c260},
        {c300, "\\\\?\\" + c300},
        {u300, "\\\\?\\UNC" + u300.substr(1)},
        {"\\\\?\\" + c300, "\\\\?\\" + c300},
        {"\\\\?\\UNC\\s\\p\\" + c300, "\\\\?\\UNC\\s\\p\\" + c300},
        {emoji, "\\\\?\\" + emoji},
        {accents, accents},
        // Not full paths: left to the system, which resolves them first.
        {avecLongueur("relatif\\", 300), avecLongueur("relatif\\", 300)},
        {avecLongueur("C:relatif\\", 300), avecLongueur("C:relatif\\", 300)},
    };
    for (const auto& l : table) {
        EXPECT_EQ(esd::FormeEtendue(l.complet), l.attendu) << l.complet;
    }
}

// A folder as a starting point: no final delimiter, but a root stays one.
TEST(Chemins, SansDelimiteurFinal)
{
    // All the final delimiters go, not just one, but a root keeps its own: "//" becomes "/". On
    // Windows "C:" gains a backslash, because alone it means the current folder of that drive and
    // not its root. On POSIX a final backslash belongs to the name and stays.
    Verifie({
                {"", "", ""},
                {"/", "/", "/"},
                {"//", "/", "/"},
                {"/home/u/", "/home/u", "/home/u"},
                {"/home/u//", "/home/u", "/home/u"},
                {"/home/u", "/home/u", "/home/u"},
                {"C:\\d\\", "C:\\d\\", "C:\\d"},
                {"C:\\", "C:\\", "C:\\"},
                {"C:\\\\", "C:\\\\", "C:\\"},
                {"C:", "C:", "C:\\"},
                {"C:/", "C:", "C:\\"},
                {"\\\\serveur\\partage\\", "\\\\serveur\\partage\\", "\\\\serveur\\partage"},
            },
            [](std::string_view c) { return esd::SansDelimiteurFinal(c); });
}

TEST(Chemins, Signature)
{
    const std::string BOM = "\xEF\xBB\xBF";
    // The function does not look for a signature: "ab" is shorter than three bytes and gives an
    // empty string, and "abcd" loses "abc". A caller must know beforehand that the signature is
    // there. Of two signatures, one is removed.
    Verifie({
                {"", "", ""},
                {"ab", "", ""},
                {BOM, "", ""},
                {BOM + "x", "x", "x"},
                {"abcd", "d", "d"},  // the first three bytes go, whatever they are
                {BOM + BOM, BOM, BOM},
            },
            [](std::string_view c) { return esd::UTF8BOMToUTF8(c); });
    // A signature is added without checking for one, so text already signed ends up with two.
    Verifie({
                {"", BOM, BOM},
                {"x", BOM + "x", BOM + "x"},
                {BOM, BOM + BOM, BOM + BOM},
            },
            [](std::string_view c) { return esd::UTF8ToUTF8BOM(c); });
}

TEST(Chemins, ExistenceEtCreation)
{
    DossierTemp d;
    // The two names together hold characters of two, three and four UTF-8 bytes; the last kind
    // takes two UTF-16 units on Windows.
    const std::string nomFichier = "fichier \xC3\xA9t\xC3\xA9 \xE6\x97\xA5.txt";
    const std::string nomDossier = "dossier \xF0\x9F\x98\x80";
    Depose(d.Chemin(nomFichier), "x");
    // Made with the standard library and not with CreateDirUTF8, so that the existence checks do
    // not rest on another function under test.
    fs::create_directory(Natif(d.Chemin(nomDossier)));
    struct Cas {
        std::string nom;
        bool fichier;
        bool dossier;
    };
    // The last row holds a zero byte after the name of a real file. A system call that reads a C
    // string would stop there and find that file, so both functions must refuse such a name. The
    // byte is built with a count because a literal would end at it.
    const std::vector<Cas> cas = {
        {d.Chemin(nomFichier), true, false},
        {d.Chemin(nomDossier), false, true},
        {d.Chemin(nomDossier) + esd::plateforme::Delimiteur, false, true},
        {d.Chemin("absent"), false, false},
        {"", false, false},
        {d.Chemin(nomFichier) + std::string(1, '\0') + "x", false, false},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(testing::PrintToString(c.nom));
        EXPECT_EQ(esd::FileExistsUTF8(c.nom), c.fichier);
        EXPECT_EQ(esd::DirectoryExistsUTF8(c.nom), c.dossier);
    }

    // Only the last level is created.
    const std::string nouveau = d.Chemin("nouveau \xC5\x93uvre");
    EXPECT_TRUE(esd::CreateDirUTF8(nouveau));
    EXPECT_TRUE(fs::is_directory(Natif(nouveau)));
    EXPECT_FALSE(esd::CreateDirUTF8(nouveau)) << "already there";
    EXPECT_FALSE(esd::CreateDirUTF8(d.Chemin(nomFichier))) << "a file has that name";
    // The parent "a" does not exist, so the call must fail, and it must not leave "a" behind
    // either.
    const std::string profond = d.Chemin("a") + esd::plateforme::Delimiteur + "b";
    EXPECT_FALSE(esd::CreateDirUTF8(profond));
    EXPECT_FALSE(fs::exists(Natif(d.Chemin("a"))));
    EXPECT_FALSE(esd::CreateDirUTF8(""));
}

// Sets or removes an environment variable for one scope, through the
// system's own calls (wide ones on Windows), and puts the old value back.
class VariableTemporaire {
public:
    // Without a value the variable is removed, which is not the same as setting it to an empty
    // string. The old value is read before the change. The environment belongs to the whole
    // process, so no other thread may use it meanwhile.
    VariableTemporaire(const std::string& nom, const std::optional<std::string>& valeur) : nom_(nom)
    {
#ifdef _WIN32
        wchar_t tampon[32768];
        DWORD n = GetEnvironmentVariableW(Natif(nom).c_str(), tampon, 32768);
        // When the value fits, n is its length without the final zero; otherwise it is the size
        // needed. Under 32768, the whole value is therefore in tampon.
        if (n > 0 && n < 32768) {
            ancienne_ = std::wstring(tampon, n);
        }
        // The temporary strings live until the end of the full expression, so both pointers hold
        // during the call. A null value removes the variable.
        SetEnvironmentVariableW(Natif(nom).c_str(),
                                valeur ? Natif(*valeur).wstring().c_str() : nullptr);
#else
        // getenv points into the environment itself, which setenv may change, so the text is
        // copied first. A null pointer means the variable was not set, and ancienne_ then stays
        // empty.
        if (const char* v = std::getenv(nom.c_str())) {
            ancienne_ = v;
        }
        if (valeur) {
            // The final 1 replaces a value that already exists; with 0 the call would leave it.
            setenv(nom.c_str(), valeur->c_str(), 1);
        } else {
            unsetenv(nom.c_str());
        }
#endif
    }
    // A variable that had no recorded value is removed again, so later tests do not find an empty
    // one in its place. Guards on the same variable must end in the reverse order of their
    // creation, as nested scopes do.
    ~VariableTemporaire()
    {
#ifdef _WIN32
        SetEnvironmentVariableW(Natif(nom_).c_str(), ancienne_ ? ancienne_->c_str() : nullptr);
#else
        if (ancienne_) {
            setenv(nom_.c_str(), ancienne_->c_str(), 1);
        } else {
            unsetenv(nom_.c_str());
        }
#endif
    }
    // A copy would restore the old value a second time, possibly over a change made since.
    VariableTemporaire(const VariableTemporaire&) = delete;
    VariableTemporaire& operator=(const VariableTemporaire&) = delete;

private:
    std::string nom_;
#ifdef _WIN32
    // Kept in the system's own wide form, so it goes back unit for unit without a trip through
    // UTF-8.
    std::optional<std::wstring> ancienne_;
#else
    std::optional<std::string> ancienne_;
#endif
};

TEST(Chemins, GetEnvironmentVariableUTF8)
{
    const std::string valeur = "C:\\Users\\\xC3\xA9lo\xC3\xAFse \xE6\x97\xA5\xF0\x9F\x98\x80";
    {
        // The inner scopes end each guard before the next one starts, so each value is tested
        // alone.
        VariableTemporaire v("PLUMEROL_ESSAI", valeur);
        EXPECT_EQ(esd::GetEnvironmentVariableUTF8("PLUMEROL_ESSAI"), valeur);
    }
    {
        // A missing variable reads as an empty string, not as an error.
        VariableTemporaire v("PLUMEROL_ESSAI", std::nullopt);
        EXPECT_EQ(esd::GetEnvironmentVariableUTF8("PLUMEROL_ESSAI"), "");
    }
    // Longer than any first guess of a buffer size.
    const std::string longue(5000, 'v');
    VariableTemporaire v("PLUMEROL_ESSAI", longue);
    EXPECT_EQ(esd::GetEnvironmentVariableUTF8("PLUMEROL_ESSAI"), longue);
    EXPECT_EQ(esd::GetEnvironmentVariableUTF8(""), "");
}

TEST(Chemins, DossierUtilisateur)
{
#ifdef _WIN32
    const char* variable = "USERPROFILE";
#else
    const char* variable = "HOME";
#endif
    const std::string maison = "/maison/\xC3\xA9l\xC3\xA8ve";
    {
        // The test never creates this folder: the value must come back as it stands, with no check
        // that it exists.
        VariableTemporaire v(variable, maison);
        EXPECT_EQ(esd::DossierUtilisateur(), maison);
    }
    VariableTemporaire v(variable, std::nullopt);
    // Without the variable the answer is empty; no other source is consulted in its place.
    EXPECT_EQ(esd::DossierUtilisateur(), "");
}

TEST(Chemins, NomApplication)
{
    // The executable is tests_esd (tests_esd.exe on Windows).
    EXPECT_EQ(esd::NomApplication(), "tests_esd");
}

TEST(Chemins, DossierConfigurationPosix)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows takes the folder from the system, not from XDG_CONFIG_HOME or HOME";
#else
    // std::nullopt leaves the variable unset and "" sets it to nothing. The table expects the same
    // base for both, but they take different paths through the environment calls.
    struct Cas {
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        std::string base;
    };
    // An absolute XDG_CONFIG_HOME wins and loses its final slash; otherwise the base is HOME
    // followed by "/.config". A HOME of "/" must give "/.config" and not "//.config". With neither
    // usable, the base is empty.
    const std::vector<Cas> cas = {
        {"/cfg/\xC3\xA9t\xC3\xA9", "/home/u", "/cfg/\xC3\xA9t\xC3\xA9"},
        {"/cfg/", "/home/u", "/cfg"},
        {"", "/home/u", "/home/u/.config"},
        {std::nullopt, "/home/u", "/home/u/.config"},
        {std::nullopt, "/home/u/", "/home/u/.config"},
        {"relatif/cfg", "/home/u", "/home/u/.config"},  // a relative value is ignored
        {std::nullopt, "/", "/.config"},
        {std::nullopt, std::nullopt, ""},
        {std::nullopt, "", ""},
    };
    const std::string executable = esd::plateforme::CheminExecutable();
    // The + 1 keeps the slash, so this folder ends with a delimiter like every other answer of
    // GetAppConfigDirUTF8.
    const std::string dossierExe = executable.substr(0, executable.rfind('/') + 1);
    for (const Cas& c : cas) {
        SCOPED_TRACE("XDG_CONFIG_HOME=" + c.xdg.value_or("(unset)") + " HOME=" + c.home.value_or("(unset)"));
        // Both guards end with each turn of the loop, so a row starts from the real environment
        // and not from the row before.
        VariableTemporaire x("XDG_CONFIG_HOME", c.xdg);
        VariableTemporaire h("HOME", c.home);
        EXPECT_EQ(esd::plateforme::DossierConfigurationUtilisateur(), c.base);
        // Without a per-user folder, the settings go beside the executable.
        EXPECT_EQ(esd::GetAppConfigDirUTF8(), c.base.empty() ? dossierExe : c.base + "/tests_esd/");
    }
#endif
}

TEST(Chemins, DossierConfigurationWindows)
{
#ifndef _WIN32
    GTEST_SKIP() << "POSIX has no local application-data folder (see DossierConfigurationPosix)";
#else
    // The system's answer, checked against the environment's view of the
    // same folder; it cannot be made to fail, so the fallback is not shown.
    const std::string base = esd::plateforme::DossierConfigurationUtilisateur();
    // Asserted, because base.back() further down is undefined on an empty string.
    ASSERT_FALSE(base.empty());
    EXPECT_TRUE(esd::DirectoryExistsUTF8(base));
    std::string attendu = esd::GetEnvironmentVariableUTF8("LOCALAPPDATA");
    if (!attendu.empty()) {
        // Compares the folders themselves, not their spelling, since the two sources may write the
        // same place differently.
        EXPECT_EQ(fs::equivalent(Natif(base), Natif(attendu)), true) << base << " vs " << attendu;
    }
    // GetAppConfigDirUTF8 puts its own backslash after the base, so one here would be doubled.
    EXPECT_NE(base.back(), '\\');
    EXPECT_EQ(esd::GetAppConfigDirUTF8(), base + "\\tests_esd\\");
#endif
}

}  // namespace
