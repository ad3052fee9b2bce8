// The platform layer, for callers that use several of its parts: each part
// has a header of its own in plateforme/ (files and identity, saving, the
// batch, the console, the user's folders and the system's conventions,
// fonts). The test hooks are in plateforme/crochets.h, the save's steps in
// plateforme/etapes.h: neither is for the program's own callers.
#pragma once

#include "plateforme/console.h"
#include "plateforme/fichiers.h"
#include "plateforme/lot.h"
#include "plateforme/polices.h"
#include "plateforme/remplacement.h"
#include "plateforme/systeme.h"
