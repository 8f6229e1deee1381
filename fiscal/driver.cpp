/*
 * Implements the driver object's lifecycle and its session over the protocol object: creation,
 * settings, Enable and Disable, and the readings the document life and the in-process service rely
 * on. StartSession opens the port with the connection stored by the last Enable, drops both held
 * notes, cancels a document left open and records that cancel in FStartCancelled; LoseSession
 * closes the port so that EnsureSession starts it again on the next use. TakeNote keeps its note
 * in FHostNote, Hook moves it into FHookNote, and DocumentNote uses it at most once. Wherever a
 * line fault is caught here, the session is marked lost before the error goes on.
 */
#include "fiscal/driver.h"

#include <mutex>

#include "core/clock.h"
#include "core/exception.h"
#include "core/format_settings.h"
#include "core/result_codes.h"
#include "core/server_identity.h"
#include "core/value_text.h"
#include "device/device_info.h"
#include "fiscal/window_module.h"
#include "link/comm.h"

namespace korund {
namespace {}  // namespace

// A linear search by code: code 0 gives 44 and code 1 gives 40; any other code falls back to 40.
int32_t ModelLineLength(int32_t modelCode) {
  for (const TModelInfo& m : kModelTable)
    if (m.Code == modelCode) return m.LineLength;
  return 40;
}

// Every error gives rcUnknownError whatever its kind; only the message tells failures apart here.
int32_t ExceptionToResult(const std::exception& error, std::string& resultDescription) {
  resultDescription = error.what();
  return rcUnknownError;
}

void TDriver::OnCreate() {
  TBaseFR::OnCreate();
  FDevice = std::make_unique<TDevice>();
  // The default width until a session sets the model's line length.
  FLineLen = 40;
  // Every amount and quantity the driver formats uses a full stop, whatever the locale. The
  // setting is the process's: it is written once, by the first driver object, so that objects
  // created later on other threads do not write it while others read it.
  static std::once_flag decimalSeparator;
  std::call_once(decimalSeparator, [] { FormatSettings().DecimalSeparator = '.'; });
}

void TDriver::OnDestroy() {
  TBaseFR::OnDestroy();
  FDevice.reset();
}

void TDriver::OnSetDeviceInfo() {
  TBaseFR::OnSetDeviceInfo();
  FDeviceInfo.ModelID = "3B8F2C71-6A0D-4E59-B7C4-92D15E8A4F63";
  FDeviceInfo.ModelName = std::string(kMakerName) + ": Фискальные регистраторы Корунд ONLINE";
  FDeviceInfo.ProcessorName = kProgID;
  FDeviceInfo.IsSettingsDlgExist = WindowModuleAvailable();
  FDeviceInfo.Description = "Драйвер фискальных регистраторов Корунд ONLINE";
}

void TDriver::RegisterSettings() {
  TBaseFR::RegisterSettings();
  AddSetting("PortNumber", dtNumber, Variant(1), false, "Порт", "Номер порта RS232");
  AddSetting("BaudRate", dtNumber, Variant(57600), false, "Скорость", "Скорость обмена");
  AddSetting("ConnectionPwd", dtString, Variant("ZQXW"), false, "Пароль", "Пароль связи с ФР");
  AddSetting("Model", dtNumber, Variant(0), false, "Модель", "Модель ФР");
  AddSetting("DefTaxCode", dtNumber, Variant(0), false, "Налог по-умолчанию",
             "Ставка налога по-умолчанию (0..5)");
  AddSetting("DefPrintHeader", dtBoolean, Variant(false), false, "Печать шапки чека",
             "Печать дополнительной шапки чека");
  AddSetting("DefPrintFooter", dtBoolean, Variant(false), false, "Печать подвала чека",
             "Печать дополнительного подвала чека");
}

int32_t TDriver::OnEnable(std::string& resultDescription) {
  FDevice->Disable();
  FSessionLost = false;
  // Stored before any attempt, so a session lost later restarts with these values, never with
  // those a connection test or service window used; the password is cut to 255 characters.
  FSessionLink.Port = GetSettingValueInt("PortNumber");
  FSessionLink.Baud = GetSettingValueInt("BaudRate");
  FSessionLink.Password = LeftChars(GetSettingValueStr("ConnectionPwd"), 255);
  FSessionLink.LineLength = ModelLineLength(GetSettingValueInt("Model"));
  FCutMarker = GetSettingValueStr("CutString");
  // With no cut string set, the marker is the single character whose code the FullCutCode setting
  // holds.
  if (FCutMarker.empty())
    FCutMarker = std::string(1, static_cast<char>(GetSettingValueInt("FullCutCode")));
  try {
    StartSession();
    // The beeps are reached only when the session started without raising.
    FDevice->Beep(49);
    Clock().Sleep(std::chrono::milliseconds(50));
    FDevice->Beep(100);
    return rcOk;
  } catch (const std::exception& e) {
    // The framework leaves the device off: nothing is lost that a later hook would resume.
    FDevice->Disable();
    return korund::ExceptionToResult(e, resultDescription);
  }
}

int32_t TDriver::OnDisable(std::string& resultDescription) {
  resultDescription.clear();
  FDevice->Disable();
  // A driver enabled again starts from its Enable, not from a leftover lost session.
  FSessionLost = false;
  return rcOk;
}

std::string TDriver::NotEnabledText() const {
  return PortNotOpenText();
}

bool TDriver::StartSession() {
  // Closing first drops anything still pending on the old connection before the port is set up
  // again.
  FDevice->Disable();
  FDevice->SetPortNumber(FSessionLink.Port);
  FDevice->SetBaudRateAsInt(FSessionLink.Baud);
  FDevice->SetConnectionPassword(FSessionLink.Password);
  // Another program may have used the register while this session was away.
  FHostNote.reset();
  FHookNote.reset();
  try {
    FDevice->Enable();
    FDevice->StartSeans();
    // Kept so that ReadEvidence can report a cancel made by the session's start rather than by its
    // own check.
    const bool cancelled = CancelOpenDocument();
    FStartCancelled = cancelled;
    FDocumentMayBeOpen = false;
    FDevice->SetLineLenght(FSessionLink.LineLength);
    FLineLen = static_cast<uint8_t>(FSessionLink.LineLength);
    FSessionLost = false;
    return cancelled;
  } catch (const std::exception&) {
    // The port stays closed and the session lost, so the next EnsureSession tries the whole start
    // again.
    FDevice->Disable();
    FSessionLost = true;
    throw;
  }
}

void TDriver::EnterSession() {
  // Cleared first, so after this step the flag only reports a cancel by a restart inside this
  // entry.
  FStartCancelled = false;
  EnsureSession();
  // A restarted session has already cancelled and cleared the flag; if this cancel raises, the
  // flag stays set and the next hook tries again.
  if (FDocumentMayBeOpen) {
    CancelOpenDocument();
    FDocumentMayBeOpen = false;
  }
}

void TDriver::EnsureSession() {
  RequireEnabled();
  if (FSessionLost) StartSession();
}

void TDriver::LoseSession() {
  // FDevice may already be gone after OnDestroy.
  if (FDevice) FDevice->Disable();
  FSessionLost = true;
}

int32_t TDriver::HookFailure(const std::exception& error, std::string& resultDescription) {
  if (IsLineFault(error)) LoseSession();
  // The kind is recorded for every failure, not only the line's.
  FLastFailure = FailureKindOf(error);
  return korund::ExceptionToResult(error, resultDescription);
}

bool TDriver::CancelOpenDocument() {
  uint8_t fatal = 0, document = 0;
  uint16_t current = 0;
  // Only the third value matters: nonzero means the register holds a document open.
  FDevice->GetECRStatus(fatal, current, document);
  if (document == 0) return false;
  FDevice->CancelDocument();
  return true;
}

void TDriver::FillDocumentNumbers(TDocumentResult& doc, bool fromStorage) {
  if (fromStorage) {
    TDateTime date = 0;
    uint32_t number = 0, fiscalSign = 0;
    // The storage's document number serves as both DocumentNum and RecNum.
    FDevice->FNGetLastDocInfo(date, number, fiscalSign);
    doc.DocumentNum = static_cast<int32_t>(number);
    doc.RecNum = doc.DocumentNum;
    doc.RecDate = date;
  } else {
    doc.DocumentNum = -1;
    doc.RecNum = -1;
    doc.RecDate = Clock().Now();
  }
  // The shift number is read in both cases, after the storage reading.
  FDevice->GetCounterValue(1);
  doc.DayNum = FDevice->RequiredInteger(1);
}

uint32_t TDriver::LastFiscalDocument() {
  FDevice->FNGetInfo(3, 0, 0);
  // RequiredInteger raises when the reply has no such field.
  return static_cast<uint32_t>(FDevice->RequiredInteger(1));
}

TDocumentNote TDriver::TakeNote(TDocumentKind kind) {
  // EnsureSession rather than EnterSession: it neither clears FStartCancelled nor cancels a
  // document the driver may have left open.
  EnsureSession();
  const TDocumentKindInfo& info = DocumentKindInfo(kind);
  try {
    TDocumentNote note = ReadNote(info);
    if (info.Proof == TProof::pfShift) note.ShiftNumber = ShiftNumber();
    // Replaces any earlier host note; Hook moves it out at the next hook.
    FHostNote = THeldNote{kind, note};
    return note;
  } catch (const std::exception& e) {
    if (IsLineFault(e)) LoseSession();
    throw;
  }
}

TDocumentNote TDriver::ReadNote(const TDocumentKindInfo& info) {
  TDocumentNote note;
  note.Proof = info.Proof;
  // Only the counts the proof compares are read; notes of pfOpenDocument and pfNothing carry the
  // proof alone.
  switch (info.Proof) {
    case TProof::pfStorage:
    case TProof::pfShift:
      note.StorageCount = LastFiscalDocument();
      break;
    case TProof::pfCash:
      ReadCashCounters(info.Kind == TDocumentKind::dkDeposit, note.CashCount, note.CashSum);
      break;
    case TProof::pfOpenDocument:
    case TProof::pfNothing:
      break;
  }
  return note;
}

TDocumentNote TDriver::DocumentNote(const TDocumentKindInfo& info) {
  // The exchange empties FHookNote on every call, so a held note of another kind is discarded too.
  const std::optional<THeldNote> held = std::exchange(FHookNote, std::nullopt);
  if (held && held->Kind == info.Kind) return held->Note;
  return ReadNote(info);
}

TDocumentEvidence TDriver::ReadEvidence(TDocumentKind kind) {
  EnsureSession();
  const TDocumentKindInfo& info = DocumentKindInfo(kind);
  TDocumentEvidence evidence;
  try {
    // Either cancel counts; clearing FStartCancelled afterwards reports a start's cancel only
    // once.
    evidence.OpenDocumentCancelled = CancelOpenDocument() || FStartCancelled;
    FStartCancelled = false;
    ReadEvidenceInto(info, evidence);
  } catch (const std::exception& e) {
    if (IsLineFault(e)) LoseSession();
    throw;
  }
  return evidence;
}

void TDriver::ReadEvidenceInto(const TDocumentKindInfo& info, TDocumentEvidence& evidence) {
  // Stamped before any reading.
  evidence.ReadAt = Clock().Now();
  switch (info.Proof) {
    case TProof::pfStorage:
    case TProof::pfShift: {
      evidence.StorageCount = LastFiscalDocument();
      TLastReceipt receipt;
      std::string operCounter, kpk;
      uint32_t recNumber = 0;
      int64_t discount = 0, margin = 0;
      FDevice->GetLastReceiptInfo(receipt.Type, operCounter, recNumber, receipt.DocumentNumber,
                                  receipt.Sum, discount, margin, kpk);
      evidence.LastReceipt = receipt;
      uint8_t fatal = 0, document = 0;
      uint16_t current = 0;
      FDevice->GetECRStatus(fatal, current, document);
      // Bit 4 of the current-status value gives whether the shift is open.
      evidence.ShiftOpen = (current & 4) != 0;
      // The shift proof needs the number, so its failure raises; for storage proof it only fills
      // the answer.
      if (info.Proof == TProof::pfShift) {
        evidence.ShiftNumber = ShiftNumber();
      } else {
        QuietRead([&] { evidence.ShiftNumber = ShiftNumber(); });
      }
      // The document's date is sought only when the storage holds a document and the kind answers
      // storage numbers.
      if (evidence.StorageCount > 0 && info.Numbers == TAnswerNumbers::anStorage)
        QuietRead([&] {
          TDateTime date = 0;
          uint32_t number = 0, fiscalSign = 0;
          FDevice->FNGetDocumentInfo(evidence.StorageCount, date, number, fiscalSign);
          evidence.LastDocumentDate = date;
        });
      break;
    }
    case TProof::pfCash:
      ReadCashCounters(info.Kind == TDocumentKind::dkDeposit, evidence.CashCount, evidence.CashSum);
      QuietRead([&] { evidence.ShiftNumber = ShiftNumber(); });
      break;
    case TProof::pfOpenDocument:
    case TProof::pfNothing:
      if (info.Numbers != TAnswerNumbers::anNone)
        QuietRead([&] { evidence.ShiftNumber = ShiftNumber(); });
      break;
  }
}

void TDriver::QuietRead(const std::function<void()>& read) {
  try {
    read();
  } catch (const std::exception& e) {
    // A refusal or a bad field leaves the number unread; a lost line ends the reading.
    if (IsLineFault(e)) throw;
  }
}

int32_t TDriver::ShiftNumber() {
  FDevice->GetCounterValue(1);
  return FDevice->RequiredInteger(1);
}

void TDriver::ReadCashCounters(bool deposit, uint32_t& count, int64_t& sum) {
  // Counter 7 holds the counts and counter 8 the sums; a deposit takes field 5 and then 3, a
  // withdrawal 6 and then 4.
  FDevice->GetCounterValue(7);
  count = static_cast<uint32_t>(FDevice->RequiredInteger(deposit ? 5 : 6));
  FDevice->GetCounterValue(8);
  FDevice->RequireFields(deposit ? 4 : 5);
  sum = FDevice->GetDataAsMoney(deposit ? 3 : 4);
}

TDriver* DriverOf(IDispatchObj* object) {
  return dynamic_cast<TDriver*>(object);
}

std::string RegisterIdentityText(TDevice& device) {
  std::string text;
  auto line = [&](const char* label, const std::string& value) {
    text += std::string("\r\n") + label + ": " + value;
  };
  // Each value is read right after its own query, since every query replaces the reply being read.
  device.GetECRInfo(1);
  line("Заводской номер", device.GetDataAsString(1));
  device.GetECRInfo(2);
  line("Идентификатор прошивки", std::to_string(device.GetDataAsInteger(1)));
  device.GetECRInfo(3);
  line("ИНН", device.GetDataAsString(1));
  device.GetECRInfo(6);
  line("Дата регистрации",
       FormatDateTime(FormatSettings().ShortDateFormat, device.GetDataAsDate(1)));
  device.GetECRInfo(4);
  line("РНМ", device.GetDataAsString(1));
  device.GetECRInfo(15);
  line("Тип прошивки", device.GetDataAsString(1));
  return text;
}

int32_t TDriver::TestConnection(int32_t port, int32_t baud, const std::string& password,
                                std::string& resultDescription) {
  // Uses the connection given here, not the session's stored one.
  FDevice->Disable();
  FDevice->SetPortNumber(port);
  FDevice->SetBaudRateAsInt(baud);
  FDevice->SetConnectionPassword(LeftChars(password, 255));
  int32_t code = rcOk;
  try {
    FDevice->Enable();
    const std::string text = RegisterIdentityText(*FDevice);
    FDevice->Beep(30);
    // The description is set only once the reading and the beep have both succeeded.
    resultDescription = text;
  } catch (const std::exception& e) {
    code = korund::ExceptionToResult(e, resultDescription);
  }
  // Reached on both paths, so the port is closed whether or not the test succeeded.
  FDevice->Disable();
  // The test took the port: an enabled driver starts its own session again at the next hook,
  // with the connection of its Enable, not the test's.
  if (Enabled()) LoseSession();
  return code;
}

void TDriver::ShowDeviceSettings(int32_t port, int32_t baud, const std::string& password) {
  // Without the window module the call raises the not-supported description and shows nothing.
  if (!WindowModuleAvailable()) throw Exception(GetEquipmentErrorDescription(rcNotSupported));
  LoadWindowModule().ShowService(*FDevice, port, baud, password);
  // The window used the protocol object on its own connection: an enabled driver starts its
  // session again at the next hook.
  if (Enabled()) LoseSession();
}

bool TDriver::DoShowSettings() {
  return LoadWindowModule().ShowSettings(*this);
}

}  // namespace korund
