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

// A cell whose pixels span no more than this many codes takes the light
// of its mean code: its pixels' light lies on a nearly straight stretch of
// the transfer, and the light of their mean errs by some 1/10000 of full
// light (a camera's noise of 2 codes spans some 12 across a cell). Only the
// others need their powers summed.
constexpr int kEdgedRange = 16;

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
// rows[count..count + 8) are the next band's first. With high and low given,
// the columns' largest and smallest pixels too, from the same reading (the
// repeated rows of a short last group change neither).
void addInside(const uint8_t* const* rows, int count, const Span& s, uint16_t* column, uint8_t* high = nullptr,
               uint8_t* low = nullptr) {
  const bool ranged = high != nullptr;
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
      if (ranged) {
        const __m128i a0 = load16(r0 + x), a1 = load16(r1 + x), a2 = load16(r2 + x), a3 = load16(r3 + x);
        __m128i most = _mm_max_epu8(_mm_max_epu8(a0, a1), _mm_max_epu8(a2, a3));
        __m128i least = _mm_min_epu8(_mm_min_epu8(a0, a1), _mm_min_epu8(a2, a3));
        __m128i* toHigh = reinterpret_cast<__m128i*>(high + k);
        __m128i* toLow = reinterpret_cast<__m128i*>(low + k);
        if (j > 0) {
          most = _mm_max_epu8(most, _mm_loadu_si128(toHigh));
          least = _mm_min_epu8(least, _mm_loadu_si128(toLow));
        }
        _mm_storeu_si128(toHigh, most);
        _mm_storeu_si128(toLow, least);
      }
    }
#endif
    for (; k < s.hi; ++k) {
      const int x = k + s.shift;
      int sum = r0[x] + (n > 1 ? r1[x] : 0) + (n > 2 ? r2[x] : 0) + (n > 3 ? r3[x] : 0);
      if (j > 0) sum += column[k];
      column[k] = static_cast<uint16_t>(sum);
      if (ranged) {
        uint8_t most = std::max(std::max(r0[x], r1[x]), std::max(r2[x], r3[x]));
        uint8_t least = std::min(std::min(r0[x], r1[x]), std::min(r2[x], r3[x]));
        if (j > 0) most = std::max(most, high[k]), least = std::min(least, low[k]);
        high[k] = most, low[k] = least;
      }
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

// squares[k], cubes[k] for k in [lo, hi): the sums of rows[0..count)'s
// source pixels' squareOf and cubeOf. Run after addInside, while the band's
// rows are still in the cache; sixteen rows at a time add within 16 bits.
void addPowersInside(const uint8_t* const* rows, int count, const Span& s, uint32_t* squares, uint32_t* cubes) {
  int k = s.lo;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; k + 16 <= s.hi; k += 16) {
    const int x = k + s.shift;
    __m128i wide2[4] = {zero, zero, zero, zero}, wide3[4] = {zero, zero, zero, zero};
    for (int j0 = 0; j0 < count; j0 += 16) {
      __m128i lo2 = zero, hi2 = zero, lo3 = zero, hi3 = zero;
      const int j1 = std::min(count, j0 + 16);
      for (int j = j0; j < j1; ++j) {
        const __m128i v = load16(rows[j] + x);
        const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
        const __m128i loSq = _mm_mullo_epi16(lo, lo), hiSq = _mm_mullo_epi16(hi, hi);
        lo2 = _mm_add_epi16(lo2, _mm_srli_epi16(loSq, 4));
        hi2 = _mm_add_epi16(hi2, _mm_srli_epi16(hiSq, 4));
        lo3 = _mm_add_epi16(lo3, _mm_mulhi_epu16(loSq, _mm_slli_epi16(lo, 4)));
        hi3 = _mm_add_epi16(hi3, _mm_mulhi_epu16(hiSq, _mm_slli_epi16(hi, 4)));
      }
      wide2[0] = _mm_add_epi32(wide2[0], _mm_unpacklo_epi16(lo2, zero));
      wide2[1] = _mm_add_epi32(wide2[1], _mm_unpackhi_epi16(lo2, zero));
      wide2[2] = _mm_add_epi32(wide2[2], _mm_unpacklo_epi16(hi2, zero));
      wide2[3] = _mm_add_epi32(wide2[3], _mm_unpackhi_epi16(hi2, zero));
      wide3[0] = _mm_add_epi32(wide3[0], _mm_unpacklo_epi16(lo3, zero));
      wide3[1] = _mm_add_epi32(wide3[1], _mm_unpackhi_epi16(lo3, zero));
      wide3[2] = _mm_add_epi32(wide3[2], _mm_unpacklo_epi16(hi3, zero));
      wide3[3] = _mm_add_epi32(wide3[3], _mm_unpackhi_epi16(hi3, zero));
    }
    for (int q = 0; q < 4; ++q) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(squares + k + 4 * q), wide2[q]);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(cubes + k + 4 * q), wide3[q]);
    }
  }
