#pragma once

#include <string>

class NodeHdr;
class Scene;

/// Every type, count and byte at and below a node, for comparing two states.
std::string Snapshot(const NodeHdr* node);
std::string Snapshot(const Scene& scene);
