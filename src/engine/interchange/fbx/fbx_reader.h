// Reading the container of FBX files, both encodings, into the record tree that the writer encodes.
//
// Every count, length and offset is checked against the file before it is used: a damaged file gives an
// FbxReadError, never a read outside the bytes given.
#pragma once

#include <stdexcept>
#include <string_view>

#include "engine/interchange/fbx/fbx_record.h"

/// The text says what is wrong and, where it helps, at which byte or line.
struct FbxReadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// Whether the bytes start as a binary FBX file does.
bool IsBinaryFbx(std::string_view bytes);
/// The top-level records become the root's children. `version`, when given, receives the file's version (7400 ...).
FbxRecord DecodeBinaryFbx(std::string_view bytes, int* version = nullptr);
/// Text files carry no class in a name: an object's name "Model::Cube" stays one text, as the writer wrote it.
FbxRecord DecodeTextFbx(std::string_view text, int* version = nullptr);
/// By the first bytes.
FbxRecord DecodeFbx(std::string_view bytes, int* version = nullptr);
