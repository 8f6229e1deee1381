// TDevice over a real pseudo-terminal against a scripted register: the exchange rules on the
// wire, the error codes, and one call of every command with its request checked byte for byte.
#include "protocol/device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "core/clock.h"
#include "core/exception.h"
#include "core/format_settings.h"
#include "protocol/device_errors.h"
#include "scripted_peer.h"
#include "support/pty_port.h"

namespace korund {
namespace {

using namespace std::string_literals;
using korund::testing::TPtyPort;
using korund::testing::TScriptedPeer;
using Answer = TScriptedPeer;

// Real time for deadlines, but the pauses between transmissions pass at once; `Now` is fixed.
class TTestClock : public TClock {
 public:
  TDateTime Now() override { return FNow; }
  // Real time plus every skipped pause. A deadline measured after a Sleep therefore sees the
  // skipped time as already passed, even though no real time went by.
  std::chrono::steady_clock::time_point Monotonic() override {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(FSkipped.load());
  }
  void Sleep(std::chrono::milliseconds d) override {
    FSkipped += d.count();
    // The count lets tests check how many pauses the device took, such as ten for ten resends.
    FSleeps++;
  }
  // Equals `when` in EveryCommandOnTheWire. Commands that stamp the current time therefore send
  // "081226" and "070509": day, month, year, then hours, minutes, seconds.
  TDateTime FNow = EncodeDate(2026, 12, 8) + EncodeTime(7, 5, 9);
  std::atomic<int64_t> FSkipped{0};
  std::atomic<int> FSleeps{0};
};

// Makes the protected SetPacketID callable so the wrap of the identifier can be tested.
class TTestDevice : public TDevice {
 public:
  using TDevice::SetPacketID;
};

// The command code and data part of a request frame, as sent.
struct TWire {
  std::string Command;
  std::string Data;
  uint8_t PacketID;
};

TWire Split(const std::string& frame) {
  // The layout follows the frames checked below: STX, four password bytes, the identifier at
  // offset 5, a two-character command at 6, the data, then ETX and two checksum characters. That
  // gives 8 bytes before the data and 3 after, so the data length is size − 11; "\x02ZQXW!32\x03"
  // "27" has 11 bytes and no data.
  return {frame.substr(6, 2), frame.substr(8, frame.size() - 11), static_cast<uint8_t>(frame[5])};
}

std::string Joined(const TFields& fields) {
  // Expected fields are joined the way the request data is built, so they compare byte for byte
  // with Split's Data.
  return JoinFields(fields);
}

// Only EDeviceError is caught, so any other exception escapes and fails the test. "(no error)"
// makes a missing throw show up in the comparison.
std::string ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const EDeviceError& e) {
    return e.what();
  }
  return "(no error)";
}

class DeviceTest : public ::testing::Test {
 protected:
  // FClock is declared before FScopedClock, and FPty before FPeer, so each exists when the next
  // member is given it. FDevice is declared last, so it is destroyed first.
  DeviceTest() : FScopedClock(FClock), FPeer(FPty.Master()) {
    FDevice.SetPortNumber(FPty.PortNumber());
  }
  void Enable() {
    FDevice.Enable();
    // Whatever Enable sent is dropped, so the records hold only the test's own commands.
    FPeer.ClearRecords();
  }

  TTestClock FClock;
  TScopedClock FScopedClock;
  TPtyPort FPty;
  TScriptedPeer FPeer;
  TTestDevice FDevice;
};

TEST_F(DeviceTest, RequestFramesOnTheWire) {
  Enable();
  FPeer.Answer(Answer::Reply());
  FDevice.ExecCommand("32", {}, 1000);
  FPeer.Answer(Answer::Reply());
  FDevice.ExecCommand("30", {"0", "", ""}, 1000);
  const auto requests = FPeer.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The first identifier after creation is 0x21; a command without fields is 11 bytes.
  EXPECT_EQ(requests[0],
            "\x02ZQXW!32\x03"
            "27"s);
  // The second frame carries the next identifier. The fields {"0", "", ""} still put their
  // separators in, after the 0.
  EXPECT_EQ(requests[1],
            "\x02ZQXW\"300\x1c\x1c\x03"
            "16"s);
  EXPECT_EQ(FPeer.EnqCount(), 2);  // a connection check before every command
}

TEST_F(DeviceTest, ReplyWithoutDataPartHasNoFields) {
  Enable();
  FPeer.Answer(Answer::Reply({"64", "12", "1"}));
  FDevice.ExecCommand("00", {}, 1000);
  FPeer.Answer(Answer::Reply());
  FDevice.ExecCommand("32", {}, 1000);
  EXPECT_EQ(FDevice.Data(), TFields{});  // never the previous reply's fields
  EXPECT_EQ(FDevice.ErrorCode(), 0);

  // Reading past the end gives neutral values: an empty string, 0, 0.0, and the clock's Now for a
  // date or time.
  EXPECT_EQ(FDevice.GetDataAsString(7), "");
  EXPECT_EQ(FDevice.GetDataAsInteger(7), 0);
  EXPECT_DOUBLE_EQ(FDevice.GetDataAsFloat(7), 0);
  EXPECT_DOUBLE_EQ(FDevice.GetDataAsDate(7), FClock.FNow);
  EXPECT_DOUBLE_EQ(FDevice.GetDataAsTime(7), FClock.FNow);
  EXPECT_EQ(FDevice.GetDataAsInteger(1), 0);
  // GetDataAsInteger answers 0 for a missing field, while RequiredInteger throws the bad-reply
  // text.
  EXPECT_EQ(ErrorOf([&] { FDevice.RequiredInteger(1); }), kBadReplyMessage);
}

