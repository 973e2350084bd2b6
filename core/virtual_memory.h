#pragma once
// Reservation of committed, zero-filled memory straight from the OS.
#include <cstdint>

// Prepares large pages for reservations totalling totalBytes; false means
// ordinary pages are to be used. Says nothing either way.
bool enableLargePages(uint64_t totalBytes);

// Reserves and commits bytes read-write, zero-filled; a page becomes
// resident when first touched. Null on failure.
void* reservePages(uint64_t bytes, bool largePages);

// The calling thread's last system error code.
uint32_t lastSystemError();
