#include "core/base/utf8.h"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

#include "core/base/strings.h"

namespace {

constexpr int32_t kLastCodePoint = 0x10FFFF;

/// The code points of the Windows-1252 bytes 0x80 to 0x9F; all other bytes are their own code points.
constexpr std::array<int32_t, 32> kCp1252Specials = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                     0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

int32_t Cp1252CodePoint(uint8_t byte) { return byte >= 0x80 && byte < 0xA0 ? kCp1252Specials[byte - 0x80] : byte; }

/// Each word is some characters, "=" and the text that stands in for any of them.
constexpr std::string_view kTransliterations =
    "ĀĂĄǍǞǠǺȀȂȦḀẠẢẤẦẨẪẬẮẰẲẴẶ=A ḂḄḆ=B ĆĈĊČḈ=C "
    "ĎĐḊḌḎḐḒ=D ĒĔĖĘĚȄȆȨḔḖḘḚḜẸẺẼẾỀỂỄỆ=E Ḟ=F ĜĞĠĢǦǴḠ=G "
    "ĤĦȞḢḤḦḨḪ=H ĨĪĬĮİǏȈȊḬḮỈỊ=I Ĵ=J ĶǨḰḲḴ=K ĹĻĽĿŁḶḸḺḼ=L "
    "ḾṀṂ=M ŃŅŇǸṄṆṈṊ=N "
    "ŌŎŐƠǑǪǬȌȎȪȬȮȰṌṎṐṒỌỎỐỒỔỖỘỚỜỞỠỢ=O ṔṖ=P "
    "ŔŖŘȐȒṘṚṜṞ=R ŚŜŞȘṠṢṤṦṨ=S ŢŤŦȚṪṬṮṰ=T "
    "ŨŪŬŮŰŲƯǓǕǗǙǛȔȖṲṴṶṸṺỤỦỨỪỬỮỰ=U ṼṾ=V ŴẀẂẄẆẈ=W ẊẌ=X "
    "ŶȲẎỲỴỶỸ=Y ŹŻẐẒẔ=Z āăąǎǟǡǻȁȃȧḁạảấầẩẫậắằẳẵặ=a "
    "ḃḅḇ=b ćĉċčḉ=c ďđḋḍḏḑḓ=d ēĕėęěȅȇȩḕḗḙḛḝẹẻẽếềểễệ=e "
    "ḟ=f ĝğġģǧǵḡ=g ĥħȟḣḥḧḩḫẖ=h ĩīĭįıǐȉȋḭḯỉị=i ĵǰ=j ķǩḱḳḵ=k "
    "ĺļľŀłḷḹḻḽ=l ḿṁṃ=m ńņňǹṅṇṉṋ=n "
    "ōŏőơǒǫǭȍȏȫȭȯȱṍṏṑṓọỏốồổỗộớờởỡợ=o ṕṗ=p "
    "ŕŗřȑȓṙṛṝṟ=r śŝşſșṡṣṥṧṩẛ=s ţťŧțṫṭṯṱẗ=t "
    "ũūŭůűųưǔǖǘǚǜȕȗṳṵṷṹṻụủứừửữự=u ṽṿ=v ŵẁẃẅẇẉẘ=w ẋẍ=x "
    "ŷȳẏẙỳỵỷỹ=y źżẑẓẕ=z ǢǼ=AE Ǿ=Ø ǣǽ=ae ǿ=ø Ĳ=IJ ĳ=ij Ǆ=DZ ǅ=Dz ǆ=dz Ǉ=LJ "
    "ǈ=Lj ǉ=lj Ǌ=NJ ǋ=Nj ǌ=nj Ǳ=DZ ǲ=Dz ǳ=dz ℀=a/c ℁=a/s ℃=°C ℅=c/o ℆=c/u ℉=°F №=No "
    "℠=SM ℻=FAX K=K Å=A ㍱=hPa ㍴=bar ㍷=dm ㍸=dm² ㍹=dm³ ㎀=pA ㎁=nA ㎂=µA ㎃=mA ㎄=kA ㎅=KB ㎆=MB ㎈=cal "
    "㎊=pF ㎋=nF ㎌=µF ㎍=µg ㎎=mg ㎏=kg ㎐=Hz ㎑=kHz ㎒=MHz ㎓=GHz ㎔=THz ㎙=fm ㎚=nm "
    "㎛=µm ㎜=mm ㎝=cm ㎞=km ㎟=mm² ㎠=cm² ㎡=m² ㎢=km² ㎣=mm³ ㎤=cm³ ㎥=m³ ㎦=km³ ㎧=m/s "
    "㎩=Pa ㎪=kPa ㎫=MPa ㎬=GPa ㎭=rad ㎰=ps ㎱=ns ㎲=µs ㎳=ms ㎴=pV "
    "㎵=nV ㎶=µV ㎷=mV ㎸=kV ㎹=MV ㎺=pW ㎻=nW ㎼=µW ㎽=mW ㎾=kW ㎿=MW ㏃=Bq ㏈=dB ㏉=Gy ㏐=lm "
    "㏓=lx ㏖=mol ㏛=sr ㏜=Sv ㏝=Wb ﬀ=ff ﬁ=fi ﬂ=fl ﬃ=ffi ﬄ=ffl ﬅ=st ﬆ=st ΄=´ ΅=¨ ɑ=a ɡ=g ᴀ=A "
    "℡=TEL ㋌=Hg ㋍=erg ㋎=eV ㋏=LTD";

// Every byte of the sheets' first set, then the transliterations: 815 rows. These are the letters with diacritics of
// the Latin extensions, digraphs and ligatures as their letters, a few phonetic and Greek characters, letterlike
// and squared unit signs (the Kelvin and Ångström signs among them); anything else falls back to the bullet.
std::vector<UniMapEntry> MakeBuiltInUniMap() {
  std::vector<UniMapEntry> table;
  for (int byte = 1; byte <= 0xFF; ++byte)
    table.push_back({Cp1252CodePoint(uint8_t(byte)), std::string(1, char(byte))});
  std::vector<int32_t> characters, replacement;
  for (const std::string& word : SplitWords(kTransliterations)) {
    const size_t equals = word.find('=');
    Utf8ToCodePoints(word.substr(0, equals), characters);
    Utf8ToCodePoints(word.substr(equals + 1), replacement);
    for (int32_t codePoint : characters) table.push_back({codePoint, {replacement.begin(), replacement.end()}});
  }
  std::ranges::sort(table, {}, &UniMapEntry::codePoint);
  return table;
}

}  // namespace

