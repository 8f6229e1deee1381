// The template methods of a fiscal register: templates are kept per device identifier in the
// process-wide store, and a template document prints as free text on the receipt tape.
#include <algorithm>

#include "core/result_codes.h"
#include "fiscal/base_fr.h"
#include "templates/template_obj.h"
#include "templates/template_store.h"

namespace korund {

int32_t TBaseFR::UploadTemplate(int32_t templateNum, const std::string& description,
                                const Variant& data, std::string& resultDescription) {
  resultDescription.clear();
  return StoreTemplate(templateNum, description, data, DeviceID());
}

int32_t TBaseFR::DownloadTemplate(int32_t templateNum, std::string& description, Variant& data,
                                  std::string& resultDescription) {
  resultDescription.clear();
  description.clear();
  data.Clear();
  return FindTemplate(templateNum, DeviceID(), data, description);
}

int32_t TBaseFR::PrintTemplateDocument(const Variant& data, int32_t templateNum,
                                       int32_t printDestination, bool noCut,
                                       std::string& resultDescription) {
  resultDescription.clear();
  Variant sections;
  std::string description;
  // The store's own message is not passed on: the host sees the text of the code.
  const int32_t found = FindTemplate(templateNum, DeviceID(), sections, description);
  if (found != rcOk) return found;
  // Rows wider than the register's line would lose their ends (right-aligned amounts first):
  // the document is laid out at the narrower of the setting and the register's line.
  const int32_t width = std::min<int32_t>(
      GetSettingValueInt(printDestination == 1 ? "MaxSlipRowLength" : "MaxReceiptRowLength"),
      LineLen());
  const std::string text = RenderTemplateText(sections, data, width);
  return PrintText(text, noCut, printDestination, resultDescription);
}

}  // namespace korund
