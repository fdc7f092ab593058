#pragma once

#include <string>
#include <vector>

#include "script/lang/value.h"

class TslInterp;

/// Any other token's code is its one character.
enum TslTokenCode {
  TOK_START = 256,  ///< before the first token
  TOK_END_OF_INPUT = 257,
  TOK_FOR = 280,
  TOK_END,
  TOK_WHILE,
  TOK_IN,
  TOK_BREAK,
  TOK_CONTINUE,
  TOK_RETURN,
  TOK_FUNCTION,
  TOK_IDENT,
  TOK_LOCAL,
  TOK_IF,
  TOK_ELSE,
  TOK_ELSIF,
  TOK_ELSEIF,
  TOK_DELETE,
  TOK_ADD_ASSIGN,
  TOK_SUB_ASSIGN,
  TOK_MUL_ASSIGN,
  TOK_DIV_ASSIGN,
  TOK_AND_ASSIGN,
  TOK_OR_ASSIGN,
  TOK_XOR_ASSIGN,
  TOK_OROR,
  TOK_ANDAND,
  TOK_EQ,
  TOK_LE,
  TOK_GE,
  TOK_NE,
  TOK_SHL,
  TOK_SHR,
  TOK_POW,
  TOK_INCR,
  TOK_DECR,
  TOK_STRING,
  TOK_NUMBER,
  TOK_NEW,
};

/// The code of a keyword or a two-character operator, or 0.
int TslCodeOf(std::string_view text);

struct TslToken {
  /// The token's node: a KeywordThing, an IdentThing, or the string or number value.
  TslPtr node;
  /// The name, the string's content, or the operator.
  std::string text;
  /// Where it ends.
  int line = 0;

  /// The grammar's terminal code.
  int Code() const { return node ? node->TokenType() : 0; }
};

/// Cuts a script, and those it includes, into tokens.
class TslLexer {
 public:
  TslLexer(TslInterp& interp, std::string text, const std::string& path);

  TslToken NextToken();
  /// Reports a syntax error at the start of the latest token.
  void Error(std::string_view message) const;

 private:
  struct Source {
    std::string text, path;
    size_t position = 0;
    /// Its own line at which an INCLUDE suspended it.
    int suspendedLine = 0;
  };

  /// EOF past the end.
  int Peek(size_t ahead = 0) const;
  int Take();
  bool TakeIf(char expected);
  std::string TakeWhile(bool (*fits)(int), size_t most = std::string::npos);

  TslToken Make(int code, std::string text = {}, double number = 0) const;
  TslToken ScanNumber();
  TslToken ScanString();
  TslToken ScanTextBlock();
  void ScanEscape(std::string& text);
  void Include();
  void SwitchSource(int localLine);

  TslInterp& interp_;
  /// The file being read is the last.
  std::vector<Source> sources_;
  bool startsWithText_ = false;
  int line_ = 1, column_ = 1, tokenLine_ = 1, tokenColumn_ = 1;
};
