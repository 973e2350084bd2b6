// The desktop window and raw keyboard on Win32.
#include "app/app_window.h"

#include "app/fatal_exit.h"
#include "app/message_queue.h"
#include "app/window_placement.h"
#include "app/window_resize.h"
#include "core/memory_arena.h"
#include "core/process_exit.h"
#include "render/desktop_swapchain.h"
#include "resources/resource_ids.h"

#include <windows.h>

namespace {

constexpr wchar_t kWindowName[] = L"Quobbin";
constexpr WORD kIconGroup = RESOURCE_ICON_GROUP;
constexpr USHORT kUsagePageGenericDesktop = 1;
constexpr USHORT kUsageKeyboard = 6;
// Must hold the whole packet, since GetRawInputData fails on a buffer that is too small; in a
// 64-bit build a keyboard packet is a 24-byte header plus 16 bytes of data, 40 in all.
constexpr UINT kRawInputBytes = 48;
// WM_SIZE passes its wParam unconverted to sizeChangeRebuildsSwapchain, so the shared constants
// must equal the Windows ones.
static_assert(kSizeRestored == SIZE_RESTORED && kSizeMinimized == SIZE_MINIMIZED && kSizeMaximized == SIZE_MAXIMIZED);

void readRawKeyboard(WPARAM wParam, LPARAM lParam) {
  alignas(8) unsigned char buffer[kRawInputBytes];
  UINT size = kRawInputBytes;
  // A failed read ends the process at once with exit code 1 and, unlike the start-up failures,
  // without a box.
  if (GetRawInputData(reinterpret_cast<HRAWINPUT>(lParam), RID_INPUT, buffer, &size, sizeof(RAWINPUTHEADER)) ==
      static_cast<UINT>(-1)) {
    exitProcess(1);
  }
  const RAWINPUT* input = reinterpret_cast<const RAWINPUT*>(buffer);
  if (input->header.dwType != RIM_TYPEKEYBOARD || GET_RAWINPUT_CODE_WPARAM(wParam) != RIM_INPUT) return;
  // RI_KEY_BREAK marks a key release, so Escape quits when it goes down.
  if ((input->data.keyboard.Flags & RI_KEY_BREAK) != 0) return;
  if (input->data.keyboard.VKey == VK_ESCAPE) postQuitMessage(0);
}

// Runs from dispatchWindowMessage, but Windows also calls it directly inside CreateWindowExW,
// SetWindowPos and DestroyWindow, so it can run before AppWindow holds the handle.
LRESULT CALLBACK appWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
      // lParam packs the client size, width in the low word: 0x02580320 means 800 by 600.
      if (sizeChangeRebuildsSwapchain(static_cast<uint32_t>(wParam), LOWORD(lParam), HIWORD(lParam))) {
        rebuildSwapchain();
      }
      return 0;
    case WM_CLOSE:
      // The window stays; only the quit message is posted.
      postQuitMessage(0);
      // Handing WM_CLOSE to DefWindowProcW would destroy the window here.
      return 0;
    case WM_ERASEBKGND:
    case WM_INPUTLANGCHANGE:
      // For WM_ERASEBKGND a nonzero result claims the background is already erased, so the class's
      // gray brush is not painted.
      return 1;
    case WM_GETMINMAXINFO: {
      MINMAXINFO* limits = reinterpret_cast<MINMAXINFO*>(lParam);
      limits->ptMinTrackSize.x = kAppWindowMinimumSize;
      limits->ptMinTrackSize.y = kAppWindowMinimumSize;
      return 0;
    }
    case WM_INPUT:
      readRawKeyboard(wParam, lParam);
      return 0;
    case WM_ACTIVATE:
    case WM_TIMER:
    case WM_ENTERSIZEMOVE:
    case WM_EXITSIZEMOVE:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

void registerKeyboard() {
  RAWINPUTDEVICE keyboard{};
  keyboard.usUsagePage = kUsagePageGenericDesktop;
  keyboard.usUsage = kUsageKeyboard;
  // Without flags, raw input arrives only while the application is in the foreground, and the
  // ordinary key messages keep coming.
  keyboard.dwFlags = 0;
  keyboard.hwndTarget = nullptr;  // raw input follows the keyboard focus
  if (RegisterRawInputDevices(&keyboard, 1, sizeof keyboard) == FALSE) {
    fatalExit("Failure during registration of keyboard");
  }
}

void createAppWindow() {
  // The arena holds the AppWindow, so gMemoryArena.init has to come first.
  AppWindow& app = *gMemoryArena.window;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  app.instance = instance;

  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = appWindowProc;
  windowClass.cbClsExtra = 0;
  windowClass.cbWndExtra = 0;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kIconGroup));
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
  windowClass.lpszMenuName = nullptr;
  windowClass.lpszClassName = kWindowName;
  windowClass.hIconSm = LoadIconW(instance, MAKEINTRESOURCEW(kIconGroup));
  if (RegisterClassExW(&windowClass) == 0) fatalExit("Failure during RegisterClassEx");

  // WS_VISIBLE is left out, so the window stays hidden at 0, 0 until SetWindowPos below has its
  // final position.
  HWND window = CreateWindowExW(WS_EX_LEFT, kWindowName, kWindowName, WS_OVERLAPPEDWINDOW, 0, 0, kAppWindowSize,
                                kAppWindowSize, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) fatalExit("Failure during CreateWindowEx");
  app.handle = window;

  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  // rcMonitor is the full monitor, including the part under the taskbar.
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const WindowPosition at = appWindowPosition(
      {monitor.rcMonitor.left, monitor.rcMonitor.top, monitor.rcMonitor.right, monitor.rcMonitor.bottom});
  SetWindowPos(window, HWND_TOP, at.x, at.y, kAppWindowSize, kAppWindowSize, SWP_SHOWWINDOW);
}

// Windows lets only the creating thread destroy a window. WM_DESTROY gets default handling and
// posts no quit message, so the main loop can still start afterwards.
void destroyAppWindow() { DestroyWindow(static_cast<HWND>(gMemoryArena.window->handle)); }
