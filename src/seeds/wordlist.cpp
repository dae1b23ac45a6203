/*
 * Holds the word list as one constant sorted table, read by position directly and by word through
 * a binary search.
 */
#include "seeds/wordlist.hpp"

#include <algorithm>

namespace zub::seeds {

namespace {
constexpr std::array<std::string_view, kBip39WordCount> kWords = {
#include "seeds/english_wordlist.inc"
};
static_assert(std::is_sorted(kWords.begin(), kWords.end()),
              "the word list is looked up by bisection");
}  // namespace

const std::array<std::string_view, kBip39WordCount>& bip39_english_words() { return kWords; }

std::optional<std::uint16_t> bip39_word_index(std::string_view word) {
  auto it = std::lower_bound(kWords.begin(), kWords.end(), word);
  // lower_bound gives the first word not below the text, so a text off the list can still land on
  // a neighbour and has to be compared.
  if (it == kWords.end() || *it != word) return std::nullopt;
  return static_cast<std::uint16_t>(it - kWords.begin());
}

}  // namespace zub::seeds
