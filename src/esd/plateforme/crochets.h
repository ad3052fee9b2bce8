// Where the tests step into the platform layer: each hook, when set, is
// called at its point. Not for the program itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace esd::plateforme {

// For the tests: when set, called before each read of Lis and LisTout with
// the offset the read starts from (LisTout: the bytes it already gave); 0
// lets the read happen, -1 makes it give the end of the file, any other
// value makes it fail with that system error (errno, or a Windows error
// code).
inline int (*CrochetLecture)(std::int64_t dejaLus) = nullptr;

// For the tests: when set, called once the new content is on disk under
// its provisional name, right before it takes the file's place.
inline void (*CrochetAvantRemplacement)(const std::string& provisoire) = nullptr;

// For the tests: when set, called on Windows after each attempt to open a
// file alone that another program's hold refused, before the next attempt.
inline void (*CrochetAccesRefuse)(int tentative) = nullptr;

// For the tests: when set, called on Windows right before each system call
// by which a save opens, writes, flushes, renames, deletes or closes a file,
// with the call's name, so that a test can stop the save there; POSIX
// tests put their own functions in front of the C library's instead.
inline void (*CrochetAvantAppel)(const char* appel) = nullptr;

}  // namespace esd::plateforme
