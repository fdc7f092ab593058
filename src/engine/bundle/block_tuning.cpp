/*
 * Turns a text table into rows of frame and tracker thresholds, then answers from them whether a
 * problem has enough trackers to be tiled. The constructor does all the parsing, and lookups
 * change nothing.
 */
#include "engine/bundle/block_tuning.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>

#include "core/prefs/ids/solver_pref_ids.h"
#include "core/prefs/prefs.h"

namespace {

// The leading space keeps a one-character cutset a word of its own: "*" turns timing on and still
// gets these rows.
constexpr char kBuiltInRows[] =
    " (6) 50/80 100/100 120/120 450/160 1200/180 (7) 50/80 90/100 120/120 450/160 950/180"
    " (12) 50/80 70/100 120/120 300/160 700/180 (13) 50/100 90/120 300/160 550/180"
    " (24) 50/120 220/140 450/160 500/180 950/220 1300/240 1800/280";

}  // namespace

BlockTuning::BlockTuning(int reduceBlock, std::string_view cutset) : reduceBlock_(std::max(reduceBlock, 0)) {
  std::istringstream words(std::string(cutset) + (cutset.size() <= 1 ? kBuiltInRows : ""));
  for (std::string word; words >> word;) {
    int first, second;
    if (std::sscanf(word.c_str(), "(%d)", &first) == 1) {
      if (!rows_.empty() && rows_.back().cuts.empty()) rows_.pop_back();
      rows_.push_back({first});
    } else if (std::sscanf(word.c_str(), "%d/%d", &first, &second) == 2) {
      if (!rows_.empty()) rows_.back().cuts.push_back({first, second});
    } else if (word[0] == '*') {
      timing_ = true;
    }
  }
}

int BlockTuning::BlockSize(int blockUnknowns, int blocks, int trackers) const {
  const auto row =
      std::ranges::min_element(rows_, {}, [&](const Row& r) { return std::abs(double(r.unknowns) - blockUnknowns); });
  if (row == rows_.end() || row->cuts.empty()) return reduceBlock_;
  int least = row->cuts.front().trackers;
  // The last cut reached wins, so cuts must be listed by rising frames. With the built-in row (6),
  // 110 blocks reach 100/100: 90 trackers give 0, 100 give the tile width. Below 50 blocks the
  // first cut's 80 applies.
  for (const Cut& cut : row->cuts) {
    if (cut.frames <= blocks) least = cut.trackers;
  }
  return trackers < least ? 0 : reduceBlock_;
}

BlockTuning LoadBlockTuning() { return BlockTuning(PrefInt(Pref::reduceBlock), PrefText(Pref::cutset)); }
