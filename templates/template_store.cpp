/*
 * Keeps uploaded templates in one process-wide, mutex-guarded list keyed by template number and
 * device identifier, and serves number 0 from the built-in XML instead. StoreTemplate deep-copies
 * the sections before locking, then replaces or appends a record; FindTemplate copies a record
 * back out under the same lock.
 */
#include "templates/template_store.h"

#include <mutex>
#include <vector>

#include "core/result_codes.h"
#include "core/text.h"
#include "templates/default_template.h"
#include "templates/table_view.h"
#include "templates/template_error.h"
#include "templates/template_xml.h"

namespace korund {
namespace {

// Depth limit of OwnedCopy: the top-level value is depth 0, so an array nested 65 levels below it
// throws.
constexpr int kMaxArrayNesting = 64;

struct TTemplateList {
  std::mutex Lock;
  std::vector<TTemplateItem> Items;
};

TTemplateList& Store() {
  static TTemplateList list;
  return list;
}

// A copy that owns everything: the host's by-reference values point at storage that is gone
// after the call.
Variant OwnedCopy(const Variant& value, int depth = 0) {
  if (depth > kMaxArrayNesting)
    throw ETemplateError("Ошибка шаблона: массивы вложены глубже " +
                         std::to_string(kMaxArrayNesting) + " уровней");
  const Variant& v = Dereferenced(value);
  if (!v.IsArray()) return v.Resolved();
  TSafeArray copy = v.Array();
  // Only array and by-reference elements are copied recursively, one level deeper each; other
  // elements stay as the copied array holds them.
  for (Variant& item : copy.Items())
    if (item.IsArray() || item.IsByRef()) item = OwnedCopy(item, depth + 1);
  return Variant(std::move(copy));
}

}  // namespace

int32_t StoreTemplate(int32_t templateNumber, const std::string& templateDescription,
                      const Variant& sections, const std::string& instanceID) {
  // Copied before locking, so a nesting error throws with the store untouched and the lock is not
  // held during the copy.
  Variant copy = OwnedCopy(sections);
  TTemplateList& store = Store();
  std::lock_guard<std::mutex> guard(store.Lock);
  TTemplateItem* record = nullptr;
  for (TTemplateItem& item : store.Items)
    if (item.TemplateNumber == templateNumber && SameTextAscii(item.InstanceID, instanceID)) {
      record = &item;
      break;
    }
  // The pointer stays valid because nothing else is added to the vector while the lock is held.
  if (!record) record = &store.Items.emplace_back();
  record->TemplateNumber = templateNumber;
  record->InstanceID = instanceID;
  record->TemplateDescription = templateDescription;
  record->Sections = std::move(copy);
  return rcOk;
}

int32_t FindTemplate(int32_t templateNumber, const std::string& instanceID, Variant& sections,
                     std::string& templateDescription) {
  sections = Variant();
  templateDescription.clear();
  // Number 0 never consults the store, so a template stored under number 0 is never returned.
  if (templateNumber == 0) return LoadZeroTemplate(sections, templateDescription);
  TTemplateList& store = Store();
  std::lock_guard<std::mutex> guard(store.Lock);
  for (const TTemplateItem& item : store.Items)
    if (item.TemplateNumber == templateNumber && SameTextAscii(item.InstanceID, instanceID)) {
      // The first matching record decides: when its sections are not an array, the search ends as
      // not found.
      if (!item.Sections.IsArray()) return rcTemplateNotFound;
      sections = item.Sections;
      templateDescription = item.TemplateDescription;
      return rcOk;
    }
  return rcTemplateNotFound;
}

int32_t LoadZeroTemplate(Variant& sections, std::string& templateDescription) {
  sections = Variant();
  templateDescription.clear();
  int32_t number = 0;
  std::string description;
  const Variant parsed = ParseTemplateXml(DefaultTemplateXml(), number, description);
  if (!parsed.IsArray()) return rcTemplateNotFound;
  // The parsed result is number, description and sections table, so index 2 is the sections table.
  const Variant& table = parsed.Array().At(2);
  if (!table.IsArray()) return rcTemplateNotFound;
  sections = table;
  templateDescription = description;
  return rcOk;
}

void ClearTemplateStore() {
  TTemplateList& store = Store();
  std::lock_guard<std::mutex> guard(store.Lock);
  store.Items.clear();
}

size_t TemplateStoreCount() {
  TTemplateList& store = Store();
  std::lock_guard<std::mutex> guard(store.Lock);
  return store.Items.size();
}

}  // namespace korund
