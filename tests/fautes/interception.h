// For the fault tests that put a function of their own in front of a C
// library call (flock, close, fsync): the path behind a descriptor, to tell
// the calls on the file under test from the others.
#pragma once

#include <QByteArray>

#include <climits>
#include <string>

#include <unistd.h>

inline QByteArray CheminDuDescripteur(int fd)
{
    char cible[PATH_MAX];
    const std::string lien = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(lien.c_str(), cible, sizeof cible);
    return n > 0 ? QByteArray(cible, static_cast<int>(n)) : QByteArray();
}
