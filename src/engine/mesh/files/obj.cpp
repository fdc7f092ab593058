// OBJ numbers positions, texture coordinates and normals apart, while a mesh has one of each for a vertex. So a
// position becomes one vertex for each pair of texture coordinate and normal that it is used with.

#include <algorithm>
#include <string>

#include "core/base/strings.h"
#include "engine/mesh/files/mesh_parsers.h"
#include "engine/mesh/files/text_scan.h"

namespace {

/// Indices into the file's lists; -1 for none.
struct Corner {
  int position, texture = -1, normal = -1;
};

/// The distinct corners. The first one of each position keeps the position's number, and the others follow them all.
/// While the file is read the extras are numbered apart (a reference below 0), since the number of positions is known
/// only at its end; `Finish` then puts them after the positions.
class CornerTable {
 public:
  explicit CornerTable(int positions = 0) : positions_(positions) {
    for (int i = 0; i < positions; ++i) entries_.push_back({{i}});
  }

  /// A position's own vertex (its number), or -1 - the number of an extra among the extras made so far: the base pair
  /// when the position has none yet or has this one, else the extra of the chain that has it, else a new extra.
  int Reference(const Corner& corner) {
    while (int(entries_.size()) <= corner.position) entries_.push_back({{int(entries_.size())}});
    Entry& base = entries_[corner.position];
    if (base.corner.texture < 0 && base.corner.normal < 0) base.corner = corner;
    if (Same(base.corner, corner)) return corner.position;
    for (int extra = base.next; extra >= 0; extra = extras_[extra].next)
      if (Same(extras_[extra].corner, corner)) return -1 - extra;
    extras_.push_back({corner, std::exchange(base.next, int(extras_.size()))});
    return -int(extras_.size());
  }

  /// Ends the reading of a file of that many positions: the extras follow them, in the order they were made.
  void Finish(int positions) {
    positions_ = positions;
    entries_.resize(positions);
    for (int i = 0; i < positions; ++i) {
      if (entries_[i].corner.position != i) entries_[i] = {{i}};
      if (entries_[i].next >= 0) entries_[i].next += positions;
    }
    for (Entry extra : std::exchange(extras_, {})) {
      if (extra.next >= 0) extra.next += positions;
      entries_.push_back(extra);
    }
  }
  /// The vertex of a reference, once finished.
  int VertexOf(int reference) const { return reference >= 0 ? reference : positions_ - 1 - reference; }

  int Count() const { return int(entries_.size()); }
  const Corner& At(int vertex) const { return entries_[vertex].corner; }

  /// The table with the normals left out, and where each vertex goes in it. The extras that remain are numbered
  /// position by position, each along its position's chain (newest first), so the stripped vertex order is the one
  /// the file would give had it no normals but in that order.
  CornerTable WithoutNormals(std::vector<int>& mapping) const {
    CornerTable out(positions_);
    mapping.assign(entries_.size(), -1);
    for (int position = 0; position < positions_; ++position) {
      const int texture = At(position).texture;
      out.entries_[position].corner = {position, texture};
      mapping[position] = position;
      std::vector<int> walked;
      for (int extra = entries_[position].next; extra >= 0; extra = entries_[extra].next) {
        int target = At(extra).texture == texture ? position : -1;
        for (size_t i = 0; target < 0 && i < walked.size(); ++i) {
          if (At(walked[i]).texture == At(extra).texture) target = mapping[walked[i]];
        }
        if (target < 0) {
          target = out.Count();
          out.entries_.push_back({{position, At(extra).texture}, std::exchange(out.entries_[position].next, target)});
        }
        mapping[extra] = target;
        walked.push_back(extra);
      }
    }
    return out;
  }

 private:
  struct Entry {
    Corner corner;
    int next = -1;
  };
  static bool Same(const Corner& a, const Corner& b) { return a.texture == b.texture && a.normal == b.normal; }

  int positions_;
  std::vector<Entry> entries_, extras_;
};

class ObjReader {
 public:
  ParsedMesh Read(std::string_view text, const std::function<bool(const std::string&)>& ask,
                  const std::function<void(const std::string&)>& tell,
                  const std::function<bool(const std::string&)>& textureOpens) {
    textureOpens_ = textureOpens;
    int unrecognized = 0;
    for (line_ = 1; !text.empty(); ++line_) unrecognized += !ReadLine(scan::TakeLine(text));
    if (unrecognized) {
      const std::string warning = StringPrintf("%d unrecognized elements", unrecognized);
      // Told before the normals question when there is someone to tell; otherwise left for the caller.
      if (tell) {
        tell(warning);
      } else {
        mesh_.warning = warning;
      }
    }
    if (!missingPosition_.empty() && !positions_.empty()) throw MeshFileError(missingPosition_);
    // Faces of a file without positions have nothing to refer to.
    if (positions_.empty()) {
      mesh_.geometry.faces.clear();
      corners_.clear();
      table_ = CornerTable();
    }

    const int positions = int(positions_.size());
    CornerTable& table = table_;
    table.Finish(positions);
    std::vector<int> vertexOfCorner;
    for (const int reference : corners_) vertexOfCorner.push_back(table.VertexOf(reference));
    if (ask && !normals_.empty() && table.Count() > positions) OfferToStrip(ask, table, vertexOfCorner);
    for (Face& face : mesh_.geometry.faces) {
      for (int& corner : face.v) corner = vertexOfCorner[corner];
    }
    for (int vertex = 0; vertex < table.Count(); ++vertex) AddVertex(table.At(vertex));
    return std::move(mesh_);
  }

