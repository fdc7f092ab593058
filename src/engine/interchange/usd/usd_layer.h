// One USD layer as it stands in its file: prims with their type, metadata, attributes (a default value and time
// samples) and relationships, and the layer's own metadata. Values keep the shape they were written in (numbers,
// texts, tuples and lists of them); the schema readers interpret them.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

/// A damaged or unreadable layer; the message names the file.
class UsdReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct UsdValue {
  enum class Kind { None, Bool, Number, String, Token, Asset, Path, Tuple, List, Dictionary };
  Kind kind = Kind::None;
  double number = 0;
  std::string text;                         ///< String, Token, Asset and Path
  std::vector<UsdValue> items;              ///< Tuple and List
  std::map<std::string, UsdValue> entries;  ///< Dictionary

  bool IsBlock() const { return kind == Kind::None; }
  /// The value as a number (bools as 0/1); nothing for other kinds.
  std::optional<double> Number() const;
  /// The flattened numbers of a tuple, a list of numbers or of tuples, or a single number.
  std::vector<double> Numbers() const;
  /// The texts of a list (or of a single text).
  std::vector<std::string> Texts() const;
};

struct UsdProperty {
  std::string name;      ///< namespaced, "xformOp:translate"
  std::string typeName;  ///< "double3", "point3f[]"; "rel" for a relationship
  bool custom = false, uniform = false;
  std::optional<UsdValue> defaultValue;
  std::map<double, UsdValue> timeSamples;  ///< time code to value; a blocked sample holds a None
  std::vector<std::string> targets;        ///< relationship targets and attribute connections
  std::map<std::string, UsdValue> metadata;

  /// The numbers the attribute gives at a time code: its default when it has no time samples; else the sample at
  /// that time, the first or the last one outside them, and between two samples of one length straight between
  /// them (quaternions along the sphere) when its type is a floating-point one. Other types, and a sample whose
  /// neighbour after it is blocked or of another length, are held until the next sample; a blocked sample gives
  /// nothing.
  std::vector<double> NumbersAt(double time) const;
  bool IsRelationship() const { return typeName == "rel"; }
};

struct UsdPrim {
  std::string specifier = "def";  ///< "def", "over" or "class"
  std::string typeName;           ///< "Xform", "Mesh", ...; empty for a typeless prim
  std::string name;
  std::string path;  ///< "/World/cam"; "/" for the layer's root
  std::map<std::string, UsdValue> metadata;
  std::vector<UsdProperty> properties;
  std::vector<std::unique_ptr<UsdPrim>> children;

  const UsdProperty* Property(std::string_view propertyName) const;
  bool IsActive() const;
  /// Marked `instanceable`: what it holds belongs to its instances, which a traversal does not enter.
  bool IsInstanceable() const;
  /// The prim's applied API schemas, from any list-op form of `apiSchemas`.
  std::vector<std::string> ApiSchemas() const;
};

struct UsdLayer {
  std::string identifier;  ///< the file it was read from
  bool inPackage = false;  ///< read from a package's member, whose assets are members too
  std::map<std::string, UsdValue> metadata;
  UsdPrim pseudoRoot;  ///< its children are the layer's root prims

  double Metadata(std::string_view key, double fallback) const;
  std::string MetadataText(std::string_view key, std::string_view fallback) const;
  /// The prim at an absolute path ("/World/cam"); null when there is none.
  const UsdPrim* PrimAt(std::string_view path) const;
  /// The property at a path "/World/Looks/Mat/Tex.outputs:rgb"; null when there is none.
  const UsdProperty* PropertyAt(std::string_view path, const UsdPrim** owner = nullptr) const;
};

/// Gives every prim of the layer its path; the readers call it last.
void SetPrimPaths(UsdLayer& layer);

/// Reads the text encoding; `identifier` names the file in errors.
UsdLayer ReadUsdaLayer(std::string_view text, const std::string& identifier);
/// Reads the binary crate encoding ("PXR-USDC", versions 0.4.0 to 0.11.0); `identifier` names the file in errors.
/// Every offset, count and index is checked against the bytes given: damage is an error, never a read outside them.
UsdLayer ReadUsdcLayer(std::string_view bytes, const std::string& identifier);
/// Reads a ".usd", ".usda", ".usdc" or ".usdz" file by its content: the text cookie, the crate cookie, or a package
/// whose first member is the root layer.
UsdLayer ReadUsdLayerFile(const std::string& path);
/// Reads the stage whose root layer is the file, composed into one layer: its sub-layers (earlier ones stronger),
/// then the references and payloads of its prims (weaker than the prim's own opinions, earlier ones stronger).
/// An asset path is resolved against the folder of the layer that names it; a reference without a prim path takes
/// the referenced layer's default prim. Layer metadata is the root layer's. An arc that can't be composed (a layer
/// that can't be read, no prim to refer to, arcs that lead back to themselves, assets inside a package) is an error
/// naming the prim and the arc: a stage is never read with part of it missing.
UsdLayer ReadUsdStage(const std::string& path);
