// Composing a stage from its layers. A layer stack is the root layer over its sub-layers, merged prim by prim with
// the stronger layer's opinions kept; then each prim's references and payloads bring in the prim they name from
// another stage (or from this one), weaker than everything the layer stack says about the prim. Value resolution is
// by whole attribute: the strongest layer that gives a default or time samples gives them all.
#include <algorithm>

#include "core/base/paths.h"
#include "engine/interchange/usd/usd_layer.h"

namespace {

/// Deeper than any exchange file nests its layers; deeper is taken as a loop.
constexpr int kMostLayerDepth = 64;
/// Internal references that keep bringing in further internal references are a loop.
constexpr int kMostArcRounds = 64;

constexpr const char* kArcKeys[] = {"references", "payload"};

bool IsArcKey(std::string_view key) { return key == "references" || key == "payload"; }

/// The items of a list-op value: one item when it was written without brackets.
std::vector<UsdValue> ArcItems(UsdValue value) {
  if (value.kind == UsdValue::Kind::List) return std::move(value.items);
  if (value.IsBlock()) return {};
  return {std::move(value)};
}

struct Arc {
  std::string asset;  ///< resolved; empty for a prim of the same stage
  std::string prim;   ///< empty for the default prim
};

/// "file<path>" as the text reader keeps an asset with a prim path, or a bare prim path.
Arc ArcOf(const UsdValue& item) {
  if (item.kind == UsdValue::Kind::Path) return {"", item.text};
  Arc arc{item.text, ""};
  if (arc.asset.ends_with('>')) {
    const size_t open = arc.asset.rfind('<');
    if (open != std::string::npos) {
      arc.prim = arc.asset.substr(open + 1, arc.asset.size() - open - 2);
      arc.asset.resize(open);
    }
  }
  return arc;
}

UsdValue ArcValue(const Arc& arc) {
  UsdValue value;
  value.kind = UsdValue::Kind::Asset;
  value.text = arc.asset + (arc.prim.empty() ? "" : "<" + arc.prim + ">");
  return value;
}

/// An asset path as the layer that names it means it: anchored at that layer's folder unless it is absolute.
std::string Resolve(const UsdLayer& layer, const std::string& asset) {
  if (layer.inPackage)
    throw UsdReadError(layer.identifier + ": the package's layer names @" + asset +
                       "@, and "
                       "layers inside a package are not read");
  if (asset.starts_with('/')) return asset;
  std::string_view relative = asset;
  while (relative.starts_with("./")) relative.remove_prefix(2);
  const std::string folder = FolderOf(layer.identifier);
  return folder.empty() ? std::string(relative) : MakePath(folder, relative);
}

/// Rewrites the asset paths of every reference and payload below `prim` to resolved ones, so that they keep their
/// meaning once merged with prims of other layers.
void AnchorArcs(const UsdLayer& layer, UsdPrim& prim) {
  for (const char* key : kArcKeys) {
    const auto entry = prim.metadata.find(key);
    if (entry == prim.metadata.end()) continue;
    UsdValue anchored;
    anchored.kind = UsdValue::Kind::List;
    for (const UsdValue& item : ArcItems(entry->second)) {
      Arc arc = ArcOf(item);
      if (!arc.asset.empty()) arc.asset = Resolve(layer, arc.asset);
      anchored.items.push_back(ArcValue(arc));
    }
    entry->second = std::move(anchored);
  }
  for (const auto& child : prim.children) AnchorArcs(layer, *child);
}

/// Adds what `weak` says and `strong` doesn't; `weak` is emptied.
void MergeWeaker(UsdPrim& strong, UsdPrim& weak) {
  if (strong.typeName.empty()) strong.typeName = weak.typeName;
  if (strong.specifier == "over") strong.specifier = weak.specifier;
  for (auto& [key, value] : weak.metadata) {
    const auto mine = strong.metadata.find(key);
    if (mine == strong.metadata.end()) {
      strong.metadata.emplace(key, std::move(value));
    } else if (IsArcKey(key)) {
      // Arcs of every layer of the stack apply, the stronger layer's first.
      UsdValue list;
      list.kind = UsdValue::Kind::List;
      list.items = ArcItems(std::move(mine->second));
      for (UsdValue& item : ArcItems(std::move(value))) list.items.push_back(std::move(item));
      mine->second = std::move(list);
    }
  }
  for (UsdProperty& property : weak.properties) {
    const auto mine = std::ranges::find(strong.properties, property.name, &UsdProperty::name);
    if (mine == strong.properties.end()) {
      strong.properties.push_back(std::move(property));
      continue;
    }
    if (!mine->defaultValue && mine->timeSamples.empty()) {
      mine->defaultValue = std::move(property.defaultValue);
      mine->timeSamples = std::move(property.timeSamples);
    }
    if (mine->targets.empty()) mine->targets = std::move(property.targets);
    for (auto& [key, value] : property.metadata) mine->metadata.try_emplace(key, std::move(value));
  }
  for (auto& child : weak.children) {
    const auto mine = std::ranges::find_if(strong.children, [&](const auto& c) { return c->name == child->name; });
    if (mine == strong.children.end()) {
      strong.children.push_back(std::move(child));
    } else {
      MergeWeaker(**mine, *child);
    }
  }
  weak = UsdPrim{};
}

std::unique_ptr<UsdPrim> Clone(const UsdPrim& prim) {
  auto copy = std::make_unique<UsdPrim>();
  copy->specifier = prim.specifier;
  copy->typeName = prim.typeName;
  copy->name = prim.name;
  copy->path = prim.path;
  copy->metadata = prim.metadata;
  copy->properties = prim.properties;
  for (const auto& child : prim.children) copy->children.push_back(Clone(*child));
  return copy;
}

/// Relationship targets and connections into the referenced prim's namespace now point into the referencing one's.
void RemapTargets(UsdPrim& prim, const std::string& from, const std::string& to) {
  for (UsdProperty& property : prim.properties) {
    for (std::string& target : property.targets) {
      if (target == from || target.starts_with(from + "/") || target.starts_with(from + "."))
        target = to + target.substr(from.size());
    }
  }
  for (const auto& child : prim.children) RemapTargets(*child, from, to);
}

UsdPrim* FindPrim(UsdLayer& layer, std::string_view path) { return const_cast<UsdPrim*>(layer.PrimAt(path)); }

class Composer {
 public:
  UsdLayer Stage(const std::string& path) {
    if (std::ranges::find(open_, path) != open_.end())
      throw UsdReadError(path + ": its references or sub-layers lead back to itself");
    if (int(open_.size()) >= kMostLayerDepth) throw UsdReadError(path + ": layers nested too deeply");
    open_.push_back(path);
    UsdLayer stage = LayerStack(path);
    SetPrimPaths(stage);
    for (const auto& top : stage.pseudoRoot.children) ComposeArcs(stage, *top, "/" + top->name);
    SetPrimPaths(stage);
    open_.pop_back();
    return stage;
  }

