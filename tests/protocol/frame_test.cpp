// The frame codec against byte strings written out by hand from the register's frame layout,
// so that an encoder and a decoder sharing one mistake cannot agree with each other here.
#include "protocol/frame.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/date_time.h"
#include "protocol/device_exception.h"

namespace korund {
namespace {

using namespace std::string_literals;

// The inputs of BuildRequest together with the exact bytes they must give, which are also fed back
// to DecodeRequest.
struct TRequestCase {
  const char* Name;
  std::string Password;
  uint8_t PacketID;
  std::string Command;
  TFields Fields;
  std::string Wire;
};

// Each case is checked in both directions against the same literal: encoding must give it, and
// decoding it must give back the inputs.
TEST(FrameTest, RequestsMatchHandWrittenBytes) {
  const TRequestCase cases[] = {
      // STX, password, id, code, ETX, checksum: 11 bytes without fields.
      {"no fields",
       "ZQXW",
       0x21,
       "00",
       {},
       "\x02ZQXW!00\x03"
       "26"s},
      // Separators only between fields: 0, FS, FS, ETX.
      {"three fields, two empty",
       "ZQXW",
       0x22,
       "30",
       {"0", "", ""},
       "\x02ZQXW\"300\x1c\x1c\x03"
       "16"s},
      {"CP866 text field",
       "ZQXW",
       0x25,
       "40",
       {"\x8f\xe0\xa8\xa2\xa5\xe2", "0"},
       "\x02ZQXW%40\x8f\xe0\xa8\xa2\xa5\xe2\x1c"
       "0\x03"
       "28"s},
      {"last identifier",
       "ZQXW",
       0xF0,
       "11",
       {},
       "\x02ZQXW\xf0"
       "11\x03"
       "F7"s},
      {"other password",
       "1234",
       0x20,
       "42",
       {"00"},
       "\x02"
       "1234 4200\x03"
       "21"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Identifier 0x21 travels as one raw byte and so appears as '!' in the literal.
    EXPECT_EQ(BuildRequest(c.Password, c.PacketID, c.Command, c.Fields), c.Wire);
    TRequestFrame request;
    // ASSERT stops this case on a decoding failure, since the field checks below would mean
    // nothing.
    ASSERT_EQ(DecodeRequest(c.Wire, request), fsOk);
    EXPECT_EQ(request.Password, c.Password);
    EXPECT_EQ(request.PacketID, c.PacketID);
    EXPECT_EQ(request.Command, c.Command);
    // Trailing empty fields are not distinguishable on the wire from absent ones.
    TFields expected = c.Fields;
    while (!expected.empty() && expected.back().empty()) expected.pop_back();
    // Trimmed the same way as the expected fields, since a trailing separator decodes to fewer
    // fields than were built.
    TFields got = request.Fields;
    while (!got.empty() && got.back().empty()) got.pop_back();
    EXPECT_EQ(got, expected);
  }
  // The count traced: STX 1, password 4, identifier 1, code 2, ETX 1, checksum 2 gives 11.
  EXPECT_EQ(BuildRequest("ZQXW", 0x21, "00", {}).size(), 11u);
}

// Lengths 0, 2 and 5 are each rejected with the same error, so only exactly four bytes is
// accepted.
TEST(FrameTest, RequestPasswordMustBeFourBytes) {
  for (const char* password : {"", "ZQ", "ZQXWZ"}) {
    try {
      BuildRequest(password, 0x21, "00", {});
      ADD_FAILURE() << "password '" << password << "' accepted";
    } catch (const EDeviceError& e) {
      EXPECT_STREQ(e.what(), "Некорректный пароль связи с ФР");
    }
  }
}

// A 300-byte field comes back as 255 bytes while the next field is unchanged, so the cut applies
// to each field before the separators are added.
TEST(FrameTest, FieldsAreCutTo255BytesBeforeFraming) {
  const std::string wire = BuildRequest("ZQXW", 0x21, "40", {std::string(300, 'a'), "b"});
  TRequestFrame request;
  ASSERT_EQ(DecodeRequest(wire, request), fsOk);
  ASSERT_EQ(request.Fields.size(), 2u);
  EXPECT_EQ(request.Fields[0], std::string(255, 'a'));
  EXPECT_EQ(request.Fields[1], "b");
}

// An expected reply: the wire bytes with the parts DecodeReply must find in them, also used to
// rebuild the same bytes.
struct TReplyCase {
  const char* Name;
  std::string Wire;
  uint8_t PacketID;
  std::string Command;
  uint8_t ErrorCode;
  bool HasDataPart;
  TFields Fields;
};

// Each case decodes, compares the parts, then rebuilds the reply from those parts and must get the
// identical bytes.
TEST(FrameTest, RepliesMatchHandWrittenBytes) {
  const TReplyCase cases[] = {
      {"no data part",
       "\x02!0000\x03"
       "22"s,
       0x21,
       "00",
       0,
       false,
       {}},
      {"empty and filled fields",
       "\x02!0000\x1c"
       "1\x1c\x1c"
       "5\x03"
       "3A"s,
       0x21,
       "00",
       0,
       true,
       {"", "1", "", "5"}},
      {"checksum with a leading zero",
       "\x02!0000(\x03"
       "0A"s,
       0x21,
       "00",
       0,
       true,
       {"("}},
      {"error code with a field",
       "\x02\xf0"
       "03011\x03"
       "C0"s,
       0xF0,
       "03",
       1,
       true,
       {"1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TReplyFrame reply;
    ASSERT_EQ(DecodeReply(c.Wire, reply), fsOk);
    EXPECT_EQ(reply.PacketID, c.PacketID);
    EXPECT_EQ(reply.Command, c.Command);
    EXPECT_EQ(ParseErrorCode(reply.ErrorText), c.ErrorCode);
    EXPECT_EQ(reply.HasDataPart, c.HasDataPart);
    EXPECT_EQ(reply.Fields, c.Fields);
    EXPECT_EQ(BuildReply(c.PacketID, c.Command, c.ErrorCode, c.Fields), c.Wire);
  }
  // Rebuilding from fields that start with an empty one must still put the FS straight after the
  // error code.
  EXPECT_EQ(BuildReply(0x21, "00", 0, {"", "1", "", "5"}),
            "\x02!0000\x1c"
            "1\x1c\x1c"
            "5\x03"
            "3A"s);
}

// Each kind of damage maps to its own status: a wrong checksum, a body too short, or a missing STX
// or ETX.
TEST(FrameTest, ReplyDecodingFailures) {
  TReplyFrame reply;
  // The checksum is compared as text: lower-case digits do not match.
  EXPECT_EQ(DecodeReply("\x02!0000(\x03"
                        "0a"s,
                        reply),
            fsBadChecksum);
  EXPECT_EQ(DecodeReply("\x02!0000\x03"
                        "23"s,
                        reply),
            fsBadChecksum);
  // Identifier, code and ETX only: checksum right, text too short.
  EXPECT_EQ(DecodeReply("\x02!00\x03"
                        "22"s,
                        reply),
            fsTooShort);
  // No leading STX gives fsMalformed.
  EXPECT_EQ(DecodeReply("!0000\x03"
                        "22"s,
                        reply),
            fsMalformed);
  // No ETX before the checksum digits also gives fsMalformed.
  EXPECT_EQ(DecodeReply("\x02!0000"
                        "22"s,
                        reply),
            fsMalformed);
  TRequestFrame request;
  // The request decoder reports a wrong checksum just as the reply decoder does.
  EXPECT_EQ(DecodeRequest("\x02ZQXW!00\x03"
                          "62"s,
                          request),
            fsBadChecksum);
  EXPECT_EQ(DecodeRequest("\x02ZQXW!00"
                          "26"s,
                          request),
            fsMalformed);
}

// A final separator closes a field instead of opening a new one: "A FS B FS" gives {"A","B"},
// while a lone FS gives one empty field.
TEST(FrameTest, SplitFieldsKeepsInnerEmptyFieldsOnly) {
  const struct {
    std::string Data;
    TFields Fields;
  } cases[] = {
      {"", {}},
      {"A", {"A"}},
      {"A\x1c\x1c"
       "B",
       {"A", "", "B"}},
      {"A\x1c"
       "B\x1c",
       {"A", "B"}},
      {"\x1c", {""}},
      {"\x1c\x1c", {"", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitFields(c.Data), c.Fields) << c.Data;
  // Separators go only between fields, so {"0","",""} ends in two FS, and by the rule above
  // SplitFields would give back {"0",""}; the request test trims trailing empties for this reason.
  EXPECT_EQ(JoinFields({"0", "", ""}), "0\x1c\x1c");
  EXPECT_EQ(JoinFields({}), "");
}

// For ssSkip, Length is the number of bytes to drop before the next STX; for ssComplete it is the
// frame's length; for ssNeedMore it is 0.
TEST(FrameTest, ScannerFindsFramesInAStream) {
  const std::string reply =
      "\x02!0000\x03"
      "22"s;
  const struct {
    const char* Name;
    std::string Buffer;
    TScanStatus Status;
    size_t Length;
  } cases[] = {
      {"empty", "", ssNeedMore, 0},
      {"garbage before STX", "\x06\x15" + reply, ssSkip, 2},
      {"garbage only", "abc", ssSkip, 3},
      {"header only", "\x02!00", ssNeedMore, 0},
      {"one checksum digit missing", reply.substr(0, reply.size() - 1), ssNeedMore, 0},
      {"whole", reply, ssComplete, reply.size()},
      {"whole with the next frame behind", reply + reply, ssComplete, reply.size()},
      // A reply ends at its first ETX, wherever it stands; the decoder judges the rest.
      {"ETX at once", "\x02\x03"s + "03", ssComplete, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TScanResult r = ScanReply(c.Buffer);
    EXPECT_EQ(r.Status, c.Status);
    EXPECT_EQ(r.Length, c.Length);
  }
  // An ETX inside the password does not end a request.
  const std::string request =
      "\x02\x03QXW!00\x03"
      "7F"s;
  // The whole request counts as one frame, so the scan does not stop at the ETX inside the
  // password.
  EXPECT_EQ(ScanRequest(request).Status, ssComplete);
  EXPECT_EQ(ScanRequest(request).Length, request.size());
  // A run-away frame without ETX is eventually dropped instead of growing without end.
  const std::string noise = "\x02" + std::string(20000, 'x');
  EXPECT_EQ(ScanReply(noise).Status, ssSkip);
}

// The loop drains the buffer until TakeLineInput returns false; the 'y' bytes of the run-away
// frame come back as single bytes and are left out, and its STX does not appear among the taken
// items at all.
TEST(FrameTest, TheRegistersEndTakesBytesAndWholeRequestsOffTheLine) {
  const std::string request = BuildRequest("ZQXW", 0x21, "00", {"1"});
  // ENQ, a request, LF, noise, a run-away frame cut to its STX, then half a request.
  std::string buffer =
      "\x05" + request + "\nx" + "\x02" + std::string(kMaxFrameLength, 'y') + request.substr(0, 5);
  std::vector<std::string> taken;
  TLineInput input;
  while (TakeLineInput(buffer, input))
    if (input.IsFrame)
      taken.push_back(input.Frame);
    else if (input.Byte != 'y')
      taken.push_back(std::string(1, input.Byte));
  EXPECT_EQ(taken, (std::vector<std::string>{"\x05", request, "\n", "x"}));
  // The half request waits for the rest.
  EXPECT_EQ(buffer, request.substr(0, 5));
  buffer += request.substr(5);
  ASSERT_TRUE(TakeLineInput(buffer, input));
  EXPECT_TRUE(input.IsFrame);
  EXPECT_EQ(input.Frame, request);
  EXPECT_TRUE(buffer.empty());
}

// Two hex digits in either case give the code; a wrong length, a blank or a non-hex character
// gives 255, the same as "FF".
TEST(FrameTest, ErrorCodesAndPacketIdentifiers) {
  const struct {
    std::string Text;
    int Code;
  } codes[] = {{"00", 0},   {"0B", 11}, {"0b", 11},     {"22", 34}, {"FF", 255},
               {"XY", 255}, {"0", 255}, {"0\x03", 255}, {" 1", 255}};
  for (const auto& c : codes) EXPECT_EQ(ParseErrorCode(c.Text), c.Code) << c.Text;

  // Identifiers run from 0x20 to 0xF0; after 0xF0, and from the out-of-range 0xFF, they start
  // again at 0x20.
  EXPECT_EQ(NextPacketID(0x20), 0x21);
  EXPECT_EQ(NextPacketID(0xEF), 0xF0);
  EXPECT_EQ(NextPacketID(0xF0), 0x20);
  EXPECT_EQ(NextPacketID(0xFF), 0x20);
}

// Output has no trailing zeros and drops binary noise (0.1 + 0.2 gives "0.3", 9.67 * 3 gives
// "29.01"); from 1e15 up and at 1e-6 and below it uses a capital E exponent; -0.0 prints as "0".
TEST(FrameTest, NumberFields) {
  const struct {
    double Value;
    const char* Text;
  } floats[] = {{100, "100"},       {1.5, "1.5"},         {0.01, "0.01"},
                {0, "0"},           {-0.0, "0"},          {-2.5, "-2.5"},
                {0.1 + 0.2, "0.3"}, {29.01, "29.01"},     {123456789012345.0, "123456789012345"},
                {1e15, "1E15"},     {0.00001, "0.00001"}, {0.000001, "1E-6"},
                {9.67 * 3, "29.01"}};
  for (const auto& c : floats) EXPECT_EQ(FloatToField(c.Value), c.Text) << c.Value;
  // NaN and infinity cannot be written as a field and throw.
  EXPECT_THROW(FloatToField(std::nan("")), EDeviceError);
  EXPECT_THROW(FloatToField(std::numeric_limits<double>::infinity()), EDeviceError);

  // Currency is fixed point with four decimals: 15000 gives 1.5 and -5 gives -0.0005; the int64
  // minimum is printed exactly.
  EXPECT_EQ(CurrencyToField(1000000), "100");
  EXPECT_EQ(CurrencyToField(15000), "1.5");
  EXPECT_EQ(CurrencyToField(100), "0.01");
  EXPECT_EQ(CurrencyToField(-5), "-0.0005");
  EXPECT_EQ(CurrencyToField(0), "0");
  EXPECT_EQ(CurrencyToField(std::numeric_limits<int64_t>::min()), "-922337203685477.5808");

  const struct {
    const char* Text;
    double Value;
  } incoming[] = {{"1.5", 1.5}, {" 2 ", 2}, {"-3.25", -3.25}, {"1e2", 100}, {"abc", 0},
                  {"", 0},      {"1,5", 0}, {"inf", 0},       {"nan", 0},   {"1.5x", 0}};
  // Blanks around the number are allowed; a comma, trailing garbage, "inf" and "nan" all give 0,
  // the same as an empty field.
  for (const auto& c : incoming) EXPECT_DOUBLE_EQ(FieldToFloat(c.Text), c.Value) << c.Text;

  // The value starts at 99 so any change to it can be seen.
  int32_t value = 99;
  EXPECT_TRUE(FieldToInt("12", value));
  EXPECT_EQ(value, 12);
  EXPECT_TRUE(FieldToInt("-7", value));
  EXPECT_EQ(value, -7);
  // Rejected are empty text, fractions, trailing blanks, a lone or doubled minus, and 2147483648,
  // one past the int32 maximum.
  for (const char* bad : {"", "x", "1.0", "2147483648", "12 ", "-", "--1"})
    EXPECT_FALSE(FieldToInt(bad, value)) << bad;
  EXPECT_EQ(FieldToIntDef("x"), 0);
}

TEST(FrameTest, DateAndTimeFields) {
  // Dates are written day, month, two-digit year: 8 Dec 2026 gives "081226".
  EXPECT_EQ(DateToField(EncodeDate(2026, 12, 8) + EncodeTime(7, 5, 9)), "081226");
  EXPECT_EQ(TimeToField(EncodeDate(2026, 12, 8) + EncodeTime(7, 5, 9)), "070509");
  EXPECT_EQ(TimeToField(EncodeDate(2026, 1, 1)), "000000");

  EXPECT_DOUBLE_EQ(FieldToDate("081226"), EncodeDate(2026, 12, 8));
  // An eight-character field is also accepted and read as 29 Feb 2024.
  EXPECT_DOUBLE_EQ(FieldToDate("29022499"), EncodeDate(2024, 2, 29));
  // Rejected are short text, month 13, 29 Feb in 2025, letters and day 00, each giving 0.
  for (const char* bad : {"", "0812", "311326", "290225", "ab1226", "000126"})
    EXPECT_DOUBLE_EQ(FieldToDate(bad), 0) << bad;

  EXPECT_DOUBLE_EQ(FieldToTime("235959"), EncodeTime(23, 59, 59));
  // Hour 24 and minute 60 are out of range and give 0.
  for (const char* bad : {"", "2359", "240000", "236000", "12a000"})
    EXPECT_DOUBLE_EQ(FieldToTime(bad), 0) << bad;
}

TEST(FrameTest, DeviceTextConversionAndFilter) {
  const struct {
    const char* Name;
    std::string Text;
    size_t MaxLength;
    std::string Bytes;
  } cases[] = {
      {"Cyrillic", "Привет", 0, "\x8f\xe0\xa8\xa2\xa5\xe2"},
      {"cut by characters, not bytes", "Привет", 3, "\x8f\xe0\xa8"},
      {"tab becomes a blank", "a\tb", 0, "a b"},
      {"capital Yo passes", "Ё", 0, "\xf0"},
      {"small yo is filtered", "ё", 0, " "},
      {"numero sign is filtered", "№1", 0, " 1"},
      {"character CP866 lacks", "5€", 0, "5?"},
      {"stray UTF-8 byte", "a\xff", 0, "a?"},
      {"ETX and FS cannot leak into a frame", "a\x03\x1c", 0, "a  "},
  };
  // MaxLength 0 means no limit; a limit counts characters, so three Cyrillic letters give three
  // bytes.
  for (const auto& c : cases) EXPECT_EQ(ToDeviceText(c.Text, c.MaxLength), c.Bytes) << c.Name;

  // Decoding turns the three bytes that encoding filters out back into ё and №, so the two
  // directions are not exact inverses; control bytes pass through as they are.
  EXPECT_EQ(FromDeviceText("\x8f\xe0\xa8\xa2\xa5\xe2"), "Привет");
  EXPECT_EQ(FromDeviceText("\xf0\xf1\xfc"), "Ёё№");
  EXPECT_EQ(FromDeviceText("\x01"
                           "A"),
            "\x01"
            "A");
}

// The code page table agrees with the C library's CP866 for every byte.
TEST(FrameTest, Cp866TableAgreesWithIconv) {
  // The test is skipped where the C library has no CP866 converter.
  iconv_t cd = iconv_open("UTF-8", "CP866");
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no CP866 converter installed";
  // Only the upper half is compared, byte by byte; each byte must convert without error.
  for (int b = 0x80; b <= 0xFF; ++b) {
    char in[1] = {static_cast<char>(b)};
    char out[8] = {};
    char* inPtr = in;
    char* outPtr = out;
    size_t inLeft = 1, outLeft = sizeof out;
    ASSERT_NE(iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<size_t>(-1));
    const std::string expected(out, outPtr);
    // Both directions are checked: the table's UTF-8 must match the C library's, and converting
    // that UTF-8 back must give the same byte.
    EXPECT_EQ(Cp866ToUtf8(std::string(1, static_cast<char>(b))), expected) << b;
    EXPECT_EQ(Utf8ToCp866(expected), std::string(1, static_cast<char>(b))) << b;
  }
  iconv_close(cd);
}

}  // namespace
}  // namespace korund
