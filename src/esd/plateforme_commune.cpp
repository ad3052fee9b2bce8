// What the platform layer builds the same way on every system from its own
// primitives.
#include "plateforme.h"

namespace esd::plateforme {

EtatEcriture EcrisFichierExclusif(const std::string& nom, std::string_view octets)
{
    Poignee p = CreeExclusif(nom);
    if (p == PoigneeInvalide) {
        return EtatEcriture::CreationImpossible;
    }
    bool complet = EcrisTout(p, octets.data(), octets.size());
    Ferme(p);
    return complet ? EtatEcriture::Ecrit : EtatEcriture::EcritureIncomplete;
}

}  // namespace esd::plateforme
