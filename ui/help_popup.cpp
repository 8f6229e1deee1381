/*
 * Gives each help id its fixed text and finds the help for a control by walking up from it to the
 * nearest widget that carries a "helpId" property. For the page-area id the text is the nearest
 * tool tip between the control and that widget instead. The text is shown in a frameless label
 * popup that frees itself when closed.
 */
#include "ui/help_popup.h"

#include <QVariant>

namespace korund {

std::string HelpIdText(int id) {
  switch (id) {
    case kHelpIdAdditional:
      return "Дополнительные функции: \r\n - Установка параметров в значегие по умолчанию\r\n - "
             "Тест работоспособности устройства\r\n - Отображение полного списка настроек\r\n - "
             "Справка";
    case kHelpIdOk:
      return "Сохранить настройки и закрыть окно";
    case kHelpIdCancel:
      return "Закрыть окно без сохранения настроек";
    case kHelpIdPages:
      return "Настройка параметров и подробная информация о драйвере";
    default:
      return std::string();
  }
}

QString HelpTextFor(QWidget* control) {
  QWidget* owner = control;
  while (owner != nullptr && !owner->property("helpId").isValid()) owner = owner->parentWidget();
  if (owner == nullptr) return QString();
  const int id = owner->property("helpId").toInt();
  if (id == kHelpIdPageControl) {
    // The walk stops at the page area, so a tool tip on the page area is still used but hints of
    // widgets above it never are.
    for (QWidget* w = control; w != nullptr; w = w->parentWidget()) {
      if (!w->toolTip().isEmpty()) return w->toolTip();
      if (w == owner) break;
    }
    return QString();
  }
  // The text keeps CR LF as the help texts are written; the label shows one line break.
  return QString::fromStdString(HelpIdText(id)).replace("\r\n", "\n");
}

THelpPopup::THelpPopup(const QString& text, QWidget* parent) : QLabel(text, parent, Qt::Popup) {
  // Closing the popup deletes it, so the pointer a caller gets back is only good until then.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName("HelpPopup");
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0xFF, 0xFF, 0xEE));
  pal.setColor(QPalette::WindowText, Qt::black);
  setPalette(pal);
  setFrameShape(QFrame::Box);
  setContentsMargins(5, 5, 5, 5);
  setWordWrap(false);
}

THelpPopup* ShowHelpPopup(const QString& text, const QPoint& globalPos, QWidget* parent) {
  if (text.isEmpty()) return nullptr;
  auto* popup = new THelpPopup(text, parent);
  popup->adjustSize();
  popup->move(globalPos);
  popup->show();
  return popup;
}

}  // namespace korund
