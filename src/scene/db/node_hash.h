#pragma once

class NodeHdr;
class StreamHash64;

/// Feeds everything a node holds into the hash: the slots of a table with their numbers, a list's type, default
/// and elements, a value's type and bytes, recursively. Two nodes of equal content give equal streams, whether or
/// not their changes were recorded for undo. A null node feeds a marker of its own.
void HashNodeContents(StreamHash64& hash, const NodeHdr* node);
