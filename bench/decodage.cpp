// Decoding throughput: DecodeFichier against QString::fromUtf8 on the same
// bytes, the decoding any Qt program pays for a file's text.
//
//   bench_decodage [options of Google Benchmark] NOM=FICHIER...
//
// Each file is read once, before the timing; the benchmarks are named
// "DecodeFichier/NOM" and "fromUtf8/NOM".
#include "texte.h"

#include <QString>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <list>
#include <string>

namespace {

void MesureDecodeFichier(benchmark::State& etat, const std::string* octets)
{
    for (auto _ : etat) {
        // As the program reads a file: counting what cannot be kept.
        esd::PertesDecodage pertes;
        std::string texte = esd::DecodeFichier(*octets, pertes);
        benchmark::DoNotOptimize(pertes);
        benchmark::DoNotOptimize(texte.data());
        benchmark::ClobberMemory();
    }
    etat.SetBytesProcessed(static_cast<std::int64_t>(etat.iterations()) * static_cast<std::int64_t>(octets->size()));
}

void MesureFromUtf8(benchmark::State& etat, const std::string* octets)
{
    for (auto _ : etat) {
        QString texte = QString::fromUtf8(octets->data(), static_cast<qsizetype>(octets->size()));
        benchmark::DoNotOptimize(texte.constData());
        benchmark::ClobberMemory();
    }
    etat.SetBytesProcessed(static_cast<std::int64_t>(etat.iterations()) * static_cast<std::int64_t>(octets->size()));
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // The inputs stay alive, at fixed addresses, for the whole run.
    std::list<std::string> entrees;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const std::size_t egal = argument.find('=');
        if (egal == std::string::npos || egal == 0) {
            std::fprintf(stderr, "argument inattendu : %s (NOM=FICHIER attendu)\n", argv[i]);
            return 2;
        }
        const std::string nom = argument.substr(0, egal);
        std::ifstream f(argument.substr(egal + 1), std::ios::binary);
        if (!f) {
            std::fprintf(stderr, "illisible : %s\n", argument.c_str() + egal + 1);
            return 1;
        }
        const std::string& octets = entrees.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        benchmark::RegisterBenchmark(("DecodeFichier/" + nom).c_str(), MesureDecodeFichier, &octets)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("fromUtf8/" + nom).c_str(), MesureFromUtf8, &octets)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