 private:
  /// The file has y up.
  static Vector TakeVector(std::string_view& line) {
    const double x = scan::TakeNumber(line), y = scan::TakeNumber(line), z = scan::TakeNumber(line);
    return {x, -z, y};
  }

  bool ReadLine(std::string_view line) {
    const std::string_view word = scan::TakeWord(line);
    if (word == "v") {
      positions_.push_back(TakeVector(line));
    } else if (word == "f") {
      ReadFace(line);
    } else if (word == "vn") {
      normals_.push_back(TakeVector(line));
    } else if (word == "vt") {
      texCos_.push_back({scan::TakeNumber(line), scan::TakeNumber(line)});
    } else if (word == "o") {
      mesh_.name = scan::TakeWord(line);
    } else if (word == "usemap") {
      // A texture file that doesn't open is passed over, and an earlier one that does stays.
      if (std::string name(scan::TakeWord(line)); !textureOpens_ || textureOpens_(name)) mesh_.textureFile = name;
    } else {
      return word.empty() || word[0] == '#' || word == "g" || word == "s" || word == "usemtl" || word == "mtllib" ||
             word == "maplib";
    }
    return true;
  }

  /// Takes one field of "1/2/3". It counts from 1, or back from the latest of those read so far; -1 when there is no
  /// such entry.
  static int TakeIndex(std::string_view& token, size_t count) {
    const size_t slash = std::min(token.find('/'), token.size());
    const int64_t number = scan::Number<int>(token.substr(0, slash)).value_or(0);
    token.remove_prefix(std::min(slash + 1, token.size()));
    const int64_t index = number > 0 ? number - 1 : number + int64_t(count);
    return index >= 0 && index < int64_t(count) ? int(index) : -1;
  }

  /// The vertex reference of one face token "p/t/n": its fields against what the file has listed so far, then the
  /// position's own vertex or one of its extras (see CornerTable::Reference). A position that isn't there (yet) makes
  /// the file unreadable, as the face would otherwise be taken to name another vertex; it stands for the first vertex
  /// until the end, where the reader refuses the file.
  int VertexFor(std::string_view token) {
    const std::string_view written = token.substr(0, std::min(token.find('/'), token.size()));
    const int position = TakeIndex(token, positions_.size());
    if (position < 0) {
      if (missingPosition_.empty())
        missingPosition_ = StringPrintf("the face on line %d names vertex %.*s, and %zu are listed before it", line_,
                                        int(written.size()), written.data(), positions_.size());
      return 0;
    }
    const int texture = TakeIndex(token, texCos_.size());
    return table_.Reference({position, texture, TakeIndex(token, normals_.size())});
  }

  /// A polygon becomes a fan of triangles with its inner edges hidden.
  void ReadFace(std::string_view line) {
    const int first = int(corners_.size());
    for (std::string_view token; !(token = scan::TakeWord(line)).empty() && token[0] != '#';)
      corners_.push_back(VertexFor(token));
    const int last = int(corners_.size()) - 1;
    if (last - first < 2) corners_.resize(first);
    for (int i = first + 1; i < last; ++i) {
      mesh_.geometry.faces.push_back({(i == first + 1) | 2 | (i + 1 == last) << 2, {first, i, i + 1}});
    }
  }

  void OfferToStrip(const std::function<bool(const std::string&)>& ask, CornerTable& table,
                    std::vector<int>& vertexOfCorner) {
    std::vector<int> mapping;
    CornerTable stripped = table.WithoutNormals(mapping);
    if (stripped.Count() >= table.Count()) return;
    const std::string question = StringPrintf(
        "Do you want to strip the normals from this object? That will reduce the number of generated vertices from %d "
        "to %d",
        table.Count(), stripped.Count());
    if (!ask(question + (texCos_.empty() ? "." : StringPrintf(" (%d in input).", int(positions_.size()))))) return;
    table = std::move(stripped);
    for (int& vertex : vertexOfCorner) vertex = mapping[vertex];
    normals_.clear();
  }

  void AddVertex(const Corner& corner) {
    MeshGeometry& geometry = mesh_.geometry;
    geometry.vertices.push_back(positions_[corner.position]);
    geometry.originalVertices.push_back(corner.position);
    if (!normals_.empty()) {
      geometry.normals.push_back(corner.normal < 0 ? Vector() : normals_[corner.normal]);
      geometry.originalNormals.push_back(corner.normal);
    }
    if (!texCos_.empty()) {
      geometry.texCos.push_back(corner.texture < 0 ? MvPoint() : texCos_[corner.texture]);
      geometry.originalTextures.push_back(corner.texture);
    }
  }

  /// Its faces hold indices into corners_ until the end.
  ParsedMesh mesh_;
  std::vector<Vector> positions_, normals_;
  std::vector<MvPoint> texCos_;
  /// The vertex reference of each face corner read.
  std::vector<int> corners_;
  CornerTable table_;
  int line_ = 0;
  std::string missingPosition_;  ///< the first face corner that named a position not listed before it
  std::function<bool(const std::string&)> textureOpens_;
};

}  // namespace

ParsedMesh ParseOBJ(std::string_view text, const std::function<bool(const std::string&)>& ask,
                    const std::function<void(const std::string&)>& tell,
                    const std::function<bool(const std::string&)>& textureOpens) {
  return ObjReader().Read(text, ask, tell, textureOpens);
}
