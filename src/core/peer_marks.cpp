/*
 * Makes the console's marks, finds them in text and takes them out again. The text of every mark
 * is built once, on first use, from a 32-bit secret that seed_marks may supply beforehand. mark_at
 * compares a text against that table, and the functions that strip marks or follow open ones rely
 * on it, so a lookalike with another tag is treated as ordinary text. Noncharacters that are not
 * marks are decoded and escaped by shown_plain. The flag behind set_peer_marks is separate and
 * changes nothing in how marks are made or found.
 */
#include "core/peer_marks.hpp"

#include <array>
#include <atomic>
#include <cstring>
#include <random>

#include <fmt/format.h>

#include "core/invisible.hpp"
#include "core/utf8.hpp"

namespace zub {
namespace peer_marks_detail {

constexpr std::size_t kMarkKinds = 14;
constexpr std::size_t kTagChars = 8;  // four bits each: 32 bits
constexpr std::size_t kPointBytes = 3;
// One kind character and eight tag characters of 3 bytes each: 27 bytes.
constexpr std::size_t kMarkBytes = kPointBytes * (1 + kTagChars);
// U+FDD0 + kind and U+FDE0 + nibble are EF B7 (0x90 + kind) and EF B7 (0xA0 + nibble).
constexpr unsigned char kLead0 = 0xEF;
constexpr unsigned char kLead1 = 0xB7;
constexpr unsigned char kKindBase = 0x90;
constexpr unsigned char kTagBase = 0xA0;

std::atomic<bool> g_marks{false};
// Set by whichever comes first, seed_marks or the first use of a mark; it settles where the tag
// comes from.
std::atomic<bool> g_seeded{false};
std::atomic<std::uint32_t> g_secret{0};

struct Marks {
  std::array<std::array<char, kMarkBytes>, kMarkKinds> text{};
};

// The table is a function static, built once even with several threads and alive until the program
// ends, so the views mark_text returns stay valid.
const Marks& marks() {
  static const Marks made = [] {
    std::uint32_t secret = g_secret.load();
    // If seed_marks came first the flag is already set and its secret is kept; otherwise the tag
    // is drawn here.
    if (!g_seeded.exchange(true)) secret = std::random_device{}();
    Marks m;
    for (std::size_t kind = 0; kind < kMarkKinds; ++kind) {
      auto& t = m.text[kind];
      t[0] = static_cast<char>(kLead0);
      t[1] = static_cast<char>(kLead1);
      t[2] = static_cast<char>(kKindBase + kind);
      for (std::size_t i = 0; i < kTagChars; ++i) {
        const std::size_t at = kPointBytes * (1 + i);
        t[at] = static_cast<char>(kLead0);
        t[at + 1] = static_cast<char>(kLead1);
        // Lowest four bits first: a secret of 0x12345678 gives 0xA8 as the first tag character's
        // last byte, then 0xA7.
        t[at + 2] = static_cast<char>(kTagBase + ((secret >> (4 * i)) & 0xF));
      }
    }
    return m;
  }();
  return made;
}

// The byte that makes a mark's third byte (its kind) at text[pos], if the first two begin one.
std::optional<std::size_t> kind_at(std::string_view text, std::size_t pos) {
  // pos must not be past the end, or the unsigned subtraction wraps; both the subtraction here and
  // the one in mark_at follow a check of pos.
  if (text.size() - pos < kPointBytes) return std::nullopt;
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  // With 14 kinds the third byte runs from 0x90 to 0x9D.
  if (b(0) != kLead0 || b(1) != kLead1 || b(2) < kKindBase || b(2) >= kKindBase + kMarkKinds)
    return std::nullopt;
  return b(2) - kKindBase;
}

}  // namespace peer_marks_detail

using namespace peer_marks_detail;

std::string_view mark_text(Mark kind) {
  const auto& t = marks().text[static_cast<std::size_t>(kind)];
  return {t.data(), t.size()};
}

void seed_marks(std::uint32_t secret) {
  // Stored before the flag is set, because marks() reads the secret once it finds the flag set.
  // Building the table at once fixes the tag, so a later call does not change it.
  g_secret.store(secret);
  if (!g_seeded.exchange(true)) (void)marks();
}

std::optional<MarkFound> mark_at(std::string_view text, std::size_t pos) {
  if (pos >= text.size() || static_cast<unsigned char>(text[pos]) != kLead0) return std::nullopt;
  const auto kind = kind_at(text, pos);
  if (!kind || text.size() - pos < kMarkBytes) return std::nullopt;
  const auto& t = marks().text[*kind];
  // The kind is already checked, so only the 24 tag bytes are compared.
  if (std::memcmp(text.data() + pos + kPointBytes, t.data() + kPointBytes, kMarkBytes - kPointBytes) != 0)
    return std::nullopt;
  return MarkFound{static_cast<Mark>(*kind), kMarkBytes};
}

bool mark_cut_short(std::string_view text, std::size_t pos) {
  // With 27 bytes or more left, a mark would be whole, not cut short.
  if (pos >= text.size() || text.size() - pos >= kMarkBytes) return false;
  const std::string_view rest = text.substr(pos);
  // Any mark's tag is the same: compare with the first one, its kind byte aside.
  const auto& t = marks().text[0];
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const auto b = static_cast<unsigned char>(rest[i]);
    // The third byte may name any kind; the others must match the tag as far as the text goes. A
    // lone 0xEF at the end is therefore enough for true.
    if (i == 2 ? (b < kKindBase || b >= kKindBase + kMarkKinds) : b != static_cast<unsigned char>(t[i]))
      return false;
  }
  return true;
}

