// The text side of the open-vocabulary detector: the word-piece vocabulary and the prompt's tokens, position ids and
// phrase-block attention mask. Work is on bytes, never decoded UTF-8: bytes from 0x80 up stay inside their words.
#include "neural/backend/api/ml_exception.h"
#include "neural/backend/api/models_dirs.h"
#include "neural/kit/models/sam.h"
#include "neural/kit/util.h"

#include <cctype>
#include <filesystem>
#include <stdexcept>

namespace SAM {

namespace {

// Together with [CLS] and [SEP] a prompt yields at most 52 tokens; pieces past the fiftieth are
// dropped without an error.
constexpr size_t kMaxPieces = 50;

// Vertical tab and form feed are not in this set, so BasicTokenizer drops them as control
// characters instead of splitting there: "a\vb" becomes "ab".
bool IsWhite(unsigned char b) { return b == ' ' || b == '\t' || b == '\n' || b == '\r'; }

}  // namespace

// Runs of white space give no empty pieces, and an empty or blank text gives an empty vector.
std::vector<std::string> whitespace_tokenize(const std::string& text) {
  std::vector<std::string> pieces;
  std::string piece;
  for (const char ch : text) {
    if (IsWhite(static_cast<unsigned char>(ch))) {
      if (!piece.empty()) pieces.push_back(std::move(piece));
      // A moved-from string holds an unspecified value, so it is cleared before the next piece
      // grows in it.
      piece.clear();
    } else {
      piece += ch;
    }
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));
  return pieces;
}

// Cleans the bytes, lower-cases each word if asked, then sets every punctuation byte apart with
// spaces and splits once more: "A cat. Dog?" gives "a", "cat", ".", "dog", "?".
std::vector<std::string> BasicTokenizer::tokenize(const std::string& text) const {
  std::string cleaned;
  cleaned.reserve(text.size());
  for (const char ch : text) {
    // The cctype functions are undefined for negative arguments, which a plain char from 0x80 up
    // can be.
    const auto b = static_cast<unsigned char>(ch);
    if (b == 0x00 || b == 0x7F) continue;
    if (IsWhite(b)) {
      if (cleaned.empty() || cleaned.back() != ' ') cleaned += ' ';
    } else if (!std::iscntrl(b)) {
      cleaned += ch;
    }
  }
  std::string joined;
  for (std::string word : whitespace_tokenize(cleaned)) {
    if (lowerCase)
      for (char& ch : word) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    std::string piece;
    const auto emit = [&](const std::string& text) {
      if (!joined.empty()) joined += ' ';
      joined += text;
    };
    for (const char ch : word) {
      // Hyphens and apostrophes count as well: "t-shirt" becomes "t", "-", "shirt".
      if (std::ispunct(static_cast<unsigned char>(ch))) {
        if (!piece.empty()) emit(piece);
        piece.clear();
        emit(std::string(1, ch));
      } else {
        piece += ch;
      }
    }
    if (!piece.empty()) emit(piece);
  }
  return whitespace_tokenize(joined);
}

// Greedy longest match from the left: with "play" and "##ing" in the vocabulary but not "playing",
// the word "playing" gives those two pieces.
std::vector<std::string> WordpieceTokenizer::tokenize_tokens(const std::vector<std::string>& words) const {
  std::vector<std::string> output;
  for (const std::string& word : words)
    for (const std::string& piece : whitespace_tokenize(word)) {
      // The limit counts bytes, not characters, and a negative one acts as 0.
      if (piece.size() > size_t(std::max(maxWordBytes, 0))) {
        output.push_back(unknownToken);
        continue;
      }
      // Collected apart from the output, so that a word failing halfway leaves one unknown token
      // and none of its earlier pieces.
      std::vector<std::string> pieces;
      size_t start = 0;
      bool failed = false;
      while (start < piece.size()) {
        size_t end = piece.size();
        std::string found;
        // The candidate shrinks from its end; "##" marks a piece that continues a word. With a
        // null vocabulary nothing matches and the word becomes unknown.
        for (; end > start; --end) {
          std::string candidate = (start > 0 ? "##" : "") + piece.substr(start, end - start);
          if (vocab && vocab->count(candidate)) {
            found = std::move(candidate);
            break;
          }
        }
        if (end == start) {
          failed = true;
          break;
        }
        pieces.push_back(std::move(found));
        start = end;
      }
      if (failed)
        output.push_back(unknownToken);
      else
        output.insert(output.end(), pieces.begin(), pieces.end());
    }
  return output;
}

