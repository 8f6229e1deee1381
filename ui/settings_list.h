// `TfrmSettingsList`: the full list of the device's settings, edited in place.
//
// Edits and defaults are written into the device's settings at once; the caller keeps the
// values it may have to put back when the list is cancelled.
#pragma once

#include <QDialog>
#include <QPointer>
#include <string>

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

namespace korund {

class TBaseDevice;
class Variant;

class TfrmSettingsList : public QDialog {
 public:
  explicit TfrmSettingsList(TBaseDevice& device, QWidget* parent = nullptr);

  QTreeWidget* List() const { return FList; }
  // The editor over the value column of the selected row, or null when none is open.
  QWidget* Editor() const { return FEditor; }

  // Opens the editor on the selected row: a drop-down for a boolean, a text box otherwise.
  void BeginEdit();
  // Writes the editor's value into the setting and closes the editor.
  void CommitEdit();
  // Closes the editor without writing.
  void CancelEdit();
  // The selected setting, or every setting, back to its default.
  void SetSelectedDefault();
  void SetAllDefault();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FillList();
  void RefreshRow(int row);
  void ShowDescription();
  void CloseEditor();

  TBaseDevice* FDeviceManager;
  QTreeWidget* FList = nullptr;
  QLabel* FDescription = nullptr;
  QPointer<QWidget> FEditor;
  int FEditRow = -1;
};

// A value as the list shows it: its plain text ("True"/"False" for booleans), empty text for
// values that have none.
std::string SettingValueText(const Variant& value);

}  // namespace korund
