// Unguessable bytes from the operating system's random source, for values that stand in for a
// secret (a sign-in's identity). Never a seeded generator: its output can be worked out.
#pragma once
#include <cstddef>
#include <span>
#include <string>

#include "base/expected.hpp"

namespace velnor {

// Fills `out` completely, or fails saying why (the source is unavailable); never partly.
Expected<void> fill_secure_random(std::span<std::byte> out);

// `bytes` random bytes as lower-case hexadecimal (twice as many characters).
Expected<std::string> secure_random_hex(std::size_t bytes);

}  // namespace velnor
