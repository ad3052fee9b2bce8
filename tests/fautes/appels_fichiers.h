// For the programs a fault test kills while they work: each file call they
// make, seen right before it is made. On POSIX, through functions of
// appels_fichiers.cpp that the program's link puts in front of the C
// library's (the core is linked in statically, so its calls reach them);
// on Windows, which gives no such way in front of its own calls, through
// the platform layer's test hook.
#pragma once

namespace essais {

// appel: the call's name; fd: the descriptor it is made on, or -1 (none,
// or on Windows). Called from whichever thread makes the call.
using CrochetAppel = void (*)(const char* appel, int fd);
// nullptr: none.
void InstalleCrochetAppels(CrochetAppel crochet);

// Ends this process at once, its files left as the calls made them, in the
// way a test reads as a kill: SIGKILL on POSIX, TerminateProcess on Windows
// with the code a console program stopped from outside gets.
[[noreturn]] void TueCeProcessus();

}  // namespace essais
