// The table of operations a parser knows: operators and functions with their priorities,
// arities, results and argument checks, built from six fixed families.
//
// A new table shares the built-in entries, which are never changed, and takes a copy of its own
// only when a program adds or renames an operation; each parser therefore has its own table at
// the cost of none. Lookups ignore the case of ASCII letters and take the first match.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korund {

// An operation's result from its arguments in written order (element 0 is the first argument,
// for a binary operator its left operand).
using TOpFunc = std::function<double(std::span<const double>)>;
// An operation's argument check: 0 when the arguments are acceptable, else an error code.
using TOpErrorFunc = std::function<int32_t(std::span<const double>)>;

class TOperator {
 public:
  TOperator(int32_t aPriority, int32_t aArguments, std::string_view aName);
  TOperator(int32_t aPriority, int32_t aArguments, std::string_view aName, TOpFunc aOpF);
  TOperator(int32_t aPriority, int32_t aArguments, std::string_view aName, TOpFunc aOpF,
            TOpErrorFunc aIsError);

  const std::string& Name() const { return FName; }
  const TOpFunc& Func() const { return FFunc; }
  const TOpErrorFunc& ErrorFunc() const { return FErrorFunc; }
  int32_t Priority() const { return FPriority; }
  // Negative: any number of arguments.
  int32_t Arguments() const { return FArguments; }
  // The argument check's code for the arguments; 0 when the operation has no check.
  int32_t Error(std::span<const double> Values) const;

 private:
  friend class TOperatoren;
  TOpErrorFunc FErrorFunc;
  int32_t FPriority;
  int32_t FArguments;
  std::string FName;
  TOpFunc FFunc;
};

class TOperatoren {
 public:
  // The placeholder (empty name) and the unary minus "neg".
  TOperatoren();
  // The built-in table: the placeholder and "neg", then the operators, math, trigonometry,
  // trigonometry in degrees and logarithm families. Cheap: the entries are shared until changed.
  static TOperatoren BuiltIn();

  size_t Count() const { return Entries().size(); }
  const TOperator& operator[](size_t i) const { return Entries()[i]; }
  bool Contains(std::string_view Name) const { return IndexOfName(Name) != -1; }
  int32_t IndexOfName(std::string_view aName) const;
  const TOperator* GetOp(std::string_view aName) const;

  // Appends an operation; used by the families.
  void Add(TOperator op);
  // Adds an operation without a function under a new valid name (see IsValidNewName); false
  // and nothing changes when the name is unusable. Bind a function with BindOperation.
  bool AddCustomOperation(std::string_view Name, int32_t Arguments, uint8_t Priority);
  // Gives the operation CurrentName the new valid name; false when either name is unusable.
  bool RenameOperation(std::string_view CurrentName, std::string_view NewName);
  // Sets the function (and optionally the argument check) of an existing operation; false when
  // there is no operation of that name. An operation without a function fails the evaluation
  // with "Invalid operation".
  bool BindOperation(std::string_view Name, TOpFunc Func, TOpErrorFunc IsError = nullptr);

  // Lower-cased and trimmed, not empty, not "e", not yet in the table, a letter or "_" first and
  // only letters, digits and "_" after it.
  bool IsValidNewName(std::string_view Name) const;

 private:
  const std::vector<TOperator>& Entries() const { return *FShared; }
  std::vector<TOperator>& Own();

  std::shared_ptr<const std::vector<TOperator>> FShared;
};

// a to the power b as the operator "^" computes it.
double Power(double a, double b);

// The families, each appending its entries to the table.
void AddOpNeg(TOperatoren& ops);
void AddOperatoren(TOperatoren& ops);
void AddMath(TOperatoren& ops);
void AddTrigonometry(TOperatoren& ops);
void AddTrigonometryDeg(TOperatoren& ops);
void AddLogarithm(TOperatoren& ops);

}  // namespace korund
