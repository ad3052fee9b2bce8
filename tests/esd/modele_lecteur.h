// The line reader's rules written the simplest way, one byte at a time:
// k bytes 13 give k + 1 lines; bytes 10 and 26 vanish; every other byte is
// kept. The unit tests and the fuzz target both hold the reader to it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

inline std::vector<std::string> Modele(std::string_view octets)
{
    std::vector<std::string> lignes(1);
    for (char c : octets) {
        if (c == '\r') {
            lignes.emplace_back();
        } else if (c != '\n' && c != '\x1A') {
            lignes.back() += c;
        }
    }
    return lignes;
}
