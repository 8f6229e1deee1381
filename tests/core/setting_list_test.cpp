/*
 * Tests the setting list behind a device's configuration. Each setting is declared with an ID,
 * type, default, read-only flag, name and description. The list is turned into an exchange form,
 * which is a one-element array holding a table with seven columns and one row per setting, and it
 * can be read back from such a form. The tests cover the layout, round trips, case-insensitive
 * lookup, what applying does with unknown IDs and unfitting values, the errors for inputs that are
 * not tables, and the rules for declaring an ID a second time.
 */
#include "core/setting_list.h"

#include <gtest/gtest.h>

#include "core/exception.h"

namespace korund {
namespace {

class SettingListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Rows follow declaration order: DefaultTimeOut is row 0, EventLogEnabled row 1, Port row 2.
    // Port is the only read-only setting.
    FList.AddSetting("DefaultTimeOut", dtNumber, Variant(120), false, "Таймаут", "d1");
    FList.AddSetting("EventLogEnabled", dtBoolean, Variant(false), false, "Журнал", "d2");
    FList.AddSetting("Port", dtNumber, Variant(1), true, "Порт", "d3");
  }
  TSettingList FList;
};

TEST_F(SettingListTest, ExchangeFormLayout) {
  const Variant form = FList.ToExchangeForm();
  ASSERT_TRUE(form.IsArray());
  ASSERT_EQ(form.Array().DimCount(), 1);
  // A high bound of 0 means the outer array has exactly one element, the table.
  EXPECT_EQ(form.Array().HighBound(1), 0);
  const TSafeArray& t = form.Array().At(0).Array();
  // Cells are addressed as (column, row). Seven columns (0..6) and three rows (0..2).
  EXPECT_EQ(t.HighBound(1), 6);
  EXPECT_EQ(t.HighBound(2), 2);
  EXPECT_EQ(t.At(0, 0).AsString(), "DefaultTimeOut");
  // The value column keeps the value's own kind; 120 stays an integer, not text.
  EXPECT_EQ(t.At(1, 0).VarType(), varInteger);
  EXPECT_EQ(t.At(2, 0).AsString(), "Number");
  EXPECT_EQ(t.At(2, 1).AsString(), "Boolean");
  // Column 4 is the read-only flag, true only for Port in row 2.
  EXPECT_EQ(t.At(4, 2).VarType(), varBoolean);
  EXPECT_TRUE(t.At(4, 2).AsBoolean());
  EXPECT_EQ(t.At(5, 2).AsString(), "Порт");
  EXPECT_EQ(t.At(6, 1).AsString(), "d2");
  TSettingList empty;
  const Variant emptyForm = empty.ToExchangeForm();
  const TSafeArray& none = emptyForm.Array().At(0).Array();
  EXPECT_EQ(none.HighBound(1), 6);
  // An empty list still has all seven columns; a row high bound of -1 means zero rows.
  EXPECT_EQ(none.HighBound(2), -1);
}

TEST_F(SettingListTest, ApplyingTheFormRoundTripsAndIgnoresReadOnlyAndCase) {
  const Variant before = FList.ToExchangeForm();
  EXPECT_EQ(FList.ApplyExchangeForm(before), 0);
  // Applying the list's own form changes no value kinds.
  EXPECT_EQ(FList.GetValue("DefaultTimeOut").VarType(), varInteger);

  // Two columns are enough: applying reads only the ID in column 0 and the value in column 1.
  TSafeArray t = TSafeArray::Table(2, 3);
  t.At(0, 0) = Variant("PORT");
  t.At(1, 0) = Variant(7);
  t.At(0, 1) = Variant("Unknown");
  t.At(1, 1) = Variant(1);
  t.At(0, 2) = Variant("DefaultTimeOut");
  t.At(1, 2) = Variant("abc");
  // The unknown ID is skipped without an error, and the result code stays 0.
  EXPECT_EQ(FList.ApplyExchangeForm(MakeArray({Variant(t)})), 0);
  // The ID matched despite different case, and the read-only Port still took the value.
  EXPECT_EQ(FList.GetValue("port").AsInteger(), 7);
  // The value is stored as given, so the number setting now holds the string "abc".
  EXPECT_EQ(FList.GetValue("DefaultTimeOut").AsString(), "abc");
  EXPECT_THROW(FList.GetValue("DefaultTimeOut").AsInteger(), EVariantError);
  // Resets every setting to its default, including the read-only one.
  FList.SetAllDefault();
  EXPECT_EQ(FList.GetValue("DefaultTimeOut").AsInteger(), 120);
  EXPECT_EQ(FList.GetValue("Port").AsInteger(), 1);
}

TEST_F(SettingListTest, RejectsWhatIsNoTable) {
  // A non-array form gives code 1004 instead of throwing.
  EXPECT_EQ(FList.ApplyExchangeForm(Variant(5)), 1004);
  // The bare table without its wrapping array cannot be read with one index.
  TSafeArray t = TSafeArray::Table(7, 1);
  t.At(0, 0) = Variant("Port");
  // A table without its wrapping array raises EVariantError instead of returning a code.
  EXPECT_THROW(FList.ApplyExchangeForm(Variant(t)), EVariantError);
  // A row with no value column fails after earlier rows took effect.
  TSafeArray narrow({{0, 0}, {0, 0}});
  narrow.At(0, 0) = Variant("Port");
  EXPECT_THROW(FList.ApplyExchangeForm(MakeArray({Variant(narrow)})), EVariantError);
}

TEST_F(SettingListTest, RedeclarationKeepsPlaceNameAndType) {
  // The ID differs only in case, so this updates the existing "Port" entry and adds no new one.
  FList.AddSetting("port", dtString, Variant(3), false, "Другое", "new");
  ASSERT_EQ(FList.Count(), 3);
  // The entry stays in its old slot, index 2.
  const TSettingStruct& s = FList.Items()[2];
  // ID, name and type keep their first declaration, while default, value, read-only flag and
  // description take the new one.
  EXPECT_EQ(s.ID, "Port");
  EXPECT_EQ(s.Name, "Порт");
  EXPECT_EQ(s.ValueType, dtNumber);
  EXPECT_EQ(s.Default.AsInteger(), 3);
  EXPECT_EQ(s.Value.AsInteger(), 3);
  EXPECT_FALSE(s.ReadOnly);
  EXPECT_EQ(s.Description, "new");
  // Indexes outside 0..Count()-1 give nullptr.
  EXPECT_EQ(FList.At(-1), nullptr);
  EXPECT_EQ(FList.At(3), nullptr);
  // An unknown ID reads as an empty variant.
  EXPECT_TRUE(FList.GetValue("nothing").IsEmpty());
  FList.SetValue("nothing", Variant(1));  // ignored
  EXPECT_EQ(FList.Count(), 3);
}

}  // namespace
}  // namespace korund
