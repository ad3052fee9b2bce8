// The decoder built a second time with its portable block copy, under
// another namespace, so that one fuzz run checks both copies the machine
// would never otherwise run side by side; the other encodings come with
// it, since the decoder hands them over.
#define ESD_TEXTE_SANS_SSE2 1
#define esd esd_portable
#include "texte.cpp"
#include "encodages.cpp"
