#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Translatable texts. A module declares its texts as static objects of the classes below, which
// register themselves, and asks them for the text to show. For a plain message or label, write
// "Text"_tr. Look-ups give English until a language is loaded at start-up, and only read after that.

/// The 31-bit hash by which language files identify a text.
constexpr int LanguageHash(std::string_view text) {
  std::uint64_t hash = 0;
  for (char c : text) hash = (hash * 257 + static_cast<unsigned char>(c)) % 2147483647;
  return static_cast<int>(hash);
}

class LanguageTable;

/// A text in the loaded language and in English, which tooltips show while shift or control is held.
struct TipText {
  std::string translated;
  std::string english;
};

/// The translation of a text known only at run time, or the text itself.
std::string Translate(std::string_view english);

/// Something that owns translatable texts. It is registered for as long as it lives.
class TextOwner {
 public:
  TextOwner(const TextOwner&) = delete;
  TextOwner& operator=(const TextOwner&) = delete;

  /// The owner's English texts by key.
  virtual std::vector<std::pair<int, std::string_view>> Texts() const = 0;
  std::string_view Name() const { return name_; }
  static std::vector<const TextOwner*> All();

 protected:
  /// The name is not copied.
  explicit TextOwner(std::string_view name);
  ~TextOwner();
  TipText Text(int key, std::string_view english) const;

 private:
  std::string_view name_;
};

/// One text, named by `key`. Both are literals.
class TipRecord final : public TextOwner {
 public:
  TipRecord(const char* key, const char* english) : TextOwner(key), english_(english) {}
  TipText Get() const { return Text(0, english_); }
  std::vector<std::pair<int, std::string_view>> Texts() const override;

 private:
  const char* english_;
};

inline TipText GetTipText(const TipRecord& record) { return record.Get(); }

/// A module's messages and labels, looked up by their English text.
class TipTable {
 public:
  TipTable(std::initializer_list<const char*> texts);
  /// Empty for a text that the table doesn't hold.
  std::string Lookup(std::string_view english) const;
  /// The text in a previewed language (null for English); a text not held comes back as it is.
  std::string LookupIn(std::string_view english, const LanguageTable* language) const;

 private:
  std::map<int, TipRecord> records_;
};

/// "OK", "Cancel", "Yes", "No", "Save", "Retry", "Abort" and "Ignore".
extern const TipTable StandardButtonTips;

struct ControlTip {
  int controlId;
  const char* text;  ///< null or empty when the control supplies its own
};

/// The tooltips of a dialog's controls.
class ControlTipTable final : public TextOwner {
 public:
  ControlTipTable(const char* name, std::vector<ControlTip> rows) : TextOwner(name), rows_(std::move(rows)) {}
  std::optional<TipText> Find(int controlId) const;
  std::span<const ControlTip> Rows() const { return rows_; }
  std::vector<std::pair<int, std::string_view>> Texts() const override;

 private:
  std::vector<ControlTip> rows_;
};

/// What identifies the label of one item of a generated panel.
struct GuiItemText {
  int kind = 0;
  int ids[4] = {-1, -1, -1, -1};
  std::string parameter;
  std::string text;

  int Key() const;
};

/// The labels of a generated panel.
class GuiDescTable final : public TextOwner {
 public:
  GuiDescTable(const char* name, std::vector<GuiItemText> items) : TextOwner(name), items_(std::move(items)) {}
  std::vector<std::pair<int, std::string_view>> Texts() const override;
  /// Empty when the table has no text for the item, which then keeps its own.
  friend std::optional<std::string> FindGuiItemText(const GuiDescTable& table, const GuiItemText& item);

 private:
  std::vector<GuiItemText> items_;
};

/// Texts named by key texts.
class TextTable final : public TextOwner {
 public:
  explicit TextTable(const char* name, std::initializer_list<std::pair<const char*, const char*>> pairs = {});
  /// Enters a text found at run time, in a script or a toolbar file. Main thread only.
  void Add(std::string_view key, std::string_view english);
  std::vector<std::pair<int, std::string_view>> Texts() const override;
  friend std::optional<TipText> FindLanguageText(const TextTable& table, std::string_view key);

 private:
  std::map<int, std::string> texts_;
};

// These four follow what is installed: whoever reads a script, dialog or toolbar adds its texts.
TextTable& TesselTitles();        ///< by script name
TextTable& TesselArgs();          ///< by "script::dialog::parameter"
TextTable& DialogTranslations();  ///< filled by RegisterDialogTexts (language_table.h)
TextTable& XmlTools();            ///< by "Cam::group::label" or "Per::group::label"

template <std::size_t N>
struct TextLiteral {
  constexpr TextLiteral(const char (&literal)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = literal[i];
  }
  char text[N];
};

template <TextLiteral kLiteral>
inline const TipRecord kLiteralRecord{kLiteral.text, kLiteral.text};

/// The text in the loaded language. Using it is enough to list the text for translators.
template <TextLiteral kLiteral>
std::string operator""_tr() {
  static_cast<void>(&kLiteralRecord<kLiteral>);
  return Translate(kLiteral.text);
}
