// `TBaseFR`: the device object of a fiscal register: its 21 fiscal methods, each a wrapper that
// checks and unpacks InData, calls a typed hook and packs the hook's outputs into OutData, the
// hooks themselves (which answer 1003 here), the receipt range checks and the fiscal settings.
//
// Wrappers answer 1004 for InData they cannot read, except PrintDocumentCopy,
// PrintCorrectionReceipt and the optional elements of PrintText, PrintTemplateDocument,
// PrintXReport and PrintZReport, whose conversion errors escape (the dispatch core reports
// them as 1001 with the error's message). OutData is packed only when the hook returns 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/base_device.h"
#include "fiscal/fiscal_params.h"

namespace korund {

class TBaseFR : public TBaseDevice {
 public:
  TBaseFR() = default;

  uint8_t LineLen() const { return FLineLen; }
  void SetLineLen(uint8_t value) { FLineLen = value; }
  int32_t MinDept() const { return FMinDept; }
  int32_t MaxDept() const { return FMaxDept; }
  int32_t MinTax() const { return FMinTax; }
  int32_t MaxTax() const { return FMaxTax; }
  int32_t MinPaymentType() const { return FMinPaymentType; }
  int32_t MaxPaymentType() const { return FMaxPaymentType; }
  void SetMinDept(int32_t v) { FMinDept = v; }
  void SetMaxDept(int32_t v) { FMaxDept = v; }
  void SetMinTax(int32_t v) { FMinTax = v; }
  void SetMaxTax(int32_t v) { FMaxTax = v; }
  void SetMinPaymentType(int32_t v) { FMinPaymentType = v; }
  void SetMaxPaymentType(int32_t v) { FMaxPaymentType = v; }

  // The fiscal methods' names in the order they are registered, after the standard ones
  // (device/method_names.h): their dispatch identifiers follow those.
  static const std::vector<std::string>& MethodNames();

  // Prints the maker, the model and the version through the PrintText hook.
  bool DeviceTest(std::string& resultDescription) override;

  // Range checks of a fiscal receipt; 0 or the code, with the message for the host.
  int32_t CheckItemRanges(const Variant& itemTable, std::string& message) const;
  int32_t CheckPaymentRanges(const Variant& paymentTable, std::string& message) const;

 protected:
  ~TBaseFR() override = default;

  void OnCreate() override;
  void OnSetDeviceInfo() override;
  void RegisterMethods() override;
  void RegisterSettings() override;

  // Fiscal hooks. Each returns a result code and may leave a message in resultDescription;
  // here they clear their outputs and answer 1003.
  virtual int32_t OpenDay(const std::string& cashierID, const std::string& cashierName,
                          TDocumentResult& doc, std::string& resultDescription);
  virtual int32_t PrintReceipt(Variant& itemTable, Variant& paymentTable, Variant& commonParameters,
                               TDocumentResult& doc, std::string& resultDescription);
  virtual int32_t Encash(int32_t encashmentType, TCurrency sum, TDocumentResult& doc,
                         std::string& resultDescription);
  virtual int32_t PrintXReport(TDocumentResult& doc, const std::string& cashierName,
                               std::string& resultDescription);
  virtual int32_t PrintExtReport(int32_t reportKind, int32_t param3, TDateTime date1,
                                 TDateTime date2, int32_t param4, int32_t param5,
                                 TDocumentResult& doc, std::string& resultDescription);
  virtual int32_t PrintZReport(TDocumentResult& doc, const std::string& cashierName,
                               std::string& resultDescription);
  virtual int32_t PrintTemplateDocument(const Variant& data, int32_t templateNum,
                                        int32_t printDestination, bool noCut,
                                        std::string& resultDescription);
  virtual int32_t GetCountersInfo(Variant& countersTable, Variant& paymentTable,
                                  std::string& resultDescription);
  // recType stays -1 and recSum -1 when the register does not say.
  virtual int32_t GetLastDocInfo(TDocumentResult& doc, int32_t& recType, TCurrency& recSum,
                                 std::string& resultDescription);
  virtual int32_t OpenDrawer(std::string& resultDescription);
  virtual int32_t GetFPStateInfo(TFPStateInfo& state, std::string& resultDescription);
  virtual int32_t GetDateTime(TDateTime& fpDate, std::string& resultDescription);
  virtual int32_t SetDateTime(TDateTime fpDate, std::string& resultDescription);
  virtual int32_t PrintText(const std::string& text, bool noCut, int32_t printDestination,
                            std::string& resultDescription);
  virtual int32_t UploadTemplate(int32_t templateNum, const std::string& description,
                                 const Variant& data, std::string& resultDescription);
  virtual int32_t DownloadTemplate(int32_t templateNum, std::string& description, Variant& data,
                                   std::string& resultDescription);
  // doc.RecNum arrives holding the receipt number the host sent; the hook may change it.
  virtual int32_t PrintEGAISSubReport(const std::string& inn, const std::string& kpp,
                                      const std::string& qrCodeData, const std::string& footprint,
                                      TDocumentResult& doc, std::string& resultDescription);
  virtual int32_t PrintSettlementsCurrentStatus(TDocumentResult& doc,
                                                std::string& resultDescription);
  virtual int32_t PrintDocumentCopy(int32_t num, std::string& resultDescription);
  virtual int32_t CheckUnsentDocuments(int32_t& docQuantity, TDateTime& docDate,
                                       std::string& resultDescription);
  virtual int32_t PrintCorrectionReceipt(int32_t recType, TCurrency summ, int32_t paymentType,
                                         TDocumentResult& doc, std::string& resultDescription);

