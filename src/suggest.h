// Spelling suggestions for words the command line did not accept: the Jaro
// similarity of two words and the two ways of picking similar candidates.
// Pure functions over UTF-8 text; an invalid byte sequence counts as one
// U+FFFD character.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vorn {

// The Jaro similarity in [0, 1], over characters and case-sensitive: 1 for
// two empty words, 0 when only one is empty.
double jaro_similarity(std::string_view a, std::string_view b);

// Every candidate more similar to `word` than the threshold, least similar
// first; candidates of equal similarity keep their order.
std::vector<std::string_view> similar_words(std::string_view word,
                                            std::span<const std::string_view> candidates);

// The one candidate most similar to `word`, if any passes the threshold; of
// equally similar candidates the later one wins.
std::optional<std::string_view> most_similar_word(std::string_view word,
                                                  std::span<const std::string_view> candidates);

}  // namespace vorn