#endif
  for (; k < s.hi; ++k) {
    const int x = k + s.shift;
    uint32_t sum2 = 0, sum3 = 0;
    for (int j = 0; j < count; ++j) {
      sum2 += static_cast<uint32_t>(squareOf(rows[j][x]));
      sum3 += static_cast<uint32_t>(cubeOf(rows[j][x]));
    }
    squares[k] = sum2;
    cubes[k] = sum3;
  }
}

// squares[k], cubes[k] = the powers of a[x] less those of b[x], for k in
// [lo, hi).
void powerDifferenceInside(const uint8_t* a, const uint8_t* b, const Span& s, int32_t* squares, int32_t* cubes) {
  int k = s.lo;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  auto powers = [&](__m128i c, __m128i* square, __m128i* cube) {
    const __m128i sq = _mm_mullo_epi16(c, c);
    *square = _mm_srli_epi16(sq, 4);
    *cube = _mm_mulhi_epu16(sq, _mm_slli_epi16(c, 4));
  };
  auto store = [&](int32_t* to, __m128i d) {  // eight signed 16-bit differences as 32-bit
    const __m128i sign = _mm_srai_epi16(d, 15);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi16(d, sign));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 4), _mm_unpackhi_epi16(d, sign));
  };
  for (; k + 16 <= s.hi; k += 16) {
    const __m128i va = load16(a + k + s.shift), vb = load16(b + k + s.shift);
    __m128i a2, a3, b2, b3;
    powers(_mm_unpacklo_epi8(va, zero), &a2, &a3);
    powers(_mm_unpacklo_epi8(vb, zero), &b2, &b3);
    store(squares + k, _mm_sub_epi16(a2, b2));
    store(cubes + k, _mm_sub_epi16(a3, b3));
    powers(_mm_unpackhi_epi8(va, zero), &a2, &a3);
    powers(_mm_unpackhi_epi8(vb, zero), &b2, &b3);
    store(squares + k + 8, _mm_sub_epi16(a2, b2));
    store(cubes + k + 8, _mm_sub_epi16(a3, b3));
  }
#endif
  for (; k < s.hi; ++k) {
    const int x = k + s.shift;
    squares[k] = squareOf(a[x]) - squareOf(b[x]);
    cubes[k] = cubeOf(a[x]) - cubeOf(b[x]);
  }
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

// flags[c] from the columns' largest and smallest codes: whether those
// cell c reads (its own and the column either side) span more than
// kEdgedRange codes.
void flagEdged(const uint8_t* high, const uint8_t* low, int cell, int cols, uint8_t* flags) {
  const int window = cell + 2;
  int c = 0;
#if defined(__SSE2__)
  // A window of up to 32 columns as two vectors that overlap, each folded
  // to its largest byte: the smallest as the largest of their complements.
  if (window >= 16 && window <= 32) {
    const __m128i ones = _mm_set1_epi8(-1);
    auto largest = [](__m128i v) {
      v = _mm_max_epu8(v, _mm_srli_si128(v, 8));
      v = _mm_max_epu8(v, _mm_srli_si128(v, 4));
      v = _mm_max_epu8(v, _mm_srli_si128(v, 2));
      v = _mm_max_epu8(v, _mm_srli_si128(v, 1));
      return _mm_cvtsi128_si32(v) & 0xff;
    };
    for (; c < cols; ++c) {
      const int k0 = c * cell, k1 = k0 + window - 16;
      const __m128i most = _mm_max_epu8(load16(high + k0), load16(high + k1));
      const __m128i least = _mm_min_epu8(load16(low + k0), load16(low + k1));
      flags[c] = largest(most) - (255 - largest(_mm_xor_si128(least, ones))) > kEdgedRange ? 1 : 0;
    }
  }
#endif
  for (; c < cols; ++c) {
    const int k0 = c * cell, k1 = k0 + window;
    uint8_t most = high[k0], least = low[k0];
    for (int k = k0 + 1; k < k1; ++k) most = std::max(most, high[k]), least = std::min(least, low[k]);
    flags[c] = most - least > kEdgedRange ? 1 : 0;
  }
}

