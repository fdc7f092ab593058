#include "ui/gl/glyph_sheets.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <sstream>

#include "core/base/files.h"
#include "core/base/utf8.h"
#include "core/platform/gdi.h"
#include "ui/gl/gl_font.h"

namespace {

GlyphSheetPtr languageSheets[2];
std::vector<UniMapEntry> languageMap;

/// White text on black, read back as coverage.
class GlyphPainter {
 public:
  GlyphPainter(int width, int height)
      : dc(CreateCompatibleDC(nullptr)),
        area_{0, 0, width, height},
        bitmap_(CreateBitmap(width, height, 1, 32, nullptr)) {
    SelectObject(dc, bitmap_);
    SetTextColor(dc, RGB(255, 255, 255));
    Clear();
  }
  ~GlyphPainter() {
    DeleteDC(dc);
    DeleteObject(bitmap_);
  }

  void Clear() { FillSolidRect(dc, area_, 0); }

  GlyphSheet Read() const {
    // Fainter fringes would only widen the glyphs.
    constexpr uint8_t kFaint = 32;
    BITMAP store{};
    GetObject(bitmap_, sizeof store, &store);
    GlyphSheet sheet{area_.right, area_.bottom, {}};
    for (int y = sheet.height - 1; y >= 0; --y) {
      const uint8_t* row = static_cast<const uint8_t*>(store.bmBits) + y * store.bmWidthBytes;
      for (int x = 0; x < sheet.width; ++x) sheet.coverage.push_back(row[4 * x] < kFaint ? 0 : row[4 * x]);
    }
    return sheet;
  }

  /// How far below the point given to TextOut the selected font's baseline lies.
  int FindBaseline() {
    TextOut(dc, 0, 0, "H");
    const std::vector<uint8_t> ink = Read().coverage;
    Clear();
    const auto last = std::find_if(ink.rbegin(), ink.rend(), [](uint8_t level) { return level >= 128; });
    return int(ink.rend() - last) / area_.right + 1;
  }

  HDC dc;

 private:
  RECT area_;
  HBITMAP bitmap_;
};

GlyphSheetPtr RenderGlyphSheet(int density) {
  const int cell = 16 * density, fontSize = 12 * density;
  GlyphPainter painter(kGlyphColumns * cell, kGlyphRows * cell);
  const HFONT fonts[] = {CreateFont("Inter", fontSize), CreateFont("Inter", fontSize, true)};
  SelectObject(painter.dc, fonts[0]);
  const int drop = GlyphAscent(cell) - painter.FindBaseline();
  for (int glyph = 0; glyph < kGlyphCount; ++glyph) {
    const char byte = char(glyph % kGlyphSetSize);
    const std::string character = Cp1252ToUtf8({&byte, 1});
    if (const int code = DecodeUtf8(character); code <= ' ' || (code >= 0x7F && code < 0xA0)) continue;
    const int left = glyph / kGlyphRows * cell, top = glyph % kGlyphRows * cell;
    const RECT box{left, top, left + cell, top + cell};
    SetClipRect(painter.dc, &box);
    SelectObject(painter.dc, fonts[glyph / kGlyphSetSize]);
    TextOut(painter.dc, left + density, top + drop, character);
  }
  for (const HFONT font : fonts) DeleteObject(font);
  return std::make_shared<GlyphSheet>(painter.Read());
}

std::optional<UniMapEntry> ParseMapLine(const std::string& line) {
  std::istringstream words(line);
  uint32_t code;
  std::string pairs;
  // A map file comes with a language: an odd count of digits refuses the line, where a damaged file of the program's
  // own would be a fault, so that a bad language file cannot stop the program.
  if (!(words >> std::hex >> code >> pairs) || pairs.size() % 2) return std::nullopt;
  UniMapEntry entry{int32_t(code), {}};
  for (const char* pair = pairs.c_str(); *pair; pair += 2) {
    uint8_t byte = 0;
    if (std::from_chars(pair, pair + 2, byte, 16).ptr == pair + 2 && byte) entry.text += char(byte);
  }
  return entry;
}

std::optional<GlyphSheet> ReadGlyphSheet(const std::string& path) {
  const std::optional<std::string> file = ReadWholeFile(path);
  return file ? GlyphSheet::FromBmp(*file) : std::nullopt;
}

}  // namespace

