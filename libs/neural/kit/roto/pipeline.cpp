/*
 * Runs a chain of shape blocks chosen by the caller's JSON, each block taking the previous one's
 * document and returning a new one. RotoContext::run first checks the whole chain against the
 * block table, then hands each block its merged parameters, the current shapes and its slice of
 * the progress range through the shared RenderState. Those fields are overwritten before each
 * block and reset after the last. The checks rely on ML::Util::fail not returning, since the code
 * behind them uses what they tested.
 */
#include "neural/kit/roto/pipeline.h"

#include "neural/kit/log.h"
#include "neural/kit/roto/refine.h"
#include "neural/kit/roto/rude3v_shapes.h"
#include "neural/kit/roto/shape_ops.h"
#include "neural/kit/roto/simplify.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace RotoPipeline {

using nlohmann::json;

namespace {

std::string twoDecimals(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

}  // namespace

// The table is built on first use and is const from then on, so the pointers findBlockKind gives
// out stay valid after the call; run() keeps them for the length of a chain.
const std::vector<BlockKind>& blockKinds() {
  static const std::vector<BlockKind> kinds = {
      {"shapes_rude3v", 6, [](const auto&, RenderState& state) { return shapesFromRude3VRun(state); }, true},
      {"shapes_masks", 6, [](const auto&, RenderState& state) { return shapesFromMasksRun(state); }, true},
      {"refine", 100, [](const auto& context, RenderState& state) { return refineRun(context, state); }, false},
      {"increase_ctrl_pts", 1, [](const auto&, RenderState& state) { return increaseCtrlPtsRun(state); }, false},
      {"densify", 1, [](const auto&, RenderState& state) { return densifyRun(state); }, false},
      {"simplify", 8, [](const auto&, RenderState& state) { return simplifyRun(state); }, false},
      {"convert", 1, [](const auto&, RenderState& state) { return convertRun(state); }, false},
  };
  return kinds;
}

// Matches the name exactly, case included, and returns null for an unknown one; run() turns that
// into an error listing the known names.
const BlockKind* findBlockKind(const std::string& name) {
  for (const auto& kind : blockKinds())
    if (name == kind.name) return &kind;
  return nullptr;
}

std::string knownBlockNames() {
  std::string names;
  for (const auto& kind : blockKinds()) {
    if (!names.empty()) names += ", ";
    names += kind.name;
  }
  return names;
}

// Starts from a copy of the defaults and lets the descriptor's members win. The merge is shallow:
// a nested object in the descriptor replaces the default one whole, and an explicit null also
// replaces it. With defaults {"iters": 200, "batchSize": 8} and descriptor {"name": "refine",
// "iters": 50} the result is iters 50, batchSize 8.
json blockParams(const json& defaults, const json& descriptor) {
  json params = defaults.is_object() ? defaults : json::object();
  if (descriptor.is_object())
    for (const auto& [name, value] : descriptor.items())
      if (name != "name" && name != "comment") params[name] = value;
  return params;
}

// Meant for the log, not for reading back: %g keeps six significant digits, so 0.1234567 prints as
// 0.123457, and strings lose the quotes that dump() would add.
std::string paramValueStr(const json& value) {
  if (value.is_number_float()) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", value.get<double>());
    return text;
  }
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

// Lists the union of both key sets, so a shipped parameter that the effective set lacks still gets
// a row. Nothing is rejected here; a missing value is only reported.
void logBlockParams(const std::string& name, const json& effective, const json& shipped) {
  struct Row {
    std::string key, value, status;
  };
  std::vector<std::string> keys;
  // Shipped keys come first, then those found only in the effective set; the contains test keeps a
  // key present in both from being listed twice.
  if (shipped.is_object())
    for (const auto& [key, unused] : shipped.items()) keys.push_back(key);
  if (effective.is_object())
    for (const auto& [key, unused] : effective.items())
      if (!shipped.is_object() || !shipped.contains(key)) keys.push_back(key);
  std::vector<Row> rows;
  // The widths are the longest key and value over all rows, so the padding counts below cannot go
  // negative. Missing and unshipped keys count as not default too. The comparison is by JSON
  // value, under which the integer 20 equals 20.0.
  size_t notDefault = 0, keyWidth = 0, valueWidth = 0;
  for (const auto& key : keys) {
    const bool inEffective = effective.is_object() && effective.contains(key);
    const bool inShipped = shipped.is_object() && shipped.contains(key);
    Row row{key, "-", ""};
    if (!inEffective)
      row.status = "MISSING - no value and no default; blockDefaults was replaced, not extended";
    else if (!inShipped)
      row.status = "set (this block ships no default for it)";
    else if (effective.at(key) == shipped.at(key))
      row.status = "default";
    else
      row.status = "set, default " + paramValueStr(shipped.at(key));
    if (inEffective) row.value = paramValueStr(effective.at(key));
    if (row.status != "default") ++notDefault;
    keyWidth = std::max(keyWidth, row.key.size());
    valueWidth = std::max(valueWidth, row.value.size());
    rows.push_back(std::move(row));
  }
  g_log("roto/" + name + ": " + std::to_string(rows.size()) + " parameters, " + std::to_string(notDefault) +
            " not at the shipped default",
        ML::Logger::INFO);
  for (const auto& row : rows)
    g_log("roto/" + name + ":   " + row.key + std::string(keyWidth - row.key.size(), ' ') + "  " + row.value +
              std::string(valueWidth - row.value.size(), ' ') + "   " + row.status,
          ML::Logger::INFO);
}

// Normalises both spellings to an array: {"block": {"name": "refine"}} becomes [{"name":
// "refine"}]. An empty `blocks` array passes here and is refused by run(); the entries themselves
// are checked there as well.
json RotoContext::requestedBlocks(const Params& params) {
  const json& value = params.value;
  const bool hasBlock = value.is_object() && value.contains("block");
  const bool hasBlocks = value.is_object() && value.contains("blocks");
  if (hasBlock && hasBlocks)
    ML::Util::fail(
        "roto: roto_paramsJSON has both `block` and `blocks` - `block` is shorthand for a one-element `blocks`, so "
        "naming both leaves no way to say which order they were meant to run in");
  if (hasBlock) {
    if (!value.at("block").is_object()) ML::Util::fail("roto: `block` must be an object, e.g. {\"name\": \"refine\"}");
    return json::array({value.at("block")});
  }
  if (hasBlocks) {
    if (!value.at("blocks").is_array())
      ML::Util::fail("roto: `blocks` must be an array of blocks, in the order they run");
    return value.at("blocks");
  }
  ML::Util::fail(
      "roto: roto_paramsJSON names neither `block` nor `blocks`, and this model ships no default chain - the caller "
      "has to say what to run. One block: {\"block\": {\"name\": \"refine\"}}. A chain: {\"blocks\": [{\"name\": "
      "...}, ...]}. Blocks: " +
      knownBlockNames() + ". Reference chains: python/roto/pipelines/*.json");
}

json RotoContext::run(RenderState& state) {
  const json blocks = requestedBlocks(state.params);
  const json defaults =
      state.params.value.contains("blockDefaults") ? state.params.value.at("blockDefaults") : json::object();
  if (blocks.empty()) ML::Util::fail("roto: `blocks` is empty - there is nothing to run");

  // The whole chain is resolved before any block runs, so a wrong name in the last place fails at
  // once and not after the earlier blocks have spent their time.
  std::vector<const BlockKind*> kinds;
  float totalWeight = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const json& descriptor = blocks[i];
    if (!descriptor.is_object() || !descriptor.contains("name"))
      ML::Util::fail("roto: block " + std::to_string(i) + " has no `name`");
    const std::string name = descriptor.at("name").get<std::string>();
    const BlockKind* kind = findBlockKind(name);
    if (!kind)
      ML::Util::fail("roto: block " + std::to_string(i) + " names unknown block '" + name +
                     "' (known: " + knownBlockNames() + ")");
    if (i != 0 && kind->isSource)
      ML::Util::fail("roto: block " + std::to_string(i) + " is '" + name +
                     "', which produces shapes from scratch and would discard everything before it - a source can "
                     "only be the first block");
    kinds.push_back(kind);
    totalWeight += kind->weight;
  }