TEST_F(DeviceTest, MalformedRepliesFail) {
  Enable();
  const struct {
    const char* Name;
    TScriptedPeer::TAnswer Reply;
    const char* Message;
  } cases[] = {
      // Checksum digits in lower case: 0a where 0A is expected.
      {"lower-case checksum",
       Answer::Raw("\x02!0000(\x03"
                   "0a"s),
       "Ошибка контрольной суммы ответа"},
      {"wrong checksum",
       Answer::Raw("\x02\"0000\x03"
                   "00"s),
       "Ошибка контрольной суммы ответа"},
      {"too short",
       Answer::Raw("\x02#00\x03"
                   "20"s),
       "Ошибка протокола обмена"},
      {"wrong identifier",
       [](const TRequestFrame& r) { return BuildReply(r.PacketID + 1, r.Command, 0, {}); },
       "Ошибка протокола обмена"},
      {"wrong command echo",
       [](const TRequestFrame& r) { return BuildReply(r.PacketID, "01", 0, {}); },
       "Ошибка протокола обмена"},
  };
  // Each malformed reply fails its own command, and the next case starts from the next queued
  // answer.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    FPeer.Answer(c.Reply);
    EXPECT_EQ(ErrorOf([&] { FDevice.ExecCommand("00", {}, 1000); }), c.Message);
  }
  // The port stays usable: the next command starts afresh.
  FPeer.Answer(Answer::Reply({"5"}));
  FDevice.ExecCommand("00", {}, 1000);
  EXPECT_EQ(FDevice.Data(), TFields{"5"});
}

TEST_F(DeviceTest, RetransmitsUntilStxAtMostElevenTimes) {
  Enable();
  // Each answer that does not start with STX makes the device resend the same frame.
  for (int i = 0; i < 10; ++i) FPeer.Answer(Answer::Raw("\x15"));
  FPeer.Answer(Answer::Reply({"ok"}));
  FDevice.ExecCommand("00", {}, 1000);
  auto requests = FPeer.Requests();
  ASSERT_EQ(requests.size(), 11u);
  for (const auto& r : requests) EXPECT_EQ(r, requests[0]);  // the same bytes every time
  EXPECT_EQ(FDevice.Data(), TFields{"ok"});
  // There is one pause before each of the ten resends. The test clock skips these pauses, so the
  // test does not wait.
  EXPECT_EQ(FClock.FSleeps.load(), 10);

  FPeer.ClearRecords();
  // Eleven rejections use up every send. The queued good reply is never read, and the command
  // fails with the protocol-error text.
  for (int i = 0; i < 11; ++i) FPeer.Answer(Answer::Raw("\x15"));
  FPeer.Answer(Answer::Reply());  // never reached
  EXPECT_EQ(ErrorOf([&] { FDevice.ExecCommand("00", {}, 1000); }), "Ошибка протокола обмена");
  EXPECT_EQ(FPeer.Requests().size(), 11u);
}

TEST_F(DeviceTest, LinkFailuresCarryTheChannelText) {
  Enable();
  // No first reply byte within the command's wait.
  EXPECT_EQ(ErrorOf([&] { FDevice.ExecCommand("00", {}, 50); }),
            "Ошибка при чтении данных из порта");
  // The reply stops in the middle.
  FPeer.Answer(Answer::Raw("\x02$00"));
  // The new timeouts keep the truncated reply from waiting long before the no-answer error.
  FDevice.SetTimeouts({100, 0, 60, 50, 100});
  EXPECT_EQ(ErrorOf([&] { FDevice.ExecCommand("00", {}, 1000); }), "Устройство не отвечает");
  // ENQ unanswered, or answered with something other than ACK.
  FPeer.AnswerEnq("");
  EXPECT_EQ(ErrorOf([&] { FDevice.ExecCommand("00", {}, 1000); }), "Устройство не отвечает");
  FPeer.AnswerEnq("\x15");
  EXPECT_EQ(ErrorOf([&] { FDevice.ExecCommand("00", {}, 1000); }), "Ошибка протокола обмена");
  FPeer.AnswerEnq("");
  TDevice other;
  other.SetPortNumber(FPty.PortNumber());
  // FDevice still holds the pty, so opening it again fails and Enable throws the open error.
  EXPECT_EQ(ErrorOf([&] { other.Enable(); }).rfind("Ошибка открытия порта. ", 0), 0u);
}

TEST_F(DeviceTest, PacketIdentifierWrapsAfterF0) {
  Enable();
  // Ids run from 0xF0 back to 0x20, and the next one is 0x21.
  FDevice.SetPacketID(0xEF);
  for (int i = 0; i < 3; ++i) {
    FPeer.Answer(Answer::Reply());
    FDevice.ExecCommand("32", {}, 1000);
  }
  const auto requests = FPeer.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(Split(requests[0]).PacketID, 0xF0);
  EXPECT_EQ(Split(requests[1]).PacketID, 0x20);
  EXPECT_EQ(Split(requests[2]).PacketID, 0x21);
}

TEST_F(DeviceTest, ConnectionPasswordRules) {
  Enable();
  EXPECT_EQ(FDevice.ConnectionPassword(), "ZQXW");
  FDevice.SetConnectionPassword("ZQ");
  // A two-character password is refused before any byte is sent, as the empty request list shows.
  EXPECT_EQ(ErrorOf([&] { FDevice.ExecCommand("32", {}, 1000); }),
            "Некорректный пароль связи с ФР");
  EXPECT_TRUE(FPeer.Requests().empty());

  FDevice.SetConnectionPassword("123456");
  // A longer password is cut to its first four characters. An empty one brings back the default.
  EXPECT_EQ(FDevice.ConnectionPassword(), "1234");
  FPeer.Answer(Answer::Reply());
  FDevice.ExecCommand("32", {}, 1000);
  FDevice.SetConnectionPassword("");
  EXPECT_EQ(FDevice.ConnectionPassword(), "ZQXW");
  FPeer.Answer(Answer::Reply());
  FDevice.ExecCommand("32", {}, 1000);
  const auto requests = FPeer.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].substr(1, 4), "1234");
  EXPECT_EQ(requests[1].substr(1, 4), "ZQXW");
}

