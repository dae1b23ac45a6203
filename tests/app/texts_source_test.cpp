// Every Russian text in the program has its English form beside it. A Russian string literal is
// accepted only where an English one stands next to it: in the same bracket group (a text table
// entry {"en", "ru"}, pick(en, "en", "ru"), a menu row with both forms) with at least as many
// English literals as Russian ones, or as the second arm of a choice (english ? "en" : "ru").
// The few Russian words a prompt accepts as answers ("да", "нет") are input, not output.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zub::app {
namespace {

struct Token {
  enum Kind { kString, kPunct, kOther } kind;
  std::string text;
  std::size_t line;
};

bool has_cyrillic(std::string_view s) {
  // Written as an escape, \u0400..\u04ff.
  for (std::size_t at = s.find("\\u04"); at != std::string_view::npos; at = s.find("\\u04", at + 1))
    if (at + 6 <= s.size() && std::isxdigit(static_cast<unsigned char>(s[at + 4])) &&
        std::isxdigit(static_cast<unsigned char>(s[at + 5])))
      return true;
  // U+0400..U+04FF is D0 80 .. D3 BF in UTF-8.
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    const auto lead = static_cast<unsigned char>(s[i]);
    const auto next = static_cast<unsigned char>(s[i + 1]);
    if (lead >= 0xD0 && lead <= 0xD3 && next >= 0x80 && next <= 0xBF) return true;
  }
  return false;
}

bool has_latin_letter(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {  // an escape such as \n is not a word
      ++i;
      continue;
    }
    if ((s[i] >= 'a' && s[i] <= 'z') || (s[i] >= 'A' && s[i] <= 'Z')) return true;
  }
  return false;
}

bool is_english(const Token& t) {
  return t.kind == Token::kString && !has_cyrillic(t.text) && has_latin_letter(t.text);
}

bool ident_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// C++ tokens as far as this check needs them: comments dropped, adjacent literals joined.
std::vector<Token> tokenize(const std::string& src) {
  std::vector<Token> out;
  std::size_t i = 0, line = 1;
  const std::size_t n = src.size();
  auto advance_to = [&](std::size_t end) {
    for (; i < end && i < n; ++i)
      if (src[i] == '\n') ++line;
  };
  auto push_string = [&](std::string text, std::size_t at) {
    if (!out.empty() && out.back().kind == Token::kString)
      out.back().text += text;
    else
      out.push_back({Token::kString, std::move(text), at});
  };
  while (i < n) {
    const char c = src[i];
    if (src.compare(i, 2, "//") == 0) {
      const auto end = src.find('\n', i);
      advance_to(end == std::string::npos ? n : end);
    } else if (src.compare(i, 2, "/*") == 0) {
      const auto end = src.find("*/", i + 2);
      advance_to(end == std::string::npos ? n : end + 2);
    } else if (c == 'R' && i + 1 < n && src[i + 1] == '"' && (i == 0 || !ident_char(src[i - 1]) ||
                                                              src.compare(i - 2, 2, "u8") == 0)) {
      const auto open = src.find('(', i + 2);
      const std::string delim = ")" + src.substr(i + 2, open - i - 2) + "\"";
      const auto close = src.find(delim, open);
      const std::size_t at = line;
      push_string(src.substr(open + 1, close - open - 1), at);
      advance_to(close + delim.size());
    } else if (c == '"') {
      std::size_t j = i + 1;
      while (j < n && src[j] != '"') j += src[j] == '\\' ? 2 : 1;
      const std::size_t at = line;
      push_string(src.substr(i + 1, j - i - 1), at);
      advance_to(j + 1);
    } else if (c == '\'' && (i == 0 || !ident_char(src[i - 1]))) {
      std::size_t j = i + 1;
      while (j < n && src[j] != '\'') j += src[j] == '\\' ? 2 : 1;
      out.push_back({Token::kOther, src.substr(i, j - i + 1), line});
      advance_to(j + 1);
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      advance_to(i + 1);
    } else if (ident_char(c)) {
      std::size_t j = i;
      while (j < n && (ident_char(src[j]) || src[j] == '\'')) ++j;
      out.push_back({Token::kOther, src.substr(i, j - i), line});
      advance_to(j);
    } else {
      out.push_back({Token::kPunct, std::string(1, c), line});
      advance_to(i + 1);
    }
  }
  return out;
}

