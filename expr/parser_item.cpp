#include "expr/parser_item.h"

#include <algorithm>

namespace korund {

TTypeStack KindOfName(std::string_view name) {
  if (name.size() == 1) {
    switch (name[0]) {
      case '%':
      case '*':
      case '+':
      case '-':
      case '/':
      case '^':
        return tsOperator;
      case '(':
      case '[':
      case '{':
        return tsLeftBracket;
      case ')':
      case ']':
      case '}':
        return tsRightBracket;
      default:
        break;
    }
  }
  return tsFunction;
}

TParserItem::TParserItem(std::string_view AName, int32_t ATextPos)
    : FTypeStack(KindOfName(AName)), FName(AName), FTextPos(ATextPos) {}

TParserItem::TParserItem(TTypeStack ATypeStack, int32_t ATextPos, std::string_view AName)
    : FTypeStack(ATypeStack), FName(AName), FTextPos(ATextPos) {}

TParserItem::TParserItem(double AValue, int32_t ATextPos)
    : FValue(AValue), FTypeStack(tsValue), FTextPos(ATextPos) {}

void TParserStack::Clear(TTypeStack ST) {
  std::erase_if(FItems, [ST](const TParserItem& item) { return item.FTypeStack == ST; });
}

size_t TParserStack::CountType(TTypeStack ST) const {
  return std::count_if(FItems.begin(), FItems.end(),
                       [ST](const TParserItem& item) { return item.FTypeStack == ST; });
}

bool TParserStack::Contains(TTypeStack ST) const {
  return First(ST) != nullptr;
}

const TParserItem* TParserStack::First(TTypeStack ST) const {
  for (const auto& item : FItems)
    if (item.FTypeStack == ST) return &item;
  return nullptr;
}

const TParserItem* TParserStack::Last(TTypeStack ST) const {
  for (auto it = FItems.rbegin(); it != FItems.rend(); ++it)
    if (it->FTypeStack == ST) return &*it;
  return nullptr;
}

int32_t TParserStack::ArgCount(size_t SI) const {
  int32_t count = 0;
  int64_t depth = 0;
  for (size_t i = SI + 1; i < FItems.size(); ++i) {
    switch (FItems[i].FTypeStack) {
      case tsLeftBracket:
        ++depth;
        break;
      case tsRightBracket:
        if (depth == 1) return count + 1;
        --depth;
        break;
      case tsSeparator:
        if (depth == 1) ++count;
        break;
      default:
        break;
    }
  }
  return count;
}

void TParserStack::SetArgCount() {
  // ArgCount scans forward from each function, which is quadratic for nested calls. With D(k)
  // the bracket depth before item k, the scan from a function at i counts the separators k > i
  // with D(k) = D(i) + 1 up to the first right bracket with that depth, plus one for that
  // bracket. Walking backwards and keeping, per depth, the count since the nearest right bracket
  // of that depth answers every function in one pass.
  const size_t n = FItems.size();
  std::vector<int64_t> depth(n + 1, 0);
  int64_t lowest = 0, highest = 0;
  for (size_t k = 0; k < n; ++k) {
    int64_t d = depth[k];
    if (FItems[k].FTypeStack == tsLeftBracket) ++d;
    if (FItems[k].FTypeStack == tsRightBracket) --d;
    depth[k + 1] = d;
    lowest = std::min(lowest, d);
    highest = std::max(highest, d);
  }
  // Depths asked for range over [lowest, highest + 1].
  std::vector<int32_t> counts(static_cast<size_t>(highest - lowest + 2), 0);
  auto slot = [&](int64_t d) -> int32_t& { return counts[static_cast<size_t>(d - lowest)]; };
  for (size_t k = n; k-- > 0;) {
    TParserItem& item = FItems[k];
    switch (item.FTypeStack) {
      case tsRightBracket:
        slot(depth[k]) = 1;
        break;
      case tsSeparator:
        ++slot(depth[k]);
        break;
      case tsFunction:
        item.FArgumentsCount = slot(depth[k] + 1);
        break;
      default:
        break;
    }
  }
}

}  // namespace korund
