// The vendors' decoding kits, which a frame host loads at run time from where the vendor installs them.
#pragma once

#include <optional>
#include <string>

enum class VendorKit { ArriImage, RedR3d, BlackmagicRaw };

/// The text that tells the main program that a kit is absent.
inline constexpr char kKitNotInstalled[] = "SDK not installed";

/// Looks for the kit's library; the reason when it can't be used, nothing when it can.
std::optional<std::string> LoadVendorKit(VendorKit kit);