TEST_F(DeviceTest, ErrorCodesBecomeMessages) {
  Enable();
  const struct {
    std::string Code;
    int ErrorCode;
    std::string Message;
  } cases[] = {
      {"0B", 11, "Разница во времени ККМ и указанного в команде начала работы больше 8 минут"},
      {"0b", 11, "Разница во времени ККМ и указанного в команде начала работы больше 8 минут"},
      {"22", 34, "Неизвестная ошибка - (34)"},
      {"XY", 255, "Ошибка протокола обмена"},
      {"4A", 74, "Нет ответа от ФН"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Code);
    // The reply is hand-built: STX, the echoed identifier and command, the two-character code,
    // then ETX and a checksum over the text between.
    FPeer.Answer([code = c.Code](const TRequestFrame& r) {
      const std::string text =
          std::string(1, static_cast<char>(r.PacketID)) + r.Command + code + "\x03";
      return "\x02" + text + FrameChecksum(text);
    });
    try {
      FDevice.ExecCommand("00", {}, 1000);
      ADD_FAILURE() << "no error";
    } catch (const EDeviceError& e) {
      EXPECT_EQ(e.what(), c.Message);
      // A code that is none says the exchange went wrong: a line fault, not a refusal.
      const bool none = c.ErrorCode == 255;
      EXPECT_EQ(e.DeviceCode(), none ? -1 : c.ErrorCode);
      EXPECT_EQ(FailureKindOf(e), none ? TFailureKind::fkLine : TFailureKind::fkRefusal);
    }
    // ErrorCode keeps the failing code after the throw. A successful command puts it back to 0.
    EXPECT_EQ(FDevice.ErrorCode(), c.ErrorCode);
  }
  FPeer.Answer(Answer::Reply());
  FDevice.ExecCommand("00", {}, 1000);
  EXPECT_EQ(FDevice.ErrorCode(), 0);
}

TEST_F(DeviceTest, StateErrorAsksForTheExtendedErrorOnce) {
  Enable();
  const std::string base = "Функция невыполнима при данном статусе ККМ. ";
  // Answered: the extended text is appended and the code is that of the "06" reply.
  FPeer.Answer(Answer::Reply({}, 1));
  FPeer.Answer(Answer::Reply({"0", "9"}));
  EXPECT_EQ(ErrorOf([&] { FDevice.ExecCommand("30", {}, 1000); }),
            base + "Предыдущий документ не закрыт");
  // After the question the code is that of the "06" reply, here 0, not the 1 of the first reply.
  EXPECT_EQ(FDevice.ErrorCode(), 0);
  auto requests = FPeer.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(Split(requests[1]).Command, "06");
  EXPECT_EQ(Split(requests[1]).Data, "1");

  // Extended number 6 has no text of its own.
  FPeer.Answer(Answer::Reply({}, 1));
  FPeer.Answer(Answer::Reply({"0", "6"}));
  EXPECT_EQ(ErrorOf([&] { FDevice.ExecCommand("30", {}, 1000); }), base + "Неизвестная ошибка (6)");

  // The question fails before its reply: nothing appended, the code stays 1.
  FDevice.SetTimeouts({100, 0, 60, 50, 100});
  FPeer.Answer(Answer::Reply({}, 1));
  // The ENQ before "30" is acknowledged and the one before the question gets nothing. The question
  // fails, so only the base text remains.
  FPeer.AnswerEnq("\x06");
  FPeer.AnswerEnq("");
  EXPECT_EQ(ErrorOf([&] { FDevice.ExecCommand("30", {}, 1000); }), base);
  EXPECT_EQ(FDevice.ErrorCode(), 1);

  // A register answering the question itself with code 1 is not asked again.
  FPeer.ClearRecords();
  FPeer.Answer(Answer::Reply({}, 1));
  FPeer.Answer(Answer::Reply({}, 1));
  FPeer.Answer(Answer::Reply({"0", "9"}));
  // The question's own code 1 does not trigger a second question. Only two requests go out,
  // leaving one queued answer.
  EXPECT_EQ(ErrorOf([&] { FDevice.ExecCommand("30", {}, 1000); }), base);
  EXPECT_EQ(FPeer.Requests().size(), 2u);
  FPeer.Answer(Answer::Reply());  // drain the unused answer
  FDevice.ExecCommand("32", {}, 1000);
}

TEST_F(DeviceTest, FeedWritesLineFeedOutsideAnyFrame) {
  Enable();
  FDevice.Feed();
  FPeer.Answer(Answer::Reply());
  FDevice.ExecCommand("32", {}, 1000);  // a command after the feed shows the peer saw it first
  EXPECT_EQ(FPeer.FeedCount(), 1);
  // The feed needs no ENQ, so the one ENQ counted belongs to the command that follows.
  EXPECT_EQ(FPeer.EnqCount(), 1);
}

// One call of every command: the requests it sends and what it makes of the replies.
struct TCommandCase {
  const char* Name;
  // Queued in order, one reply for each request the call makes.
  std::vector<TFields> Replies;
  std::function<void(TDevice&)> Call;
  // The command and fields expected for each request, in sending order.
  std::vector<std::pair<std::string, TFields>> Requests;
};

