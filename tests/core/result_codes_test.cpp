/*
 * Checks how equipment result codes become text. Known codes give their own table text, unknown or
 * negative codes give the generic text, and a supplied fallback replaces the table text. A second
 * test requires every code constant the driver uses to have an entry of its own.
 */
#include "core/result_codes.h"

#include <gtest/gtest.h>

namespace korund {
namespace {

// Different codes may share one text, as 2001 and 8001 do. Codes missing from the table, such as
// 3016, 1500 and -1, all give the generic text.
TEST(ResultCodes, TableTextsAndFallbacks) {
  struct Case {
    int32_t code;
    const char* text;
  } cases[] = {
      {0, "Нет ошибок"},
      {99001, "Ошибок нет"},
      {3005, "Смена закрыта"},
      {1004, "Ошибка входных параметров команды"},
      {2001, "Буфер данных пуст"},
      {8001, "Буфер данных пуст"},
      {3011, "Не удалось определить результат пробития чека"},
      {16002, "Кофемашина в сосотояни ожидания запроса на приготовление продукта"},
      {3016, "Неизвестная ошибка"},
      {1500, "Неизвестная ошибка"},
      {-1, "Неизвестная ошибка"},
  };
  for (const auto& c : cases) EXPECT_EQ(GetEquipmentErrorDescription(c.code), c.text) << c.code;
  // A supplied second argument is returned even for a code that has a table text, as with 3005
  // here.
  EXPECT_EQ(GetEquipmentErrorDescription(3005, "своё"), "своё");
  EXPECT_EQ(GetEquipmentErrorDescription(-5, "x"), "x");
}

// HasEquipmentErrorText must be true for each constant, so a constant that would only reach the
// generic fallback fails here.
TEST(ResultCodes, EveryCodeTheDriverUsesHasItsOwnText) {
  for (int32_t code : {rcOk, rcCancelledByUser, rcUnknownError, rcNotSupported, rcInvalidParams,
                       rcNoAnswer, rcInvalidDeviceParams, rcShiftExpired, rcShiftClosed,
                       rcTemplateNotFound, rcResultUnknown, rcShiftOpen})
    EXPECT_TRUE(HasEquipmentErrorText(code)) << code;
}

}  // namespace
}  // namespace korund