// The first folder holding the file wins. A token's id is its zero-based line number, so blank
// lines use up ids too.
Vocab GdinoTmpState::load_vocab(ML::Ptr<ML::String> modelsFolder) {
  for (const auto& folder : ML::Util::splitModelsDirs(ML::Text(modelsFolder))) {
    const std::filesystem::path file = folder / "vocab.txt";
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) continue;
    const std::string text = ML::Util::readFile(file, std::ios::in);
    Vocab vocab;
    size_t start = 0;
    int32_t id = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
      // The map gets its copy first, because the next statement moves the line away.
      vocab.tokenToId.emplace(line, id++);
      vocab.idToToken.push_back(std::move(line));
      // Without a final newline this passes the end of the text and stops the loop; with one, no
      // extra empty token is added.
      start = end + 1;
    }
    return vocab;
  }
  ML::Util::fail("Failed to load vocab");
}

// For "cat. dog." the tokens are [CLS] cat . dog . [SEP] with positions 0 0 1 0 1 0, and the mask
// joins "cat ." and "dog ." as two separate blocks.
GdinoTmpState::TokenizedTextPrompt GdinoTmpState::tokenizeTextPrompt(const std::string& prompt) const {
  const std::vector<std::string> words = BasicTokenizer{true}.tokenize(prompt);
  const std::vector<std::string> pieces = WordpieceTokenizer{&vocab.tokenToId, "[UNK]", 200}.tokenize_tokens(words);
  std::vector<std::string> tokens{"[CLS]"};
  tokens.insert(tokens.end(), pieces.begin(), pieces.begin() + long(std::min(pieces.size(), kMaxPieces)));
  tokens.push_back("[SEP]");
  const size_t n = tokens.size();

  TokenizedTextPrompt result;
  for (const std::string& token : tokens) {
    const auto found = vocab.tokenToId.find(token);
    // "[UNK]" itself must be in the vocabulary once a word cannot be split.
    if (found == vocab.tokenToId.end()) throw std::runtime_error("token not in vocab: " + token);
    result.inputIds.push_back(found->second);
  }
  for (const char* special : {"[CLS]", "[SEP]", ".", "?"}) {
    const auto found = vocab.tokenToId.find(special);
    if (found == vocab.tokenToId.end()) throw std::runtime_error(std::string("special token missing: ") + special);
    result.specialTokenIds.push_back(found->second);
  }
  // Each phrase, up to and including its separator, is one fully connected block with positions counted inside it.
  std::vector<uint8_t> attends(n * n, 0);
  // Every token attends to itself; [CLS] and [SEP] attend to nothing else.
  for (size_t i = 0; i < n; ++i) attends[i * n + i] = 1;
  result.positionIds.assign(n, 0);
  size_t previous = 0;
  for (size_t p = 0; p < n; ++p) {
    if (std::find(result.specialTokenIds.begin(), result.specialTokenIds.end(), result.inputIds[p]) ==
        result.specialTokenIds.end())
      continue;
    // The closing [SEP] forms no block, so words after the last separator keep only their diagonal
    // entry and position 0.
    if (p != 0 && p != n - 1 && p > previous) {
      for (size_t r = previous + 1; r <= p; ++r)
        for (size_t c = previous + 1; c <= p; ++c) attends[r * n + c] = 1;
      for (size_t k = 0; k < p - previous; ++k) result.positionIds[previous + 1 + k] = int64_t(k);
    }
    if (p == 0 || p == n - 1) result.positionIds[p] = 0;
    previous = p;
  }
  result.textMask.assign(attends.begin(), attends.end());
  return result;
}

void GdinoTmpState::TokenizedTextPrompt::setTensors(ML::DataType intType, const std::shared_ptr<ML::BackendTensor>& ids,
                                                    const std::shared_ptr<ML::BackendTensor>& positions,
                                                    const std::shared_ptr<ML::BackendTensor>& mask) const {
  mask->set(textMask.data());
  if (intType == ML::DataType::I64) {
    ids->set(inputIds.data());
    positions->set(positionIds.data());
  } else if (intType == ML::DataType::I32) {
    const auto narrow = [](const std::vector<int64_t>& values) {
      return std::vector<int32_t>(values.begin(), values.end());
    };
    // The narrowed copy dies at the end of the statement, so set() must have finished reading when
    // it returns.
    ids->set(narrow(inputIds).data());
    positions->set(narrow(positionIds).data());
  } else {
    ML::Util::fail("Unexpected int_dt");
  }
}

}  // namespace SAM
