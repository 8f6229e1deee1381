#include "ui/application.h"

#include <QApplication>
#include <cstdlib>

#include "core/exception.h"
#include "fiscal/window_module.h"

namespace korund {

void EnsureApplication() {
  if (QCoreApplication* existing = QCoreApplication::instance()) {
    if (qobject_cast<QApplication*>(existing) == nullptr)
      throw Exception("Окно не может быть показано: приложение не поддерживает окна");
    return;
  }
  // Without a chosen platform and without a display the toolkit would end the whole host
  // process; a clear error is better.
  if (!DesktopPresent())
    throw Exception(
        "Окно не может быть показано: нет графического рабочего стола (не заданы DISPLAY и "
        "WAYLAND_DISPLAY)");
  static int argc = 1;
  static char name[] = "korund";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

TWaitCursor::TWaitCursor() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
}

TWaitCursor::~TWaitCursor() {
  QApplication::restoreOverrideCursor();
}

}  // namespace korund
