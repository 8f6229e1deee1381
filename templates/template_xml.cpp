#include "templates/template_xml.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <pugixml.hpp>
#include <vector>

#include "core/text.h"

namespace korund {
namespace {

constexpr char kNoSections[] = "Ошибка шаблона. Список секций пуст.";

std::string TextAttr(const pugi::xml_node& node, const char* name) {
  return node.attribute(name).value();
}

// The attribute as an integer; 0 when it is absent or not a number.
int32_t IntAttr(const pugi::xml_node& node, const char* name) {
  std::string_view text = node.attribute(name).value();
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

bool BoolAttr(const pugi::xml_node& node, const char* name) {
  return SameTextAscii(node.attribute(name).value(), "True");
}

std::vector<pugi::xml_node> Descendants(const pugi::xml_node& node, const char* path) {
  pugi::xpath_node_set set = node.select_nodes(path);
  set.sort();
  std::vector<pugi::xml_node> nodes;
  nodes.reserve(set.size());
  for (const pugi::xpath_node& n : set) nodes.push_back(n.node());
  return nodes;
}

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
      if (!node || node == root) return deepest;
    }
    node = node.next_sibling();
  }
}

class TTableBuilder {
 public:
  TTableBuilder(std::string* error) : FError(error) {}

  // False when the template grew past the row limit.
  bool Count(size_t rows) {
    FRows += rows;
    if (FRows <= static_cast<size_t>(kMaxTemplateXmlRows)) return true;
    if (FError)
      *FError =
          "Ошибка шаблона: больше " + std::to_string(kMaxTemplateXmlRows) + " строк в таблицах";
    return false;
  }

  bool Fields(const pugi::xml_node& column, Variant& out) {
    const auto nodes = Descendants(column, ".//Field");
    if (!Count(nodes.size())) return false;
    TSafeArray table = TSafeArray::Table(9, static_cast<int32_t>(nodes.size()));
    for (int32_t r = 0; r < static_cast<int32_t>(nodes.size()); ++r) {
      const pugi::xml_node& n = nodes[r];
      table.At(0, r) = Variant(TextAttr(n, "Name"));
      table.At(1, r) = Variant(BoolAttr(n, "Fixed"));
      table.At(2, r) = Variant(BoolAttr(n, "Predefined"));
      table.At(3, r) = Variant(IntAttr(n, "Type"));
      table.At(4, r) = Variant(TextAttr(n, "Format"));
      table.At(5, r) = Variant(TextAttr(n, "IsParameter"));  // coerced by the engine
      table.At(6, r) = Variant(TextAttr(n, "Prefix"));
      table.At(7, r) = Variant(TextAttr(n, "Postfix"));
      table.At(8, r) = Variant(TextAttr(n, "Value"));
    }
    out = Variant(std::move(table));
    return true;
  }

  bool Columns(const pugi::xml_node& line, Variant& out) {
    const auto nodes = Descendants(line, ".//CompositeField");
    if (!Count(nodes.size())) return false;
    TSafeArray table = TSafeArray::Table(13, static_cast<int32_t>(nodes.size()));
    for (int32_t r = 0; r < static_cast<int32_t>(nodes.size()); ++r) {
      const pugi::xml_node& n = nodes[r];
      table.At(0, r) = Variant(BoolAttr(n, "Fixed"));
      table.At(1, r) = Variant(BoolAttr(n, "Resizable"));
      table.At(2, r) = Variant(IntAttr(n, "Length"));
      table.At(3, r) = Variant(IntAttr(n, "HorizontalAlign"));
      table.At(4, r) = Variant(IntAttr(n, "VerticalAlign"));
      table.At(5, r) = Variant(IntAttr(n, "TextPlacement"));
      table.At(6, r) = Variant(IntAttr(n, "Size"));
      table.At(7, r) = Variant(BoolAttr(n, "Bold"));
      table.At(8, r) = Variant(BoolAttr(n, "Italic"));
      table.At(9, r) = Variant(BoolAttr(n, "Underline"));
      table.At(10, r) = Variant(BoolAttr(n, "Inversion"));
      if (!Fields(n, table.At(11, r))) return false;
      table.At(12, r) = Variant(IntAttr(n, "DisplayType"));
    }
    out = Variant(std::move(table));
    return true;
  }

  bool Lines(const pugi::xml_node& section, Variant& out) {
    const auto nodes = Descendants(section, ".//CompositeString");
    if (!Count(nodes.size())) return false;
    TSafeArray table = TSafeArray::Table(5, static_cast<int32_t>(nodes.size()));
    for (int32_t r = 0; r < static_cast<int32_t>(nodes.size()); ++r) {
      const pugi::xml_node& n = nodes[r];
      table.At(0, r) = Variant(BoolAttr(n, "Fixed"));
      table.At(1, r) = Variant(IntAttr(n, "MinRows"));
      table.At(2, r) = Variant(IntAttr(n, "MaxRows"));
      if (!Columns(n, table.At(3, r))) return false;
      table.At(4, r) = Variant(BoolAttr(n, "PrintEmptyData"));
    }
    out = Variant(std::move(table));
    return true;
  }

  bool Sections(const std::vector<pugi::xml_node>& nodes, Variant& out) {
    if (!Count(nodes.size())) return false;
    TSafeArray table = TSafeArray::Table(4, static_cast<int32_t>(nodes.size()));
    for (int32_t r = 0; r < static_cast<int32_t>(nodes.size()); ++r) {
      const pugi::xml_node& n = nodes[r];
      table.At(0, r) = Variant(TextAttr(n, "Name"));
      table.At(1, r) = Variant(BoolAttr(n, "Fixed"));
      table.At(2, r) = Variant(BoolAttr(n, "Predefined"));
      if (!Lines(n, table.At(3, r))) return false;
    }
    out = Variant(std::move(table));
    return true;
  }

 private:
  std::string* FError;
  size_t FRows = 0;
};

bool NamesFile(const std::string& source) {
  if (source.empty() || source.size() > 4096 || source.find('\0') != std::string::npos ||
      source.find('<') != std::string::npos)
    return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(source, ec);
}

}  // namespace

Variant ParseTemplateXml(const std::string& source, int32_t& templateNumber,
                         std::string& templateDescription, std::string* error) {
  if (error) error->clear();
  pugi::xml_document doc;
  const pugi::xml_parse_result loaded = NamesFile(source)
                                            ? doc.load_file(source.c_str())
                                            : doc.load_buffer(source.data(), source.size());
  // A document that does not load has no nodes, not the part read before the fault.
  if (!loaded) {
    if (error) *error = std::string("Ошибка шаблона: XML не читается: ") + loaded.description();
    return Variant();
  }
  if (MaxDepth(doc) > kMaxTemplateXmlDepth) {
    if (error)
      *error = "Ошибка шаблона: вложенность XML больше " + std::to_string(kMaxTemplateXmlDepth);
    return Variant();
  }
  const pugi::xml_node root = doc.select_node("//Template").node();
  if (!root) {
    if (error) *error = "Ошибка шаблона: нет элемента Template";
    return Variant();
  }
  if (templateNumber < 0) templateNumber = IntAttr(root, "Number");
  templateDescription = TextAttr(root, "Description");
  const auto sectionNodes = Descendants(root, ".//Section");
  if (sectionNodes.empty()) {
    if (error) *error = kNoSections;
    return Variant();
  }
  TTableBuilder builder(error);
  Variant sections;
  if (!builder.Sections(sectionNodes, sections)) return Variant();
  return MakeArray({Variant(templateNumber), Variant(templateDescription), std::move(sections)});
}

}  // namespace korund
