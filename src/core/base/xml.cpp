#include "core/base/xml.h"

#include <algorithm>

#include "core/base/files.h"
#include "core/base/strings.h"
#include "core/base/text_cursor.h"
#include "core/base/utf8.h"

using namespace text_cursor;

namespace {

constexpr int kDeepestNesting = 500;

struct Entity {
  char character;
  std::string_view name;
};
constexpr Entity kEntities[] = {{'&', "amp"}, {'<', "lt"}, {'>', "gt"}, {'"', "quot"}, {'\'', "apos"}};

std::string WithoutWhiteSpace(std::string_view text) { return Join(SplitWords(text), ""); }

class XmlReader {
 public:
  explicit XmlReader(std::string_view document) : cursor_(document) {}

  /// Reads up to the node's end tag; at depth 0, up to the end of the document. Text outside the root element is
  /// dropped. A document that ends inside an element was cut short: the read fails, keeping the elements read so far
  /// without the text of those left open.
  bool ReadContent(XmlNode& node, int depth) {
    if (depth > kDeepestNesting) return false;
    std::string text;
    for (;;) {
      text += TakeUntil(cursor_, "<&\r");
      if (cursor_.empty()) return depth == 0;
      if (Accept(cursor_, "\r\n") || Accept(cursor_, "\r")) {
        text += '\n';
      } else if (Accept(cursor_, "&")) {
        ReadReference(text);
      } else if (Accept(cursor_, "<!")) {
        if (!ReadDeclaration(node)) return false;
      } else if (Accept(cursor_, "<?")) {
        if (!ReadInstruction(node, depth)) return false;
      } else {
        Accept(cursor_, "<");
        TakeWhile(cursor_, kWhiteSpace);
        if (Accept(cursor_, "/")) break;
        if (!ReadElement(*node.NewChild({}), depth + 1)) return false;
      }
    }
    node.text += text;
    // At depth 0 an end tag with the document's own name ends the read there.
    return WithoutWhiteSpace(TakeUntil(cursor_, ">")) == node.name && Accept(cursor_, ">");
  }

 private:
  void ReadReference(std::string& out) {
    const std::string_view start = cursor_;
    const bool numeric = Accept(cursor_, "#");
    const bool hexadecimal = numeric && !TakeWhile(cursor_, "xX", 1).empty();
    const std::string_view body = TakeWhile(cursor_, hexadecimal ? kHexDigits : numeric ? kDigits : kLetters);
    if (!Accept(cursor_, ";")) {
      out.append("&").append(TakenSince(start, cursor_));
    } else if (numeric) {
      const unsigned value = hexadecimal ? HexValue(body) : ParseInt(body).value_or(0);
      // Old files spell 8-bit text byte by byte, so only values beyond a byte are taken for code points.
      if (value > 0xFF) {
        AppendCodePoint(out, value);
      } else if (value != 0) {
        out += char(value);
      }
    } else {
      const Entity* entity = std::ranges::find(kEntities, body, &Entity::name);
      out += entity == std::end(kEntities) ? '?' : entity->character;
    }
  }

  /// Markup that begins with "<!" runs to the next '>'. It is a comment when it both begins and ends with "--" and
  /// is longer than three characters, so a '>' inside a comment ends it; anything else is kept as a declaration.
  bool ReadDeclaration(XmlNode& node) {
    const std::string_view body = TakeUntil(cursor_, ">");
    if (!Accept(cursor_, ">")) return false;
    if (body.size() > 3 && body.starts_with("--") && body.ends_with("--")) return true;
    if (!node.declarations.empty()) node.declarations += "><!";
    node.declarations += body;
    return true;
  }

  /// Only the document's first instruction names the node read into, whatever tag it held, and adds its attributes;
  /// others must not rename the element they stand in.
  bool ReadInstruction(XmlNode& node, int depth) {
    XmlNode ignored;
    XmlNode& target = depth == 0 && !named_ ? node : ignored;
    if (depth == 0) named_ = true;
    target.name = TakeUntil(cursor_, " \t\r\n?>");
    for (;;) {
      TakeWhile(cursor_, kWhiteSpace);
      if (Accept(cursor_, "?")) return Accept(cursor_, ">");
      if (!ReadAttribute(target)) return false;
    }
  }

  bool ReadElement(XmlNode& node, int depth) {
    node.name = TakeUntil(cursor_, " \t\r\n/>");
    for (bool empty = false;;) {
      TakeWhile(cursor_, kWhiteSpace);
      if (Accept(cursor_, ">")) return empty || ReadContent(node, depth);
      if (Accept(cursor_, "/")) {
        empty = true;
      } else if (!ReadAttribute(node)) {
        return false;
      }
    }
  }

  bool ReadAttribute(XmlNode& node) {
    const std::string name = WithoutWhiteSpace(TakeUntil(cursor_, "=>"));
    if (!Accept(cursor_, "=")) return false;
    TakeWhile(cursor_, kWhiteSpace);
    if (!Accept(cursor_, "\"")) return false;
    // Line ends inside a value are kept as they are written.
    std::string value;
    for (;;) {
      value += TakeUntil(cursor_, "\"&");
      if (!Accept(cursor_, "&")) break;
      ReadReference(value);
    }
    if (!Accept(cursor_, "\"")) return false;
    node.AddAttribute(name, value);
    return true;
  }

