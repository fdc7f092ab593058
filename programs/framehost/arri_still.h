// ARRIRAW frame files (".ari"): a 4096-byte little-endian header that begins with "ARRI", then the sensor data.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/image/meta_dict.h"

inline constexpr size_t kAriHeaderBytes = 4096;

/// The metadata names a still frame carries, from its header (lens, exposure, camera, time code, take).
void AddAriHeaderMetadata(std::span<const uint8_t, kAriHeaderBytes> header, MetaDict& metadata);

/// Reads a still's file and checks its header: empty when it can be decoded, else the reply's text.
std::string CheckAriFile(const std::string& path, std::string& bytes);
