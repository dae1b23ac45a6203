#pragma once
// Small helpers for texts that held or came near secrets.

#include <string>

#include "core/bytes.hpp"

namespace zub::wallet {

// Overwrites the characters with zeros and empties the text.
inline void wipe_string(std::string& text) {
  if (!text.empty()) secure_wipe(text.data(), text.size());
  text.clear();
}

}  // namespace zub::wallet
