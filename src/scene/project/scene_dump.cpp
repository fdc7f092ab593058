/*
 * Prints a tree of scene nodes as indented text. DumpNode walks tables recursively and lists
 * element by element, and hands each value to DumpValue, which has the Describe switch turn the
 * raw bytes into words. The switch picks a record type from the DataType, As copies the bytes into
 * such a record, and the overload for that record formats it. Nothing is changed in the tree, and
 * bytes that don't match their type's length still print.
 */
#include <algorithm>
#include <cstring>
#include <span>

#include "core/base/strings.h"
#include "scene/db/node.h"
#include "scene/db/values.h"
#include "scene/project/scene_file.h"

namespace {

using Value = std::span<const std::byte>;

// A value shorter than its type reads as padded with zeros.
template <class T>
T As(Value value) {
  // Copying into a local record makes the alignment of the source bytes irrelevant. Surplus bytes
  // are ignored: a 12-byte value read as a double uses its first 8.
  T record{};
  std::copy_n(value.begin(), std::min(value.size(), sizeof record), reinterpret_cast<std::byte*>(&record));
  return record;
}

std::string TransformRows(Value value, int indent) {
  const auto transform = As<Transform>(value);
  std::string rows;
  for (int i = 0; i < 4; ++i) {
    // The width argument pads an empty string to `indent` spaces. Each row starts with its own
    // line break, so the text can follow a heading directly and ends without a break.
    AppendPrintf(rows, "\n%*s%lf %lf %lf", indent, "", transform[i].x, transform[i].y, transform[i].z);
  }
  return rows;
}

std::string Words(std::string text, Value value) {
  // Bytes at the end that don't fill an int are left out: 10 bytes print as two numbers.
  for (; value.size() >= sizeof(int); value = value.subspan(sizeof(int))) AppendPrintf(text, " %d", As<int>(value));
  return text;
}

// One overload for each record type, so that the switch below needs only the right As to select
// the format.
std::string Describe(const Vector& v) { return StringPrintf("vector %lg,%lg,%lg", v.x, v.y, v.z); }
std::string Describe(const MvPoint& p) { return StringPrintf("point %lg,%lg", p.x, p.y); }
std::string Describe(const TrackerKey& k) { return StringPrintf("sns key %g,%g @ F%d", k.u, k.v, k.frame); }
std::string Describe(const TrackerHist& h) {
  return StringPrintf("sns hist %d %g,%g fom %g", h.status, h.u, h.v, h.fom);
}
std::string Describe(const OldTransformKey& k) { return StringPrintf("xform %d keytypes %d", k.status, k.keyTypes); }
std::string Describe(const FOVKey& k) {
  return StringPrintf("fov key %g valid %d keyt %d", k.fov, k.status, k.keyType);
}
std::string Describe(const Face& f) { return StringPrintf("Face v %d %d %d flg %d", f.v[0], f.v[1], f.v[2], f.flags); }
std::string Describe(const RotoKey& k) { return StringPrintf("Rotokey %lf,%lf is_key %d", k.x, k.y, k.is_key); }
// This record is read through its methods, unlike the others, whose fields are printed directly.
std::string Describe(const EnableKey& k) { return StringPrintf("Enable key frm %d, enable %d", k.Frame(), k.IsOn()); }
std::string Describe(const IndividKey& k) { return StringPrintf("flg %d vec %f,%f,%f", k.status, k.x, k.y, k.z); }
std::string Describe(const PreLevelKey& k) {
  return StringPrintf("frm %d lo %g mid %g hi %g", k.frame, k.low, k.mid, k.high);
}
std::string Describe(const PreROIKey& k) {
  return StringPrintf("frm %d mn %g,%g mx %g,%g", k.frame, k.minX, k.minY, k.maxX, k.maxY);
}
std::string Describe(const GenKey& k) {
  return StringPrintf("gen key %g,%g,%g @ F%d (ty %d)", k.value[0], k.value[1], k.value[2], k.frame, k.keyType);
}
std::string Describe(const VertexTrackerLink& l) {
  return StringPrintf("VertexTrackerLink sh=%d v=%d tk=%d", l.shot, l.vertex, l.tracker);
}
std::string Describe(const StrokeHeader& s) {
  return StringPrintf("StrokeHeader dens=%lg sz=%lg sharp=%lg start=%d cnt=%d keyt=%d", s.density, s.size, s.sharpness,
                      s.start, s.count, s.keyType);
}
std::string Describe(const TripleLink& l) {
  return StringPrintf("TripleLink sh=%d tk=%d v=%d/%d/%d abc %lf/%lf/%lf", l.shot, l.tracker, l.vertex[0], l.vertex[1],
                      l.vertex[2], l.weight[0], l.weight[1], l.weight[2]);
}
std::string Describe(const HexKey& k) {
  return StringPrintf("xyz %lf %lf %lf ptr %lf %lf %lf val %d keytypes %d", k.x, k.y, k.z, k.pan, k.tilt, k.roll,
                      k.status, k.keyTypes);
}

// `indent` matters only to the types that spread over several lines. A new DataType without a case
// here still prints, with its number and length.
std::string Describe(DataType type, Value value, int indent) {
  const int length = static_cast<int>(value.size());
  switch (type) {
    // These three are no values: the file reader turns them into an empty slot, a table or a list
    // and never into a Datum, so meeting one here means a malformed tree.
    case DT_NUL: return "null (ERROR)";
    case DT_NOD: return "node (ERROR)";
    case DT_LIS: return "list (ERROR)";
    case DT_INT: return StringPrintf("int %d", As<int>(value));
    case DT_DBL: return StringPrintf("double %lg", As<double>(value));
    case DT_FLT: return StringPrintf("float %lg", As<float>(value));
    // Printed as a number, so that control characters can't disturb the output.
    case DT_CHAR: return StringPrintf("char %d", As<int8_t>(value));
    case DT_RUID: return StringPrintf("long ID %lld", As<long long>(value));
    // The precision bounds the read to the value's own bytes, so a string without a terminating
    // zero doesn't run on; a zero within it ends the text early.
    case DT_STR: return StringPrintf("string %.*s", length, reinterpret_cast<const char*>(value.data()));
    case DT_VEC: return Describe(As<Vector>(value));
    // Widened to a Vector first, so single-precision vectors share its format.
    case DT_FVEC: return Describe(ToVector(As<Vector3f>(value)));
    case DT_PNT: return Describe(As<MvPoint>(value));
    case DT_XFM: return "xform" + TransformRows(value, indent);
    // The same bytes are read twice: once as the whole key, for its status and key types, and once
    // as a Transform, which takes the front of the record.
    case DT_XFKEY: return Describe(As<OldTransformKey>(value)) + TransformRows(value, indent);
    case DT_SN_KEY: return Describe(As<TrackerKey>(value));
    case DT_SN_HIST: return Describe(As<TrackerHist>(value));
    case DT_FOVKEY: return Describe(As<FOVKey>(value));
    case DT_FACE: return Describe(As<Face>(value));
    case DT_ROTO_KEY: return Describe(As<RotoKey>(value));
    case DT_ENAKEY: return Describe(As<EnableKey>(value));
    case DT_INDIV: return Describe(As<IndividKey>(value));
    case DT_LEVKEY: return Describe(As<PreLevelKey>(value));
    case DT_ROIKEY: return Describe(As<PreROIKey>(value));
    case DT_GENKEY: return Describe(As<GenKey>(value));
    case DT_MTLINK: return Describe(As<VertexTrackerLink>(value));
    case DT_STROKEHDR: return Describe(As<StrokeHeader>(value));
    case DT_TRILINK: return Describe(As<TripleLink>(value));
    case DT_HEXKEY: return Describe(As<HexKey>(value));
    case DT_KEYSEL: return Words("keyselect data:", value);
    case DT_INTARR: return Words("int-array data:", value);
    // Bulk image data is summed up by its length in bytes instead of being printed.
    case DT_TEXTURE: return StringPrintf("Texture array len %d", length);
    case DT_ALPHAS: return StringPrintf("Texture alpha array len %d", length);
    default: return StringPrintf("datum type %d len %d", type, length);
  }
}

// The indent is the prefix's length in characters, where a tab counts as one. A transform under
// the prefix "3" and a tab therefore has its four rows indented by two spaces, without the prefix
// repeated.
void DumpValue(DataType type, const std::byte* bytes, size_t length, std::FILE* file, const std::string& prefix) {
  std::fprintf(file, "%s%s\n", prefix.c_str(),
               Describe(type, {bytes, length}, static_cast<int>(prefix.size())).c_str());
}

}  // namespace