std::string noncharacter_shown(char32_t c) { return fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c)); }

// Four columns for the backslash, the u and the braces, plus four, five or six hex digits.
std::size_t noncharacter_columns(char32_t c) { return c >= 0x100000 ? 10 : c >= 0x10000 ? 9 : 8; }

void set_peer_marks(bool on) { g_marks.store(on, std::memory_order_relaxed); }
bool peer_marks_on() { return g_marks.load(std::memory_order_relaxed); }

bool peer_marks_open(std::string_view text) {
  int depth = 0;
  for (std::size_t at = text.find(static_cast<char>(kLead0)); at != std::string_view::npos;
       at = text.find(static_cast<char>(kLead0), at + 1)) {
    const auto found = mark_at(text, at);
    if (!found) continue;
    if (found->kind == Mark::peer_open) ++depth;
    // A close without an open is ignored, so it cannot cancel an open that follows.
    if (found->kind == Mark::peer_close && depth > 0) --depth;
    // Leaves at on the mark's last byte, since the loop goes on from at + 1.
    at += found->length - 1;
  }
  return depth > 0;
}

std::string without_marks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t at = text.find(static_cast<char>(kLead0)); at != std::string_view::npos;
       at = text.find(static_cast<char>(kLead0), at)) {
    const auto found = mark_at(text, at);
    if (!found) {
      ++at;
      continue;
    }
    // Copies the stretch between the previous mark and this one; from then moves past the mark.
    out.append(text, from, at - from);
    at += found->length;
    from = at;
  }
  out.append(text, from);
  return out;
}

bool holds_noncharacter(std::string_view text) {
  // Every noncharacter's UTF-8 form begins with EF (U+FDD0-FDEF, U+FFFE, U+FFFF) or F0-F4.
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    // Continuation bytes are below 0xEF too, so going byte by byte skips the rest of shorter
    // characters without decoding them.
    if (byte < kLead0 || byte > 0xF4) {
      ++at;
      continue;
    }
    const auto step = utf8_decode_step(text.substr(at));
    if (step.scalar && is_noncharacter(*step.scalar)) return true;
    at += step.length;
  }
  return false;
}

std::string shown_plain(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < kLead0 || byte > 0xF4) {
      out.push_back(text[at++]);
      continue;
    }
    // Marks must be tested before decoding, or each of their nine noncharacters would come out
    // escaped.
    if (const auto found = mark_at(text, at)) {
      at += found->length;
      continue;
    }
    const auto step = utf8_decode_step(text.substr(at));
    if (step.scalar && is_noncharacter(*step.scalar))
      out += noncharacter_shown(*step.scalar);
    else
      out.append(text, at, step.length);
    // An invalid sequence was copied as it stood, and is passed over by the same step.
    at += step.length;
  }
  return out;
}

}  // namespace zub
