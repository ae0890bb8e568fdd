#include "text_hash.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace vorn {
namespace {

std::string sample(size_t size) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i * 7 % 23);
  return text;
}

// A text handed in pieces hashes as it does whole, whatever the pieces are
// against the 32-byte stripes the hash takes: empty ones, ones that fill no
// stripe, end on one, or span several.
TEST(TextHashTest, PiecesHashAsTheWhole) {
  const std::string text = sample(1000);
  const std::vector<std::vector<size_t>> splits = {
      {1000}, {0, 1000, 0}, {1, 999}, {31, 1, 968}, {32, 32, 936}, {5, 70, 3, 922}, {999, 1}};
  for (const std::vector<size_t>& sizes : splits) {
    TextHash hash;
    size_t at = 0;
    for (size_t size : sizes) {
      hash.add(std::string_view(text).substr(at, size));
      at += size;
    }
    EXPECT_EQ(hash.value(), text_hash(text)) << sizes.size() << " pieces";
  }
}

// Texts that differ anywhere hash apart: in one byte (in a whole stripe or
// past the last), in their length alone (zeros added), or in the order of
// two words; and the value for a text is the same in every build, as a
// journal that one build leaves another reads.
TEST(TextHashTest, TextsThatDifferHashApart) {
  const std::string text = sample(200);
  std::vector<std::string> texts = {"", std::string(1, '\0'), std::string(2, '\0'), text};
  for (size_t at : {size_t{0}, size_t{31}, size_t{32}, size_t{150}, size_t{199}}) {
    std::string changed = text;
    changed[at] ^= 1;
    texts.push_back(changed);
  }
  texts.push_back(text + std::string(1, '\0'));
  texts.push_back(text.substr(8, 8) + text.substr(0, 8) + text.substr(16));
  std::set<uint64_t> hashes;
  for (const std::string& each : texts) hashes.insert(text_hash(each));
  EXPECT_EQ(hashes.size(), texts.size());
  EXPECT_EQ(text_hash("{\n  \"players\": []\n}"), 0x9458219a9e169fcaU);
}

}  // namespace
}  // namespace vorn
