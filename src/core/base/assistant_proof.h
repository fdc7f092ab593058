// The proof by which the assistant shows the command listener that it is the program's own: the listener sends a
// challenge, an unsigned 64-bit number in decimal, and the assistant answers with two outputs of the check generator
// (RRand48) seeded from it, the challenge and fixed values mixed into the generator between its steps. Both ends call
// the same function.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// Two 32-bit outputs as 16 upper-case hexadecimal digits.
std::string AssistantAnswer(uint64_t challenge);
/// The challenge read back from its decimal text, unsigned over the whole 64 bits; nothing for other text.
std::optional<uint64_t> ParseAssistantChallenge(std::string_view text);