bool is_answer_word(std::string_view s) {
  for (std::string_view w : {"д", "да", "н", "нет"})
    if (s == w) return true;
  return false;
}

// Russian literals of one source text that have no English form beside them ("line: text").
std::vector<std::string> unpaired_russian(const std::string& src) {
  const std::vector<Token> tokens = tokenize(src);
  // For each token, the index of the bracket that opens its innermost group (npos: file level).
  std::vector<std::size_t> group(tokens.size(), std::string::npos);
  std::vector<std::size_t> open;
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    const std::string& t = tokens[k].text;
    const bool punct = tokens[k].kind == Token::kPunct;
    if (punct && (t == ")" || t == "}" || t == "]") && !open.empty()) open.pop_back();
    group[k] = open.empty() ? std::string::npos : open.back();
    if (punct && (t == "(" || t == "{" || t == "[")) open.push_back(k);
  }
  std::vector<std::string> found;
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    const Token& t = tokens[k];
    if (t.kind != Token::kString || !has_cyrillic(t.text) || is_answer_word(t.text)) continue;
    if (k >= 2 && tokens[k - 1].text == ":" && is_english(tokens[k - 2])) continue;
    int english = 0, russian = 0;
    for (std::size_t m = 0; m < tokens.size(); ++m) {
      if (group[m] != group[k] || tokens[m].kind != Token::kString) continue;
      if (has_cyrillic(tokens[m].text))
        ++russian;
      else if (is_english(tokens[m]))
        ++english;
    }
    if (english >= russian) continue;
    found.push_back(std::to_string(t.line) + ": " + t.text.substr(0, 80));
  }
  return found;
}

TEST(TextsSource, ScannerTellsPairedFromUnpairedTexts) {
  struct Case {
    const char* code;
    bool paired;
  };
  const Case cases[] = {
      {R"(constexpr Text kBack{"Back", "Назад"};)", true},
      {R"(out(english ? "Saved.\n" : "Сохранено.\n");)", true},
      {R"(return en ? "path" : "путь";)", true},
      {R"(row("1", "Connect Guard", "Связать с Guard", "token", "токен");)", true},
      {R"(pick(en, "Multi-line "
               "text", "Много"
               "строк");)", true},
      {R"(if (a == "да" || a == "д") return true;)", true},
      {R"(// Комментарий
          /* и ещё "один" */ int x = 1'000;)", true},
      {R"(rows = {{"1", "Обновить баланс", ""}};)", false},
      {R"(note("Signature", "\u043b\u043e\u043a\u0430\u043b\u044c\u043d\u043e");)", true},
      {R"(out("\u043b\u043e\u043a\u0430\u043b\u044c\u043d\u043e");)", false},
      {R"(grey("Баланс: " + text);)", false},
      {R"(return fail("--recipient требует --key-scheme pq");)", false},
      {R"t(out(R"x(ВАЖНО: "ключ")x");)t", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(unpaired_russian(c.code).empty(), c.paired) << c.code;
}

TEST(TextsSource, EveryRussianTextHasItsEnglishForm) {
  const std::filesystem::path root = std::filesystem::path(ZUB_SOURCE_DIR) / "src";
  std::string report;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp")) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string src((std::istreambuf_iterator<char>(in)), {});
    for (const std::string& hit : unpaired_russian(src))
      report += std::filesystem::relative(entry.path(), root).string() + ":" + hit + "\n";
  }
  EXPECT_TRUE(report.empty()) << "Russian texts without an English form:\n" << report;
}

}  // namespace
}  // namespace zub::app
