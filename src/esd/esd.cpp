#include "esd.h"

#include <array>
#include <cstdint>
#include <limits>

#include "plateforme.h"

namespace esd {

namespace {

namespace pf = plateforme;

constexpr std::int32_t TailleMax = 1024;
constexpr unsigned char CR = 13;
constexpr unsigned char LF = 10;
// SUB, the old end-of-file mark, is dropped like LF.
constexpr unsigned char SUB = 26;

// Write side.
std::string Tampon1;
bool Tamp1Vide = true;

// Read side. Positions in Buff are counted from 1, as PtLect counts them:
// position p is Buff[p - 1].
std::array<unsigned char, TailleMax> Buff{};
std::int32_t NivRempl = 0;
std::int32_t PtLect = 0;
pf::Poignee FLect = 0;
// True until the first OuvreLect, so FermeLect before any open reports failure.
bool ErreurLect = true;

}  // namespace

void Ecris1(std::string_view Ligne)
{
    if (Tamp1Vide) {
        Tampon1.assign(Ligne);
        Tamp1Vide = false;
    } else {
        Tampon1.push_back(static_cast<char>(CR));
        Tampon1.push_back(static_cast<char>(LF));
        Tampon1.append(Ligne);
    }
}

bool FermeEcrit1(const std::string& NomFichier)
{
    // Nothing added: the save's probe, which must leave an existing file's
    // bytes alone since the save itself may yet fail.
    if (Tamp1Vide) {
        return pf::SondeEcriture(NomFichier);
    }
    // On failure the text stays, so that a later call can still write it;
    // the file keeps its old bytes.
    const std::string_view parties[] = {Tampon1};
    if (!pf::EstEcrit(pf::Remplace(NomFichier, parties))) {
        return false;
    }
    std::string().swap(Tampon1);
    Tamp1Vide = true;
    return true;
}

bool OuvreLect(const std::string& N)
{
    FLect = pf::OuvreExclusif(N);
    ErreurLect = false;
    bool reussi = false;
    if (FLect > pf::PoigneeInvalide) {
        NivRempl = pf::Lis(FLect, Buff.data(), TailleMax);
        reussi = NivRempl > -1;
    }
    PtLect = 0;
    return reussi;
}

bool LisStr(std::string& S)
{
    std::string ligne;
    for (;;) {
        // Saturates instead of overflowing when called endlessly past the end.
        if (PtLect < std::numeric_limits<std::int32_t>::max()) {
            ++PtLect;
        }
        // Only a full block can have a successor: after a short one, or a
        // failed read, the data has ended.
        if (PtLect > NivRempl && NivRempl == TailleMax) {
            NivRempl = pf::Lis(FLect, Buff.data(), TailleMax);
            if (NivRempl == -1) {
                ErreurLect = true;
            }
            PtLect = 1;
        }
        if (PtLect > NivRempl) {
            break;
        }
        unsigned char c = Buff[static_cast<std::size_t>(PtLect - 1)];
        if (c == CR) {
            break;
        }
        if (c != LF && c != SUB) {
            ligne.push_back(static_cast<char>(c));
        }
    }
    S = std::move(ligne);
    // True while the end of the data was reached during this very call (or a
    // CR ended the line); one step further means it had ended before.
    return std::int64_t{NivRempl} + 1 >= std::int64_t{PtLect};
}

bool FermeLect()
{
    pf::Ferme(FLect);
    // Back to "no file": a stray second FermeLect, or a LisStr after this
    // one, must not reach a descriptor number reused by someone else.
    FLect = 0;
    return !ErreurLect;
}

bool EstBOM(const std::string& N)
{
    pf::Poignee f = pf::OuvreExclusif(N);
    if (f <= pf::PoigneeInvalide) {
        return false;
    }
    unsigned char debut[3] = {};
    std::int32_t lu = pf::Lis(f, debut, 3);
    pf::Ferme(f);
    return lu == 3 && debut[0] == 0xEF && debut[1] == 0xBB && debut[2] == 0xBF;
}

}  // namespace esd