int32_t DecodeUtf8(std::string_view text, int* length) {
  if (length) *length = 1;
  const uint8_t lead = text.empty() ? 0 : text[0];
  if (lead < 0x80) return lead;
  const int count = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (lead < 0xC2 || lead > 0xF4 || text.size() < size_t(count)) return -1;
  int32_t codePoint = lead & (0x7F >> count);
  for (int i = 1; i < count; ++i) {
    if ((text[i] & 0xC0) != 0x80) return -1;
    codePoint = codePoint << 6 | (text[i] & 0x3F);
  }
  constexpr int32_t kSmallestOfLength[] = {0, 0, 0x80, 0x800, 0x10000};
  if (codePoint < kSmallestOfLength[count] || codePoint > kLastCodePoint) return -1;
  if (length) *length = count;
  return codePoint;
}

std::string EncodeUtf8(uint32_t codePoint) {
  if (codePoint > uint32_t(kLastCodePoint)) return {};
  if (codePoint < 0x80) return {char(codePoint)};
  const int count = codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
  std::string bytes(count, '\0');
  for (int i = count - 1; i > 0; --i, codePoint >>= 6) bytes[i] = char(0x80 | (codePoint & 0x3F));
  bytes[0] = char(0xFF00 >> count | codePoint);
  return bytes;
}

void AppendCodePoint(std::string& text, uint32_t codePoint) { text += EncodeUtf8(codePoint); }

int Utf8ToCodePoints(std::string_view text, std::vector<int32_t>& codePoints) {
  codePoints.clear();
  int escaped = 0;
  for (int length = 0; !text.empty(); text.remove_prefix(length)) {
    const int32_t codePoint = DecodeUtf8(text, &length);
    codePoints.push_back(codePoint >= 0 ? codePoint : kEscapedByteBase + uint8_t(text[0]));
    escaped += codePoint < 0;
  }
  return escaped;
}

std::string Utf8Substring(std::string_view text, int start, int count) {
  std::vector<size_t> offsets = {0};
  for (int length = 0; offsets.back() < text.size(); offsets.push_back(offsets.back() + length)) {
    DecodeUtf8(text.substr(offsets.back()), &length);
  }
  const int total = int(offsets.size()) - 1;
  const int first = std::clamp(start < 0 ? total + start : start, 0, total);
  const int end = count < 0 ? total : first + std::min(count, total - first);
  return std::string(text.substr(offsets[first], offsets[end] - offsets[first]));
}

bool IsAscii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return uint8_t(c) < 0x80; });
}

std::string Cp1252ToUtf8(std::string_view text) {
  std::string utf8;
  for (char c : text) AppendCodePoint(utf8, Cp1252CodePoint(c));
  return utf8;
}

std::span<const UniMapEntry> BuiltInUniMap() {
  static const std::vector<UniMapEntry> table = MakeBuiltInUniMap();
  return table;
}

std::string ApplyUniMap(std::string_view utf8, char marker, std::span<const UniMapEntry> table) {
  std::string result;
  for (int length = 0; !utf8.empty(); utf8.remove_prefix(length)) {
    const int32_t codePoint = DecodeUtf8(utf8, &length);
    if (codePoint >= 0 && length == 1) {
      result += utf8[0];
      continue;
    }
    const auto row = std::ranges::lower_bound(table, codePoint, {}, &UniMapEntry::codePoint);
    if (row != table.end() && row->codePoint == codePoint) {
      result += row->text;
    } else {
      result += marker;
    }
  }
  return result;
}

namespace {
std::mutex languageMapLock;
std::shared_ptr<const std::vector<UniMapEntry>> languageMap;
}  // namespace

void SetLanguageUniMap(std::vector<UniMapEntry> table) {
  auto loaded = table.empty() ? nullptr : std::make_shared<const std::vector<UniMapEntry>>(std::move(table));
  const std::lock_guard lock(languageMapLock);
  languageMap = std::move(loaded);
}

std::string ApplyLanguageUniMap(std::string_view utf8) {
  std::shared_ptr<const std::vector<UniMapEntry>> table;
  {
    const std::lock_guard lock(languageMapLock);
    table = languageMap;
  }
  return table ? ApplyUniMap(utf8, kUniMapMarker, *table) : ApplyUniMap(utf8);
}
