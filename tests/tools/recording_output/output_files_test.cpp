// CSV text fields and output files: a note with a comma must stay one field,
// and a file that cannot be opened or written must say so.
#include "tools/recording_output/csv_writer.h"
#include "tools/recording_output/output_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The fields of one CSV line, read as a spreadsheet would: quoted fields may
// hold commas, and "" inside them is one quote.
std::vector<std::string> csvFields(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      fields.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string outputPath(const std::string& name) { return std::string(QUOBBIN_TEST_OUTPUT_DIR) + "/" + name; }

TEST(CsvText, StaysOneFieldWhateverItHolds) {
  const char* texts[] = {
      "",
      "measured",
      "not averaged: the lens was red, then green, then red",
      "a \"hand\" in front",
      ",\",\"\"",
  };
  for (const std::string text : texts) {
    const std::vector<std::string> fields = csvFields("3," + csvQuoted(text) + ",4.5");
    ASSERT_EQ(fields.size(), 3u) << text;
    EXPECT_EQ(fields[0], "3");
    EXPECT_EQ(fields[1], text);
    EXPECT_EQ(fields[2], "4.5") << text;
  }
  // The notes the tools write today hold no quote: their field is the text in quotes.
  EXPECT_EQ(csvQuoted("a, b"), "\"a, b\"");
}

TEST(OutputFile, WrittenWholeReadsBack) {
  const std::string path = outputPath("written.csv");
  OutputFile f(path);
  ASSERT_NE(f.f, nullptr);
  std::fprintf(f.f, "trial,note\n1,%s\n", csvQuoted("ok, fine").c_str());
  EXPECT_TRUE(f.close());
  EXPECT_EQ(f.f, nullptr);
  EXPECT_EQ(readAll(path), "trial,note\n1,\"ok, fine\"\n");
}

TEST(OutputFile, OneThatCannotBeOpenedIsAnError) {
  const std::string path = outputPath("no such folder/trials.csv");
  OutputFile f(path);
  EXPECT_EQ(f.f, nullptr);
  EXPECT_FALSE(f.close());
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(OutputFile, AWriteThatFailsIsAnError) {
  // /dev/full takes the open and refuses every byte: the error shows when
  // the buffer is written out, at the latest when the file is closed.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  OutputFile f("/dev/full");
  ASSERT_NE(f.f, nullptr);
  std::fprintf(f.f, "count,mean_ms\n1,30.0000\n");
  EXPECT_FALSE(f.close());
}

}  // namespace