void DumpNode(const NodeHdr& node, std::FILE* file, const std::string& prefix) {
  // Prefixes pile up on the way down, so a line shows its full path: element 5 of the list in slot
  // 2 starts with 2, a tab, 5 and a tab.
  const auto childPrefix = [&](int index) { return prefix + std::to_string(index) + '\t'; };
  if (const auto* table = dynamic_cast<const NodeTab*>(&node)) {
    std::fprintf(file, "%sNODE TABLE:\n", prefix.c_str());
    for (int i = 0; i < table->Count(); ++i) {
      if (table->slots[i]) {
        DumpNode(*table->slots[i], file, childPrefix(i));
      } else {
        // Empty slots are printed too, which keeps every slot's index visible.
        std::fprintf(file, "%s null node ptr\n", childPrefix(i).c_str());
      }
    }
  } else if (const auto* list = dynamic_cast<const ListHdr*>(&node)) {
    std::fprintf(file, "%sLIST(ty=%d, len=%d, cnt=%d),\n", prefix.c_str(), list->Elem_Type(), list->Elem_Len(),
                 list->Count());
    for (int i = 0; i < list->Count(); ++i) {
      // Elements have no type or length of their own; the list's apply to all.
      DumpValue(list->Elem_Type(), list->Elem(i), list->Elem_Len(), file, childPrefix(i));
    }
  } else {
    // The unchecked cast relies on every node being a table, a list or a Datum. A further node
    // class would need its own branch before this one.
    const auto& datum = static_cast<const Datum&>(node);
    DumpValue(datum.Type(), datum.Data(), datum.Elem_Len(), file, prefix);
  }
}
