// The roto block chain: the registry of block kinds, each block's effective parameters and their log against the
// shipped defaults.
#pragma once

#include "neural/kit/roto/roto_common.h"

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace ML {
class ModelContext;
}

namespace RotoPipeline {

struct BlockKind {
  const char* name;
  float weight;  ///< share of the chain's progress, relative to the chain's other blocks
  std::function<nlohmann::json(const std::shared_ptr<ML::ModelContext>&, RenderState&)> run;
  bool isSource;  ///< makes shapes from scratch; may only stand first
};

const std::vector<BlockKind>& blockKinds();
const BlockKind* findBlockKind(const std::string& name);
std::string knownBlockNames();
nlohmann::json blockParams(const nlohmann::json& defaults, const nlohmann::json& descriptor);
void logBlockParams(const std::string& name, const nlohmann::json& effective, const nlohmann::json& shipped);
std::string paramValueStr(const nlohmann::json& value);

nlohmann::json shapesFromMasksRun(RenderState& state);

}  // namespace RotoPipeline
