// The windows' message boxes, with Russian buttons whatever translations the desktop has.
// Each box is modal and returns when the user answers it.
#pragma once

#include <string>

class QWidget;

namespace korund {

// The error icon, an OK button.
void ErrorBox(QWidget* parent, const std::string& text, const std::string& caption = "Ошибка");
// The information icon, an OK button.
void InfoBox(QWidget* parent, const std::string& text, const std::string& caption);
// The question icon, buttons "Да" and "Нет"; true for "Да".
bool YesNoBox(QWidget* parent, const std::string& text, const std::string& caption);

}  // namespace korund