 private:
  UsdLayer LayerStack(const std::string& path) {
    UsdLayer layer = ReadUsdLayerFile(path);
    AnchorArcs(layer, layer.pseudoRoot);
    const auto subLayers = layer.metadata.find("subLayers");
    if (subLayers == layer.metadata.end()) return layer;
    const std::vector<std::string> names = subLayers->second.Texts();
    layer.metadata.erase(subLayers);
    for (const std::string& name : names) {
      const std::string resolved = Resolve(layer, name);
      if (std::ranges::find(open_, resolved) != open_.end() || int(open_.size()) >= kMostLayerDepth)
        throw UsdReadError(layer.identifier + ": the sub-layer @" + name + "@ leads back to itself");
      open_.push_back(resolved);
      UsdLayer sub;
      try {
        sub = LayerStack(resolved);
      } catch (const UsdReadError& error) {
        throw UsdReadError(layer.identifier + ": the sub-layer @" + name + "@ can't be read: " + error.what());
      }
      open_.pop_back();
      MergeWeaker(layer.pseudoRoot, sub.pseudoRoot);
    }
    return layer;
  }

  /// Brings in the prims that `prim`'s arcs name, then does the same below it.
  void ComposeArcs(UsdLayer& stage, UsdPrim& prim, const std::string& path) {
    for (int round = 0;; ++round) {
      std::vector<std::pair<std::string, UsdValue>> arcs;
      for (const char* key : kArcKeys) {
        const auto entry = prim.metadata.find(key);
        if (entry == prim.metadata.end()) continue;
        for (UsdValue& item : ArcItems(std::move(entry->second))) arcs.emplace_back(key, std::move(item));
        prim.metadata.erase(entry);
      }
      if (arcs.empty()) break;
      if (round >= kMostArcRounds)
        throw UsdReadError(stage.identifier + ": the references of " + path + " lead back to themselves");
      for (auto& [key, item] : arcs) {
        const Arc arc = ArcOf(item);
        const std::string what =
            stage.identifier + ": the " + (key == std::string("payload") ? "payload" : "reference") + " of " + path +
            " to " + (arc.asset.empty() ? "" : "@" + arc.asset + "@") + (arc.prim.empty() ? "" : "<" + arc.prim + ">");
        std::unique_ptr<UsdPrim> source;
        std::string sourcePath;
        if (arc.asset.empty()) {
          const UsdPrim* target = arc.prim.empty() ? nullptr : stage.PrimAt(arc.prim);
          if (!target) throw UsdReadError(what + ": there is no such prim");
          if (path == arc.prim || path.starts_with(arc.prim + "/"))
            throw UsdReadError(what + ": a prim can't refer to itself or to a prim above it");
          source = Clone(*target);
          sourcePath = arc.prim;
        } else {
          UsdLayer other;
          try {
            other = Stage(arc.asset);
          } catch (const UsdReadError& error) {
            throw UsdReadError(what + ": " + error.what());
          }
          sourcePath = arc.prim;
          if (sourcePath.empty()) {
            const std::string defaultPrim = other.MetadataText("defaultPrim", "");
            if (defaultPrim.empty()) throw UsdReadError(what + ": it names no prim and the layer has no defaultPrim");
            sourcePath = defaultPrim.starts_with('/') ? defaultPrim : "/" + defaultPrim;
          }
          UsdPrim* target = FindPrim(other, sourcePath);
          if (!target || target == &other.pseudoRoot)
            throw UsdReadError(what + ": the layer has no prim " + sourcePath);
          source = std::make_unique<UsdPrim>(std::move(*target));
        }
        RemapTargets(*source, sourcePath, path);
        MergeWeaker(prim, *source);
      }
    }
    for (const auto& child : prim.children) ComposeArcs(stage, *child, path + "/" + child->name);
  }

  std::vector<std::string> open_;  ///< the stages and sub-layers being read, outermost first
};

}  // namespace

UsdLayer ReadUsdStage(const std::string& path) { return Composer{}.Stage(path); }
