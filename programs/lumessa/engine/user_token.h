// The token of the user who makes rules: a clock reading kept in "usertoken.dat" in the user folder, with two check
// words that detect editing.
#pragma once

#include <cstdint>
#include <string>

namespace lumessa {

/// Loaded or made on first use for the folder; the same for the rest of the process.
int64_t UserToken(const std::string& userFolder);
/// The two check words of a token.
void TokenCheckWords(int64_t token, uint32_t words[2]);

}  // namespace lumessa
