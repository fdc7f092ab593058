// Meshes.
#pragma once

#include "script/objects/wrapper.h"

class MrvMeshThing;

struct Face;

/// `Mesh`: every mesh; `new` adds an empty one.
class MrvMeshListThing : public MrvIndexedListThing<MrvMeshListThing, MrvMeshThing> {
 public:
  using MrvIndexedListThing::MrvIndexedListThing;
  const char* TypeName() const override { return "MrvMeshList"; }
  int ElementCount() override;
  TslPtr LookupKey(std::string_view key, int line) override;
  TslPtr NewElement() override;
  /// AddAttr, RemAttr and DefAttr.
  TslPtr FunEval(std::string_view name, const TslCall& call) override;
};

/// `first` is its index in the MESH table.
class MrvMeshThing : public MrvIndexedThing<MrvMeshThing> {
 public:
  using MrvIndexedThing::MrvIndexedThing;
  const char* TypeName() const override { return "MrvMesh"; }
  MV_TSL_OWN_MEMBERS;
  bool MarkForDelete() override;
  bool IsMarkedForDelete() override;
};
/// Colour, texture, illumination and the shots, cameras and trackers a mesh refers to.
std::span<const ThingAttribute<MrvMeshThing>> MeshMoreAttributes();
/// The calls on single vertices and faces, the selections and the whole geometry.
std::span<const ThingMember<MrvMeshThing>> MeshElementMembers();
/// The maps between vertices and distinct positions, normals, texture coordinates and original numbers.
std::span<const ThingMember<MrvMeshThing>> MeshMapMembers();
/// `Quads`: the faces paired into quads across hidden edges.
TslPtr NewMeshQuadList(MrvMeshThing& mesh, const TslCall& call);
/// The calls on the texture, the lighting and the point cache.
std::span<const ThingMember<MrvMeshThing>> MeshTextureMembers();
/// Vertex links, alignment to them and pins.
std::span<const ThingMember<MrvMeshThing>> MeshLinkMembers();
/// GeoHReplace, CheckGeoHWeights and GeoVertexWeights.
std::span<const ThingMember<MrvMeshThing>> MeshGeoHMembers();

/// What the lists of a mesh's vertices, normals and texture coordinates share: the elements of the mesh `first`, by
/// 1-based index, as vectors or points.
class MrvMeshVectorListThing : public MrvWrapperThing {
 public:
  enum class Part { Vertices, Normals, TexCoords };
  TslKind ValueKind() const override { return KIND_LIST; }
  /// A list of a mesh's parts is never equal to anything, itself included.
  double Compare(TslRef&) override { return 1; }
  int ElementCount() override;
  TslPtr Element(int index, int line) override;
  bool SetElement(int index, const TslPtr& value, TslRef& owner) override;
  TslPtr NewElement() override;
  TslPtr FunEval(std::string_view name, const TslCall& call) override;

  const Part part;

 protected:
  MrvMeshVectorListThing(TslInterp& interp, int mesh, Part part, int line)
      : MrvWrapperThing(interp, line, mesh), part(part) {}
};

/// One of those lists, of the part `kPart`.
template <class Self, MrvMeshVectorListThing::Part kPart>
class MrvMeshPartListThing : public MrvMeshVectorListThing {
 public:
  MrvMeshPartListThing(TslInterp& interp, int mesh, int line = 0) : MrvMeshVectorListThing(interp, mesh, kPart, line) {}
  TslPtr Clone() override { return new Self(interp, first, line); }
};

/// `mesh.vtx`: the vertices.
class MrvMeshVtxListThing final
    : public MrvMeshPartListThing<MrvMeshVtxListThing, MrvMeshVectorListThing::Part::Vertices> {
 public:
  using MrvMeshPartListThing::MrvMeshPartListThing;
  const char* TypeName() const override { return "MrvMeshVtxList"; }
};

/// `mesh.norm`: the vertex normals.
class MrvMeshNormListThing final
    : public MrvMeshPartListThing<MrvMeshNormListThing, MrvMeshVectorListThing::Part::Normals> {
 public:
  using MrvMeshPartListThing::MrvMeshPartListThing;
  const char* TypeName() const override { return "MrvMeshNormList"; }
};

