// What the .editorconfig files above a file ask of its encoding, read by
// the EditorConfig core library: the files of every folder up to the
// first that says root = true, the nearest one's sections last.
#pragma once

#include <optional>
#include <string>

namespace commande {

struct CharsetVoulu {
    // The charset of the last section that names the file and gives one,
    // in lower case ("utf-8", "utf-8-bom", "latin1"...); unset when none
    // does, or when it says "unset".
    std::optional<std::string> Charset;
    // Why the files could not be read through (a line that is not
    // EditorConfig, a path the library cannot be given), UTF-8; empty
    // when they could.
    std::string Erreur;
};

// chemin: the file as the command was given or found it (made full here).
CharsetVoulu CharsetDe(const std::string& chemin);

}  // namespace commande
