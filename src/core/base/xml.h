// A small XML tree: elements, double-quoted attributes, character data, comments and declarations. No CDATA sections,
// namespaces or validation, and no order is kept between text and child elements.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class XmlNode;
using XmlNodePtr = std::shared_ptr<XmlNode>;

struct XmlAttribute {
  std::string name, value;
};

class XmlNode {
 public:
  std::string declarations;  // the bodies of the "<!...>" markup directly inside, joined by "><!"
  std::string name;          // "xml" for a document that began with an XML declaration
  std::string text;
  std::vector<XmlAttribute> attributes;  // names may repeat
  std::vector<XmlNodePtr> children;      // shared: a script may hold a node longer than its tree lives

  void AddChild(XmlNodePtr child) { children.push_back(std::move(child)); }
  XmlNodePtr NewChild(std::string_view childName, std::string_view childText = {});
  void SetChild(int index, XmlNodePtr child) { children.at(index) = std::move(child); }
  void RemoveChild(int index);
  /// The index of the first child with that name, or -1.
  int FindChild(std::string_view childName) const;
  /// The first child with that name, or null.
  XmlNode* Child(std::string_view childName) const;
  /// The first node, depth first and starting with this one, whose attribute has that value; or null.
  XmlNode* FindByAttribute(std::string_view attribute, std::string_view value);
  /// Takes the other's name, text and declarations, and appends deep copies of its attributes and children.
  void CopyFrom(const XmlNode& other);

  void AddAttribute(std::string_view attribute, std::string_view value);
  void AddAttributeInt(std::string_view attribute, int value);
  /// Six significant digits.
  void AddAttributeDouble(std::string_view attribute, double value);
  void InsertAttribute(int index, std::string_view attribute, std::string_view value);
  void RemoveAttribute(int index);
  /// The index of the first attribute with that name, or -1.
  int FindAttribute(std::string_view attribute) const;
  std::optional<std::string> GetAttribute(std::string_view attribute) const;

  /// Reads a document into this node, which becomes the root element itself unless the document has an XML
  /// declaration, other declarations or several roots. After a failure the node holds what was read so far.
  bool Parse(std::string_view document);
  bool ReadFile(const std::string& path);
  std::string ToText() const;
  bool WriteFile(const std::string& path) const;
};

std::string XmlEscape(std::string_view text);
