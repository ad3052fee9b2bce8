// Start-up: the application object, the one window, the event loop.
#include "applicationplumerol.h"
#include "igu.h"
#include "plateforme.h"

int main(int argc, char** argv)
{
    // The arguments are counted as the system gave them, before Qt takes
    // its own options out of them.
    ArgumentsProgramme = esd::plateforme::ArgumentsLigneCommande(argc, argv);
    ApplicationPlumerol application(argc, argv);
    return ExecutePlumerol();
}
