#include "codec/peer_cell.hpp"
#include "core/peer_marks.hpp"

#include <gtest/gtest.h>

namespace zub::codec {
namespace {

TEST(PeerCell, StaysInsideItsRoom) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t columns;
    std::string shown;
  };
  const std::string dashes(70, '-');
  const Case cases[] = {
      {"fits", "Anon-2", 10, "Anon-2"},
      {"exactly fills", "abcde", 5, "abcde"},
      {"one over", "abcdef", 5, "abcd…"},
      {"no room", "abc", 0, ""},
      {"room for the mark only", "abc", 1, "…"},
      {"a run of blanks is one blank", "transfer" + std::string(49, ' ') + "IN  250000", 80,
       "transfer IN 250000"},
      {"blanks at the ends go", "   x   ", 10, "x"},
      {"other white space folds too", "a\t\t\xE3\x80\x80\xE2\x80\x83 b", 10, "a b"},
      {"line breaks cannot start a row", "ok\r\nFORGED\n", 20, "ok FORGED"},
      {"controls dropped before counting",
       "\x1b[2Jab\x7f"
       "c",
       4, "[2J…"},
      {"wide characters take two columns", "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97", 5,
       "\xE4\xB8\xAD\xE6\x96\x87…"},
      {"the attack at 80 columns", "Anon-2" + dashes + " I changed my mind", 72,
       "Anon-2" + std::string(65, '-') + "…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string shown = peer_cell(c.text, c.columns);
    EXPECT_EQ(shown, c.shown);
    EXPECT_LE(text_columns(shown), c.columns);
  }
}

TEST(PeerCell, RoomLeftInARow) {
  struct Case {
    std::string printed;
    std::size_t width;
    std::size_t room;
  };
  const Case cases[] = {
      {"", 80, 80},
      {"12:00[", 80, 74},
      {std::string(79, 'x'), 80, 1},
      {std::string(80, 'x'), 80, 0},    // the next character would begin a row
      {std::string(100, 'x'), 80, 60},  // our own text wrapped once
      {"\xE4\xB8\xAD", 3, 1},
      {"abc", 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(row_room(c.printed, c.width), c.room) << c.printed.size();
}

TEST(PeerCell, FoldsATextIntoRowsOfTheRoom) {
  using Pieces = std::vector<std::string>;
  EXPECT_EQ(fold_columns("", 5), Pieces{""});
  EXPECT_EQ(fold_columns("abcde", 5), Pieces{"abcde"});
  EXPECT_EQ(fold_columns("abcdefghijk", 5), (Pieces{"abcde", "fghij", "k"}));
  // A wide character never straddles two rows.
  EXPECT_EQ(fold_columns("abcd\xE4\xB8\xAD", 5), (Pieces{"abcd", "\xE4\xB8\xAD"}));
  EXPECT_EQ(fold_columns("ab", 0), (Pieces{"a", "b"}));
  // A peer's words are marked as the peer's on each row they take, and the marks take no room.
  const std::string o(mark_text(Mark::peer_open)), c(mark_text(Mark::peer_close));
  EXPECT_EQ(fold_columns("ab" + o + "cdefghi" + c + "j", 4),
            (Pieces{"ab" + o + "cd" + c, o + "efgh" + c, o + "i" + c + "j"}));
  EXPECT_EQ(fold_columns(o + "ab" + c, 0), (Pieces{o + "a" + c, o + "b" + c}));
}

// What a row shows of a peer's value: whole when it is of plain form (between the marks of a
// peer's plain value while the console's marks are on), else a cell cut to the row's room, or only
// through the peer rule when the window's width is not known.
TEST(PeerCell, ARowShowsAValueOfPlainFormWhole) {
  const std::string o(mark_text(Mark::peer_open)), c(mark_text(Mark::peer_close)), po(mark_text(Mark::plain_open)), pc(mark_text(Mark::plain_close));
  const std::string id = "12D3KooWQm7gJrZ8vXkT4yNfHc2pLs9RbEaD6wMzUoVtYiKx3GnA";
  struct Case {
    const char* what;
    bool marks;
    std::string lead, value;
    std::size_t columns;
    PlainForm form;
    std::string shown;
  };
  const Case cases[] = {
      {"a token, whole past the row's room", false, "node_id: ", id, 30, PlainForm::token, id},
      {"in the console it is marked as a peer's plain value", true, "node_id: ", id, 30, PlainForm::token,
       po + id + pc},
      {"through the peer rule already", true, "node_id: ", o + id + c, 30, PlainForm::token, po + id + pc},
      {"words with blanks are a cell cut to the row", false, "status: ", "all is well with the node", 20,
       PlainForm::token, "all is well…"},
      {"in the console the cell is the peer's words", true, "status: ", "all is well with the node", 20,
       PlainForm::token, o + "all is well…" + c},
      {"the width not known: nothing is cut", false, "status: ", "all   is well with the node", 0,
       PlainForm::token, "all is well with the node"},
      {"the program's words with a node's token in them", true, "  Network: ", "mainnet (" + o + "zub-mainnet-1" + c + ")",
       30, PlainForm::marked_token_or_json, "mainnet (" + po + "zub-mainnet-1" + pc + ")"},
      {"a node's JSON of plain form", true, "  - ", o + "{\"amount\":5,\"height\":12}" + c, 30,
       PlainForm::marked_token_or_json, po + "{\"amount\":5,\"height\":12}" + pc},
      {"a node's words among the program's make the row a cell", true, "  Status: ",
       "mode " + o + "all is well with the node" + c, 30, PlainForm::marked_token_or_json,
       o + "mode all is well wi…" + c},
      {"the program's words alone are whole", false, "  Reward: ", "0.500000 ZUB earned today by this miner", 30,
       PlainForm::marked_token_or_json, "0.500000 ZUB earned today by this miner"},
  };
  for (const auto& c : cases) {
    set_peer_marks(c.marks);
    const std::string shown = row_value(c.lead, c.value, c.columns, c.form);
    set_peer_marks(false);
    EXPECT_EQ(shown, c.shown) << c.what;
  }
}

// A peer's text on rows of its own: the line the peer rule gives (controls and forged marks gone,
// blanks at its ends dropped), cut to its first characters; while the console's marks are on it
// stands between the marks of a peer's rows, which the console's writer breaks at any width, and
// each value of plain form in it (a JSON string that is a token, no member's name) with the
// punctuation after it between the marks of a peer's value of plain form.
TEST(PeerCell, APeersRowsAreItsLineBetweenTheirMarks) {
  const std::string ro(mark_text(Mark::peer_rows_open)), rc(mark_text(Mark::peer_rows_close));
  const std::string po(mark_text(Mark::plain_open)), pc(mark_text(Mark::plain_close));
  const std::string forged(mark_text(Mark::peer_rows_close));
  struct Case {
    const char* what;
    bool marks;
    std::string text;
    std::size_t n;
    std::string shown;
  };
  const Case cases[] = {
      {"outside the console, the line", false, " {\"ok\":\ttrue}\n", 300, "{\"ok\": true}"},
      {"in the console, between its marks", true, " {\"ok\":\ttrue}\n", 300, ro + "{\"ok\": true}" + rc},
      {"cut to its first characters", true, "abcdefgh", 5, ro + "abcde" + rc},
      {"a mark in the peer's text is none", true, "ab" + forged + "\x1b[2Jcd", 300, ro + "ab[2Jcd" + rc},
      {"nothing to show, no marks", true, " \n ", 300, ""},
      {"a hash, not the names", true, "{\"ok\":true,\"tx_hash\":\"0x3e5c7b9d\"}", 300,
       ro + "{\"ok\":true,\"tx_hash\":\"" + po + "0x3e5c7b9d\"}" + pc + rc},
      {"two values, the punctuation between them the first's", true, "{\"a\":\"x1\",\"b\" : \"y-2\"}", 300,
       ro + "{\"a\":\"" + po + "x1\",\"" + pc + "b\" : \"" + po + "y-2\"}" + pc + rc},
      {"in an array", true, "[\"k9\",\"k_8\"]", 300, ro + "[\"" + po + "k9\",\"" + pc + po + "k_8\"]" + pc + rc},
      {"words and an escaped quote are no token", true, "{\"m\":\"a b\",\"q\":\"a\\\"b\",\"id\":\"k9\"}", 300,
       ro + "{\"m\":\"a b\",\"q\":\"a\\\"b\",\"id\":\"" + po + "k9\"}" + pc + rc},
      {"a value the cut leaves open is none", true, "{\"tx_hash\":\"0x3e5c7b9d\"}", 16,
       ro + "{\"tx_hash\":\"0x3e" + rc},
      {"outside the console, no value marked", false, "{\"tx_hash\":\"0x3e5c7b9d\"}", 300, "{\"tx_hash\":\"0x3e5c7b9d\"}"},
  };
  for (const auto& c : cases) {
    set_peer_marks(c.marks);
    const std::string shown = peer_rows(c.text, c.n);
    set_peer_marks(false);
    EXPECT_EQ(shown, c.shown) << c.what;
  }
}

}  // namespace
}  // namespace zub::codec
