// Text file primitives: one write buffer flushed to a newly created file,
// a block-buffered line reader, and a probe for the UTF-8 signature.
// Every routine reports success as a boolean and never throws.
#pragma once

#include <string>
#include <string_view>

namespace esd {

void Ecris1(std::string_view Ligne);
bool FermeEcrit1(const std::string& NomFichier);
bool OuvreLect(const std::string& N);
bool LisStr(std::string& S);
bool FermeLect();
bool EstBOM(const std::string& N);

}  // namespace esd