// edged[c]: whether the pixels cell c reads (its own, the column either
// side and the row a fraction moves in) span more than kEdgedRange codes;
// still[c], when given, the same without that row. high and low hold the
// ranges of the columns inside the plane (from addInside).
void edgedCells(const uint8_t* const* rows, int cell, const uint8_t* into, const Span& s, int cols, int last,
                uint8_t* high, uint8_t* low, uint8_t* edged, uint8_t* still) {
  for (int k = 0; k < s.count; ++k) {
    if (k == s.lo) k = std::max(k, s.hi);
    if (k >= s.count) break;
    const int x = k < s.lo ? 0 : last;  // past the plane's edge, which repeats
    uint8_t most = rows[0][x], least = most;
    for (int j = 1; j < cell; ++j) most = std::max(most, rows[j][x]), least = std::min(least, rows[j][x]);
    high[k] = most, low[k] = least;
  }
  if (still != nullptr) flagEdged(high, low, cell, cols, still);
  if (into == nullptr) {
    if (still != nullptr) std::copy(still, still + cols, edged);
    else flagEdged(high, low, cell, cols, edged);
    return;
  }
  // The row a fraction moves in, merged into the columns' ranges.
  auto merge = [&](int k, uint8_t v) { high[k] = std::max(high[k], v), low[k] = std::min(low[k], v); };
  int k = 0;
  for (; k < s.lo; ++k) merge(k, into[0]);
#if defined(__SSE2__)
  for (; k + 16 <= s.hi; k += 16) {
    const __m128i v = load16(into + k + s.shift);
    __m128i* most = reinterpret_cast<__m128i*>(high + k);
    __m128i* least = reinterpret_cast<__m128i*>(low + k);
    _mm_storeu_si128(most, _mm_max_epu8(v, _mm_loadu_si128(most)));
    _mm_storeu_si128(least, _mm_min_epu8(v, _mm_loadu_si128(least)));
  }
#endif
  for (; k < s.hi; ++k) merge(k, into[k + s.shift]);
  for (; k < s.count; ++k) merge(k, into[last]);
  flagEdged(high, low, cell, cols, edged);
}

}  // namespace

