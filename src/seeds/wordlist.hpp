#pragma once
// The BIP-39 English word list: 2048 lower-case words in ascending order; a word's position is
// its 11-bit value.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zub::seeds {

inline constexpr std::size_t kBip39WordCount = 2048;

const std::array<std::string_view, kBip39WordCount>& bip39_english_words();
// The word's 11-bit value, or none for a text that is not on the list (exact, lower case).
std::optional<std::uint16_t> bip39_word_index(std::string_view word);

}  // namespace zub::seeds
