/*
 * Builds modal message boxes with no standard buttons and adds its own captioned ones, so the
 * button texts never come from Qt's translations.
 */
#include "ui/message_box.h"

#include <QMessageBox>
#include <QPushButton>

namespace korund {

namespace {

QString Text(const std::string& s) {
  return QString::fromStdString(s);
}

void ShowBox(QWidget* parent, QMessageBox::Icon icon, const std::string& text,
             const std::string& caption) {
  QMessageBox box(icon, Text(caption), Text(text), QMessageBox::NoButton, parent);
  box.addButton("OK", QMessageBox::AcceptRole);
  box.exec();
}

}  // namespace

void ErrorBox(QWidget* parent, const std::string& text, const std::string& caption) {
  ShowBox(parent, QMessageBox::Critical, text, caption);
}

void InfoBox(QWidget* parent, const std::string& text, const std::string& caption) {
  ShowBox(parent, QMessageBox::Information, text, caption);
}

bool YesNoBox(QWidget* parent, const std::string& text, const std::string& caption) {
  QMessageBox box(QMessageBox::Question, Text(caption), Text(text), QMessageBox::NoButton, parent);
  QPushButton* yes = box.addButton("Да", QMessageBox::YesRole);
  QPushButton* no = box.addButton("Нет", QMessageBox::NoRole);
  box.setDefaultButton(yes);
  // Esc, or closing the box, counts as "Нет", so it returns false; Enter presses the default "Да".
  box.setEscapeButton(no);
  box.exec();
  return box.clickedButton() == yes;
}

}  // namespace korund
