// The nodes the lexer makes for tokens that are not values: keywords, operators and punctuation, and names. The
// parser reads their codes, keeps a name's node where the tree needs the name as text, and drops the rest once their
// rule is reduced.
#pragma once

#include <optional>
#include <string>

#include "script/lang/value.h"

class KeywordThing final : public TslRef {
 public:
  /// `code` is a character for a one-character token, else a TslTokenCode.
  KeywordThing(TslInterp& interp, int code, int line) : TslRef(interp, line), code_(code) {}

  const char* TypeName() const override { return "Keyword"; }
  TslKind ValueKind() const override { return KIND_TOKEN; }
  int TokenType() const override { return code_; }
  TslPtr Resolve() override { return nullptr; }
  TslPtr Clone() override { return new KeywordThing(interp, code_, line); }
  std::string Description() override { return "Keyword " + std::to_string(code_); }

 private:
  const int code_;
};

class IdentThing final : public TslRef {
 public:
  /// A node without a name reads as an empty text.
  IdentThing(TslInterp& interp, std::optional<std::string> name, int line)
      : TslRef(interp, line), name_(std::move(name)) {}

  const char* TypeName() const override { return "Ident"; }
  TslKind ValueKind() const override { return KIND_TOKEN; }
  int TokenType() const override;
  TslPtr Resolve() override { return nullptr; }
  std::optional<std::string> ToCString() override { return name_.value_or(""); }
  TslPtr Clone() override { return new IdentThing(interp, name_, line); }
  std::string Description() override { return "Ident " + name_.value_or(""); }

 private:
  const std::optional<std::string> name_;
};
