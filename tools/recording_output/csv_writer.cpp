/*
 * Quotes text for CSV by doubling inner quotes: a"b becomes "a""b".
 */
#include "csv_writer.h"

std::string csvQuoted(const std::string& text) {
  std::string field = "\"";
  for (char c : text) {
    if (c == '"') field += '"';
    field += c;
  }
  return field + "\"";
}
