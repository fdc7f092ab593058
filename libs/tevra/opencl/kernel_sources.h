// The OpenCL kernel sources the program carries, read by path: ":/GPU/Common/CL/Common.cl",
// ":/GPU/Tracker/CL/ImageProcKernelsF.cl" ... Paths may hold "." and ".." steps, which are resolved first.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace GPU {

/// Makes a source readable under its path; a later registration of the same path replaces it.
void registerKernelSource(std::string path, std::string_view text);
/// Registers the bundle of this library; while it is registered, later calls do nothing. Always true. The first read
/// registers it as well, unless it was registered before.
bool registerKernelSources();
/// Removes the bundle's sources (a source registered under one of its paths since goes too); false when the bundle
/// was not registered.
bool unregisterKernelSources();
/// The text at a path, or none.
std::optional<std::string> readKernelSource(const std::string& path);
/// "a/b/../c" is "a/c"; "./" steps are dropped.
std::string normalisedSourcePath(const std::string& path);

}  // namespace GPU
