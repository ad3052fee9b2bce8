// A second copy of Plumerol reduced to the holds it takes on files, for the
// fault tests. It reads one order per line on its standard input and
// answers each on its standard output:
//   exclusif CHEMIN   the hold a copy takes to read its settings, probe a
//                     signature or save a file (OuvreExclusif): "tenu" or
//                     "refus"
//   partage CHEMIN    the hold a copy takes while it loads a document:
//                     "tenu" or "refus"
//   ecrit CHEMIN HEX  saves the bytes given in hexadecimal to the file, as
//                     the other copy's "Enregistrer" does: "ecrit" or "refus"
//   lache             lets go of every hold: "libre"
// It ends at the end of its input.
#include "plateforme.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// What LisFichierPartage takes for the time of its read, kept here for as
// long as the test wants it.
int TiensPartage(const std::string& chemin)
{
    const int fd = open(chemin.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return -1;
    }
    if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int main()
{
    std::vector<esd::plateforme::Poignee> exclusives;
    std::vector<int> partagees;
    std::string ligne;
    while (std::getline(std::cin, ligne)) {
        const std::size_t espace = ligne.find(' ');
        const std::string ordre = ligne.substr(0, espace);
        const std::string chemin = espace == std::string::npos ? std::string() : ligne.substr(espace + 1);
        std::string reponse = "ordre inconnu";
        if (ordre == "exclusif") {
            const esd::plateforme::Poignee p = esd::plateforme::OuvreExclusif(chemin);
            if (p != esd::plateforme::PoigneeInvalide) {
                exclusives.push_back(p);
            }
            reponse = p != esd::plateforme::PoigneeInvalide ? "tenu" : "refus";
        } else if (ordre == "partage") {
            const int fd = TiensPartage(chemin);
            if (fd >= 0) {
                partagees.push_back(fd);
            }
            reponse = fd >= 0 ? "tenu" : "refus";
        } else if (ordre == "ecrit") {
            const std::size_t espace2 = chemin.rfind(' ');
            std::string octets;
            for (std::size_t i = espace2 + 1; i + 1 < chemin.size(); i += 2) {
                octets += static_cast<char>(std::stoi(chemin.substr(i, 2), nullptr, 16));
            }
            const bool ecrit = esd::plateforme::EcrisFichierExclusif(chemin.substr(0, espace2), octets) ==
                               esd::plateforme::EtatEcriture::Ecrit;
            reponse = ecrit ? "ecrit" : "refus";
        } else if (ordre == "lache") {
            for (esd::plateforme::Poignee p : exclusives) {
                esd::plateforme::Ferme(p);
            }
            for (int fd : partagees) {
                close(fd);
            }
            exclusives.clear();
            partagees.clear();
            reponse = "libre";
        }
        std::cout << reponse << std::endl;
    }
    return 0;
}