  const json& modelParams = state.modelInfo->params;
  // The model's own defaults serve only the parameter log. The values applied come from the
  // `blockDefaults` in the request's parameters, so a key dropped there is not filled in from here
  // and shows up as missing.
  const json shipped = modelParams.is_object() && modelParams.contains("blockDefaults")
                           ? modelParams.at("blockDefaults")
                           : json::object();
  // Each block sees its own merged parameters in state.params, so the caller's set is kept here
  // and put back after the chain.
  const Params saved = state.params;
  json result;
  json outputs = json::array();
  float cumulative = 0;
  double totalSeconds = 0;
  const size_t count = blocks.size();
  for (size_t i = 0; i < count; ++i) {
    state.checkCancelled();
    const std::string name = blocks[i].at("name").get<std::string>();
    if (count > 1)
      g_log("roto: block " + std::to_string(i + 1) + "/" + std::to_string(count) + " " + name, ML::Logger::INFO);
    // value() refuses a `blockDefaults` that is not an object with the library's type error; a member that is not
    // an object gives no defaults (blockParams starts from an empty object then).
    state.params.value = blockParams(defaults.value(name, json::object()), blocks[i]);
    logBlockParams(name, state.params.value, shipped.contains(name) ? shipped.at(name) : json::object());
    // The first block gets null, as nothing in this chain came before it; later ones get the
    // address of the local result, which is why the pointer is cleared before the function
    // returns.
    state.currentShapes = i == 0 ? nullptr : &result;
    // Blocks own adjoining slices of 0..1 in proportion to weight. For shapes_masks, refine,
    // simplify the weights are 6, 100 and 8, total 114, so refine reports from 6/114 = 0.05 to
    // 106/114 = 0.93.
    state.progressBegin = cumulative / totalWeight;
    state.progressEnd = (cumulative + kinds[i]->weight) / totalWeight;
    const auto begin = std::chrono::steady_clock::now();
    // The output goes into a separate value first because the block may still be reading its input
    // through currentShapes, which points at result.
    json next = kinds[i]->run(modelContext, state);
    result = std::move(next);
    const double seconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - begin).count() / 1e9;
    g_log("roto: block " + std::to_string(i + 1) + " " + name + " took " + twoDecimals(seconds) + "s",
          ML::Logger::INFO);
    // Stores a copy, since result goes on as the next block's input. The list is attached only
    // after the loop, so no block finds a `blocks` member added here in its input.
    if (state.keepBlockOutputs) outputs.push_back({{"block", i}, {"name", name}, {"shapes", result}});
    totalSeconds += seconds;
    cumulative += kinds[i]->weight;
  }
  if (count > 1)
    g_log("roto: chain of " + std::to_string(count) + " blocks took " + twoDecimals(totalSeconds) + "s",
          ML::Logger::INFO);
  state.params = saved;
  state.currentShapes = nullptr;
  state.progressBegin = 0.0f;
  state.progressEnd = 1.0f;
  state.host.setProgress(state.instance, 1.0f);
  if (state.keepBlockOutputs) result["blocks"] = std::move(outputs);
  return result;
}

}  // namespace RotoPipeline
