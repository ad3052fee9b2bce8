#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "outils_tests.h"
#include "plateforme.h"

#ifdef _WIN32
#include <windows.h>

namespace {

// Under Wine an unhandled exception can end the process with status 0,
// which would pass a crashed run. Any crash ends it with status 3 instead.
LONG WINAPI SurCrash(EXCEPTION_POINTERS* info)
{
    std::fprintf(stderr, "Unhandled exception 0x%08lx at %p\n",
                 static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode),
                 info->ExceptionRecord->ExceptionAddress);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace
#endif

// The command-line tests run this executable again as
//   tests_esd --echo-arguments FILE ARG...
// and read back, from FILE, what the platform layer made of ARG...,
// each argument followed by a NUL byte.
static int EchoArguments(int argc, char** argv)
{
    std::vector<std::string> args = esd::plateforme::ArgumentsLigneCommande(argc, argv);
    if (args.size() < 2) {
        return 2;
    }
    std::string octets;
    for (std::size_t i = 2; i < args.size(); ++i) {
        octets += args[i];
        octets += '\0';
    }
    essais::Depose(args[1], octets);
    return 0;
}

int main(int argc, char** argv)
{
#ifdef _WIN32
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(SurCrash);
#endif
    if (argc >= 2 && std::string(argv[1]) == "--echo-arguments") {
        return EchoArguments(argc, argv);
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
