#pragma once
// The Unicode Alphabetic property, needed to tell a look-alike letter (Cyrillic "а", accented
// Latin) from a separator in typed seed words.

namespace zub::seeds {

bool is_unicode_alphabetic(char32_t c);

}  // namespace zub::seeds
