#include "cell_sums.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace {

// Cells up to this side sum to less than 2^16 (16 * 16 * 255), so a cell's
// sum is the difference of two 16-bit running sums, wrapped or not.
constexpr int kPrefixCell = 16;

// The rows of one band moved by whole pixels: column k of the moved plane is
// source x = k + shift; columns [lo, hi) lie inside the plane, those before
// repeat its first pixel, those after its last.
struct Span {
  int shift = 0, lo = 0, hi = 0, count = 0;
};

#if defined(__SSE2__)
inline __m128i load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store8(uint16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
#endif

// column[k] for k in [lo, hi): the sum of rows[0..count)'s source pixels.
// Four rows at a time, each read from its start to its end (streams the
// processor's prefetcher follows), added into the column sums held in L1.
// The frame comes from the decoder's core, and this reading is what the
// sums cost, so the four rows after the next four are fetched meanwhile:
// rows[count..count + 8) are the next band's first.
void addInside(const uint8_t* const* rows, int count, const Span& s, uint16_t* column) {
  for (int j = 0; j < count; j += 4) {
    const int n = std::min(4, count - j);
    const uint8_t* r0 = rows[j];
    const uint8_t* r1 = rows[j + std::min(1, n - 1)];
    const uint8_t* r2 = rows[j + std::min(2, n - 1)];
    const uint8_t* r3 = rows[j + std::min(3, n - 1)];
    const uint8_t *ahead0 = rows[j + n + 4], *ahead1 = rows[j + n + 5], *ahead2 = rows[j + n + 6],
                  *ahead3 = rows[j + n + 7];
    int k = s.lo;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // Fewer than four rows left: the repeated rows are masked out.
    const __m128i keep1 = n > 1 ? _mm_set1_epi8(-1) : zero, keep2 = n > 2 ? _mm_set1_epi8(-1) : zero,
                  keep3 = n > 3 ? _mm_set1_epi8(-1) : zero;
    for (; k + 16 <= s.hi; k += 16) {
      const int x = k + s.shift;
      _mm_prefetch(reinterpret_cast<const char*>(ahead0 + x), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(ahead1 + x), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(ahead2 + x), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(ahead3 + x), _MM_HINT_T0);
      const __m128i v0 = load16(r0 + x), v1 = _mm_and_si128(load16(r1 + x), keep1),
                    v2 = _mm_and_si128(load16(r2 + x), keep2), v3 = _mm_and_si128(load16(r3 + x), keep3);
      __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(v0, zero), _mm_unpacklo_epi8(v1, zero));
      __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(v0, zero), _mm_unpackhi_epi8(v1, zero));
      lo = _mm_add_epi16(lo, _mm_add_epi16(_mm_unpacklo_epi8(v2, zero), _mm_unpacklo_epi8(v3, zero)));
      hi = _mm_add_epi16(hi, _mm_add_epi16(_mm_unpackhi_epi8(v2, zero), _mm_unpackhi_epi8(v3, zero)));
      if (j > 0) {
        lo = _mm_add_epi16(lo, _mm_loadu_si128(reinterpret_cast<const __m128i*>(column + k)));
        hi = _mm_add_epi16(hi, _mm_loadu_si128(reinterpret_cast<const __m128i*>(column + k + 8)));
      }
      store8(column + k, lo);
      store8(column + k + 8, hi);
    }
#endif
    for (; k < s.hi; ++k) {
      const int x = k + s.shift;
      int sum = r0[x] + (n > 1 ? r1[x] : 0) + (n > 2 ? r2[x] : 0) + (n > 3 ? r3[x] : 0);
      if (j > 0) sum += column[k];
      column[k] = static_cast<uint16_t>(sum);
    }
  }
}

// change[k] = a[x] - b[x] for k in [lo, hi).
void differenceInside(const uint8_t* a, const uint8_t* b, const Span& s, int16_t* change) {
  int k = s.lo;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; k + 16 <= s.hi; k += 16) {
    const __m128i va = load16(a + k + s.shift), vb = load16(b + k + s.shift);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(change + k),
                     _mm_sub_epi16(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(change + k + 8),
                     _mm_sub_epi16(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero)));
  }
