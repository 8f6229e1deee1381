// Holds one window open for the length of a script run under the emulation layer: without a
// windowed process its desktop shell quits, and the next program stalls while it restarts.
#include <windows.h>

int main() {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"KorundKeepAlive";
  RegisterClassW(&windowClass);
  CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                  windowClass.hInstance, nullptr);
  Sleep(INFINITE);
  return 0;
}
