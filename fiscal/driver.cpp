#include "fiscal/driver.h"

#include "core/clock.h"
#include "core/exception.h"
#include "core/format_settings.h"
#include "core/result_codes.h"
#include "core/value_text.h"
#include "device/device_info.h"
#include "fiscal/window_module.h"
#include "host/server_identity.h"

namespace korund {
namespace {

// The register needs a moment before the storage answers for a new document.
constexpr auto kStorageSettles = std::chrono::milliseconds(500);
// Between two attempts to reach the register while settling a document.
constexpr auto kSettleRetryPause = std::chrono::milliseconds(200);

std::chrono::milliseconds ScaledWait(const TDevice& device, uint32_t timeout) {
  return std::chrono::milliseconds(static_cast<int64_t>(timeout * device.TimeoutScale()));
}

bool FromTheRegister(const std::exception& error) {
  const auto* device = dynamic_cast<const EDeviceError*>(&error);
  return device == nullptr || device->DeviceCode() >= 0;
}

}  // namespace

int32_t ModelLineLength(int32_t modelCode) {
  for (const TModelInfo& m : kModelTable)
    if (m.Code == modelCode) return m.LineLength;
  return 40;
}

int32_t ExceptionToResult(const std::exception& error, std::string& resultDescription) {
  resultDescription = error.what();
  return rcUnknownError;
}

void TDriver::OnCreate() {
  TBaseFR::OnCreate();
  FDevice = std::make_unique<TDevice>();
  FLineLen = 40;
  // Every amount and quantity the driver formats uses a full stop, whatever the locale.
  FormatSettings().DecimalSeparator = '.';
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
  FDevice->SetPortNumber(GetSettingValueInt("PortNumber"));
  FDevice->SetBaudRateAsInt(GetSettingValueInt("BaudRate"));
  FDevice->SetConnectionPassword(LeftChars(GetSettingValueStr("ConnectionPwd"), 255));
  FCutMarker = GetSettingValueStr("CutString");
  if (FCutMarker.empty())
    FCutMarker = std::string(1, static_cast<char>(GetSettingValueInt("FullCutCode")));
  try {
    FDevice->Enable();
    FDevice->StartSeans();
    CancelOpenDocument();
    const int32_t width = ModelLineLength(GetSettingValueInt("Model"));
    FDevice->SetLineLenght(width);
    FLineLen = static_cast<uint8_t>(width);
    FDevice->Beep(49);
    Clock().Sleep(std::chrono::milliseconds(50));
    FDevice->Beep(100);
    FSessionLost = false;
    return rcOk;
  } catch (const std::exception& e) {
    const int32_t code = ExceptionToResult(e, resultDescription);
    FDevice->Disable();
    return code;
  }
}

int32_t TDriver::ExceptionToResult(const std::exception& error, std::string& resultDescription) {
  if (!FromTheRegister(error)) LoseSession();
  return korund::ExceptionToResult(error, resultDescription);
}

void TDriver::LoseSession() {
  if (FDevice) FDevice->Disable();
  FSessionLost = true;
}

void TDriver::ResumeSession() {
  if (!FSessionLost) return;
  FDevice->Enable();
  FDevice->StartSeans();
  FSessionLost = false;
}

int32_t TDriver::OnDisable(std::string& resultDescription) {
  resultDescription.clear();
  FDevice->Disable();
  return rcOk;
}

void TDriver::CancelOpenDocument() {
  uint8_t fatal = 0, document = 0;
  uint16_t current = 0;
  FDevice->GetECRStatus(fatal, current, document);
  if (document != 0) FDevice->CancelDocument();
}

void TDriver::FillDocumentNumbers(TDocumentResult& doc, bool fromStorage) {
  if (fromStorage) {
    Clock().Sleep(kStorageSettles);
    TDateTime date = 0;
    uint32_t number = 0, fiscalSign = 0;
    FDevice->FNGetLastDocInfo(date, number, fiscalSign);
    doc.DocumentNum = static_cast<int32_t>(number);
    doc.RecNum = doc.DocumentNum;
    doc.RecDate = date;
  } else {
    doc.DocumentNum = -1;
    doc.RecNum = -1;
    doc.RecDate = Clock().Now();
  }
  const TFields shift = FDevice->GetCounterValue(1);
  doc.DayNum = FDevice->GetDataAsInteger(1);
  (void)shift;
}

int32_t TDriver::FillCompletedDocument(TDocumentResult& doc, bool fromStorage,
                                       std::string& resultDescription) {
  try {
    FillDocumentNumbers(doc, fromStorage);
    return rcOk;
  } catch (const std::exception& e) {
    resultDescription = GetEquipmentErrorDescription(rcResultUnknown) + "\r\n" + e.what();
    return rcResultUnknown;
  }
}

void TDriver::CancelAfterFailure() {
  const auto deadline = Clock().Monotonic() + ScaledWait(*FDevice, kOrdinaryTimeout);
  for (;;) {
    try {
      ResumeSession();
      CancelOpenDocument();
      return;
    } catch (const std::exception& e) {
      if (FromTheRegister(e)) throw;
      LoseSession();
      if (Clock().Monotonic() >= deadline) throw;
    }
    Clock().Sleep(kSettleRetryPause);
  }
}

uint32_t TDriver::LastFiscalDocument() {
  FDevice->FNGetInfo(3, 0, 0);
  return static_cast<uint32_t>(FDevice->GetDataAsInteger(1));
}

int32_t TDriver::CompleteFiscalDocument(const TFiscalClose& close, TDocumentResult& doc,
                                        std::string& resultDescription) {
  bool noted = false;
  uint32_t lastBefore = 0;
  try {
    ResumeSession();
    lastBefore = LastFiscalDocument();
    noted = true;
    close.Close();
  } catch (const std::exception& e) {
    // Refused by the register, or failed before the close was sent: not completed.
    if (!noted || FromTheRegister(e)) {
      const int32_t code = ExceptionToResult(e, resultDescription);
      if (close.CancelWhenNotDone) CancelAfterFailure();  // an error here escapes
      return code;
    }
    return SettleOutcome(close, lastBefore, false, e.what(), doc, resultDescription);
  }
  if (!close.ReadNumbers) return rcOk;
  try {
    FillDocumentNumbers(doc, true);
    return rcOk;
  } catch (const std::exception& e) {
    return SettleOutcome(close, lastBefore, true, e.what(), doc, resultDescription);
  }
}

int32_t TDriver::SettleOutcome(const TFiscalClose& close, uint32_t lastBefore, bool closeAnswered,
                               const std::string& failure, TDocumentResult& doc,
                               std::string& resultDescription) {
  // The close command's own wait bounds the search for the register.
  const auto deadline = Clock().Monotonic() + ScaledWait(*FDevice, close.Timeout);
  std::string reason = failure;
  for (;;) {
    try {
      // The port opened afresh drops a late reply; a register that was switched off and on
      // needs its session started again.
      LoseSession();
      ResumeSession();
      Clock().Sleep(kStorageSettles);
      const uint32_t last = LastFiscalDocument();
      if (last > lastBefore) {
        if (close.ReadNumbers) FillDocumentNumbers(doc, true);
        resultDescription.clear();
        return rcOk;
      }
      if (!closeAnswered) {
        resultDescription = failure;
        try {
          if (close.CancelWhenNotDone) CancelAfterFailure();
        } catch (const std::exception&) {
          // Still not completed; the next receipt or cash document cancels it.
          LoseSession();
        }
        return rcUnknownError;
      }
      // The register answered the close, yet the storage shows no new document: nothing can
      // be told for sure.
      reason = "Номер последнего документа ФН не изменился";
      break;
    } catch (const std::exception& e) {
      reason = e.what();
    }
    if (Clock().Monotonic() >= deadline) break;
    Clock().Sleep(kSettleRetryPause);
  }
  LoseSession();
  resultDescription = GetEquipmentErrorDescription(rcResultUnknown) + "\r\n" + reason;
  return rcResultUnknown;
}

std::string RegisterIdentityText(TDevice& device) {
  std::string text;
  auto line = [&](const char* label, const std::string& value) {
    text += std::string("\r\n") + label + ": " + value;
  };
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
  FDevice->Disable();
  FDevice->SetPortNumber(port);
  FDevice->SetBaudRateAsInt(baud);
  FDevice->SetConnectionPassword(LeftChars(password, 255));
  int32_t code = rcOk;
  try {
    FDevice->Enable();
    const std::string text = RegisterIdentityText(*FDevice);
    FDevice->Beep(30);
    resultDescription = text;
  } catch (const std::exception& e) {
    code = ExceptionToResult(e, resultDescription);
  }
  FDevice->Disable();
  return code;
}

void TDriver::ShowDeviceSettings(int32_t port, int32_t baud, const std::string& password) {
  if (!WindowModuleAvailable()) throw Exception(GetEquipmentErrorDescription(rcNotSupported));
  LoadWindowModule().ShowService(*FDevice, port, baud, password);
}

bool TDriver::DoShowSettings() {
  return LoadWindowModule().ShowSettings(*this);
}

}  // namespace korund
