// The command line and the standard streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace esd::plateforme {

// The paths an argument of the command line stands for. Where the shell
// expands "*" and "?" (POSIX), the argument itself; on Windows, where the
// program must, the names that its last part's pattern matches in its
// folder (esd::CorrespondAuMotif, the case ignored), sorted, or the
// argument itself when none does.
std::vector<std::string> DevelopeArgument(const std::string& argument);

// Writes UTF-8 text to standard output (1) or standard error (2): to a
// Windows console as its own characters, elsewhere as the bytes.
void EcrisFluxStandard(int flux, std::string_view texte);

// Whether the standard error stream is a terminal, where a long run may
// show its progress.
bool ErreurEstUnTerminal();

// The command-line arguments as the system gave them, program name excluded,
// as UTF-8: on POSIX argv bytes unchanged; on Windows from the wide command line.
std::vector<std::string> ArgumentsLigneCommande(int argc, char** argv);

}  // namespace esd::plateforme
