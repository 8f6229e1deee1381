// The template form's XML document through pugixml.
#include <algorithm>
#include <pugixml.hpp>

#include "templates/xml_dom.h"

namespace korund {
namespace {

class TPugiElement : public TXmlElement {
 public:
  explicit TPugiElement(pugi::xml_node node) : FNode(node) {}

  // pugixml gives empty text for an absent attribute, which matches the interface's contract.
  std::string Attribute(const char* name) const override { return FNode.attribute(name).value(); }

  std::vector<std::unique_ptr<TXmlElement>> Descendants(const char* name) const override {
    pugi::xpath_node_set set = FNode.select_nodes((std::string(".//") + name).c_str());
    // Sorts the selected set into ascending document order, the order that Descendants promises.
    set.sort();
    std::vector<std::unique_ptr<TXmlElement>> nodes;
    nodes.reserve(set.size());
    for (const pugi::xpath_node& n : set) nodes.push_back(std::make_unique<TPugiElement>(n.node()));
    return nodes;
  }

 private:
  pugi::xml_node FNode;
};

class TPugiDocument : public TXmlDocument {
 public:
  pugi::xml_document Document;

  std::unique_ptr<TXmlElement> FirstElement(const char* name) const override {
    // Takes the first match in document order. An empty node, meaning no match, becomes null.
    const pugi::xml_node node = Document.select_node((std::string("//") + name).c_str()).node();
    if (!node) return nullptr;
    return std::make_unique<TPugiElement>(node);
  }
};

// Counts child nodes of every kind, not only elements. For example, <a><b/></a> gives 2, and
// <a>text</a> also gives 2, because the text node is a level of its own.
int MaxDepth(const pugi::xml_node& root) {
  pugi::xml_node node = root.first_child();
  if (!node) return 0;
  int depth = 1, deepest = 0;
  // Iterative walk: a deep document must not exhaust the stack here.
  for (;;) {
    deepest = std::max(deepest, depth);
    if (node.first_child()) {
      node = node.first_child();
      ++depth;
      continue;
    }
    while (!node.next_sibling()) {
      node = node.parent();
      --depth;
      // The walk ends when it climbs back to the root passed in. The null check also ends the walk
      // if the climb runs out of parents.
      if (!node || node == root) return deepest;
    }
    node = node.next_sibling();
  }
}

}  // namespace

std::unique_ptr<TXmlDocument> LoadXmlDocument(const std::string& source, bool isFile, int maxDepth,
                                              std::string& error) {
  auto doc = std::make_unique<TPugiDocument>();
  const pugi::xml_parse_result loaded =
      isFile ? doc->Document.load_file(source.c_str())
             : doc->Document.load_buffer(source.data(), source.size());
  // A document that does not load has no nodes, not the part read before the fault.
  if (!loaded) {
    error = std::string("Ошибка шаблона: XML не читается: ") + loaded.description();
    return nullptr;
  }
  // The depth is measured only after the whole document has been parsed. A document too deep is
  // refused here, and its nodes are freed with `doc`.
  if (MaxDepth(doc->Document) > maxDepth) {
    error = "Ошибка шаблона: вложенность XML больше " + std::to_string(maxDepth);
    return nullptr;
  }
  return doc;
}

}  // namespace korund
