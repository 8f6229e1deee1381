// Named variables of an expression: numbers, or functions asked for their number at each
// evaluation. Names ignore the case of ASCII letters.
//
// Reading a missing name through `Items` and assigning a number to a variable bound to a
// function raise `EMathParserError`; the evaluator itself looks names up with `Find`.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korund {

using TVarFunc = std::function<double()>;

class TVar {
 public:
  TVar(std::string_view aName, double aValue) : FValue(aValue), FName(aName) {}
  TVar(std::string_view aName, TVarFunc aValue) : FValueFunc(std::move(aValue)), FName(aName) {}

  const std::string& Name() const { return FName; }
  bool IsFunction() const { return static_cast<bool>(FValueFunc); }
  // The function's result when one is bound, else the number.
  double Value() const { return FValueFunc ? FValueFunc() : FValue; }
  // Raises "Fehler: Value is a function" when a function is bound.
  void SetValue(double aValue);
  void SetValue(TVarFunc aValue) { FValueFunc = std::move(aValue); }

 private:
  double FValue = 0;
  TVarFunc FValueFunc;
  std::string FName;
};

class TVariables {
 public:
  // Adds the variable or replaces the one of the same name.
  void Add(std::string_view Name, double Value);
  void Add(std::string_view Name, TVarFunc Value);
  // Raises an error when there is no such variable.
  TVar& Items(std::string_view Name);
  const TVar* Find(std::string_view Name) const;
  bool Contains(std::string_view Name) const { return Find(Name) != nullptr; }
  size_t Count() const { return FEntries.size(); }
  void Remove(std::string_view Name);

 private:
  struct TEntry {
    std::string Key;  // the name upper-cased
    TVar Var;
  };
  TEntry* Slot(std::string_view Name);
  // A handful of names at most: a list searched in order is cheaper than a hash table to build,
  // and a parser is built for every value a template formats.
  std::vector<TEntry> FEntries;
};

}  // namespace korund
