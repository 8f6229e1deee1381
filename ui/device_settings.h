// `TfrmDeviceSettings`: the register's service window. It reads and writes the register's own
// setting tables page by page, syncs the clock, prints reports and a document from the fiscal
// storage, and shows the register's identity.
//
// Every action opens the port, runs its commands and closes the port again; an error on the way
// is shown in a message box ("Ошибка") and the window stays open. Embedded, the window works
// on the port, speed and password its caller gave; standalone, it has the page "Параметры
// связи" and keeps those values in settings.ini. Actions never overlap: a press while one runs
// is ignored.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace korund {

class TDevice;

class TfrmDeviceSettings : public QDialog {
 public:
  // Standalone: the window chooses the port itself.
  explicit TfrmDeviceSettings(TDevice& device, QWidget* parent = nullptr);
  // Embedded: the device is set to this port, speed and password.
  TfrmDeviceSettings(TDevice& device, int32_t port, int32_t baud, const std::string& password,
                     QWidget* parent = nullptr);

  bool Embedded() const { return FEmbedded; }
  QTabWidget* PageControl() const { return pcPages; }
  int32_t ProgressStep() const { return FProgressStep; }
  // The largest value the progress bar reached during the last action.
  int32_t ProgressReached() const { return FProgressReached; }

  // The buttons' actions.
  void ReadPage();
  void SavePage();
  void TestConnection();
  void SyncDateTime();
  void XReport();
  void ZReport();
  void PrintDocCopy();
  void SettlementsReport();

  // The connection file of the standalone window.
  static std::string ConnectionIniFileName();

 protected:
  void done(int result) override;

 private:
  struct TPage {
    QWidget* Tab;
    int32_t Step;
    std::function<void()> Read;
    std::function<void()> Save;
  };

  void Build();
  QWidget* BuildConnectionPage();
  QWidget* BuildCommonPage();
  QWidget* BuildTextPage();
  QWidget* BuildPaymentsPage();
  QWidget* BuildTaxPage();
  QWidget* BuildNetworkPage();
  QWidget* BuildOtherPage();
  void PageChanged();
  const TPage* CurrentPage() const;

  // Opens the port, runs the action, closes the port; errors go to ShowError.
  void RunAction(const std::function<void()>& action);
  void ConnectDevice();
  void ReleaseDevice();
  void StepProgress();
  void ShowError(const std::string& message);
  void UpdateButtons();

  void LoadConnectionIni();
  void SaveConnectionIni();

  // Page actions.
  void ReadCommonParams();
  void SaveCommonParams();
  void ReadTextParams();
  void SaveTextParams();
  void ReadPayments();
  void SavePayments();
  void ReadTaxParams();
  void SaveTaxParams();
  void ReadNetworkParams();
  void SaveNetworkParams();
  void ReadOther();
  void SaveOther();

  TDevice* FDevice;
  int32_t FProgressStep = 1;
  int32_t FProgressReached = 0;
  bool FEmbedded;
  bool FBusy = false;
  bool FWaitCursor = false;
  std::vector<TPage> FPages;
  // The page whose values came from the register: only it can be saved.
  const TPage* FReadPage = nullptr;

  QTabWidget* pcPages = nullptr;
  QWidget* tsConnectionParams = nullptr;
  QComboBox* cbbPortNumber = nullptr;
  QComboBox* cbbBaudRate = nullptr;
  QLineEdit* edtPassword = nullptr;
  QListWidget* chklstCommonParams = nullptr;
  QTableWidget* strngrdOrgName = nullptr;
  QTableWidget* strngrdOrgAddress = nullptr;
  QTableWidget* strngrdFooter = nullptr;
  QTableWidget* strngrdPayments = nullptr;
  QTableWidget* strngrdTaxParams = nullptr;
  QLineEdit* edtIpAddress = nullptr;
  QLineEdit* edtMask = nullptr;
  QLineEdit* edtGateway = nullptr;
  QLineEdit* edtDNS = nullptr;
  QLineEdit* edtOfdUrl = nullptr;
  QLineEdit* edtOfdPort = nullptr;
  QLineEdit* edtOfdInn = nullptr;
  QLineEdit* edtQrCodeData = nullptr;
  QLineEdit* edtECRNumber = nullptr;
  QLineEdit* edtDocNum = nullptr;
  QLineEdit* edtCashier = nullptr;
  QPushButton* btnClose = nullptr;
  QPushButton* btnRead = nullptr;
  QPushButton* btnSave = nullptr;
  QProgressBar* pbProgress = nullptr;
};

// Shows the window modally in embedded mode over the active window.
void ShowDeviceSettingsWindow(TDevice& device, int32_t port, int32_t baud,
                              const std::string& password);
// The same in standalone mode.
void ShowDeviceSettingsWindow(TDevice& device);

// The text without leading and trailing blanks and control characters.
std::string TrimText(const std::string& text);

}  // namespace korund