/// `mesh.texco`: the texture coordinates.
class MrvMeshTexCoListThing final
    : public MrvMeshPartListThing<MrvMeshTexCoListThing, MrvMeshVectorListThing::Part::TexCoords> {
 public:
  using MrvMeshPartListThing::MrvMeshPartListThing;
  const char* TypeName() const override { return "MrvMeshTexCoList"; }
};

/// The vertex colours of the mesh `first`, as numbers; `new` appends opaque black.
class MrvMeshVtxColorListThing : public MrvWrapperThing {
 public:
  MrvMeshVtxColorListThing(TslInterp& interp, int mesh, int line = 0) : MrvWrapperThing(interp, line, mesh) {}
  const char* TypeName() const override { return "MrvMeshVtxColorList"; }
  TslKind ValueKind() const override { return KIND_LIST; }
  /// A list of a mesh's parts is never equal to anything, itself included.
  double Compare(TslRef&) override { return 1; }
  TslPtr Clone() override { return new MrvMeshVtxColorListThing(interp, first, line); }
  int ElementCount() override;
  TslPtr Element(int index, int line) override;
  bool SetElement(int index, const TslPtr& value, TslRef& owner) override;
  TslPtr NewElement() override;
  TslPtr FunEval(std::string_view name, const TslCall& call) override;
};

/// Face `second` of the mesh `first`, read and written through each time: its corners as 1-based vertex numbers
/// (vA, vB, vC) and whether each of its edges shows (showAB, showBC, showAC, in either order).
/// The corner that "vA", "vB" or "vC" names, or the show-flag bit of an edge such as "showAB" or "showBA".
std::optional<int> FaceCorner(std::string_view name);
std::optional<int> FaceEdgeBit(std::string_view name);

class MrvMeshFaceThing : public MrvWrapperThing {
 public:
  MrvMeshFaceThing(TslInterp& interp, int mesh, int face, int line = 0) : MrvWrapperThing(interp, line, mesh, face) {}
  const char* TypeName() const override { return "MrvMeshFace"; }
  TslPtr Clone() override { return new MrvMeshFaceThing(interp, first, second, line); }
  Remake Remaker() const override { return RemakeAs<MrvMeshFaceThing>(first, second); }
  TslPtr GetAttribute(std::string_view name, int line) override;
  bool SetAttribute(std::string_view name, const TslPtr& value, TslRef& owner) override;
};

/// The faces of the mesh `first`, as face objects; `new` appends one.
class MrvMeshFaceListThing : public MrvWrapperThing {
 public:
  MrvMeshFaceListThing(TslInterp& interp, int mesh, int line = 0) : MrvWrapperThing(interp, line, mesh) {}
  const char* TypeName() const override { return "MrvMeshFaceList"; }
  TslKind ValueKind() const override { return KIND_LIST; }
  /// A list of a mesh's parts is never equal to anything, itself included.
  double Compare(TslRef&) override { return 1; }
  TslPtr Clone() override { return new MrvMeshFaceListThing(interp, first, line); }
  int ElementCount() override;
  TslPtr Element(int index, int line) override;
  /// Takes only a constant face; one past the end appends.
  bool SetElement(int index, const TslPtr& value, TslRef& owner) override;
  TslPtr NewElement() override;
  TslPtr FunEval(std::string_view name, const TslCall& call) override;
};

/// The record of a value of the mesh's quad list (Face, with the fourth corner of a quad in `flags`); false for
/// any other value.
bool MeshQuadRecord(const TslRef& value, Face& record);

/// A face as a value of its own, not a place in a mesh: what a command-port client hands over to be stored as a face.
/// Corners are 1-based vertex numbers; the show flags are those of Face.
class MrvMeshConstantFaceThing : public TslRef {
 public:
  MrvMeshConstantFaceThing(TslInterp& interp, int a, int b, int c, int showFlags, int line = 0)
      : TslRef(interp, line), corners{a, b, c}, showFlags(showFlags) {}
  const char* TypeName() const override { return "MrvMeshConstantFace"; }
  /// The type name, the three corners and the show flags, separated by spaces.
  std::string Description() override;
  TslPtr Clone() override {
    return new MrvMeshConstantFaceThing(interp, corners[0], corners[1], corners[2], showFlags, line);
  }
  /// The first difference of the corners, then of the flags.
  double Compare(TslRef& other) override;

  const int corners[3];
  const int showFlags;
};
