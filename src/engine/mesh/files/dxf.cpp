// A DXF file is pairs of lines, a group code and its value, and ends with an EOF entity. Of its entities we read
// polyface meshes and 3DFACE.

#include <array>
#include <map>

#include "core/base/strings.h"
#include "engine/mesh/files/mesh_parsers.h"
#include "engine/mesh/files/text_scan.h"

namespace {

constexpr int kEntity = 0, kLayer = 8, kColor = 62, kFlags = 70, kFirstIndex = 71, kSubclass = 100;

class DxfReader {
 public:
  explicit DxfReader(std::string_view text) : rest_(text) {}

  ParsedMesh Read() {
    for (Next(); code_ >= 0 && !(code_ == kEntity && value_ == "EOF");) {
      if ((code_ == kEntity && value_ == "VERTEX") ||
          (code_ == kSubclass && (value_ == "AcDbPolyFaceMeshVertex" || value_ == "AcDbFaceRecord"))) {
        ReadVertexRecord();
      } else if (code_ == kEntity && value_ == "3DFACE") {
        ReadFace();
      } else {
        if (code_ == kEntity && value_ == "POLYLINE") polyface_.clear();
        Next();
      }
    }
    // A file cut between two entities reads as whole up to the cut: only the closing entity tells it from one that
    // ends there.
    if (code_ < 0) throw MeshFileError("The file is cut short: it ends before its EOF entity");
    // A whole drawing without polyface meshes or 3DFACE entities is an empty mesh.
    if (unrecognized_) mesh_.warning = StringPrintf("%d unrecognized elements", unrecognized_);
    return std::move(mesh_);
  }

 private:
  struct Entity {
    std::array<Vector, 4> corners;
    std::array<int, 4> indices{};
    /// A bit for each coordinate that was given, three for each corner.
    unsigned given = 0;
  };

  void Next() {
    code_ = rest_.empty() ? -1 : scan::Number<int>(Trimmed(scan::TakeLine(rest_))).value_or(0);
    value_ = Trimmed(scan::TakeLine(rest_));
  }

  Entity ReadEntity(bool isFace) {
    Entity entity;
    for (Next(); code_ > kEntity; Next()) {
      const int axis = code_ / 10 - 1, corner = code_ % 10;
      if (axis >= 0 && axis < 3 && corner < (isFace ? 4 : 1)) {
        entity.corners[corner][axis] = scan::Number<double>(value_).value_or(0);
        entity.given |= 1 << (corner * 3 + axis);
      } else if (!isFace && code_ >= kFirstIndex && code_ < kFirstIndex + 4) {
        entity.indices[code_ - kFirstIndex] = scan::Number<int>(value_).value_or(0);
      } else {
        unrecognized_ += code_ != kLayer && code_ != (isFace ? kColor : kFlags);
      }
    }
    if (code_ < 0) throw MeshFileError("The file ends in the middle of an entity");
    return entity;
  }

  /// A fourth corner that repeats the third makes a triangle.
  void AddPolygon(int a, int b, int c, int d) {
    mesh_.geometry.faces.push_back({c == d ? kAllEdges : 3, {a, b, c}});
    if (c != d) mesh_.geometry.faces.push_back({6, {a, c, d}});
  }

  int AddVertex(const Vector& position) {
    mesh_.geometry.vertices.push_back(position);
    return int(mesh_.geometry.vertices.size()) - 1;
  }

  void ReadVertexRecord() {
    const Entity entity = ReadEntity(false);
    if (entity.given != 7) return;
    const auto [a, b, c, d] = entity.indices;
    if (!a && !b && !c) {
      polyface_.push_back(AddVertex(entity.corners[0]));
      return;
    }
    // A negative number marks a hidden edge. A face that names a vertex the polyface mesh lacks is passed over.
    const auto known = [&](int64_t number) { return number && std::abs(number) <= int64_t(polyface_.size()); };
    const auto vertex = [&](int64_t number) { return polyface_[std::abs(number) - 1]; };
    if (known(a) && known(b) && known(c) && (!d || known(d))) {
      AddPolygon(vertex(a), vertex(b), vertex(c), vertex(d ? d : c));
    }
  }

  void ReadFace() {
    const Entity entity = ReadEntity(true);
    if (entity.given != 0xFFF) return;
    int v[4];
    for (int i = 0; i < 4; ++i) v[i] = VertexFor(entity.corners[i].x, entity.corners[i].y, entity.corners[i].z);
    AddPolygon(v[0], v[1], v[2], v[3]);
  }

  /// The corners of 3DFACE entities share a vertex where they are exactly equal.
  int VertexFor(double x, double y, double z) {
    const auto [entry, added] = shared_.try_emplace({x, y, z});
    if (added) entry->second = AddVertex({x, y, z});
    return entry->second;
  }

  std::string_view rest_, value_;
  int code_ = 0, unrecognized_ = 0;
  /// The vertices of the polyface mesh being read.
  std::vector<int> polyface_;
  std::map<std::array<double, 3>, int> shared_;
  ParsedMesh mesh_;
};

}  // namespace

ParsedMesh ParseDXF(std::string_view text) { return DxfReader(text).Read(); }
