// The decoder built a second time with its portable block copy, under
// another namespace, so that one fuzz run checks both copies the machine
// would never otherwise run side by side.
#define ESD_TEXTE_SANS_SSE2 1
#define esd esd_portable
#include "texte.cpp"
