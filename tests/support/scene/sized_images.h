/*
 * Stands in for a shot's images where just the dimensions matter: one size answers for both source
 * and processed footage, while file names come back empty and the picture is null.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "scene/items/shot_images.h"

/// A shot's footage of a given size, without pictures.
class SizedImages : public ShotImages {
 public:
  explicit SizedImages(ShotImageSize size) : size_(size) {}
  std::optional<Source> DescribeSource() const override { return Source{size_.width, size_.height, 10}; }
  std::string SourceFileName(int) const override { return {}; }
  std::string SourceAlphaFileName(int) const override { return {}; }
  ShotImageSize ProcessedSize() const override { return size_; }
  std::shared_ptr<const ImgBuffer> ProcessedImage(int) override { return nullptr; }

 private:
  ShotImageSize size_;
};
