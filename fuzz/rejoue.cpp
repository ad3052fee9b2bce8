// Runs a fuzz target once on each given file, or on each file of each given
// folder, without libFuzzer: the ordinary and the sanitizer builds replay
// the seeds and the kept failing inputs this way with the project's own
// compiler. A failed check aborts, so the test fails with the input named
// just before.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    if (LLVMFuzzerInitialize) {
        LLVMFuzzerInitialize(&argc, &argv);
    }
    std::vector<fs::path> fichiers;
    for (int i = 1; i < argc; ++i) {
        const fs::path chemin(argv[i]);
        if (fs::is_directory(chemin)) {
            for (const auto& e : fs::directory_iterator(chemin)) {
                if (e.is_regular_file()) {
                    fichiers.push_back(e.path());
                }
            }
        } else if (fs::is_regular_file(chemin)) {
            fichiers.push_back(chemin);
        } else {
            std::fprintf(stderr, "no such input: %s\n", argv[i]);
            return 2;
        }
    }
    if (fichiers.empty()) {
        std::fprintf(stderr, "no input to replay\n");
        return 2;
    }
    for (const fs::path& f : fichiers) {
        std::fprintf(stderr, "%s\n", f.c_str());
        std::ifstream entree(f, std::ios::binary);
        const std::vector<char> octets(std::istreambuf_iterator<char>(entree), {});
        // An exact-size copy, as libFuzzer hands its inputs over, so that a
        // read past the end is caught.
        std::unique_ptr<std::uint8_t[]> tampon(new std::uint8_t[octets.size()]);
        std::copy(octets.begin(), octets.end(), tampon.get());
        LLVMFuzzerTestOneInput(tampon.get(), octets.size());
    }
    std::printf("%zu inputs replayed\n", fichiers.size());
    return 0;
}
