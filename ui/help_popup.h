// The help of the settings window: the texts of its help ids and the pale yellow popup that
// shows them.
//
// A widget takes part by carrying its help id in the dynamic property "helpId"; the page area
// (id 10000) shows the hint of the control asked about.
#pragma once

#include <QLabel>
#include <string>

namespace korund {

inline constexpr int kHelpIdAdditional = 1000;
inline constexpr int kHelpIdOk = 1001;
inline constexpr int kHelpIdCancel = 1002;
inline constexpr int kHelpIdPages = 1003;
inline constexpr int kHelpIdPageControl = 10000;

// The fixed text of ids 1000 to 1003; empty for any other id.
std::string HelpIdText(int id);

// The help text for a control: the nearest help id up its parents decides. Inside the page
// area it is the nearest hint (tool tip) from the control up to the page area.
QString HelpTextFor(QWidget* control);

// The popup: background RGB FF FF EE, 5-pixel margins; it closes on the next click or key.
class THelpPopup : public QLabel {
 public:
  explicit THelpPopup(const QString& text, QWidget* parent = nullptr);
};

// Shows a popup at the global position; nothing for empty text. The popup deletes itself.
THelpPopup* ShowHelpPopup(const QString& text, const QPoint& globalPos, QWidget* parent);

}  // namespace korund
