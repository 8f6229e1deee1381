// A template drawn on pages through the driver's window interface: with a PDF file named, the
// document becomes that file.
#include "fiscal/window_module.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "templates/template_store.h"

namespace korund {
namespace {

namespace fs = std::filesystem;

Variant Params(std::vector<std::pair<std::string, Variant>> params) {
  TSafeArray p = TSafeArray::Table(2, static_cast<int32_t>(params.size()));
  for (int32_t r = 0; r < static_cast<int32_t>(params.size()); ++r) {
    p.At(0, r) = Variant(params[static_cast<size_t>(r)].first);
    p.At(1, r) = params[static_cast<size_t>(r)].second;
  }
  return Variant(std::move(p));
}

TEST(PagePrinter, TheBuiltInTemplateBecomesAPdfDocument) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  Variant sections;
  std::string description;
  ASSERT_EQ(LoadZeroTemplate(sections, description), 0);
  // Enough lines for more than one page.
  TSafeArray data = TSafeArray::Table(2, 121);
  data.At(0, 0) = Variant("Header");
  data.At(1, 0) = Params({{"Cashier", Variant("Иванов")}, {"Date", Variant::Date(46000.5)}});
  for (int32_t r = 1; r <= 120; ++r) {
    data.At(0, r) = Variant("Line");
    data.At(1, r) = Params({{"Name", Variant("Товар " + std::to_string(r))},
                            {"Quantity", Variant(1.0)},
                            {"Sum", Variant(10.0 * r)}});
  }
  const fs::path pdf =
      fs::temp_directory_path() / ("korund-page-" + std::to_string(getpid()) + ".pdf");
  EXPECT_EQ(
      LoadWindowModule().PrintTemplateOnPages(sections, Variant(data), 48, 10, 10, pdf.string()),
      pdf.string());
  ASSERT_TRUE(fs::exists(pdf));
  std::ifstream in(pdf, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content.substr(0, 5), "%PDF-");
  // Two or more pages: the engine broke the rows over pages.
  size_t pages = 0;
  for (size_t at = content.find("/Type /Page\n"); at != std::string::npos;
       at = content.find("/Type /Page\n", at + 1))
    ++pages;
  EXPECT_GE(pages, 2u) << content.size();
  fs::remove(pdf);
}

}  // namespace
}  // namespace korund
