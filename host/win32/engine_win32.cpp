// The two engine services the Windows host calls before an engine exists.
#include "engine/embedding.h"

#include <shellscalingapi.h>

namespace tavrel::engine {

UINT MonitorDpi(HMONITOR monitor) {
  UINT dpiX = 0, dpiY = 0;
  if (monitor == nullptr || FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY)) || dpiX == 0)
    return USER_DEFAULT_SCREEN_DPI;
  return dpiX;
}

// The engine writes through the C runtime's stdio, so the streams reopened
// on the console are already its streams.
void ResyncStandardStreams() {}

}  // namespace tavrel::engine
