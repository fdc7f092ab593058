#pragma once

inline constexpr char kReleaseName[] = "2027";
/// Year, month and build.
inline constexpr char kVersionText[] = "2026.12.6805";
/// (year.month - 2000) × 100.
inline constexpr int kVersionNumber = 2612;
