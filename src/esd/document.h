// A document on its way between the disk and the editor, with no widget in
// sight: its text and whether its file begins with the UTF-8 signature. It
// comes in one way and goes out one way.
#pragma once

#include "plateforme.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace esd {

using EtatLecture = plateforme::EtatLecture;
using EtatEcriture = plateforme::EtatEcriture;

struct Document {
    EtatLecture Etat = EtatLecture::Impossible;
    // The file decoded (DecodeFichier), signature included.
    std::string Texte;
    // The bytes read begin with EF BB BF, and nobody else had the file open.
    bool AvecSignature = false;
    // XXH64 of the bytes read (esd::Condense), worked out as they are
    // decoded: what tells these very bytes from any others later on.
    std::uint64_t Condensat = 0;
};

// One opening, one read. The file is opened the way the signature probe
// opens it, alone; only when another holder keeps that out is it read shared
// with other readers, and then AvecSignature is false, as the probe would
// have answered.
Document LisDocument(const std::string& Chemin);

// Gives the file the signature when asked and then the text, each byte as
// it is, and makes sure it reached the disk before reporting Ecrit. The old
// content stays whole until the new one is on disk (plateforme::Remplace).
EtatEcriture EcrisDocument(const std::string& Chemin, std::string_view Texte, bool AvecSignature);

}  // namespace esd
