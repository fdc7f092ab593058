// The numbers of the binary crate encoding of a USD layer that a reader and a writer must agree on: the value type
// codes, the kinds of record a path holds (prim, attribute, relationship and the rest) and the flag bits of an 8-byte
// value representation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace usdc {

/// A crate file starts with a bootstrap of this many bytes: the magic, the version and the table of contents' offset.
constexpr size_t kBootstrapBytes = 88;
/// The first 8 bytes of the bootstrap.
constexpr std::string_view kMagic = "PXR-USDC";

/// The type of a value representation, in bits 48 to 55.
enum TypeCode : int {
  kBool = 1,
  kUChar,
  kInt,
  kUInt,
  kInt64,
  kUInt64,
  kHalf,
  kFloat,
  kDouble,
  kString,
  kToken,
  kAsset,
  kMatrix2d,
  kMatrix3d,
  kMatrix4d,
  kQuatd,
  kQuatf,
  kQuath,
  kVec2d,
  kVec2f,
  kVec2h,
  kVec2i,
  kVec3d,
  kVec3f,
  kVec3h,
  kVec3i,
  kVec4d,
  kVec4f,
  kVec4h,
  kVec4i,
  kDictionary,
  kTokenListOp,
  kStringListOp,
  kPathListOp,
  kReferenceListOp,
  kIntListOp,
  kInt64ListOp,
  kUIntListOp,
  kUInt64ListOp,
  kPathVector,
  kTokenVector,
  kSpecifier,
  kPermission,
  kVariability,
  kVariantSelectionMap,
  kTimeSamples,
  kPayload,
  kDoubleVector,
  kLayerOffsetVector,
  kStringVector,
  kValueBlock,
  kValue,
  kUnregisteredValue,
  kUnregisteredValueListOp,
  kPayloadListOp,
  kTimeCode
};

enum SpecType : uint32_t { kAttributeSpec = 1, kPrimSpec = 6, kPseudoRootSpec = 7, kRelationshipSpec = 8 };

/// The flags of a value representation; the low 48 bits hold the value itself or the file offset of its data.
constexpr uint64_t kArrayBit = uint64_t(1) << 63;
constexpr uint64_t kInlineBit = uint64_t(1) << 62;
constexpr uint64_t kCompressedBit = uint64_t(1) << 61;
constexpr int kTypeShift = 48;
constexpr uint64_t kPayloadMask = 0xFFFFFFFFFFFFull;

}  // namespace usdc
