// The meshes that users keep as files in "Custom Meshes" folders, offered by the create menus after the built-in
// kinds: creation kind kFirstCustomMeshKind + i makes a mesh from file i of the scene's list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/mesh/primitives.h"

class MrvI;

inline constexpr int kFirstCustomMeshKind = kMeshKindCount;
inline constexpr int kMostCustomMeshes = 100;

/// Appends the full path of every entry of the folder whose name does not start with '.'; an unreadable folder adds
/// nothing.
void ListCustomMeshFiles(std::vector<std::string>& list, const std::string& folder);
/// Orders by file name without folder and extension, ignoring case; -1, 0 or 1. A dot followed only by digits does
/// not start an extension.
int CompareCustomMeshNames(std::string_view a, std::string_view b);
/// The name a custom mesh file gives its menu item and its mesh type: no folder, no extension.
std::string CustomMeshName(std::string_view path);
/// Lists "Custom Meshes" beside the program and in the application folder (made when missing), sorted, the first
/// 100 kept.
void RebuildCustomMeshList(MrvI& scene);
/// The list as last rebuilt; empty before.
const std::vector<std::string>& CustomMeshFiles(MrvI& scene);
