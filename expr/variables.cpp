/*
 * Keeps variables in a list searched in order, each entry keyed by its name upper-cased, with
 * lookups that ignore the case of ASCII letters. Add replaces an existing entry in place, so it
 * keeps its list position, and Items throws where Find returns nullptr.
 */
#include "expr/variables.h"

#include <algorithm>

#include "core/text.h"
#include "expr/parser_error.h"

namespace korund {

void TVar::SetValue(double aValue) {
  if (FValueFunc) throw EMathParserError("Fehler: Value is a function");
  FValue = aValue;
}

TVariables::TEntry* TVariables::Slot(std::string_view Name) {
  for (auto& entry : FEntries)
    if (SameTextAscii(entry.Key, Name)) return &entry;
  return nullptr;
}

const TVar* TVariables::Find(std::string_view Name) const {
  for (const auto& entry : FEntries)
    if (SameTextAscii(entry.Key, Name)) return &entry.Var;
  return nullptr;
}

void TVariables::Add(std::string_view Name, double Value) {
  if (TEntry* entry = Slot(Name)) {
    // The whole TVar is rebuilt, so a number replaces a bound function and the name takes the new
    // spelling.
    entry->Var = TVar(Name, Value);
    return;
  }
  FEntries.push_back({UpperAscii(Name), TVar(Name, Value)});
}

void TVariables::Add(std::string_view Name, TVarFunc Value) {
  if (TEntry* entry = Slot(Name)) {
    entry->Var = TVar(Name, std::move(Value));
    return;
  }
  FEntries.push_back({UpperAscii(Name), TVar(Name, std::move(Value))});
}

TVar& TVariables::Items(std::string_view Name) {
  if (TEntry* entry = Slot(Name)) return entry->Var;
  throw EMathParserError(std::string("Unknown function or variable: ") + std::string(Name));
}

void TVariables::Remove(std::string_view Name) {
  std::erase_if(FEntries, [Name](const TEntry& e) { return SameTextAscii(e.Key, Name); });
}

}  // namespace korund
