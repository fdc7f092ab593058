// The OpenCL kernel sources the program carries, read by path: ":/GPU/Common/CL/Common.cl",
// ":/GPU/Tracker/CL/ImageProcKernelsF.cl" ... Paths may hold "." and ".." steps, which are resolved first.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace GPU {

/// Makes a source readable under its path; a later registration of the same path replaces it.
void registerKernelSource(std::string path, std::string_view text);
/// Registers the bundle of this library; always true. Registrations are counted: the program's start registers it
/// once (until it exits), and each further registration is undone by one unregistration.
bool registerKernelSources();
/// Undoes one registration; the last removes the bundle's sources (a source registered under one of its paths since
/// goes too). False when the bundle was not registered.
bool unregisterKernelSources();
/// The text at a path, or none.
std::optional<std::string> readKernelSource(const std::string& path);
/// "a/b/../c" is "a/c"; "./" steps are dropped.
std::string normalisedSourcePath(const std::string& path);

}  // namespace GPU
