/*
 * Parses a template, given as XML text or as a path to an XML file, into nested tables: an array
 * of number, description and a sections table, where each section row holds a lines table, each
 * line row a columns table and each column row a fields table. TTableBuilder builds these top-down
 * and counts every row at every level against one shared limit. Missing or malformed attributes
 * fall back to 0 and false; only a load failure, a missing Template or Section element, or the row
 * limit gives an empty Variant.
 */
#include "templates/template_xml.h"

#include <charconv>
#include <filesystem>
#include <vector>

#include "core/text.h"
#include "templates/xml_dom.h"

namespace korund {
namespace {

constexpr char kNoSections[] = "Ошибка шаблона. Список секций пуст.";

// The attribute as an integer; 0 when it is absent or not a number.
int32_t IntAttr(const TXmlElement& node, const char* name) {
  const std::string value = node.Attribute(name);
  std::string_view text = value;
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int32_t number = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  // Surrounding spaces and one leading plus are allowed; trailing text or an out-of-range value
  // gives 0. Example: " +12 " gives 12, while "12px" and "" give 0.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return 0;
  return number;
}

bool BoolAttr(const TXmlElement& node, const char* name) {
  // Only the word True, in any ASCII case, is true; "1" or "yes" read as false.
  return SameTextAscii(node.Attribute(name), "True");
}

using TElements = std::vector<std::unique_ptr<TXmlElement>>;

class TTableBuilder {
 public:
  TTableBuilder(std::string* error) : FError(error) {}

  // False when the template grew past the row limit.
  bool Count(size_t rows) {
    // FRows totals sections, lines, columns and fields together, and each level checks before
    // allocating its table, so an oversized template stops before that table is built.
    FRows += rows;
    if (FRows <= static_cast<size_t>(kMaxTemplateXmlRows)) return true;
    if (FError)
      *FError =
          "Ошибка шаблона: больше " + std::to_string(kMaxTemplateXmlRows) + " строк в таблицах";
    return false;
  }

  bool Fields(const TXmlElement& column, Variant& out) {
    const TElements nodes = column.Descendants("Field");
    if (!Count(nodes.size())) return false;
    // One row per Field element found below the column; cells are addressed as At(column, row).
    TSafeArray table = TSafeArray::Table(9, static_cast<int32_t>(nodes.size()));
    for (int32_t r = 0; r < static_cast<int32_t>(nodes.size()); ++r) {
      const TXmlElement& n = *nodes[r];
      table.At(0, r) = Variant(n.Attribute("Name"));
      table.At(1, r) = Variant(BoolAttr(n, "Fixed"));
      table.At(2, r) = Variant(BoolAttr(n, "Predefined"));
      table.At(3, r) = Variant(IntAttr(n, "Type"));
      table.At(4, r) = Variant(n.Attribute("Format"));
      table.At(5, r) = Variant(n.Attribute("IsParameter"));  // coerced by the engine
      table.At(6, r) = Variant(n.Attribute("Prefix"));
      table.At(7, r) = Variant(n.Attribute("Postfix"));
      table.At(8, r) = Variant(n.Attribute("Value"));
    }
    out = Variant(std::move(table));
    return true;
  }

  bool Columns(const TXmlElement& line, Variant& out) {
    const TElements nodes = line.Descendants("CompositeField");
    if (!Count(nodes.size())) return false;
    TSafeArray table = TSafeArray::Table(13, static_cast<int32_t>(nodes.size()));
    for (int32_t r = 0; r < static_cast<int32_t>(nodes.size()); ++r) {
      const TXmlElement& n = *nodes[r];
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
      // The fields table goes into cell 11 and DisplayType after it into cell 12; a failure below
      // aborts the whole build.
      if (!Fields(n, table.At(11, r))) return false;
      table.At(12, r) = Variant(IntAttr(n, "DisplayType"));
    }
    out = Variant(std::move(table));
    return true;
  }

  bool Lines(const TXmlElement& section, Variant& out) {
    const TElements nodes = section.Descendants("CompositeString");
    if (!Count(nodes.size())) return false;
    TSafeArray table = TSafeArray::Table(5, static_cast<int32_t>(nodes.size()));
    for (int32_t r = 0; r < static_cast<int32_t>(nodes.size()); ++r) {
      const TXmlElement& n = *nodes[r];
      table.At(0, r) = Variant(BoolAttr(n, "Fixed"));
      table.At(1, r) = Variant(IntAttr(n, "MinRows"));
      table.At(2, r) = Variant(IntAttr(n, "MaxRows"));
      if (!Columns(n, table.At(3, r))) return false;
      table.At(4, r) = Variant(BoolAttr(n, "PrintEmptyData"));
    }
    out = Variant(std::move(table));
    return true;
  }

  bool Sections(const TElements& nodes, Variant& out) {
    if (!Count(nodes.size())) return false;
    TSafeArray table = TSafeArray::Table(4, static_cast<int32_t>(nodes.size()));
    for (int32_t r = 0; r < static_cast<int32_t>(nodes.size()); ++r) {
      const TXmlElement& n = *nodes[r];
      table.At(0, r) = Variant(n.Attribute("Name"));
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
  // A string counts as a file path only when it is non-empty, at most 4096 bytes, free of NUL and
  // '<', and names an existing regular file; text containing '<' is never checked on disk.
  if (source.empty() || source.size() > 4096 || source.find('\0') != std::string::npos ||
      source.find('<') != std::string::npos)
    return false;
  // The error_code overload of is_regular_file reports failure through ec instead of throwing, so
  // an unreadable path just counts as not a file.
  std::error_code ec;
  return std::filesystem::is_regular_file(source, ec);
}

}  // namespace

Variant ParseTemplateXml(const std::string& source, int32_t& templateNumber,
                         std::string& templateDescription, std::string* error) {
  if (error) error->clear();
  std::string reason;
  const std::unique_ptr<TXmlDocument> doc =
      LoadXmlDocument(source, NamesFile(source), kMaxTemplateXmlDepth, reason);
  if (!doc) {
    if (error) *error = reason;
    return Variant();
  }
  const std::unique_ptr<TXmlElement> root = doc->FirstElement("Template");
  if (!root) {
    if (error) *error = "Ошибка шаблона: нет элемента Template";
    return Variant();
  }
  // The Number attribute is read only when the caller passes a negative number; otherwise the
  // caller's number is kept and goes into the result.
  if (templateNumber < 0) templateNumber = IntAttr(*root, "Number");
  // Set before the section check, so the description is filled even when the parse then fails.
  templateDescription = root->Attribute("Description");
  const TElements sectionNodes = root->Descendants("Section");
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