TEST_F(DeviceTest, EveryCommandOnTheWire) {
  Enable();
  const std::string cashier = "\x88\xa2\xa0\xad\xae\xa2";  // Иванов in CP866
  const TDateTime when = EncodeDate(2026, 12, 8) + EncodeTime(7, 5, 9);
  // Amounts are in ten-thousandths: 1005000 goes out as "100.5", 15000 as "1.5", and 100 as
  // "0.01". ReadSettingTableByte keeps the low byte of 259, which is 256 + 3, while
  // ReadSettingTableWord keeps all of it.
  const std::vector<TCommandCase> cases = {
      {"GetECRStatus",
       {{"64", "12", "1"}},
       [](TDevice& d) {
         uint8_t fatal = 0, document = 0;
         uint16_t current = 0;
         d.GetECRStatus(fatal, current, document);
         EXPECT_EQ(fatal, 64);
         EXPECT_EQ(current, 12);
         EXPECT_EQ(document, 1);
       },
       {{"00", {}}}},
      {"GetCounterValue",
       {{"1", "15"}},
       [](TDevice& d) {
         EXPECT_EQ(d.GetCounterValue(1), (TFields{"1", "15"}));
       },
       {{"01", {"1"}}}},
      {"GetECRInfo",
       {{"1", "\x8a\x8a\x8c-01"}},
       [](TDevice& d) {
         // The reply text is recoded on the way in, as the cashier name is recoded on the way out.
         EXPECT_EQ(d.GetECRInfo(1), (TFields{"1", "ККМ-01"}));
       },
       {{"02", {"1"}}}},
      {"GetLastReceiptInfo",
       {{"0", "2", "OC1", "17", "42", "123.45", "1.5", "x", "KPK"}},
       [](TDevice& d) {
         uint8_t type = 0;
         std::string oper, kpk;
         uint32_t rec = 0, doc = 0;
         // margin starts at 7, so the check shows that the unparsable "x" overwrites it with 0
         // rather than leaving it alone.
         int64_t sum = 0, discount = 0, margin = 7;
         d.GetLastReceiptInfo(type, oper, rec, doc, sum, discount, margin, kpk);
         EXPECT_EQ(type, 2);
         EXPECT_EQ(oper, "OC1");
         EXPECT_EQ(rec, 17u);
         EXPECT_EQ(doc, 42u);
         // "123.45" scaled by 10000 gives 1234500, and "1.5" gives 15000.
         EXPECT_EQ(sum, 1234500);
         EXPECT_EQ(discount, 15000);
         EXPECT_EQ(margin, 0);
         EXPECT_EQ(kpk, "KPK");
       },
       {{"03", {"2"}}}},
      {"GetLastReceiptInfo with a sum beyond the currency's range",
       {{"0", "2", "OC1", "17", "42", "1e300", "99999999999999999999", "0", "KPK"}},
       [](TDevice& d) {
         uint8_t type = 0;
         std::string oper, kpk;
         uint32_t rec = 0, doc = 0;
         int64_t sum = 0, discount = 0, margin = 0;
         // Raises the device layer's own error instead of wrapping or converting out of range.
         try {
           d.GetLastReceiptInfo(type, oper, rec, doc, sum, discount, margin, kpk);
           ADD_FAILURE() << "no error";
         } catch (const std::exception& e) {
           // A sum too large for the scaled integer raises the device layer's own check, not a
           // line fault or a refusal.
           EXPECT_EQ(FailureKindOf(e), TFailureKind::fkOwnCheck) << e.what();
         }
       },
       {{"03", {"2"}}}},
      {"GetPrinterState",
       {{"6"}},
       [](TDevice& d) { EXPECT_EQ(d.GetPrinterState(), 6); },
       {{"04", {}}}},
      {"GetExtErrorDescription",
       {{"0", "20"}},
       [](TDevice& d) { EXPECT_EQ(d.GetExtErrorDescription(), "Смена не открыта"); },
       {{"06", {"1"}}}},
      {"StartSeans", {{}}, [](TDevice& d) { d.StartSeans(); }, {{"10", {"081226", "070509"}}}},
      {"ReadSettingTableByte",
       {{"259"}},
       [](TDevice& d) { EXPECT_EQ(d.ReadSettingTableByte(1, 0), 3); },
       {{"11", {"1", "0"}}}},
      {"ReadSettingTableWord",
       {{"259"}},
       [](TDevice& d) { EXPECT_EQ(d.ReadSettingTableWord(10, 0), 259); },
       {{"11", {"10", "0"}}}},
      {"ReadSettingTableFloat",
       {{"12.5"}},
       [](TDevice& d) { EXPECT_DOUBLE_EQ(d.ReadSettingTableFloat(41, 2), 12.5); },
       {{"11", {"41", "2"}}}},
      {"ReadSettingTableStr",
       {{"\x8e\x8e\x8e \"\x90\xae\xa3\xa0\""}},
       [](TDevice& d) { EXPECT_EQ(d.ReadSettingTableStr(30, 0), "ООО \"Рога\""); },
       {{"11", {"30", "0"}}}},
      {"WriteSettingTableByte",
       {{}},
       [](TDevice& d) { d.WriteSettingTableByte(1, 0, 5); },
       {{"12", {"1", "0", "5"}}}},
      {"WriteSettingTableWord",
       {{}},
       [](TDevice& d) { d.WriteSettingTableWord(4, 0, 300); },
       {{"12", {"4", "0", "300"}}}},
      {"WriteSettingTableFloat",
       {{}},
       [](TDevice& d) { d.WriteSettingTableFloat(41, 1, 18.5); },
       {{"12", {"41", "1", "18.5"}}}},
      {"WriteSettingTableStr",
       {{}},
       [](TDevice& d) { d.WriteSettingTableStr(31, 0, "Ждём\tвас"); },
       {{"12", {"31", "0", "\x86\xa4 \xac \xa2\xa0\xe1"}}}},
      {"GetDateTime",
       {{"081226", "070509"}},
       [&](TDevice& d) {
         TDateTime got = 0;
         d.GetDateTime(got);
         // TDateTime is a floating day count, so it is compared within a tolerance.
         EXPECT_NEAR(got, when, 1e-9);
       },
       {{"13", {}}}},
      {"SetDateTime",
       {{}},
       [&](TDevice& d) { d.SetDateTime(when); },
       {{"14", {"081226", "070509"}}}},
      {"XReport", {{}}, [](TDevice& d) { d.XReport(); }, {{"20", {}}}},
      {"ZReport", {{}}, [](TDevice& d) { d.ZReport("Иванов"); }, {{"21", {cashier}}}},
      {"ZReport without cashier", {{}}, [](TDevice& d) { d.ZReport(""); }, {{"21", {""}}}},
      {"OpenDay", {{}}, [](TDevice& d) { d.OpenDay("Иванов"); }, {{"23", {cashier}}}},
      {"OpenDocument",
       {{}},
       [](TDevice& d) { d.OpenDocument(7, 0, "Иванов"); },
       {{"30", {"7", "0", cashier, "1"}}}},
      {"CloseDocument with cut",
       {{}},
       [](TDevice& d) { d.CloseDocument(1, "a@b.ru"); },
       {{"31", {"1", "a@b.ru"}}}},
      {"CloseDocument",
       {{}},
       [](TDevice& d) { d.CloseDocument("+79990000000"); },
       {{"31", {"0", "+79990000000"}}}},
      {"CancelDocument", {{}}, [](TDevice& d) { d.CancelDocument(); }, {{"32", {}}}},
      {"Cut", {{}}, [](TDevice& d) { d.Cut(); }, {{"34", {}}}},
      {"PrintString cuts at the line length",
       {{}},
       [](TDevice& d) { d.PrintString(std::string(45, 'a')); },
       {{"40", {std::string(40, 'a')}}}},
      {"PrintString with attributes",
       {{}, {}, {}},
       [](TDevice& d) { d.PrintString(std::string(90, 'b'), 1, true, true); },
       {{"40", {std::string(40, 'b'), "49"}},
        {"40", {std::string(40, 'b'), "49"}},
        {"40", {std::string(10, 'b'), "49"}}}},
      {"PrintString with attributes, empty",
       {},
       [](TDevice& d) { d.PrintString("", 0, false, false); },
       {}},
      {"PrintBarcode",
       {{}},
       [](TDevice& d) { d.PrintBarcode(1, 2, 80, 3, "12345"); },
       {{"41", {"1", "2", "80", "3", "12345"}}}},
      {"RegisterItem with a discount",
       {{}},
       [](TDevice& d) { d.RegisterItem("Хлеб", "A1", 20000, 100000, 1, 190000, "Скидка"); },
       {{"42",
         {"\x95\xab\xa5\xa1", "A1", "2", "10", "1", "", "", "2", "\x91\xaa\xa8\xa4\xaa\xa0",
          "1"}}}},
      {"RegisterItem exact",
       {{}},
       [](TDevice& d) { d.RegisterItem("Bread", "", 20000, 100000, 0, 200000, ""); },
       {{"42", {"Bread", "", "2", "10", "0", "", "", "0", "", "0"}}}},
      {"RegisterItem with a markup",
       {{}},
       [](TDevice& d) { d.RegisterItem("Bread", "", 20000, 100000, 5, 210000, ""); },
       {{"42", {"Bread", "", "2", "10", "5", "", "", "4", "", "1"}}}},
      {"RegisterItemEx uneven discount",
       {{}, {}},
       [](TDevice& d) { d.RegisterItemEx("Bread", "", 30000, 100000, 1, 10000, "", false); },
       {{"42", {"Bread *3", "", "1", "29", "1", "", "", "0", "", "0"}},
        {"40", {"\x91\xaa\xa8\xa4\xaa\xa0" + std::string(29, ' ') + "=1.00"}}}},
      {"RegisterItemEx even discount, fiscal line",
       {{}, {}},
       [](TDevice& d) { d.RegisterItemEx("Bread", "", 30000, 100000, 1, 30000, "Акция", true); },
       {{"42", {"Bread", "", "3", "9", "1", "", "", "0", "", "0"}},
        {"49", {"0", "0", "\x80\xaa\xe6\xa8\xef" + std::string(30, ' ') + "=3.00", "", "", ""}}}},
      {"RegisterItemEx without discount",
       {{}},
       [](TDevice& d) { d.RegisterItemEx("Bread", "7", 15000, 100000, 2, 0, "", false); },
       {{"42", {"Bread", "7", "1.5", "10", "2", "", "", "0", "", "0"}}}},
      {"SubTotal", {{}}, [](TDevice& d) { d.SubTotal(); }, {{"44", {}}}},
      {"Discount",
       {{}},
       [](TDevice& d) { d.Discount("Sale", 15000); },
       {{"45", {"1", "Sale", "1.5"}}}},
      {"Margin",
       {{}},
       [](TDevice& d) { d.Margin("Extra", 100); },
       {{"46", {"1", "Extra", "0.01"}}}},
      {"Payment",
       {{}},
       [](TDevice& d) { d.Payment(15, 1005000, "card"); },
       {{"47", {"15", "100.5", "card"}}}},
      {"Encash", {{}}, [](TDevice& d) { d.Encash("In", 10000000); }, {{"48", {"In", "1000"}}}},
      {"PrintProps",
       {{}},
       [](TDevice& d) { d.PrintProps("Props", 17, true, false); },
       {{"49", {"0", "17", "Props", "", "", ""}}}},
      {"OpenReceiptCopy",
       {{}},
       [&](TDevice& d) { d.OpenReceiptCopy(3, 1, "Иванов", 5, 9999, when); },
       {{"53", {"3", "1", cashier, "5", "9999", "081226", "070509"}}}},
      {"PrintOFDProps",
       {{}},
       [](TDevice& d) { d.PrintOFDProps(1008, "Email", "a@b", 0, false, true); },
       {{"57", {"1008", "32", "Email", "a@b"}}}},
      {"CorrectionReceipt",
       {{}},
       [](TDevice& d) { d.CorrectionReceipt("Иванов", 100, 200, 1); },
       {{"58", {cashier, "0.01", "0.02", "0", "0", "0", "1"}}}},
      {"SettlementsCurrStatusReport",
       {{}},
       [](TDevice& d) { d.SettlementsCurrStatusReport("Иванов"); },
       {{"59", {cashier}}}},
      {"RegisterCashRegister",
       {{}},
       [](TDevice& d) {
         // The registration number has 16 digits and the taxpayer number 10. The refused cases
         // below use 15 and 11 digits.
         d.RegisterCashRegister(true, 1, 0, "0000000001012345", "7700000000", "Иванов");
       },
       {{"60", {"1", "0000000001012345", "7700000000", "1", "0", cashier}}}},
      {"TechnologicalReset",
       {{}},
       [](TDevice& d) { d.TechnologicalReset(); },
       {{"63", {"081226", "070509"}}}},
      {"FNClose", {{}}, [](TDevice& d) { d.FNClose("Иванов"); }, {{"71", {cashier}}}},
      {"FNDocumentCopy", {{}}, [](TDevice& d) { d.FNDocumentCopy(42); }, {{"73", {"42"}}}},
      {"FNRegistrationReport", {{}}, [](TDevice& d) { d.FNRegistrationReport(); }, {{"76", {}}}},
      {"FNGetInfo",
       {{"7", "3", "5", "", "081226"}},
       [](TDevice& d) {
         // The reply fields come back unchanged, including the empty one.
         EXPECT_EQ(d.FNGetInfo(7, 0, 0), (TFields{"7", "3", "5", "", "081226"}));
       },
       {{"78", {"7", "0", "0"}}}},
      {"FNGetLastDocInfo",
       {{"3", "57"}, {"11", "1a0C08070539000000785634120000"}},
       [](TDevice& d) {
         TDateTime date = 0;
         uint32_t num = 0, sign = 0;
         d.FNGetLastDocInfo(date, num, sign);
         // The second request carries the number 57 from the first reply. The date read has no
         // seconds.
         EXPECT_NEAR(date, EncodeDate(2026, 12, 8) + EncodeTime(7, 5, 0), 1e-9);
         EXPECT_EQ(num, 57u);
         EXPECT_EQ(sign, 0x12345678u);
       },
       {{"78", {"3", "0", "0"}}, {"78", {"11", "57", "0"}}}},
      {"OpenDrawer", {{}}, [](TDevice& d) { d.OpenDrawer(); }, {{"80", {}}}},
      {"GetDrawerState",
       {{"1"}},
       [](TDevice& d) { EXPECT_EQ(d.GetDrawerState(), 1); },
       {{"81", {}}}},
      {"Beep shortest", {{}}, [](TDevice& d) { d.Beep(10); }, {{"82", {"10"}}}},
      {"Beep longest", {{}}, [](TDevice& d) { d.Beep(2000); }, {{"82", {"2000"}}}},
      {"SetDevBaudRate", {{}}, [](TDevice& d) { d.SetDevBaudRate(br57600); }, {{"93", {"4"}}}},
      {"SetDevBaudRate 4800", {{}}, [](TDevice& d) { d.SetDevBaudRate(br4800); }, {{"93", {"0"}}}},
      {"PrintServiceData", {{}}, [](TDevice& d) { d.PrintServiceData(); }, {{"94", {}}}},
  };
  // The guard restores the format settings afterwards. A '.' separator makes amounts format as
  // "100.5" whatever the locale.
  TFormatSettingsGuard guard;
  FormatSettings().DecimalSeparator = '.';
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    FPeer.ClearRecords();
    for (const auto& reply : c.Replies) FPeer.Answer(Answer::Reply(reply));
    // Catching here lets one failing call be reported without skipping the remaining cases.
    try {
      c.Call(FDevice);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    const auto requests = FPeer.Requests();
    // ASSERT_EQ ends the whole test at the first count mismatch, because the checks after it index
    // both lists.
    ASSERT_EQ(requests.size(), c.Requests.size());
    for (size_t i = 0; i < requests.size(); ++i) {
      const TWire wire = Split(requests[i]);
      EXPECT_EQ(wire.Command, c.Requests[i].first);
      EXPECT_EQ(wire.Data, Joined(c.Requests[i].second));
    }
  }
}

