// The typed pieces of the fiscal methods' arguments: the kinds an InData element is checked
// against, the document result record and its OutData form, and the register state record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/date_time.h"
#include "core/variant.h"

namespace korund {

// The kind an InData element must have.
enum TParamKind : int32_t {
  pkAny = 0,      // anything, absent included
  pkOrdinal = 1,  // an integer kind or boolean
  pkNumeric = 2,  // an ordinal, floating or currency kind
  pkString = 3,
  pkArray = 4,
  pkDate = 5,  // exactly the date kind
};

// True when the value (references followed) is of the kind.
bool MatchesParamKind(const Variant& value, TParamKind kind);

// Copies elements 0 .. kinds.size()-1 of InData into `values` (an element beyond the end reads
// as empty) and tests them in index order. Returns 0, or 1004 when InData is no one-dimensional
// array or an element is not of its kind. Never throws for bad input.
int32_t CheckParams(const Variant& inData, const std::vector<TParamKind>& kinds,
                    std::vector<Variant>& values);

// The result of every method that produces a document.
struct TDocumentResult {
  int32_t DayNum = -1;
  int32_t RecNum = -1;
  int32_t DocumentNum = -1;
  TDateTime RecDate = 0;
};

// A record with its values before a hook runs: -1 numbers and the current local date-time.
TDocumentResult NewDocumentResult();

// [DayNum, RecNum, DocumentNum (32-bit integers), RecDate (date)], lower bound 0.
Variant PackDocumentResult(const TDocumentResult& result);

// The register's state flags as GetFPStateInfo reports them; -1 where the register says nothing.
struct TFPStateInfo {
  int32_t DrawerState = -1;
  int32_t KeyState = -1;
  int32_t RecState = -1;
  int32_t JrnState = -1;
  int32_t SlpEmpty = -1;
  int32_t DayState = -1;
  int32_t FMState = -1;
  int32_t EKLZState = -1;
  int32_t CoverOpen = -1;
  int32_t FPState = -1;
  int32_t FNState = -1;
  std::string SerialNumber;
};

// The 12-element OutData of GetFPStateInfo: the flags in their order, the serial number as
// element 10 and FNState as element 11.
Variant PackFPStateInfo(const TFPStateInfo& state);

}  // namespace korund