  TSpecificMethods FFrMethods;
  int32_t FMinDept = -1, FMaxDept = -1;
  int32_t FMinTax = -1, FMaxTax = -1;
  int32_t FMinPaymentType = -1, FMaxPaymentType = -1;
  uint8_t FLineLen = 48;

 private:
  using TWrapper = int32_t (TBaseFR::*)(Variant&, Variant&, std::string&);
  struct TFiscalMethod {
    const char* Name;
    TWrapper Wrapper;
  };
  // The one list of the fiscal methods: each name with its wrapper.
  static const std::vector<TFiscalMethod>& FiscalMethods();

  // Wrappers, one per fiscal method.
  int32_t OpenDayMethod(Variant& inData, Variant& outData, std::string& description);
  int32_t PrintReceiptMethod(Variant& inData, Variant& outData, std::string& description);
  int32_t EncashMethod(Variant& inData, Variant& outData, std::string& description);
  int32_t PrintXReportMethod(Variant& inData, Variant& outData, std::string& description);
  int32_t PrintExtReportMethod(Variant& inData, Variant& outData, std::string& description);
  int32_t PrintZReportMethod(Variant& inData, Variant& outData, std::string& description);
  int32_t PrintTemplateDocumentMethod(Variant& inData, Variant& outData, std::string& description);
  int32_t GetCountersInfoMethod(Variant& inData, Variant& outData, std::string& description);
  int32_t GetLastDocInfoMethod(Variant& inData, Variant& outData, std::string& description);
  int32_t OpenDrawerMethod(Variant& inData, Variant& outData, std::string& description);
  int32_t GetFPStateInfoMethod(Variant& inData, Variant& outData, std::string& description);
  int32_t GetDateTimeMethod(Variant& inData, Variant& outData, std::string& description);
  int32_t SetDateTimeMethod(Variant& inData, Variant& outData, std::string& description);
  int32_t PrintTextMethod(Variant& inData, Variant& outData, std::string& description);
  int32_t UploadTemplateMethod(Variant& inData, Variant& outData, std::string& description);
  int32_t DownloadTemplateMethod(Variant& inData, Variant& outData, std::string& description);
  int32_t PrintEGAISSubReportMethod(Variant& inData, Variant& outData, std::string& description);
  int32_t PrintSettlementsCurrentStatusMethod(Variant& inData, Variant& outData,
                                              std::string& description);
  int32_t CheckUnsentDocumentsMethod(Variant& inData, Variant& outData, std::string& description);
  int32_t PrintDocumentCopyMethod(Variant& inData, Variant& outData, std::string& description);
  int32_t PrintCorrectionReceiptMethod(Variant& inData, Variant& outData, std::string& description);
};

}  // namespace korund
