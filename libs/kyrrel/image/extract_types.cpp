// Which channel-type pairs each extraction converter handles. Every converter decides this before it writes a
// pixel. Converters that test the destination type first refuse any other pair with code 2; those that test the
// source type first refuse an unhandled source type with 39 and, for a handled source, an unhandled destination
// type with 38.
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "kyrrel/image/extract_types.h"

namespace kyr_image_detail {
namespace {

// Holds only for type numbers below 32, since a wider shift of a 32-bit value is undefined; a type
// number from a caller goes through mask_of instead. KYR_USHORT, number 3, becomes 8.
constexpr uint32_t bit(uint32_t type) { return 1u << type; }

constexpr uint32_t kUc = bit(KYR_UCHAR), kUs = bit(KYR_USHORT), kI = bit(KYR_INT), kUi = bit(KYR_UINT),
                   kF = bit(KYR_FLOAT), kD = bit(KYR_DOUBLE), kB = bit(KYR_BOOL), kU10 = bit(KYR_UINT10),
                   kU12 = bit(KYR_UINT12);
// The numeric types found in many rows. KYR_INT is left out, so each table that takes or gives it
// names kI itself.
constexpr uint32_t kFive = kUc | kUs | kUi | kF | kD;

/// One row of a converter's table: the source types it names and the destination types each may go to.
struct Branch {
  // A source type may stand in several rows of one table, and its permitted destinations are then
  // the union of those rows.
  uint32_t sources;
  uint32_t targets;
};

// The order decides only which code a refusal carries; the pairs accepted are the same under
// either value.
enum class Order { DestinationFirst, SourceFirst };

// Points at its rows without owning them, so the array behind it has to live as long as the
// converter; the tables below are namespace constants for that reason.
struct Converter {
  Order order;
  const Branch* branches;
  int count;
};

// N is deduced from the array, so a row added to a table is counted without any other edit.
template <int N>
constexpr Converter rows(Order order, const Branch (&b)[N]) {
  return {order, b, N};
}

// Grey-level targets.
constexpr Branch kGreyFromGrey[] = {{kUc | kUs, kFive | kB | kU10 | kU12},
                                    {kI, kF | kD},
                                    {kUi, kFive | kB},
                                    {kF | kD, kFive | kI | kB},
                                    {kB, kFive | kB},
                                    {kU10, kU10},
                                    {kU12, kUc | kU12}};
constexpr Branch kGreyFromGla[] = {{kFive, kFive | kB}};
// KYR_DOUBLE stands apart because it alone also reaches KYR_INT here. The RGBA table below has no
// such target, so the two cannot share one array.
constexpr Branch kGreyFromRgb[] = {
    {kUc | kUs, kFive | kB | kU10 | kU12}, {kUi | kF, kFive | kB}, {kD, kFive | kI | kB}};
constexpr Branch kGreyFromRgba[] = {{kUc | kUs, kFive | kB | kU10 | kU12}, {kUi | kF | kD, kFive | kB}};
// Grey-alpha targets: the five plain types both ways.
constexpr Branch kFiveToFive[] = {{kFive, kFive}};
// RGB targets.
constexpr Branch kRgbFromGrey[] = {{kFive | kB, kUc | kUs}, {kI | kF | kD, kI}, {kFive, kUi | kF | kD}};
// Float and double match both rows and so reach the five types and KYR_INT, while a KYR_INT source
// matches only the second and can go to KYR_INT alone.
constexpr Branch kRgbFromRgb[] = {{kFive, kFive}, {kI | kF | kD, kI}};
constexpr Branch kRgbFromRgbx[] = {{kUc | kU10, kUc | kUs}};
constexpr Branch kFloatOnly[] = {{kF, kF}};
// Two rows keep the depth unchanged. Merged into a single row of kUc | kUs on both sides, they
// would also accept 8-bit to 16-bit and the reverse.
constexpr Branch kSameOf8Or16[] = {{kUc, kUc}, {kUs, kUs}};
constexpr Branch kUcharOnly[] = {{kUc, kUc}};
// RGBA targets.
constexpr Branch kRgbaFromGrey[] = {{kFive, kFive}, {kB, kUs}, {kI | kF | kD, kI}};
constexpr Branch kRgbaFromRgb[] = {{kUc | kUs, kFive | kU12}, {kUi | kF, kFive}, {kD, kFive | kI}};
// The rows overlap on purpose: KYR_UCHAR gets the five types from the first and KYR_UINT12 from
// the third, and a KYR_UINT12 source gets itself from the third and the 8- and 16-bit types from
// the fourth.
constexpr Branch kRgbaFromRgba[] = {{kFive, kFive}, {kI | kF | kD, kI}, {kUc | kUs | kU12, kU12}, {kU12, kUc | kUs}};
constexpr Branch kRgbaFromRgbas[] = {{kU10, kUc | kUs}};
// Packed targets.
constexpr Branch kRgbxFromRgbx[] = {{kUc | kU10, kUc | kU10}};
constexpr Branch kRgbxFromColour[] = {{kUc | kUs, kUc | kU10}};
constexpr Branch kRgbasFromColour[] = {{kUc | kUs, kU10}};
constexpr Branch kU10Only[] = {{kU10, kU10}};

struct Entry {
  uint32_t target;
  uint32_t source;
  Converter converter;
};

constexpr Order kDst = Order::DestinationFirst, kSrc = Order::SourceFirst;

// Each entry gives the target format first, then the source, the reverse of the order in the
// converters' names. A pair should appear once, because the lookup stops at its first match. The
// BGR, BGRA and VFIELD3D formats have no entry in either place.
const Entry kConverters[] = {
    {KYR_FORMAT_GREY, KYR_FORMAT_GREY, rows(kDst, kGreyFromGrey)},
    {KYR_FORMAT_GREY, KYR_FORMAT_GREY_ALPHA, rows(kDst, kGreyFromGla)},
    {KYR_FORMAT_GREY, KYR_FORMAT_RGB, rows(kDst, kGreyFromRgb)},
    {KYR_FORMAT_GREY, KYR_FORMAT_RGBA, rows(kDst, kGreyFromRgba)},
    {KYR_FORMAT_GREY_ALPHA, KYR_FORMAT_GREY, rows(kDst, kFiveToFive)},
    {KYR_FORMAT_GREY_ALPHA, KYR_FORMAT_GREY_ALPHA, rows(kDst, kFiveToFive)},
    {KYR_FORMAT_GREY_ALPHA, KYR_FORMAT_RGB, rows(kDst, kFiveToFive)},
    {KYR_FORMAT_GREY_ALPHA, KYR_FORMAT_RGBA, rows(kDst, kFiveToFive)},
    {KYR_FORMAT_RGB, KYR_FORMAT_GREY, rows(kDst, kRgbFromGrey)},
    {KYR_FORMAT_RGB, KYR_FORMAT_GREY_ALPHA, rows(kSrc, kFiveToFive)},
    {KYR_FORMAT_RGB, KYR_FORMAT_RGB, rows(kDst, kRgbFromRgb)},
    {KYR_FORMAT_RGB, KYR_FORMAT_RGBA, rows(kSrc, kFiveToFive)},
    {KYR_FORMAT_RGB, KYR_FORMAT_RGBX, rows(kSrc, kRgbFromRgbx)},
    {KYR_FORMAT_RGB, KYR_FORMAT_VFIELD2D, rows(kSrc, kFloatOnly)},
    {KYR_FORMAT_RGB, KYR_FORMAT_YUVX444, rows(kSrc, kSameOf8Or16)},
    {KYR_FORMAT_RGB, KYR_FORMAT_YUV422, rows(kSrc, kSameOf8Or16)},
    {KYR_FORMAT_RGBA, KYR_FORMAT_GREY, rows(kDst, kRgbaFromGrey)},
    {KYR_FORMAT_RGBA, KYR_FORMAT_GREY_ALPHA, rows(kSrc, kFiveToFive)},
    {KYR_FORMAT_RGBA, KYR_FORMAT_RGB, rows(kSrc, kRgbaFromRgb)},
    {KYR_FORMAT_RGBA, KYR_FORMAT_RGBA, rows(kDst, kRgbaFromRgba)},
    {KYR_FORMAT_RGBA, KYR_FORMAT_RGBAS, rows(kSrc, kRgbaFromRgbas)},
    {KYR_FORMAT_RGBA, KYR_FORMAT_YUVA444, rows(kSrc, kSameOf8Or16)},
    {KYR_FORMAT_VFIELD2D, KYR_FORMAT_RGB, rows(kSrc, kFloatOnly)},
    {KYR_FORMAT_VFIELD2D, KYR_FORMAT_VFIELD2D, rows(kDst, kFloatOnly)},
    {KYR_FORMAT_RGBX, KYR_FORMAT_RGB, rows(kSrc, kRgbxFromColour)},
    {KYR_FORMAT_RGBX, KYR_FORMAT_RGBA, rows(kSrc, kRgbxFromColour)},
    {KYR_FORMAT_RGBX, KYR_FORMAT_RGBX, rows(kDst, kRgbxFromRgbx)},
    {KYR_FORMAT_RGBAS, KYR_FORMAT_RGB, rows(kSrc, kRgbasFromColour)},
    {KYR_FORMAT_RGBAS, KYR_FORMAT_RGBA, rows(kSrc, kRgbasFromColour)},
    {KYR_FORMAT_RGBAS, KYR_FORMAT_RGBAS, rows(kDst, kU10Only)},
    {KYR_FORMAT_YUVX444, KYR_FORMAT_RGB, rows(kSrc, kUcharOnly)},
    {KYR_FORMAT_YUVX444, KYR_FORMAT_RGBA, rows(kSrc, kUcharOnly)},
    {KYR_FORMAT_YUVX444, KYR_FORMAT_YUVX444, rows(kDst, kSameOf8Or16)},
    {KYR_FORMAT_YUVA444, KYR_FORMAT_RGB, rows(kSrc, kUcharOnly)},
    {KYR_FORMAT_YUVA444, KYR_FORMAT_RGBA, rows(kSrc, kSameOf8Or16)},
    {KYR_FORMAT_YUVA444, KYR_FORMAT_YUVA444, rows(kDst, kSameOf8Or16)},
    {KYR_FORMAT_YUV422, KYR_FORMAT_RGB, rows(kSrc, kUcharOnly)},
    {KYR_FORMAT_YUV422, KYR_FORMAT_RGBA, rows(kSrc, kUcharOnly)},
    {KYR_FORMAT_YUV422, KYR_FORMAT_YUV422, rows(kDst, kSameOf8Or16)},
};

// The pointer refers into the constant table, so it stays valid and the caller frees nothing.
const Converter* converter_of(uint32_t target, uint32_t source) {
  for (const Entry& e : kConverters)
    if (e.target == target && e.source == source) return &e.converter;
  return nullptr;
}

// A number of 32 or more gives an empty mask, which matches no row, so an out-of-range type ends
// in a refusal instead of an undefined shift.
uint32_t mask_of(uint32_t type) { return type < 32 ? bit(type) : 0; }

}  // namespace

// Answers for the formats alone; a particular pair of channel types may still be refused by
// extract_type_refusal.
bool has_extract_converter(uint32_t target, uint32_t source) { return converter_of(target, source) != nullptr; }

// With RGB going to RGBA, a source-first converter, KYR_UINT to KYR_UINT12 matches a source row
// but no target and gives KYR_ERR_BAD_IMAGE_TYPE, whereas a KYR_UINT10 source matches no row and
// gives KYR_ERR_BAD_IMAGE_FORMAT.
int extract_type_refusal(uint32_t target, uint32_t source, uint32_t source_type, uint32_t target_type) {
  const Converter* c = converter_of(target, source);
  if (!c) return KYR_ERR_BAD_TYPE;
  const uint32_t s = mask_of(source_type), t = mask_of(target_type);
  bool source_known = false;
  // The search goes on after a row that has the source but not the target. Grey KYR_FLOAT to RGB
  // KYR_INT fails in the first row of kRgbFromGrey and is accepted by the second.
  for (int i = 0; i < c->count; ++i) {
    if (!(c->branches[i].sources & s)) continue;
    source_known = true;
    if (c->branches[i].targets & t) return 0;
  }
  if (c->order == Order::DestinationFirst) return KYR_ERR_BAD_TYPE;
  return source_known ? KYR_ERR_BAD_IMAGE_TYPE : KYR_ERR_BAD_IMAGE_FORMAT;
}

const char* extract_converter_name(uint32_t target, uint32_t source) {
  // Indexed by the numeric value of Kyr_ImageFormat, so the words must keep the order of that
  // enum, without gaps.
  static const char* const kWords[] = {"grey",     "gla",  "rgb",   "rgba",    "bgr",     "bgra",  "vfield2D",
                                       "vfield3D", "rgbx", "rgbas", "yuvx444", "yuva444", "yuv422"};
  constexpr uint32_t kCount = std::size(kWords);
  // Keeps the index below within the list; the literal returned has static life, like the formed
  // names.
  if (target >= kCount || source >= kCount) return "kyr_image_extract_q";
  // Formed once for the program's life: a held error trace keeps the pointer after the refusing call, and its
  // thread, have ended.
  static const std::vector<std::string> names = [] {
    // The target is the outer loop, which fixes the layout that the return statement's index
    // relies on. Names are formed for all format pairs, including those without a converter.
    std::vector<std::string> all;
    for (uint32_t to = 0; to < kCount; ++to)
      for (uint32_t from = 0; from < kCount; ++from)
        all.push_back(to == from ? std::string("extract_") + kWords[to]
                                 : std::string("extract_") + kWords[from] + "_to_" + kWords[to]);
    return all;
  }();
  // For RGB to grey the index is 0 * 13 + 2, which holds "extract_rgb_to_grey". The list is never
  // changed once formed, so the pointer stays good.
  return names[target * kCount + source].c_str();
}

}  // namespace kyr_image_detail
