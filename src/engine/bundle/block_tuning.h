#pragma once

#include <string_view>
#include <vector>

/// Decides from the size of a problem whether its reduced system is factored by tiles or whole, with pivoting.
class BlockTuning {
 public:
  static constexpr int kDefaultTileWidth = 48;

  /// `cutset` lists rows "(unknowns per block) frames/trackers ...", the least trackers worth tiling from that many
  /// frames on; when nearly empty, the built-in rows follow. A word that starts with '*' turns timing on.
  explicit BlockTuning(int reduceBlock = kDefaultTileWidth, std::string_view cutset = {});

  /// The tile width, or 0 for no tiles.
  int BlockSize(int blockUnknowns, int blocks, int trackers) const;
  bool Timing() const { return timing_; }

 private:
  struct Cut {
    int frames, trackers;
  };
  struct Row {
    int unknowns;
    std::vector<Cut> cuts;
  };
  int reduceBlock_;
  bool timing_ = false;
  std::vector<Row> rows_;
};

/// From the preferences.
BlockTuning LoadBlockTuning();
