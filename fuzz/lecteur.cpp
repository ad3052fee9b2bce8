// Fuzz target for the line reader (OuvreLect, LisStr, FermeLect), the write
// buffer (Ecris1, FermeEcrit1) and the signature probe (EstBOM), on real
// files in a temporary folder.
//
// Input: two bytes a and b, then the rest. The file is the rest, with in
// front of it, when a % 4 = k is not 0, as many 'x' bytes as put the start
// of the rest b % 64 bytes before the end of the reader's k-th 1024-byte
// block. A short input thus lands its interesting bytes right across a
// block boundary, where the reader refills.
//
// The reader must give exactly the lines of Modele (k bytes 13 make k + 1
// lines, bytes 10 and 26 vanish, everything else is kept), then False with
// an empty line, and False again; its close reports no failure. While it
// holds the file, nobody else gets in. Writing the lines back through the
// write buffer gives them joined by CR LF, and reading that file gives the
// same lines.
#include "dossier_temporaire.h"
#include "esd.h"
#include "modele_lecteur.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::string dossier;

void Nettoie()
{
    for (const char* nom : {"/lu.bin", "/ecrit.bin"}) {
        unlink((dossier + nom).c_str());
    }
    rmdir(dossier.c_str());
}

[[noreturn]] void Echec(const char* quoi)
{
    std::fprintf(stderr, "lecteur: %s\n", quoi);
    std::abort();
}

void Depose(const std::string& chemin, const std::string& octets)
{
    const int fd = open(chemin.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        Echec("cannot write the input file");
    }
    std::size_t fait = 0;
    while (fait < octets.size()) {
        const ssize_t n = write(fd, octets.data() + fait, octets.size() - fait);
        if (n <= 0) {
            Echec("cannot write the input file");
        }
        fait += static_cast<std::size_t>(n);
    }
    close(fd);
}

std::string Contenu(const std::string& chemin)
{
    std::string octets;
    const int fd = open(chemin.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        Echec("cannot read back a written file");
    }
    char bloc[4096];
    ssize_t n;
    while ((n = read(fd, bloc, sizeof bloc)) > 0) {
        octets.append(bloc, static_cast<std::size_t>(n));
    }
    close(fd);
    return octets;
}

// Reads the file through the reader, checking each line as it comes and the
// calling protocol at the end.
void LisCommeLeModele(const std::string& chemin, const std::vector<std::string>& attendu)
{
    if (!esd::OuvreLect(chemin)) {
        Echec("OuvreLect failed on a readable file");
    }
    std::size_t lues = 0;
    std::string s = "reste d'avant";
    while (esd::LisStr(s)) {
        if (lues == attendu.size()) {
            Echec("more lines than the model");
        }
        if (s != attendu[lues]) {
            Echec("a line differs from the model");
        }
        if (lues == 0 && esd::EstBOM(chemin)) {
            Echec("the probe got into a file the reader holds");
        }
        ++lues;
        s = "reste d'avant";
    }
    if (lues != attendu.size()) {
        Echec("fewer lines than the model");
    }
    if (!s.empty()) {
        Echec("False came with a non-empty line");
    }
    s = "reste d'avant";
    if (esd::LisStr(s) || !s.empty()) {
        Echec("a call after the end did not give False and an empty line");
    }
    if (!esd::FermeLect()) {
        Echec("FermeLect reported a failed read");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string modele = DossierTemporaireFuzz();
    if (modele.empty()) {
        Echec("cannot make the temporary folder");
    }
    dossier = modele;
    std::atexit(Nettoie);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille)
{
    std::string_view entree(reinterpret_cast<const char*>(donnees), taille);
    std::string octets;
    if (entree.size() >= 2) {
        const unsigned bloc = static_cast<unsigned char>(entree[0]) % 4;
        const unsigned avant = static_cast<unsigned char>(entree[1]) % 64;
        octets.assign(bloc == 0 ? 0 : 1024 * bloc - avant, 'x');
        entree.remove_prefix(2);
    }
    octets.append(entree);

    const std::string lu = dossier + "/lu.bin";
    Depose(lu, octets);
    const std::vector<std::string> lignes = Modele(octets);
    LisCommeLeModele(lu, lignes);

    const bool signe = octets.size() >= 3 && octets.compare(0, 3, "\xEF\xBB\xBF") == 0;
    if (esd::EstBOM(lu) != signe) {
        Echec("EstBOM disagrees with the first three bytes");
    }

    const std::string ecrit = dossier + "/ecrit.bin";
    std::string joint;
    for (std::size_t i = 0; i < lignes.size(); ++i) {
        esd::Ecris1(lignes[i]);
        joint += (i ? "\r\n" : "") + lignes[i];
    }
    if (!esd::FermeEcrit1(ecrit)) {
        Echec("FermeEcrit1 failed in a writable folder");
    }
    if (Contenu(ecrit) != joint) {
        Echec("the written file is not the lines joined by CR LF");
    }
    LisCommeLeModele(ecrit, lignes);
    // The file read is left as it was.
    if (Contenu(lu) != octets) {
        Echec("reading changed the file");
    }
    return 0;
}