TEST_F(DeviceTest, RejectedArgumentsSendNothing) {
  Enable();
  const std::vector<std::pair<const char*, std::function<void(TDevice&)>>> cases = {
      {"Beep 9", [](TDevice& d) { d.Beep(9); }},
      {"Beep 2001", [](TDevice& d) { d.Beep(2001); }},
      {"GetECRInfo 0", [](TDevice& d) { d.GetECRInfo(0); }},
      {"GetECRInfo 16", [](TDevice& d) { d.GetECRInfo(16); }},
      {"GetCounterValue 0", [](TDevice& d) { d.GetCounterValue(0); }},
      {"GetCounterValue 12", [](TDevice& d) { d.GetCounterValue(12); }},
      {"OpenDocument type 0", [](TDevice& d) { d.OpenDocument(0, 1, ""); }},
      {"OpenDocument type 8", [](TDevice& d) { d.OpenDocument(8, 1, ""); }},
      {"OpenDocument department 100", [](TDevice& d) { d.OpenDocument(2, 100, ""); }},
      {"OpenReceiptCopy department 0", [](TDevice& d) { d.OpenReceiptCopy(2, 0, "", 1, 1, 0); }},
      {"OpenReceiptCopy type 1", [](TDevice& d) { d.OpenReceiptCopy(1, 1, "", 1, 1, 0); }},
      {"OpenReceiptCopy register 10000",
       [](TDevice& d) { d.OpenReceiptCopy(2, 1, "", 1, 10000, 0); }},
      {"RegisterItem tax 6", [](TDevice& d) { d.RegisterItem("a", "", 1, 1, 6, 1, ""); }},
      {"RegisterItemEx tax 6",
       [](TDevice& d) { d.RegisterItemEx("a", "", 1, 1, 6, 0, "", false); }},
      {"Payment 16", [](TDevice& d) { d.Payment(16, 1, ""); }},
      {"RegisterCashRegister short number",
       [](TDevice& d) {
         d.RegisterCashRegister(false, 0, 0, "000000000101234", "7700000000", "");
       }},
      {"RegisterCashRegister 11-digit taxpayer",
       [](TDevice& d) {
         d.RegisterCashRegister(false, 0, 0, "0000000001012345", "77000000001", "");
       }},
      {"SetDevBaudRate 14400", [](TDevice& d) { d.SetDevBaudRate(br14400); }},
      {"WriteSettingTableFloat NaN",
       [](TDevice& d) { d.WriteSettingTableFloat(1, 1, std::nan("")); }},
  };
  for (const auto& [name, call] : cases) {
    SCOPED_TRACE(name);
    // Every argument here is refused with the same text before the link is touched.
    EXPECT_EQ(ErrorOf([&] { call(FDevice); }), "Неверный параметр");
  }
  EXPECT_TRUE(FPeer.Requests().empty());
  // Not even the connection check goes out.
  EXPECT_EQ(FPeer.EnqCount(), 0);
}

