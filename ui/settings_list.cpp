/*
 * A dialog that lists every device setting in three columns, with row i showing setting i. Editing
 * uses one editor at a time laid over the value column: a False/True drop-down for booleans and a
 * line edit for everything else. An edit is committed on Enter, on losing focus, on a row change
 * or before another edit starts, and it is dropped on Esc. Commits and defaults go straight into
 * the device's setting values, not when OK is pressed.
 */
#include "ui/settings_list.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/value_text.h"
#include "device/base_device.h"

namespace korund {

namespace {

QString Text(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace

std::string SettingValueText(const Variant& value) {
  try {
    // Empty, null and array values show as empty text, as does any value whose conversion to text
    // throws.
    if (value.IsEmptyOrNull() || value.IsArray()) return std::string();
    return value.AsString();
  } catch (const std::exception&) {
    return std::string();
  }
}

TfrmSettingsList::TfrmSettingsList(TBaseDevice& device, QWidget* parent)
    : QDialog(parent), FDeviceManager(&device) {
  setObjectName("frmSettingsList");
  setWindowTitle("Список настроек");
  auto* layout = new QVBoxLayout(this);

  FList = new QTreeWidget(this);
  FList->setObjectName("lvSettings");
  FList->setColumnCount(3);
  FList->setHeaderLabels({"Наименование", "Значение", "По-умолчанию"});
  FList->setRootIsDecorated(false);
  FList->setUniformRowHeights(true);
  FList->setAllColumnsShowFocus(true);
  // The tree's own editing is off; BeginEdit places a separate editor instead.
  FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FList->setContextMenuPolicy(Qt::CustomContextMenu);
  // The filter turns Enter and F2 on the list into BeginEdit.
  FList->installEventFilter(this);
  layout->addWidget(FList, 1);

  FDescription = new QLabel(this);
  FDescription->setObjectName("lblDescription");
  FDescription->setFrameShape(QFrame::StyledPanel);
  FDescription->setWordWrap(true);
  // Room for two lines of description plus 8 pixels for the frame.
  FDescription->setMinimumHeight(FDescription->fontMetrics().lineSpacing() * 2 + 8);
  FDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  layout->addWidget(FDescription);

  auto* buttons = new QHBoxLayout;
  auto* edit = new QPushButton("Редактировать", this);
  edit->setObjectName("btnEdit");
  auto* defaults = new QPushButton("По-умолчанию", this);
  defaults->setObjectName("btnDefault");
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("btnOK");
  auto* cancel = new QPushButton("Отмена", this);
  cancel->setObjectName("btnCancel");
  for (QPushButton* b : {edit, defaults, ok, cancel}) b->setAutoDefault(false);
  buttons->addWidget(edit);
  buttons->addWidget(defaults);
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);

  connect(edit, &QPushButton::clicked, this, &TfrmSettingsList::BeginEdit);
  connect(defaults, &QPushButton::clicked, this, &TfrmSettingsList::SetAllDefault);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(FList, &QTreeWidget::itemDoubleClicked, this, [this] { BeginEdit(); });
  connect(FList, &QTreeWidget::currentItemChanged, this, [this] {
    // The pending edit is committed to the row it was opened on before the description changes to
    // the new row.
    CommitEdit();
    ShowDescription();
  });
  connect(FList, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    // The menu appears only over a row, and its action works on the current row.
    if (FList->itemAt(pos) == nullptr) return;
    QMenu menu(this);
    menu.addAction("По-умолчанию", this, &TfrmSettingsList::SetSelectedDefault);
    menu.exec(FList->viewport()->mapToGlobal(pos));
  });

