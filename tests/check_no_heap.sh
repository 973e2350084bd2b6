#!/usr/bin/env bash
# The system's own code takes no memory from the heap: no object of the
# library may call the allocator. Linux backends may call free() where a
# platform library hands out replies that must be freed.
set -euo pipefail
lib=$1
hits=$(nm -A -u -C "$lib" | grep -E ' U (operator new|operator delete|(malloc|calloc|realloc|aligned_alloc|posix_memalign|free)$)' \
  | grep -v -E '_linux\.cpp\.o: +U free$' || true)
if [ -n "$hits" ]; then
  echo "heap use in system code:"
  echo "$hits"
  exit 1
fi
echo "no heap use in $(nm -A -u "$lib" | cut -d: -f2 | sort -u | wc -l) objects"
