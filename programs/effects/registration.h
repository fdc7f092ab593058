// What a host reads from each effect before and while calling it: the registration properties, the version and flag
// words (which global setup reports as well, so the two always agree), and the string table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fx {

enum class EffectKind { Lens, Mapper };

/// 1.4, fix level 0, release stage, build 1, packed as hosts read it.
inline constexpr uint32_t kEffectVersion = (1u << 19) | (4u << 15) | (0u << 11) | (3u << 9) | 1u;
static_assert(kEffectVersion == 0x000A0601);
inline constexpr uint32_t kLensOutFlags = 0x02200040;  // output extent, obsolete, deep colour
inline constexpr uint32_t kMapperOutFlags = 0x02000040;
inline constexpr uint32_t kOutFlags2 = 0x08001408;  // collapsed groups, smart render, float colour, threaded rendering
inline constexpr int kMajorVersion = 1, kMinorVersion = 4;

struct RegistrationProperty {
  std::string key;  // four characters
  std::string value;
};
/// The registration resource's properties in their order.
std::vector<RegistrationProperty> RegistrationProperties(EffectKind kind);
uint32_t OutFlagsOf(EffectKind kind);

/// Entry n of the effect's string table; empty beyond it.
const char* LookupString(EffectKind kind, int index);

}  // namespace fx
