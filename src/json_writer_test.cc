#include "json_writer.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace vorn {

namespace {

// With no container open, the number is written without a line start, so the result is the bare
// number. take() can be called only on an rvalue, hence the std::move.
std::string write_double(double value) {
  json::Writer writer;
  writer.number(value);
  return std::move(writer).take();
}

TEST(JsonWriterTest, DoublesInShortestForm) {
  struct DoubleCase {
    double value;
    std::string text;
  };
  // The layout changes with the decimal exponent: 1e15 is still padded with zeros to 16 integer
  // digits, 1e16 is not, and 1e-5 is the smallest power of ten written plainly. Whole values end
  // in ".0".
  std::vector<DoubleCase> cases = {
      {1500.0, "1500.0"},
      {350.0, "350.0"},
      {0.06, "0.06"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {-1.5, "-1.5"},
      {1e-6, "1e-6"},
      {1.5e-5, "0.000015"},
      {1e-4, "0.0001"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1623.4567890123458, "1623.4567890123458"},
      {1234567890123456.0, "1234567890123456.0"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},  // the last plain one
      {1e16, "1e16"},
      {1e-5, "0.00001"},  // the first plain one
      {9.999999999999999e-6, "9.999999999999999e-6"},
      {12345678901234567890.0, "1.2345678901234567e19"},
      {1.5e300, "1.5e300"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {-2.2250738585072014e-308, "-2.2250738585072014e-308"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const DoubleCase& c : cases) EXPECT_EQ(write_double(c.value), c.text) << c.text;
}

// Plain notation, where most values of a data file fall, against the
// standard library's own shortest fixed form.
TEST(JsonWriterTest, PlainDoublesAsTheStandardWritesThem) {
  std::mt19937_64 rng(16);
  std::uniform_real_distribution<double> exponent(-5, 16);
  for (int i = 0; i < 200'000; ++i) {
    double value = std::pow(10.0, exponent(rng));
    if (i % 3 == 0) value = std::round(value);
    // Scales 9999999999999998 by powers of two from 2^0 down to 2^-55, for values with many digits
    // at varied sizes.
    if (i % 5 == 0) value = std::nextafter(1e16, 0.0) * std::ldexp(1.0, -(i % 60));
    // Leaves out what has another layout, including zeros made by the rounding. The sign comes
    // afterwards, since this test would drop negative values.
    if (value < 1e-5 || value >= 1e16) continue;
    if (i % 2 == 0) value = -value;
    char text[64];
    char* end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed).ptr;
    std::string expected(text, end);
    // std::to_chars writes 350 without a point, but the writer gives "350.0".
    if (expected.find('.') == std::string::npos) expected += ".0";
    ASSERT_EQ(write_double(value), expected);
  }
}

TEST(JsonWriterTest, EscapesOnlyWhatStringsMust) {
  json::Writer writer;
  writer.string("q\" b\\ \b\f\n\r\t \x01\x1F / \x7F caf\u00e9 \U0001F600");
  EXPECT_EQ(std::move(writer).take(),
            "\"q\\\" b\\\\ \\b\\f\\n\\r\\t \\u0001\\u001f / \x7F caf\u00e9 \U0001F600\"");
}

TEST(JsonWriterTest, HandsLongTextToItsSinkInPieces) {
  auto write = [](json::Writer& writer) {
    writer.begin_array();
    for (uint32_t i = 0; i < 100'000; ++i) writer.number(i);
    writer.end_array();
  };
  json::Writer whole;
  write(whole);
  // Each piece stays as it was handed until the next one comes, for a sink
  // that writes the end of one with the start of the next; the last piece is
  // the empty one that lets go of them all.
  std::vector<std::string> pieces;
  std::string_view held;
  json::Writer pieced([&](std::string_view piece) {
    if (!pieces.empty()) {
      EXPECT_EQ(held, pieces.back()) << pieces.size();
    }
    pieces.emplace_back(piece);
    held = piece;
  });
  write(pieced);
  pieced.finish();

  ASSERT_GT(pieces.size(), 2u);
  EXPECT_EQ(pieces.back(), "");
  std::string joined;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i + 2 < pieces.size()) {
      EXPECT_GE(pieces[i].size(), json::Writer::kPieceSize) << i;
    }
    joined += pieces[i];
  }
  EXPECT_EQ(joined, std::move(whole).take());
}

TEST(JsonWriterTest, PrettyLayout) {
  json::Writer writer;
  writer.begin_object();
  writer.key("empty");
  writer.begin_array();
  writer.end_array();
  writer.key("list");
  writer.begin_array();
  // A plain 4294967295 would fit neither overload of number() better, so the type is spelled out.
  writer.number(uint32_t{4294967295});
  writer.begin_object();
  writer.key("k");
  writer.null();
  writer.end_object();
  writer.begin_object();
  // A container without items closes on the line where it opened.
  writer.end_object();
  writer.end_array();
  writer.end_object();
  EXPECT_EQ(std::move(writer).take(),
            "{\n"
            "  \"empty\": [],\n"
            "  \"list\": [\n"
            "    4294967295,\n"
            "    {\n"
            "      \"k\": null\n"
            "    },\n"
            "    {}\n"
            "  ]\n"
            "}");
}

TEST(JsonWriterTest, TakesItemsWrittenApartAsTheOpenArraysNextItems) {
  auto item = [](json::Writer& writer, uint32_t i) {
    writer.begin_object();
    writer.key("n");
    writer.number(i);
    writer.end_object();
  };
  auto open = [](json::Writer& writer) {
    writer.begin_object();
    writer.key("items");
    writer.begin_array();
  };
  auto close = [](json::Writer& writer) {
    writer.end_array();
    writer.end_object();
  };
  json::Writer whole;
  open(whole);
  for (uint32_t i = 0; i < 5; ++i) item(whole, i);
  close(whole);
  std::string expected = std::move(whole).take();
  // Parts of two items, two and none; with a sink, and without.
  for (bool with_sink : {false, true}) {
    std::string pieced;
    json::Writer writer =
        with_sink ? json::Writer([&](std::string_view p) { pieced += p; }) : json::Writer();
    open(writer);
    for (auto [first, count] : {std::pair{0u, 2u}, {2u, 3u}, {5u, 0u}}) {
      json::Writer part = json::Writer::items_apart(2, first > 0, "room that is reused");
      for (uint32_t i = first; i < first + count; ++i) item(part, i);
      writer.items(std::move(part).take());
    }
    close(writer);
    writer.finish();
    if (!with_sink) pieced = std::move(writer).take();
    EXPECT_EQ(pieced, expected) << with_sink;
  }
}

// ---- Numbers taken as they stand: the reader of a file that stands as the
// writer wrote it takes each number's text for what number() writes.

// What a number must be to be taken with its digits as the shortest: a plain
// number whose text is the writer's text of the double it reads as.
bool stands_as_written(const std::string& text) {
  if (text.find_first_of("eE") != std::string::npos) return false;
  double value;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && write_double(value) == text;
}

// The end take_written_number gives for all of `text`, or null; the value
// read goes to `value`.
const char* take(const std::string& text, json::WrittenDigits digits, double& value) {
  return json::take_written_number(text.data(), text.data() + text.size(), digits, &value);
}

TEST(JsonWriterTest, TakesNumbersLaidOutAsWritten) {
  struct Case {
    std::string text;
    size_t taken;  // bytes, or 0 for none
  };
  std::vector<Case> cases = {
      {"1500.0", 6},
      {"0.06", 4},
      {"-0.0", 4},
      {"0.0", 3},
      {"-12.5", 5},
      {"0.00001", 7},
      {"1234567890123456.0", 18},
      {"1500.0,", 6},
      {"0.06\n", 4},
      {"350.25}", 6},
      {"1500", 0},
      {"1500.", 0},
      {".5", 0},
      {"-", 0},
      {"", 0},
      {"1500.00", 0},
      {"0.060", 0},
      {"01.5", 0},
      {"00.0", 0},
      {"-01.0", 0},
      {"0.000001", 0},
      {"1e-6", 0},
      {"1.5e3", 0},
      {"1.5E3", 0},
      {"12345678901234567.0", 0},
      {"1.234567890123456789", 0},
      {"+1.0", 0},
      {"1.-5", 0},
  };
  for (const Case& c : cases) {
    for (auto digits : {json::WrittenDigits::kLaidOut, json::WrittenDigits::kShortest}) {
      double value;
      const char* end = take(c.text, digits, value);
      EXPECT_EQ(end ? static_cast<size_t>(end - c.text.data()) : 0, c.taken) << c.text;
    }
  }
}

TEST(JsonWriterTest, TakesDigitsAsShortestExactlyWhereTheWriterWritesThem) {
  std::mt19937_64 rng(61);
  std::normal_distribution<double> rating(1500, 220);
  std::uniform_real_distribution<double> deviation(40, 350), volatility(0.05, 0.07);
  // Texts near each value's written one: its last digit moved, a digit more
  // or fewer, seventeen and sixteen significant digits.
  auto nearby = [](double value, const std::string& written) {
    std::vector<std::string> texts = {written, written + "1", written + "5", written + "9"};
    for (int step : {-1, 1}) {
      std::string moved = written;
      char& last = moved.back();
      if ((step < 0 && last > '0') || (step > 0 && last < '9')) {
        last = static_cast<char>(last + step);
        texts.push_back(moved);
      }
    }
    if (written.size() > 3 && written[written.size() - 2] != '.')
      texts.push_back(written.substr(0, written.size() - 1));
    for (int precision : {16, 17}) {
      char buffer[64];
      char* end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                                precision - static_cast<int>(written.find('.')) + (value < 0))
                      .ptr;
      std::string fixed(buffer, end);
      if (fixed.find('.') != std::string::npos) {
        while (fixed.back() == '0') fixed.pop_back();
        if (fixed.back() == '.') fixed += '0';
      }
      texts.push_back(fixed);
    }
    return texts;
  };
  size_t shortest = 0, other = 0;
  for (int i = 0; i < 200000; ++i) {
    double value;
    switch (i % 6) {
      case 0:
        value = rating(rng);
        break;
      case 1:
        value = deviation(rng);
        break;
      case 2:
        value = volatility(rng);
        break;
      case 3:
        value = std::bit_cast<double>(rng());
        break;
      case 4:
        value = std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 90) - 90);
        break;
      default:
        value =
            static_cast<double>(rng() % 100000) / std::pow(10.0, static_cast<double>(rng() % 9));
    }
    std::string written = write_double(value);
    if (written == "null" || written.find('e') != std::string::npos) continue;
    for (const std::string& text : nearby(value, written)) {
      bool expected = stands_as_written(text);
      (expected ? shortest : other) += 1;
      double taken_value;
      const char* end = take(text, json::WrittenDigits::kShortest, taken_value);
      ASSERT_EQ(end != nullptr, expected) << text;
      double laid_out_value;
      const char* laid_out_end = take(text, json::WrittenDigits::kLaidOut, laid_out_value);
      if (expected) {
        ASSERT_NE(laid_out_end, nullptr) << text;
      }
      if (!laid_out_end) continue;
      double read;
      std::from_chars(text.data(), text.data() + text.size(), read);
      ASSERT_EQ(std::bit_cast<uint64_t>(laid_out_value), std::bit_cast<uint64_t>(read)) << text;
      if (end) {
        ASSERT_EQ(std::bit_cast<uint64_t>(taken_value), std::bit_cast<uint64_t>(read)) << text;
      }
    }
  }
  // Both answers were given often.
  EXPECT_GT(shortest, 100000u);
  EXPECT_GT(other, 100000u);
}

}  // namespace

}  // namespace vorn