TEST_F(DeviceTest, StatusReadings) {
  Enable();
  const struct {
    std::string Current;
    int DayState;
  } days[] = {{"12", 2}, {"4", 0}, {"8", 1}, {"0", 1}, {"13", 2}};
  for (const auto& c : days) {
    FPeer.Answer(Answer::Reply({"0", c.Current, "0"}));
    // The second status field alone decides the answer in these cases: 12 and 13 give 2, 8 and 0
    // give 1, and 4 gives 0.
    EXPECT_EQ(FDevice.GetDayState(), c.DayState) << c.Current;
  }
  FPeer.Answer(Answer::Reply({"x1"}));
  // A field that is not an integer passes the conversion's own text through.
  EXPECT_EQ(ErrorOf([&] { FDevice.GetPrinterState(); }), "'x1' is not a valid integer value");

  FPeer.Answer(Answer::Reply({"3", "1"}));
  FPeer.Answer(Answer::Reply({"11", "0A0C08"}));
  TDateTime date = 0;
  uint32_t num = 0, sign = 0;
  // A hex field too short for the layout gives the length error.
  EXPECT_EQ(ErrorOf([&] { FDevice.FNGetLastDocInfo(date, num, sign); }), "invalid data length");
  FPeer.Answer(Answer::Reply({"3", "1"}));
  FPeer.Answer(Answer::Reply({"11", "1A0D0807053900000078563412"}));
  // A hex field of the right length whose date cannot be encoded passes the date-encoding text
  // through.
  EXPECT_EQ(ErrorOf([&] { FDevice.FNGetLastDocInfo(date, num, sign); }),
            "Invalid argument to date encode");
}