#endif
  for (; k < s.hi; ++k) change[k] = static_cast<int16_t>(a[k + s.shift] - b[k + s.shift]);
}

// prefix[k] = v[0] + ... + v[k - 1] modulo 2^16, for k in [0, n].
template <typename T>
void runningSums(const T* v, int n, uint16_t* prefix) {
  prefix[0] = 0;
  int k = 0;
#if defined(__SSE2__)
  __m128i carry = _mm_setzero_si128();  // the sum so far in every lane
  for (; k + 8 <= n; k += 8) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + k));
    x = _mm_add_epi16(x, _mm_slli_si128(x, 2));
    x = _mm_add_epi16(x, _mm_slli_si128(x, 4));
    x = _mm_add_epi16(x, _mm_slli_si128(x, 8));
    x = _mm_add_epi16(x, carry);
    store8(prefix + k + 1, x);
    const __m128i last = _mm_shufflehi_epi16(x, _MM_SHUFFLE(3, 3, 3, 3));
    carry = _mm_unpackhi_epi64(last, last);
  }
#endif
  for (; k < n; ++k) prefix[k + 1] = static_cast<uint16_t>(prefix[k] + static_cast<uint16_t>(v[k]));
}

// std::lround of a value from 0 up, halves away from zero alike.
long roundedUp(double v) {
  const long whole = static_cast<long>(v);
  return v - static_cast<double>(whole) >= 0.5 ? whole + 1 : whole;
}

}  // namespace

void sumCells(const BytePlane& plane, float dx, float dy, int cell, int cols, int rows, CellSumScratch* s, float* out,
              float* still) {
  const int wx = static_cast<int>(std::lround(dx)), wy = static_cast<int>(std::lround(dy));
  if (still != nullptr && (wx != 0 || wy != 0)) {
    sumCells(plane, 0.0f, 0.0f, cell, cols, rows, s, still, nullptr);
    still = nullptr;
  }
  const float fx = std::fabs(dx - static_cast<float>(wx)), fy = std::fabs(dy - static_cast<float>(wy));
  const int sx = dx >= static_cast<float>(wx) ? 1 : -1, sy = dy >= static_cast<float>(wy) ? 1 : -1;
  const bool fraction = fx != 0.0f || fy != 0.0f;
  const bool prefixed = cell <= kPrefixCell;
  // Column k is x = k - 1 at the whole shift: one more on either side.
  Span span;
  span.count = cols * cell + 2;
  span.shift = wx - 1;
  span.lo = std::clamp(-span.shift, 0, span.count);
  span.hi = std::clamp(plane.width - span.shift, span.lo, span.count);
  s->columns.resize(static_cast<size_t>(span.count));
  s->change.resize(static_cast<size_t>(span.count));
  s->prefix.resize(static_cast<size_t>(span.count) + 1);
  s->changePrefix.resize(static_cast<size_t>(span.count) + 1);
  uint16_t* column = s->columns.data();
  int16_t* change = s->change.data();
  const uint8_t* source[256 + 8];
  auto rowAt = [&](int y) {
    return plane.data + static_cast<std::ptrdiff_t>(std::clamp(y + wy, 0, plane.height - 1)) * plane.stride;
  };
  const int last = plane.width - 1;
  for (int r = 0; r < rows; ++r) {
    const int y0 = r * cell, y1 = y0 + cell;
    uint16_t first = 0, end = 0;  // the edge pixels' column sums
    for (int j = 0; j < cell + 8; ++j) source[j] = rowAt(y0 + j);
    addInside(source, cell, span, column);
    // After the rows' reading, which brought their edges into the cache.
    for (int j = 0; j < cell; ++j) {
      first = static_cast<uint16_t>(first + source[j][0]);
      end = static_cast<uint16_t>(end + source[j][last]);
    }
    std::fill(column, column + span.lo, first);
    std::fill(column + span.hi, column + span.count, end);
    if (prefixed) runningSums(column, span.count, s->prefix.data());
    if (fraction) {
      // The row a fraction of a row moves in, less the one it moves out.
      const uint8_t* into = rowAt(sy > 0 ? y1 : y0 - 1);
      const uint8_t* from = rowAt(sy > 0 ? y0 : y1 - 1);
      differenceInside(into, from, span, change);
      std::fill(change, change + span.lo, static_cast<int16_t>(into[0] - from[0]));
      std::fill(change + span.hi, change + span.count, static_cast<int16_t>(into[last] - from[last]));
      if (prefixed) runningSums(change, span.count, s->changePrefix.data());
    }
    const uint16_t* prefix = s->prefix.data();
    const uint16_t* changePrefix = s->changePrefix.data();
    for (int c = 0; c < cols; ++c) {
      const int k0 = c * cell + 1, k1 = k0 + cell;
      uint32_t sum = 0;
      if (prefixed) {
        sum = static_cast<uint16_t>(prefix[k1] - prefix[k0]);
      } else {
        for (int k = k0; k < k1; ++k) sum += column[k];
      }
      float value = static_cast<float>(sum);
      if (still != nullptr) still[r * cols + c] = value;
      if (fraction) {
        int edge = 0;
        if (prefixed) {
          edge = static_cast<int16_t>(changePrefix[k1] - changePrefix[k0]);
        } else {
          for (int k = k0; k < k1; ++k) edge += change[k];
        }
        const int into = sx > 0 ? k1 : k0 - 1, from = sx > 0 ? k0 : k1 - 1;
        const float across = static_cast<float>(column[into]) - static_cast<float>(column[from]);
        const float corner = static_cast<float>(change[into] - change[from]);
        value += fy * static_cast<float>(edge) + fx * (across + fy * corner);
      }
      out[r * cols + c] = value;
    }
  }
}

