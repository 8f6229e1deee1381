// The XML document the template form is read through: only what that reading needs (the first
// element of a name, the descendant elements of a name in document order, attributes as text).
// One binding per platform: pugixml, or the system's own DOM document on Windows.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace korund {

class TXmlElement {
 public:
  virtual ~TXmlElement() = default;
  // The attribute's value; empty text when it is absent.
  virtual std::string Attribute(const char* name) const = 0;
  // Every element of this name below this one, in document order (the path ".//name").
  virtual std::vector<std::unique_ptr<TXmlElement>> Descendants(const char* name) const = 0;
};

class TXmlDocument {
 public:
  virtual ~TXmlDocument() = default;
  // The first element of this name in document order (the path "//name"); null when none.
  virtual std::unique_ptr<TXmlElement> FirstElement(const char* name) const = 0;
};

// The document in the file `source` (when `isFile`) or in the text `source`. A document that
// cannot be read, or is nested deeper than `maxDepth` elements, gives null and the reason in
// `error`.
std::unique_ptr<TXmlDocument> LoadXmlDocument(const std::string& source, bool isFile, int maxDepth,
                                              std::string& error);

}  // namespace korund
