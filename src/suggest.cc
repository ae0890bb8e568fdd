/*
 * Both words are decoded to code points first, so lengths and positions count characters, not
 * bytes. Candidates are scored one by one, and those above the threshold are sorted stably by
 * score. That puts the best one, and the later of equals, at the end, where most_similar_word
 * takes it. The returned views point into the candidates' own text, which must outlive them.
 */
#include "suggest.h"

#include <algorithm>
#include <string>
#include <utility>

#include "utf8.h"

namespace vorn {

namespace {

constexpr double kThreshold = 0.7;

std::u32string characters(std::string_view text) {
  std::u32string result;
  while (!text.empty()) {
    Utf8Step step = next_utf8(text);
    result.push_back(step.code_point);
    text.remove_prefix(step.length);
  }
  return result;
}

}  // namespace

double jaro_similarity(std::string_view a_text, std::string_view b_text) {
  std::u32string a = characters(a_text), b = characters(b_text);
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;

  size_t longer = std::max(a.size(), b.size());
  // Equal characters match only if their positions differ by at most this much: 6 characters give
  // 6 / 2 - 1 = 2. The check keeps the unsigned subtraction from wrapping when the longer word has
  // 1 character.
  size_t window = longer / 2 >= 1 ? longer / 2 - 1 : 0;
  std::vector<bool> a_matched(a.size()), b_matched(b.size());
  size_t matches = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    size_t low = i >= window ? i - window : 0;
    size_t high = std::min(b.size(), i + window + 1);
    for (size_t j = low; j < high; ++j) {
      if (b_matched[j] || a[i] != b[j]) continue;
      a_matched[i] = b_matched[j] = true;
      ++matches;
      break;
    }
  }
  if (matches == 0) return 0.0;

  // Matched characters that stand in a different order, counted in pairs.
  size_t out_of_order = 0;
  // Both words have the same number of matched characters, so j finds a partner for each one
  // before b ends.
  for (size_t i = 0, j = 0; i < a.size(); ++i) {
    if (!a_matched[i]) continue;
    while (!b_matched[j]) ++j;
    if (a[i] != b[j]) ++out_of_order;
    ++j;
  }
  double m = static_cast<double>(matches);
  double transpositions = static_cast<double>(out_of_order) / 2.0;
  // For MARTHA and MARHTA all 6 characters match and 2 are out of order, which is 1 transposition:
  // (1 + 1 + 5/6) / 3 = 0.94.
  return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) +
          (m - transpositions) / m) /
         3.0;
}

std::vector<std::string_view> similar_words(std::string_view word,
                                            std::span<const std::string_view> candidates) {
  std::vector<std::pair<double, std::string_view>> scored;
  for (std::string_view candidate : candidates) {
    double similarity = jaro_similarity(word, candidate);
    if (similarity > kThreshold) scored.emplace_back(similarity, candidate);
  }
  std::stable_sort(scored.begin(), scored.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<std::string_view> result;
  for (const auto& entry : scored) result.push_back(entry.second);
  return result;
}

std::optional<std::string_view> most_similar_word(std::string_view word,
                                                  std::span<const std::string_view> candidates) {
  std::vector<std::string_view> similar = similar_words(word, candidates);
  if (similar.empty()) return std::nullopt;
  return similar.back();
}

}  // namespace vorn
