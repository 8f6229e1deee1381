/*
 * Keeps one process-wide settings object, filled from the locale on first call.
 */
#include "core/format_settings.h"

namespace korund {

TFormatSettings& FormatSettings() {
  static TFormatSettings settings = LocaleFormatSettings();
  return settings;
}

}  // namespace korund
