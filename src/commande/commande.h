// plumerol-bom: the UTF-8 signature checked, taken off or put on across
// files and folder trees, on the core the window uses. Its arguments come
// in as UTF-8; what it says goes to the two sinks it is given, so that the
// tests run it in their own process.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace commande {

struct Sorties {
    std::function<void(std::string_view)> Standard;
    std::function<void(std::string_view)> Erreur;
    // Standard error is a terminal: a long run shows its progress there.
    bool Terminal = false;
};

// The exit codes.
inline constexpr int Reussi = 0;
inline constexpr int NonConforme = 1;   // verifier --attendu found files not as wanted
inline constexpr int Refus = 2;         // some files refused or failed (wins over NonConforme)
inline constexpr int Usage = 64;

// Runs the command with its arguments (without the program's name).
int Execute(const std::vector<std::string>& arguments, const Sorties& sorties);

// A name as it is shown, in text and in JSON alike (where JSON then
// escapes it as any string): valid UTF-8 as it is, each byte of anything
// else as \xHH.
std::string NomAffiche(std::string_view nom);

}  // namespace commande