void storedLumaCodes(const float* sums, size_t n, double count, double offset, double scale, uint16_t* out) {
  size_t i = 0;
#if defined(__SSE2__)
  // The same IEEE operations as below, two cells a register: the division,
  // the clamp (max then min), truncation and the half-up step.
  const __m128d vCount = _mm_set1_pd(count), vOffset = _mm_set1_pd(offset), vScale = _mm_set1_pd(scale);
  const __m128d top = _mm_set1_pd(255.0), times = _mm_set1_pd(64.0), half = _mm_set1_pd(0.5),
                one = _mm_set1_pd(1.0), zero = _mm_setzero_pd();
  auto codes = [&](__m128 f) {
    __m128d v = _mm_mul_pd(_mm_sub_pd(_mm_div_pd(_mm_cvtps_pd(f), vCount), vOffset), vScale);
    v = _mm_mul_pd(_mm_min_pd(_mm_max_pd(v, zero), top), times);
    const __m128d whole = _mm_cvtepi32_pd(_mm_cvttpd_epi32(v));
    const __m128d up = _mm_and_pd(_mm_cmpge_pd(_mm_sub_pd(v, whole), half), one);
    return _mm_cvttpd_epi32(_mm_add_pd(whole, up));  // two codes in the low lanes
  };
  for (; i + 4 <= n; i += 4) {
    const __m128 f = _mm_loadu_ps(sums + i);
    const __m128i low = codes(f), high = codes(_mm_movehl_ps(f, f));
    // Codes are at most 255 * 64, inside int16's range.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i),
                     _mm_packs_epi32(_mm_unpacklo_epi64(low, high), _mm_setzero_si128()));
  }
#endif
  for (; i < n; ++i) {
    const double code = std::clamp((sums[i] / count - offset) * scale, 0.0, 255.0);
    out[i] = static_cast<uint16_t>(roundedUp(code * 64.0));
  }
}