  FillList();
  FList->header()->resizeSections(QHeaderView::ResizeToContents);
  FList->header()->setStretchLastSection(true);
  // The width is 40 plus the three fitted column widths, at least 560; columns of 200, 150 and 150
  // give 540, so the dialog becomes 560 wide.
  int width = 40;
  for (int c = 0; c < 3; ++c) width += FList->header()->sectionSize(c);
  resize(std::max(width, 560), 420);
  // Selecting the first row fires currentItemChanged, so its description is shown on opening.
  if (FList->topLevelItemCount() > 0) FList->setCurrentItem(FList->topLevelItem(0));
}

void TfrmSettingsList::FillList() {
  FList->clear();
  // One item is created for each setting in order, so item row and setting index stay equal, which
  // RefreshRow and the edit methods rely on.
  for (int32_t i = 0; i < FDeviceManager->SettingsCount(); ++i) {
    new QTreeWidgetItem(FList);
    RefreshRow(i);
  }
}

void TfrmSettingsList::RefreshRow(int row) {
  const TSettingStruct* s = FDeviceManager->GetSetting(row);
  QTreeWidgetItem* item = FList->topLevelItem(row);
  // Nothing changes when the setting or the item is missing, for example when no row is current.
  if (s == nullptr || item == nullptr) return;
  item->setText(0, Text(s->Name));
  item->setText(1, Text(SettingValueText(s->Value)));
  item->setText(2, Text(SettingValueText(s->Default)));
}

void TfrmSettingsList::ShowDescription() {
  const TSettingStruct* s = FDeviceManager->GetSetting(FList->currentIndex().row());
  FDescription->setText(s == nullptr ? QString() : Text(s->Description));
}

void TfrmSettingsList::BeginEdit() {
  // Any open editor is committed first, so at most one editor ever exists.
  CommitEdit();
  const int row = FList->currentIndex().row();
  const TSettingStruct* s = FDeviceManager->GetSetting(row);
  if (s == nullptr) return;
  QTreeWidgetItem* item = FList->topLevelItem(row);
  FList->scrollToItem(item);
  QRect rect = FList->visualItemRect(item);
  // The editor covers only the value column of the row.
  rect.setLeft(FList->header()->sectionViewportPosition(1));
  rect.setWidth(FList->header()->sectionSize(1));
  QWidget* editor = nullptr;
  if (s->ValueType == dtBoolean) {
    auto* box = new QComboBox(FList->viewport());
    box->addItems({"False", "True"});
    bool value = false;
    // A value that cannot be read as a boolean opens as "False".
    try {
      value = s->Value.AsBoolean();
    } catch (const std::exception&) {
    }
    box->setCurrentIndex(value ? 1 : 0);
    editor = box;
  } else {
    auto* line = new QLineEdit(Text(SettingValueText(s->Value)), FList->viewport());
    line->selectAll();
    editor = line;
  }
  editor->setObjectName("edtValue");
  // The editor reaches 2 pixels above and below the row.
  editor->setGeometry(rect.adjusted(0, -2, 0, 2));
  editor->installEventFilter(this);
  FEditor = editor;
  FEditRow = row;
  editor->show();
  editor->setFocus();
}

void TfrmSettingsList::CloseEditor() {
  QWidget* editor = FEditor;
  // FEditor is cleared before hiding, so the focus-out that hiding can cause does not commit a
  // second time.
  FEditor = nullptr;
  FEditRow = -1;
  if (editor == nullptr) return;
  editor->removeEventFilter(this);
  editor->hide();
  // Deleted later, as this can run from inside the editor's own key or focus event.
  editor->deleteLater();
  FList->setFocus();
}

void TfrmSettingsList::CommitEdit() {
  if (FEditor == nullptr) return;
  TSettingStruct* s = FDeviceManager->GetSetting(FEditRow);
  if (s != nullptr) {
    if (auto* box = qobject_cast<QComboBox*>(FEditor.data()))
      s->Value = Variant(box->currentText() == "True");
    else if (auto* line = qobject_cast<QLineEdit*>(FEditor.data()))
      s->Value = TextToValue(s->ValueType, line->text().toStdString());
  }
  // The row is kept because CloseEditor resets FEditRow to -1.
  const int row = FEditRow;
  CloseEditor();
  RefreshRow(row);
}

void TfrmSettingsList::CancelEdit() {
  CloseEditor();
}

void TfrmSettingsList::SetSelectedDefault() {
  CommitEdit();
  const int row = FList->currentIndex().row();
  TSettingStruct* s = FDeviceManager->GetSetting(row);
  if (s == nullptr) return;
  s->Value = s->Default;
  RefreshRow(row);
}

void TfrmSettingsList::SetAllDefault() {
  // The open edit is dropped rather than committed, because every value is reset next.
  CancelEdit();
  FDeviceManager->SetAllSettingsDefault();
  for (int32_t i = 0; i < FDeviceManager->SettingsCount(); ++i) RefreshRow(i);
}

bool TfrmSettingsList::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FList && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_F2) {
      BeginEdit();
      // The key press is consumed, so it does not reach the list or the dialog.
      return true;
    }
  } else if (FEditor != nullptr && watched == FEditor.data()) {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        CommitEdit();
        return true;
      }
      if (key == Qt::Key_Escape) {
        CancelEdit();
        return true;
      }
    } else if (event->type() == QEvent::FocusOut) {
      // A drop-down's own list takes the focus while it is open; that is not leaving.
      auto* box = qobject_cast<QComboBox*>(FEditor.data());
      if (box == nullptr || !box->view()->isVisible()) CommitEdit();
    }
  }
  // All other events go on to normal handling.
  return QDialog::eventFilter(watched, event);
}

}  // namespace korund