TEST_F(DeviceTest, PositionalReadsOfAReplyWithoutData) {
  // After a reply full of fields ({"1", "15", ...}: shift open and over 24 hours if reused), a
  // read answered without a data part reads nothing of it: it fails, or reads "nothing".
  Enable();
  TDateTime date = 0;
  uint32_t num = 0, sign = 0;
  const struct {
    const char* Name;
    std::function<std::string()> Read;  // what the read gives, or its error
    std::string Expected;
  } cases[] = {
      {"GetECRStatus",
       [&] {
         uint8_t fatal = 0, document = 0;
         uint16_t current = 0;
         FDevice.GetECRStatus(fatal, current, document);
         return std::to_string(current);
       },
       kBadReplyMessage},
      {"GetDayState", [&] { return std::to_string(FDevice.GetDayState()); }, kBadReplyMessage},
      {"GetPrinterState", [&] { return std::to_string(FDevice.GetPrinterState()); },
       kBadReplyMessage},
      {"GetDrawerState", [&] { return std::to_string(FDevice.GetDrawerState()); },
       kBadReplyMessage},
      {"GetLastReceiptInfo",
       [&] {
         uint8_t type = 0;
         std::string counter, kpk;
         uint32_t rec = 0, doc = 0;
         int64_t sum = 0, discount = 0, margin = 0;
         FDevice.GetLastReceiptInfo(type, counter, rec, doc, sum, discount, margin, kpk);
         return std::to_string(type);
       },
       kBadReplyMessage},
      {"GetDateTime",
       [&] {
         TDateTime t = 0;
         FDevice.GetDateTime(t);
         return std::to_string(t);
       },
       kBadReplyMessage},
      {"GetExtErrorDescription", [&] { return FDevice.GetExtErrorDescription(); },
       ExtendedErrorMessage(-1)},
      {"GetCounterValue", [&] { return Joined(FDevice.GetCounterValue(1)); }, ""},
      {"GetECRInfo", [&] { return Joined(FDevice.GetECRInfo(1)); }, ""},
      {"FNGetInfo", [&] { return Joined(FDevice.FNGetInfo(3, 0, 0)); }, ""},
      {"FNGetLastDocInfo",
       [&] {
         FDevice.FNGetLastDocInfo(date, num, sign);
         return std::to_string(num);
       },
       kBadReplyMessage},
      {"ReadSettingTableStr", [&] { return FDevice.ReadSettingTableStr(1, 1); }, ""},
      {"ReadSettingTableWord", [&] { return std::to_string(FDevice.ReadSettingTableWord(1, 1)); },
       "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A full reply to a command comes first, then the read under test gets a reply with no data
    // part. What was read depends only on the second reply.
    FPeer.Answer(Answer::Reply({"1", "15", "3", "7", "8", "100.00", "0", "0", "K"}));
    FDevice.ExecCommand("01", {"1"}, 1000);
    FPeer.Answer(Answer::Reply());
    std::string got;
    try {
      got = c.Read();
    } catch (const EDeviceError& e) {
      got = e.what();
      // A whole reply that lacks fields is a content error, not a line fault.
      EXPECT_FALSE(IsLineFault(e)) << "a whole reply is no line fault";
    }
    EXPECT_EQ(got, c.Expected);
  }
}

TEST_F(DeviceTest, FailuresAreToldApartByType) {
  Enable();
  // The EDeviceError handler comes last, so it names only what the two handlers before it did not
  // catch.
  const auto kind = [&](const std::function<void()>& call) -> std::string {
    try {
      call();
    } catch (const ERegisterRefusal&) {
      return "refusal";
    } catch (const ELineFault&) {
      return "line";
    } catch (const EDeviceError&) {
      return "check";
    }
    return "none";
  };
  // Code 0x08 in a well-formed reply is the register refusing the command.
  FPeer.Answer([](const TRequestFrame& r) { return BuildReply(r.PacketID, r.Command, 0x08, {}); });
  EXPECT_EQ(kind([&] { FDevice.ExecCommand("00", {}, 1000); }), "refusal");
  EXPECT_EQ(kind([&] { FDevice.ExecCommand("00", {}, 50); }), "line");  // no answer
  FPeer.Answer(
      Answer::Raw("\x02\"0000\x03"
                  "00"s));
  EXPECT_EQ(kind([&] { FDevice.ExecCommand("00", {}, 1000); }), "line");  // damaged reply
  // Beep(1) is below the range of 10 to 2000, so it is refused before any byte goes out.
  EXPECT_EQ(kind([&] { FDevice.Beep(1); }), "check");                     // refused before sending
}

TEST(DeviceMemoryLineTest, RunsOverTheInMemoryLine) {
  TMemoryLine line;
  TScriptedPeer peer(line);
  TDevice device(std::make_unique<TMemoryPort>(line));
  device.Enable();
  peer.Answer(TScriptedPeer::Reply({"0", "4", "0"}));
  EXPECT_EQ(device.GetDayState(), 0);
  ASSERT_EQ(peer.Requests().size(), 1u);
  // The first identifier after creation is '!' here as well, and "00" carries no data.
  EXPECT_EQ(peer.Requests()[0],
            "\x02ZQXW!00\x03"
            "26"s);
}

TEST(DeviceErrorsTest, EveryListedCodeHasItsText) {
  // The codes the register documents; each must have a text of its own.
  const int codes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D,
                       0x0E, 0x0F, 0x20, 0x21, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49,
                       0x4A, 0x4B, 0x50, 0x51, 0x52, 0x54, 0x60, 0x61, 0x62, 0x63, 0xFF};
  // Every listed code must have its own text, never the generic one.
  for (int code : codes) {
    const std::string text = PrinterErrorMessage(static_cast<uint8_t>(code));
    EXPECT_FALSE(text.empty()) << code;
    EXPECT_EQ(text.find("Неизвестная ошибка"), std::string::npos) << code;
  }
  // Code 0 has an empty text.
  EXPECT_EQ(PrinterErrorMessage(0), "");
  // Unlisted codes get the generic text with the code in decimal: 0x22 gives 34.
  EXPECT_EQ(PrinterErrorMessage(0x22), "Неизвестная ошибка - (34)");
  EXPECT_EQ(PrinterErrorMessage(0x53), "Неизвестная ошибка - (83)");
  EXPECT_EQ(PrinterErrorMessage(0xFF), "Ошибка протокола обмена");
  EXPECT_EQ(PrinterErrorMessage(0x44), "Ошибка КС (Криптографического сопроцессора) в составе ФН");

  // Extended numbers 0 to 22 all have texts, except 6, which gets the generic one.
  for (int n = 0; n <= 22; ++n) {
    const std::string text = ExtendedErrorMessage(n);
    if (n == 6)
      EXPECT_EQ(text, "Неизвестная ошибка (6)");
    else
      EXPECT_EQ(text.find("Неизвестная ошибка"), std::string::npos) << n;
  }
  EXPECT_EQ(ExtendedErrorMessage(1), "Не была вызвана функция “Начало работы”");
  // Numbers outside the table, including -1, get the generic text with the number.
  EXPECT_EQ(ExtendedErrorMessage(-1), "Неизвестная ошибка (-1)");
  EXPECT_EQ(ExtendedErrorMessage(23), "Неизвестная ошибка (23)");
}

}  // namespace
}  // namespace korund