  std::string_view cursor_;
  bool named_ = false;
};

void WriteAttributes(const XmlNode& node, std::string& out) {
  for (const auto& [name, value] : node.attributes) out += " " + name + "=\"" + XmlEscape(value) + "\"";
}

void WriteElement(const XmlNode& node, int indent, std::string& out) {
  out.append(indent, ' ').append("<").append(node.name);
  WriteAttributes(node, out);
  const bool hasText = node.text.find_first_not_of(" \t\n") != std::string::npos;
  if (node.children.empty()) {
    out += hasText ? ">" + XmlEscape(node.text) + "</" + node.name + ">\n" : "/>\n";
    return;
  }
  out += ">\n";
  if (hasText) out.append(indent + 2, ' ').append(XmlEscape(node.text)).append("\n");
  for (const XmlNodePtr& child : node.children) WriteElement(*child, indent + 2, out);
  out.append(indent, ' ').append("</" + node.name + ">\n");
}

}  // namespace

XmlNodePtr XmlNode::NewChild(std::string_view childName, std::string_view childText) {
  auto child = std::make_shared<XmlNode>();
  child->name = childName;
  child->text = childText;
  return children.emplace_back(std::move(child));
}

void XmlNode::RemoveChild(int index) {
  if (size_t(index) < children.size()) children.erase(children.begin() + index);
}

int XmlNode::FindChild(std::string_view childName) const {
  const auto found = std::ranges::find(children, childName, &XmlNode::name);
  return found == children.end() ? -1 : int(found - children.begin());
}

XmlNode* XmlNode::Child(std::string_view childName) const {
  const int index = FindChild(childName);
  return index < 0 ? nullptr : children[index].get();
}

XmlNode* XmlNode::FindByAttribute(std::string_view attribute, std::string_view value) {
  if (GetAttribute(attribute) == value) return this;
  for (const XmlNodePtr& child : children) {
    if (XmlNode* found = child->FindByAttribute(attribute, value)) return found;
  }
  return nullptr;
}

void XmlNode::CopyFrom(const XmlNode& other) {
  // Copied whole before anything is appended, since this node may be part of the other.
  XmlNode copy = other;
  for (XmlNodePtr& child : copy.children) {
    const XmlNodePtr original = std::exchange(child, std::make_shared<XmlNode>());
    child->CopyFrom(*original);
  }
  declarations = std::move(copy.declarations);
  name = std::move(copy.name);
  text = std::move(copy.text);
  attributes.insert(attributes.end(), copy.attributes.begin(), copy.attributes.end());
  children.insert(children.end(), copy.children.begin(), copy.children.end());
}

void XmlNode::AddAttribute(std::string_view attribute, std::string_view value) {
  InsertAttribute(int(attributes.size()), attribute, value);
}

void XmlNode::AddAttributeInt(std::string_view attribute, int value) { AddAttribute(attribute, std::to_string(value)); }

void XmlNode::AddAttributeDouble(std::string_view attribute, double value) {
  AddAttribute(attribute, StringPrintf("%lg", value));
}

void XmlNode::InsertAttribute(int index, std::string_view attribute, std::string_view value) {
  attributes.insert(attributes.begin() + std::clamp(index, 0, int(attributes.size())),
                    {std::string(attribute), std::string(value)});
}

void XmlNode::RemoveAttribute(int index) {
  if (size_t(index) < attributes.size()) attributes.erase(attributes.begin() + index);
}

int XmlNode::FindAttribute(std::string_view attribute) const {
  const auto found = std::ranges::find(attributes, attribute, &XmlAttribute::name);
  return found == attributes.end() ? -1 : int(found - attributes.begin());
}

std::optional<std::string> XmlNode::GetAttribute(std::string_view attribute) const {
  const int index = FindAttribute(attribute);
  if (index < 0) return std::nullopt;
  return attributes[index].value;
}

bool XmlNode::Parse(std::string_view document) {
  const bool ok = XmlReader(document).ReadContent(*this, 0);
  // The lone element is lifted into the node whether or not the rest read, so a partial tree keeps its shape.
  if (name.empty() && declarations.empty() && children.size() == 1) {
    const XmlNodePtr root = children.front();
    *this = *root;
  }
  return ok;
}

bool XmlNode::ReadFile(const std::string& path) {
  const std::optional<std::string> document = ReadWholeFile(path);
  return document && Parse(*document);
}

std::string XmlNode::ToText() const {
  std::string out;
  if (name == "xml") {
    // A document has one root element; with more, or none, only its declaration lines are written.
    out = "<?xml";
    WriteAttributes(*this, out);
    out += "?>\n";
    if (!declarations.empty()) out += "<!" + declarations + ">\n";
    if (children.size() == 1) WriteElement(*children.front(), 0, out);
  } else if (name.empty()) {
    // A node without a tag only holds a list of elements (a clipboard's contents, a document read without its
    // single root): an empty tag can't be written as an element, so its children are written one after another,
    // which reads back as the same list.
    if (!declarations.empty()) out += "<!" + declarations + ">\n";
    for (const XmlNodePtr& child : children) WriteElement(*child, 0, out);
  } else {
    WriteElement(*this, 0, out);
  }
  return out;
}

bool XmlNode::WriteFile(const std::string& path) const { return WriteWholeFile(path, ToText()); }

std::string XmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    const bool control = (uint8_t(c) < ' ' && kWhiteSpace.find(c) == kWhiteSpace.npos) || c == '\x7F';
    if (const Entity* entity = std::ranges::find(kEntities, c, &Entity::character); entity != std::end(kEntities)) {
      out.append("&").append(entity->name).append(";");
    } else if (control) {
      AppendPrintf(out, "&#%d;", c);
    } else {
      out += c;
    }
  }
  return out;
}