std::optional<GlyphSheet> GlyphSheet::FromBmp(std::string_view file) {
  constexpr size_t kHeaderAt = 14, kPixelsAt = 1078;
  if (file.size() < kPixelsAt) return std::nullopt;
  BITMAPINFOHEADER header;
  std::memcpy(&header, file.data() + kHeaderAt, sizeof header);
  GlyphSheet sheet{header.biWidth, header.biHeight, {}};
  // Sheets other than the program's own come with a language: one that is not 8 bits a pixel is refused, rather than
  // asserted on, so that a damaged language file changes nothing.
  if (header.biBitCount != 8 || sheet.width < kGlyphColumns || sheet.height < kGlyphRows ||
      size_t(sheet.width) * sheet.height > file.size() - kPixelsAt)
    return std::nullopt;
  for (int y = sheet.height - 1; y >= 0; --y) {
    const std::string_view row = file.substr(kPixelsAt + size_t(y) * sheet.width, sheet.width);
    sheet.coverage.insert(sheet.coverage.end(), row.begin(), row.end());
  }
  return sheet;
}

GlyphSheetPtr CurrentGlyphSheet(int density) {
  static GlyphSheetPtr builtIn[2];
  const int index = density > 1;
  if (languageSheets[index]) return languageSheets[index];
  if (!builtIn[index]) builtIn[index] = RenderGlyphSheet(index + 1);
  return builtIn[index];
}

int LoadUniMap(const std::string& path) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  const std::optional<std::string> file = ReadWholeFile(path);
  if (!file) return 0;
  std::istringstream lines(*file);
  // Map files are read through a line buffer of 256 bytes: a longer line is taken as several lines of 255. The
  // byte-order mark is taken off the first piece read, so it counts towards that piece's 255 bytes.
  constexpr size_t kLinePiece = 255;
  bool firstPiece = true;
  for (std::string line; std::getline(lines, line);) {
    for (size_t at = 0; at == 0 || at < line.size(); at += kLinePiece) {
      std::string piece = line.substr(at, kLinePiece);
      if (firstPiece && piece.starts_with(kByteOrderMark)) piece.erase(0, kByteOrderMark.size());
      firstPiece = false;
      if (const auto entry = ParseMapLine(piece)) languageMap.push_back(*entry);
    }
  }
  std::ranges::sort(languageMap, {}, &UniMapEntry::codePoint);
  SetLanguageUniMap(languageMap);
  return int(languageMap.size());
}

bool LoadLanguageFont(const std::string& languagePath) {
  const size_t dot = languagePath.find_last_of("./");
  const std::string base =
      dot != std::string::npos && languagePath[dot] == '.' ? languagePath.substr(0, dot) : languagePath;
  const auto normal = ReadGlyphSheet(base + "_1x.bmp"), doubled = ReadGlyphSheet(base + "_2x.bmp");
  if (!normal || !doubled || !FileExists(base + "_map.txt")) return false;
  // The two sheets become one texture's two size levels: a 2x sheet of another size would leave every text of the
  // views blank, so such a font is refused and its map not loaded.
  if (doubled->width != 2 * normal->width || doubled->height != 2 * normal->height) return false;
  languageSheets[0] = std::make_shared<GlyphSheet>(*normal);
  languageSheets[1] = std::make_shared<GlyphSheet>(*doubled);
  LoadUniMap(base + "_map.txt");
  return true;
}

void ResetLanguageFont() {
  languageSheets[0] = languageSheets[1] = nullptr;
  languageMap.clear();
  SetLanguageUniMap({});
}

std::string ToGlyphBytes(std::string_view text) {
  if (IsAscii(text)) return std::string(text);
  return ApplyLanguageUniMap(text);
}
