// The items an expression is cut into, and the ordered item list the stages work on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korund {

// The kind of an item; the numbers are those of the saved stream form.
enum TTypeStack : uint8_t {
  tsValue = 0,
  tsOperator = 1,
  tsFunction = 2,
  tsLeftBracket = 3,
  tsRightBracket = 4,
  tsSeparator = 5,
  tsVariable = 6,
};

struct TParserItem {
  double FValue = 0;
  TTypeStack FTypeStack = tsValue;
  // Operator or function name, variable name or bracket character; empty for values and
  // separators.
  std::string FName;
  // How many values an operator or function takes from the value stack.
  int32_t FArgumentsCount = 0;
  // 1-based position in the working text, for error reports; 0 for items read from a stream.
  int32_t FTextPos = 0;
  // Where the operation was found in the table when the item was checked; a hint only, always
  // confirmed by name before use (-1: look it up).
  int32_t FOpIndex = -1;
  // The product sign of an exponent written with "e" (1.5e3 is 1.5*10^3): it binds tighter
  // than every operator, so that 1/2e3 is 1/(2*10^3). Not kept in the stream form, which holds
  // the items already in postfix order.
  bool FExponent = false;

  TParserItem() = default;
  // The kind follows from the name: "%*+-/^" operators, "([{" and ")]}" brackets, the rest
  // functions.
  TParserItem(std::string_view AName, int32_t ATextPos);
  TParserItem(TTypeStack ATypeStack, int32_t ATextPos, std::string_view AName);
  TParserItem(double AValue, int32_t ATextPos);

  void Assign(const TParserItem& source) { *this = source; }
};

// The kind an item named so gets from the name alone.
TTypeStack KindOfName(std::string_view name);

class TParserStack {
 public:
  using TItems = std::vector<TParserItem>;

  size_t Count() const { return FItems.size(); }
  bool Empty() const { return FItems.empty(); }
  TParserItem& operator[](size_t i) { return FItems[i]; }
  const TParserItem& operator[](size_t i) const { return FItems[i]; }
  TItems& Items() { return FItems; }
  const TItems& Items() const { return FItems; }
  TItems::const_iterator begin() const { return FItems.begin(); }
  TItems::const_iterator end() const { return FItems.end(); }

  void Add(TParserItem item) { FItems.push_back(std::move(item)); }
  void Clear() { FItems.clear(); }
  // Removes every item of the kind.
  void Clear(TTypeStack ST);
  size_t CountType(TTypeStack ST) const;
  bool Contains(TTypeStack ST) const;
  // First and last item of the kind, or nullptr.
  const TParserItem* First(TTypeStack ST) const;
  const TParserItem* Last(TTypeStack ST) const;

  // Number of arguments of the function at SI: scanning the items after it with a bracket depth
  // from 0, a separator at depth 1 counts one, and a right bracket at depth 1 counts one and
  // ends the scan. f(a;b;c) gives 3, f() 1, a function without brackets 0.
  int32_t ArgCount(size_t SI) const;
  // Sets FArgumentsCount of every function item as ArgCount would, in one pass over the list.
  void SetArgCount();

 private:
  TItems FItems;
};

}  // namespace korund
