/*
 * Builds the description a device starts with, turns a description into the array the host reads,
 * and maps device kind identifiers to Russian captions.
 */
#include "device/device_info.h"

#include "core/module_info.h"

namespace korund {

TDeviceInfoStruct DefaultDeviceInfo() {
  // The versions come from the running module itself.
  const TModuleVersion version = ModuleVersion();
  TDeviceInfoStruct info;
  info.TypeName = "Unknown";
  info.MajorVersion = version.Major;
  info.MinorVersion = version.Minor;
  info.BuildVersion = version.Build;  // the third part (release) is not reported
  info.ProcessorType = 1;
  info.IsSettingsDlgExist = false;
  // The maker's contact fields are copied from the constants declared beside the struct.
  info.DeveloperName = kMakerName;
  info.CI_email = kMakerEmail;
  info.CI_www = kMakerWeb;
  info.CI_Phones = kMakerPhones;
  info.CI_address = kMakerAddress;
  return info;
}

Variant DeviceInfoToArray(const TDeviceInfoStruct& info) {
  // Positions are fixed: index 0 is TypeName, indexes 3 to 5 are the three versions, and 10 to 14
  // are the contacts. DriverURL and DriverDescription are not included.
  return MakeArray({
      Variant(info.TypeName),
      Variant(info.ModelID),
      Variant(info.ModelName),
      Variant(info.MajorVersion),
      Variant(info.MinorVersion),
      Variant(info.BuildVersion),
      Variant(info.ProcessorName),
      Variant(info.ProcessorType),
      Variant(info.IsSettingsDlgExist),
      Variant(info.Description),
      Variant(info.DeveloperName),
      Variant(info.CI_email),
      Variant(info.CI_www),
      Variant(info.CI_Phones),
      Variant(info.CI_address),
  });
}

std::string DeviceTypeCaption(const std::string& typeName) {
  struct TCaption {
    const char* Name;
    const char* Caption;
  };
  // Searched linearly with an exact, case-sensitive comparison, so "scanner" matches nothing and
  // is returned unchanged.
  static constexpr TCaption kCaptions[] = {
      {"Unknown", "Неизвестный тип"},
      {"Template", "Шаблон"},
      {"Scanner", "Сканер штрихкодов"},
      {"FiscalPrinter", "Фискальный регистратор"},
      {"EcrOnline", "ККТ с функцией передачи в ОФД"},
      {"AcquiringTerminal", "Эквайринг-терминал"},
      {"DataCollectionTerminal", "Терминал сбора данных"},
      {"LineDisplay", "Дисплей покупателя"},
      {"CardReader", "Считыватель карт"},
      {"Scale", "Электронные весы"},
      {"ServicePrinter", "Сервисный принтер"},
      {"AccessController", "Контроллер доступа"},
      {"LabelPrinter", "Принтер этикеток"},
      {"BiometricReader", "Биометрический считыватель"},
      {"ElectronicLocks", "Электронные замки"},
      {"SMSCommunicator", "СМС-коммуникатор"},
      {"EventLogger", "Регистратор событий"},
      {"TimePhasedServicesController", "Контроллер временных услуг"},
      {"CustomerFeedbackTerminal", "Терминал опроса клиентов"},
      {"BillValidator", "Купюроприемник"},
      {"CoffeeMachine", "Кофемашина"},
      {"ServiceTerminal", "Терминал услуг"},
      {"BloodPressureMonitor", "Тонометр"},
      {"AlcoTester", "Алкотестер"},
      {"VideoCamera", "Видеокамера"},
      {"LoyaltySystem", "Система лояльности"},
  };
  for (const auto& c : kCaptions)
    if (typeName == c.Name) return c.Caption;
  return typeName;
}

}  // namespace korund