void sumCells(const BytePlane& plane, float dx, float dy, int cell, int cols, int rows, CellSumScratch* s, float* out,
              float* still, const PowerSums& powers, const PowerSums& stillPowers) {
  const int wx = static_cast<int>(std::lround(dx)), wy = static_cast<int>(std::lround(dy));
  PowerSums stillP = stillPowers;
  if (still != nullptr && (wx != 0 || wy != 0)) {
    sumCells(plane, 0.0f, 0.0f, cell, cols, rows, s, still, nullptr, stillPowers);
    still = nullptr;
    stillP = {};
  }
  const float fx = std::fabs(dx - static_cast<float>(wx)), fy = std::fabs(dy - static_cast<float>(wy));
  const int sx = dx >= static_cast<float>(wx) ? 1 : -1, sy = dy >= static_cast<float>(wy) ? 1 : -1;
  const bool fraction = fx != 0.0f || fy != 0.0f;
  const bool prefixed = cell <= kPrefixCell;
  const bool withPowers = powers.squares != nullptr;
  // Column k is x = k - 1 at the whole shift: one more on either side.
  Span span;
  span.count = cols * cell + 2;
  span.shift = wx - 1;
  span.lo = std::clamp(-span.shift, 0, span.count);
  span.hi = std::clamp(plane.width - span.shift, span.lo, span.count);
  const size_t columns = static_cast<size_t>(span.count);
  s->columns.resize(columns);
  s->change.resize(columns);
  s->prefix.resize(columns + 1);
  s->changePrefix.resize(columns + 1);
  if (withPowers) {
    for (std::vector<uint32_t>* v : {&s->squares, &s->cubes}) v->resize(columns);
    for (std::vector<int32_t>* v : {&s->squareChange, &s->cubeChange}) v->resize(columns);
    for (std::vector<uint8_t>* v : {&s->high, &s->low}) v->resize(columns);
  }
  uint16_t* column = s->columns.data();
  int16_t* change = s->change.data();
  uint32_t* squares = s->squares.data();
  uint32_t* cubes = s->cubes.data();
  int32_t* squareChange = s->squareChange.data();
  int32_t* cubeChange = s->cubeChange.data();
  uint8_t* high = s->high.data();
  uint8_t* low = s->low.data();
  const uint8_t* source[256 + 8];
  auto rowAt = [&](int y) {
    return plane.data + static_cast<std::ptrdiff_t>(std::clamp(y + wy, 0, plane.height - 1)) * plane.stride;
  };
  const int last = plane.width - 1;
  for (int r = 0; r < rows; ++r) {
    const int y0 = r * cell, y1 = y0 + cell;
    uint16_t first = 0, end = 0;  // the edge pixels' column sums
    for (int j = 0; j < cell + 8; ++j) source[j] = rowAt(y0 + j);
    addInside(source, cell, span, column, withPowers ? high : nullptr, withPowers ? low : nullptr);
    // After the rows' reading, which brought their edges into the cache.
    for (int j = 0; j < cell; ++j) {
      first = static_cast<uint16_t>(first + source[j][0]);
      end = static_cast<uint16_t>(end + source[j][last]);
    }
    std::fill(column, column + span.lo, first);
    std::fill(column + span.hi, column + span.count, end);
    if (prefixed) runningSums(column, span.count, s->prefix.data());
    // The row a fraction of a row moves in, and the one it moves out.
    const uint8_t* into = fraction ? rowAt(sy > 0 ? y1 : y0 - 1) : nullptr;
    const uint8_t* from = fraction ? rowAt(sy > 0 ? y0 : y1 - 1) : nullptr;
    if (fraction) {
      differenceInside(into, from, span, change);
      std::fill(change, change + span.lo, static_cast<int16_t>(into[0] - from[0]));
      std::fill(change + span.hi, change + span.count, static_cast<int16_t>(into[last] - from[last]));
      if (prefixed) runningSums(change, span.count, s->changePrefix.data());
    }
    uint8_t* edged = withPowers ? powers.edged + r * cols : nullptr;
    if (withPowers)
      edgedCells(source, cell, into, span, cols, last, high, low, edged,
                 stillP.edged != nullptr ? stillP.edged + r * cols : nullptr);
    // The powers only over the runs of edged cells, each with the columns
    // either side that a fraction reads.
    for (int c = 0; withPowers && c < cols;) {
      if (!edged[c]) {
        ++c;
        continue;
      }
      int c1 = c;
      while (c1 < cols && edged[c1]) ++c1;
      Span run = span;
      const int k0 = c * cell, k1 = c1 * cell + 2;
      run.lo = std::clamp(k0, span.lo, span.hi);
      run.hi = std::clamp(k1, run.lo, span.hi);
      addPowersInside(source, cell, run, squares, cubes);
      if (fraction) powerDifferenceInside(into, from, run, squareChange, cubeChange);
      for (int k = k0; k < k1; ++k) {
        if (k >= run.lo && k < run.hi) continue;
        const int x = k < run.lo ? 0 : last;  // past the plane's edge
        uint32_t sum2 = 0, sum3 = 0;
        for (int j = 0; j < cell; ++j) {
          sum2 += static_cast<uint32_t>(squareOf(source[j][x]));
          sum3 += static_cast<uint32_t>(cubeOf(source[j][x]));
        }
        squares[k] = sum2, cubes[k] = sum3;
        if (fraction) {
          squareChange[k] = squareOf(into[x]) - squareOf(from[x]);
          cubeChange[k] = cubeOf(into[x]) - cubeOf(from[x]);
        }
      }
      c = c1;
    }
    const uint16_t* prefix = s->prefix.data();
    const uint16_t* changePrefix = s->changePrefix.data();
    for (int c = 0; c < cols; ++c) {
      const int k0 = c * cell + 1, k1 = k0 + cell;
      const int in = sx > 0 ? k1 : k0 - 1, gone = sx > 0 ? k0 : k1 - 1;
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
        const float across = static_cast<float>(column[in]) - static_cast<float>(column[gone]);
        const float corner = static_cast<float>(change[in] - change[gone]);
        value += fy * static_cast<float>(edge) + fx * (across + fy * corner);
      }
      out[r * cols + c] = value;
      if (edged == nullptr || !edged[c]) continue;
      const size_t i = static_cast<size_t>(r * cols + c);
      uint32_t sum2 = 0, sum3 = 0;
      int edge2 = 0, edge3 = 0;
      if (fraction) {
        for (int k = k0; k < k1; ++k)
          sum2 += squares[k], sum3 += cubes[k], edge2 += squareChange[k], edge3 += cubeChange[k];
      } else {
        for (int k = k0; k < k1; ++k) sum2 += squares[k], sum3 += cubes[k];
      }
      float value2 = static_cast<float>(sum2), value3 = static_cast<float>(sum3);
      if (stillP.squares != nullptr) stillP.squares[i] = value2, stillP.cubes[i] = value3;
      if (fraction) {
        const float across2 = static_cast<float>(squares[in]) - static_cast<float>(squares[gone]);
        const float across3 = static_cast<float>(cubes[in]) - static_cast<float>(cubes[gone]);
        const float corner2 = static_cast<float>(squareChange[in] - squareChange[gone]);
        const float corner3 = static_cast<float>(cubeChange[in] - cubeChange[gone]);
        value2 += fy * static_cast<float>(edge2) + fx * (across2 + fy * corner2);
        value3 += fy * static_cast<float>(edge3) + fx * (across3 + fy * corner3);
      }
      powers.squares[i] = value2, powers.cubes[i] = value3;
    }
  }
}

