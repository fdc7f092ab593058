#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/files.h"
#include "core/base/strings.h"
#include "core/language/language_table.h"
#include "support/core/test_folders.h"

/// The interface language for the rest of the scope: the translators' template of every registered text with some
/// English texts replaced. English again at the end, for the tests that follow in the same process.
class ScopedLanguage {
 public:
  ScopedLanguage() {
    InterfaceLanguage().Build();
    if (InterfaceLanguage().WriteTemplate(folder_.File("template.csv")))
      template_ = ReadWholeFile(folder_.File("template.csv")).value_or("");
  }
  ScopedLanguage(const ScopedLanguage&) = delete;
  ScopedLanguage& operator=(const ScopedLanguage&) = delete;
  ~ScopedLanguage() { InterfaceLanguage().Clear(); }

  /// The template as written, which lists every registered English text.
  const std::string& Template() const { return template_; }

  /// Loads the template with `english` read as `translated`. False when the file can't be written or read back.
  bool Translate(std::string_view english, std::string_view translated) { return Translate({{english, translated}}); }
  /// Loads the template with each pair's English text read as its translation.
  bool Translate(std::initializer_list<std::pair<std::string_view, std::string_view>> translations) {
    std::string texts = template_;
    for (const auto& [english, translated] : translations) ReplaceAll(texts, english, translated);
    return WriteWholeFile(folder_.File("language.csv"), texts) &&
           InterfaceLanguage().ReadCsv(folder_.File("language.csv"), true);
  }

 private:
  TempFolder folder_;
  std::string template_;
};
