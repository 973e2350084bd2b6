#include "core/virtual_memory.h"

#include <windows.h>

// Large pages need the lock-memory privilege. AdjustTokenPrivileges reports
// success even when the privilege is not held, so the last error decides.
// A system without large pages (minimum 0) or with a minimum that the total
// is no multiple of gets ordinary pages, as a refused privilege does.
bool enableLargePages(uint64_t totalBytes) {
  const SIZE_T minimum = GetLargePageMinimum();
  if (minimum == 0 || totalBytes % minimum != 0) return false;
  HANDLE token = nullptr;
  const bool opened = OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token) != 0;
  TOKEN_PRIVILEGES privileges{};
  const bool lookedUp = LookupPrivilegeValueW(nullptr, L"SeLockMemoryPrivilege", &privileges.Privileges[0].Luid) != 0;
  bool adjusted = false;
  bool noError = false;
  bool closed = false;
  if (opened) {
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    adjusted = AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) != 0;
    noError = GetLastError() == 0;
    closed = CloseHandle(token) != 0;
  }
  return opened && lookedUp && adjusted && noError && closed;
}

void* reservePages(uint64_t bytes, bool largePages) {
  const DWORD type = MEM_RESERVE | MEM_COMMIT | (largePages ? MEM_LARGE_PAGES : 0);
  return VirtualAlloc(nullptr, bytes, type, PAGE_READWRITE);
}

uint32_t lastSystemError() { return GetLastError(); }
