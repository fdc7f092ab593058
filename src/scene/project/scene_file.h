#pragma once

// The scene file: one gzip stream that holds the root table's record and nothing else. Scene::Load and Scene::Save
// are defined with it.
//
//   table: count, then for each slot its type (0 when empty) and its record
//   list:  element type, element length, count, the default element, the elements
//   value: length, bytes
//
// Numbers are 32 bits, written in the machine's byte order and read in either.

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "scene/db/scene.h"

class NodeHdr;
class NodeTab;

namespace scene {

/// The stream fails its checksum, or its compressed data is corrupt.
struct CRCError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// Any other reason why a file can't be read.
struct MVIReaderError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace scene

/// The tree of a scene file; throws scene::CRCError or scene::MVIReaderError. A file that isn't gzip is read as the
/// bare records, and one that lacks exactly its gzip trailer is read unchecked.
std::unique_ptr<NodeTab> ReadSceneFile(const std::string& path);
/// Scene::Load, which also gives the cause of a failure in words.
Scene::LoadResult LoadSceneFile(Scene& scene, const std::string& path, std::string& cause);

struct RecoveryCopy {
  std::string path;  ///< Empty on failure.
  std::string error;
};
/// Copies a file that failed its checksum, without the checksum, to a new ".recovery.mvi" file beside it.
RecoveryCopy MakeRecoveryCopy(const std::string& path);

/// Prints a node and all below it, each line after `prefix`.
void DumpNode(const NodeHdr& node, std::FILE* file, const std::string& prefix = {});
