// What the POSIX layer's files share among themselves (systeme_posix.cpp,
// etapes_posix.cpp). Not for anything outside the platform layer.
#pragma once

#include "plateforme/fichiers.h"

#include <string>

#include <sys/stat.h>
#include <sys/types.h>

namespace esd::plateforme::interne {

// A name with an embedded NUL would silently name a shorter file.
bool NomUtilisable(const std::string& nom);
// Handle 0 means "no file" to the reader, so a descriptor in 0..2 (possible
// when the standard streams were closed) is moved above them.
int HorsDesFluxStandard(int fd);
// Opens without ever blocking (a FIFO would wait for its other end), then
// keeps regular files only (EINVAL for anything else) and takes the flock
// hold (verrou). -1 with errno telling why; on success the descriptor is
// back in blocking mode.
int OuvreFichierOrdinaire(const std::string& nom, int drapeaux, int verrou, mode_t droits = 0666);
bool Stat(const std::string& nom, struct stat& st);
IdentiteFichier IdentiteDeStat(const struct stat& st);

}  // namespace esd::plateforme::interne
