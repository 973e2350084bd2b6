#include "core/virtual_memory.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

// Huge pages are used only when enough of them are reserved and free;
// otherwise ordinary pages, silently, as without the privilege elsewhere.
namespace {

constexpr uint64_t kKibibyte = 1024;

// Reads "<key> <number>" from /proc/meminfo; 0 when absent.
uint64_t meminfoValue(const char* text, const char* key) {
  for (const char* line = text; *line != 0;) {
    const char* k = key;
    const char* p = line;
    while (*k != 0 && *p == *k) {
      ++k;
      ++p;
    }
    if (*k == 0) {
      while (*p == ' ') ++p;
      uint64_t value = 0;
      while (*p >= '0' && *p <= '9') value = value * 10 + static_cast<uint64_t>(*p++ - '0');
      return value;
    }
    while (*line != 0 && *line != '\n') ++line;
    if (*line == '\n') ++line;
  }
  return 0;
}

}  // namespace

bool enableLargePages(uint64_t totalBytes) {
  char text[4096];
  const int fd = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return false;
  text[n] = 0;
  const uint64_t freePages = meminfoValue(text, "HugePages_Free:");
  const uint64_t pageBytes = meminfoValue(text, "Hugepagesize:") * kKibibyte;
  return pageBytes != 0 && freePages * pageBytes >= totalBytes;
}

// Committed as Windows commits: the pages are accounted for at once but
// become resident only when first touched, so start-up does not fill 80 MiB
// the process may never use, and a frame touches the same pages every time.
void* reservePages(uint64_t bytes, bool largePages) {
  const int flags = MAP_PRIVATE | MAP_ANONYMOUS | (largePages ? MAP_HUGETLB : 0);
  void* address = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, flags, -1, 0);
  return address == MAP_FAILED ? nullptr : address;
}

uint32_t lastSystemError() { return static_cast<uint32_t>(errno); }