LightCubic fitLightCubic(const float* light, int first, int last) {
  // The normal equations over the powers scaled to about 0..1, solved by
  // elimination with the largest pivot.
  constexpr double kScale[4] = {1.0, 1.0 / 255.0, 1.0 / 4064.0, 1.0 / 4048.0};
  double a[4][5] = {};
  for (int c = first; c <= last; ++c) {
    const double v[4] = {kScale[0], c * kScale[1], squareOf(c) * kScale[2], cubeOf(c) * kScale[3]};
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) a[i][j] += v[i] * v[j];
      a[i][4] += v[i] * static_cast<double>(light[c]);
    }
  }
  for (int i = 0; i < 4; ++i) {
    int pivot = i;
    for (int r = i + 1; r < 4; ++r)
      if (std::fabs(a[r][i]) > std::fabs(a[pivot][i])) pivot = r;
    for (int j = 0; j < 5; ++j) std::swap(a[i][j], a[pivot][j]);
    for (int r = 0; r < 4; ++r) {
      if (r == i) continue;
      const double f = a[r][i] / a[i][i];
      for (int j = i; j < 5; ++j) a[r][j] -= f * a[i][j];
    }
  }
  LightCubic f;
  for (int i = 0; i < 4; ++i) f.k[i] = a[i][4] / a[i][i] * kScale[i];
  for (int c = 0; c < 256; ++c)
    f.departure[c] = light[c] - (f.k[0] + f.k[1] * c + f.k[2] * squareOf(c) + f.k[3] * cubeOf(c));
  return f;
}

double edgedCellLight(const LightCubic& f, double sum, double squares, double cubes, double count) {
  const double mean = std::clamp(sum / count, 0.0, 255.0);
  const int below = std::min(254, static_cast<int>(mean));
  const double t = mean - below;
  const double departure = f.departure[below] + t * (f.departure[below + 1] - f.departure[below]);
  return f.k[0] + (f.k[1] * sum + f.k[2] * squares + f.k[3] * cubes) / count + departure;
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
