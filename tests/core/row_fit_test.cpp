#include "core/row_fit.hpp"

#include "core/peer_marks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zub {
namespace {

const std::string kMark = "\xE2\x80\xA6";
const std::string kWide = "\xE4\xB8\xAD";  // two columns
const std::string kRed = "\x1b[38;5;196m";
const std::string kReset = "\x1b[0m";

// What a terminal `width` columns wide is sent for the texts written one after another, with a
// flush after the last.
std::string fitted(const std::vector<std::string>& writes, std::size_t width) {
  RowFit fit;
  std::string out;
  for (const auto& text : writes) out += fit.fit(text, width);
  return out + fit.release();
}

// A value of the program's own to copy whole, and a peer's value of plain form, as marked for the
// console.
std::string whole(const std::string& value) {
  return std::string(mark_text(Mark::whole_open)) + value + std::string(mark_text(Mark::whole_close));
}
std::string plain(const std::string& value) {
  return std::string(mark_text(Mark::plain_open)) + value + std::string(mark_text(Mark::plain_close));
}
// A peer's text on rows of its own (a node's reply), as marked for the console.
std::string rows(const std::string& text) {
  return std::string(mark_text(Mark::peer_rows_open)) + text + std::string(mark_text(Mark::peer_rows_close));
}

// A peer's words, as the peer rule hands them to the console.
std::string peer(const std::string& words) {
  return std::string(mark_text(Mark::peer_open)) + words + std::string(mark_text(Mark::peer_close));
}

TEST(RowFit, BreaksTheProgramsOwnTextAndNeverHidesIt) {
  struct Case {
    const char* what;
    std::vector<std::string> writes;
    std::size_t width;
    std::string sent;
  };
  const Case cases[] = {
      {"a short row passes", {"abc\n"}, 5, "abc\n"},
      {"an exactly full row passes whole", {"abcde\nfg"}, 5, "abcde\nfg"},
      {"one over: the rest goes on in the next row", {"abcdef\n"}, 5, "abcde\nf\n"},
      {"the row breaks after its last blank", {"ab cdef\n"}, 5, "ab \ncdef\n"},
      {"a word longer than the row breaks where each row ends", {"abcdefghij\n"}, 4,
       "abcd\nefgh\nij\n"},
      {"a blank past the end is where it breaks, and no row starts with it",
       {"abcde   fg\n"}, 5, "abcde\nfg\n"},
      {"blanks past a full row's end before its line end make no empty row", {"abcde  \nfg"}, 5, "abcde\nfg"},
      {"indentation is never broken from its first word", {"  abcdefg\n"}, 5, "  abc\ndefg\n"},
      {"the rows a break makes are indented like their row", {"  abcd efgh ijkl\n"}, 10,
       "  abcd \n  efgh \n  ijkl\n"},
      {"an indent gives way to a word that breaking at the blank would push past the edge",
       {"    abcdefgh jklmnopqrs\n"}, 10, "    abcdef\ngh \n   jklmnop\nqrs\n"},
      {"colours take no room and go with their words",
       {kRed + "abcdefgh" + kReset + "\n"}, 5, kRed + "abcde\nfgh" + kReset + "\n"},
      {"a wide character that does not fit the last column", {"abcd" + kWide + "x\n"}, 5,
       "abcd\n" + kWide + "x\n"},
      {"a wide character that fills the row exactly", {"abc" + kWide + "\n"}, 5, "abc" + kWide + "\n"},
      {"a cursor move starts counting from its column", {"\x1b[3;2Habcdefg"}, 5,
       "\x1b[3;2Habcd\nefg"},
      {"a title sequence takes no room", {"\x1b]0;some long title here\x07" "abcde\n"}, 5,
       "\x1b]0;some long title here\x07" "abcde\n"},
      {"the bell has no width", {"abcde\a\n"}, 5, "abcde\a\n"},
      {"not printable is drawn as U+FFFD", {"a\xC2\x85" "b\x01"}, 5, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
      {"invalid UTF-8 is drawn as U+FFFD", {"a\xFF" "b"}, 5, "a\xEF\xBF\xBD" "b"},
      {"a combining mark stays on its character", {"abcde\xCC\x81\n"}, 5, "abcde\xCC\x81\n"},
      {"a sequence split between writes", {"ab\x1b[3", "8;5;196mcdefg\n"}, 5,
       "ab\x1b[38;5;196mcde\nfg\n"},
      {"a character split between writes", {"abc\xE4", "\xB8\xAD" "x\n"}, 5, "abc" + kWide + "\nx\n"},
      {"the width unknown: nothing is broken", {std::string(300, 'a')}, 0, std::string(300, 'a')},
  };
  for (const auto& c : cases) EXPECT_EQ(fitted(c.writes, c.width), c.sent) << c.what;
}

// A value of the program's own between the whole-value marks: broken where the row ends only, each
// blank where it was, and the label before it stays in its row. A peer's value of plain form (an
// id, a hash) is broken so too, going on at the next row's start like the program's own, so that
// its rows read together are the value. A peer's text on rows of its own goes on in rows indented
// two columns more than its row, so that none of them begins with the peer's words, and a value of
// plain form in it is one run again.
TEST(RowFit, BreaksAWholeValueOnlyAtTheEdge) {
  struct Case {
    const char* what;
    std::vector<std::string> writes;
    std::size_t width;
    std::string sent;
  };
  const Case cases[] = {
      {"its blanks are no place to break", {"Path: " + whole("/a folder/of mine") + "\n"}, 10,
       "Path: /a f\nolder/of m\nine\n"},
      {"the same text unmarked breaks at blanks", {"Path: /a folder/of mine\n"}, 10,
       "Path: /a \nfolder/of \nmine\n"},
      {"a blank that begins a row is kept", {"ab" + whole("cde fgh") + "\n"}, 5, "abcde\n fgh\n"},
      {"the label never moves down for it", {"Key: " + whole("abcdefghij") + "\n"}, 8,
       "Key: abc\ndefghij\n"},
      {"what follows it breaks at blanks again", {whole("abc") + " de fgh\n"}, 6, "abc de\nfgh\n"},
      {"a value written in pieces", {"K: ", std::string(mark_text(Mark::whole_open)), "ab cd", "ef gh",
                                    std::string(mark_text(Mark::whole_close)), "\n"}, 6, "K: ab \ncdef g\nh\n"},
      {"a peer's value goes on at the row's start, as the program's own",
       {"node_id: " + plain("abcdefghijklmnop") + "\n"}, 12, "node_id: abc\ndefghijklmno\np\n"},
      {"the program's own is not indented",
       {"node_id: " + whole("abcdefghijklmnop") + "\n"}, 12, "node_id: abc\ndefghijklmno\np\n"},
      {"the program's own goes on at the row's start, as typed", {"  id: " + whole("abcdefghijkl") + "\n"}, 12,
       "  id: abcdef\nghijkl\n"},
      {"nor in an indented row", {"  id: " + plain("abcdefghijklm") + "\n"}, 12,
       "  id: abcdef\nghijklm\n"},
      {"one that fits a row of its own goes there whole, not split after its label",
       {"  Status            " + plain("active") + "\n"}, 22, "  Status            \nactive\n"},
      {"as does one exactly as wide as the row", {"  id: " + plain("abcdefghijkl") + "\n"}, 12,
       "  id: \nabcdefghijkl\n"},
      {"one just wider than the row still fills the label's row first", {"id: " + plain("abcdefghijklm") + "\n"}, 12,
       "id: abcdefgh\nijklm\n"},
      {"the same when its text comes apart from its opening mark, as the layout feeds it",
       {"  Status            " + std::string(mark_text(Mark::plain_open)), "active" + std::string(mark_text(Mark::plain_close)),
        "\n"}, 22, "  Status            \nactive\n"},
      {"one that fits the rest of its row stays there", {"  Status  " + plain("active") + "\n"}, 16,
       "  Status  active\n"},
      {"a label that fills its row: the value begins the next one",
       {"node_id: " + plain("abc") + "\n"}, 9, "node_id: \nabc\n"},
      {"a peer's JSON of plain form breaks at the edge only", {"x " + plain("\"ab\": \"cdef\"") + "\n"}, 10,
       "x \"ab\": \"c\ndef\"\n"},
      {"the program's words after it break at blanks", {plain("abcdefgh") + " ij\n"}, 6, "abcdef\ngh ij\n"},
      {"a JSON line's letters go on in its run", {"  " + plain("\"ab\": \"cdefghi\",") + "\n"}, 15,
       "  \"ab\": \"cdefgh\ni\",\n"},
      {"a JSON line's comma never stands alone: its last letter goes with it",
       {"  " + plain("\"ab\": \"cdefgh\",") + "\n"}, 15, "  \"ab\": \"cdefg\nh\",\n"},
      {"nor a closing brace and comma", {"  " + plain("\"k\":{\"v\":1},") + "\n"}, 13, "  \"k\":{\"v\":\n1},\n"},
      {"a peer's text on rows of its own goes on indented two more",
       {"  " + rows("abcdefghijkl") + "\n"}, 8, "  abcdef\n    ghij\n    kl\n"},
      {"its comma never stands alone: the last letter goes with it",
       {"  " + rows("\"k\":{\"v\":1},") + "\n"}, 13, "  \"k\":{\"v\":\n    1},\n"},
      {"a value in it is one run from the row's start",
       {"  " + rows("\"id\": \"" + plain("abcdefghijkl\",") + "}") + "\n"}, 12,
       "  \"id\": \"abc\ndefghijkl\",}\n"},
      {"what closes a value never stands alone: the value goes on whole with it",
       {"  " + rows("\"h\": \"" + plain("abc\",") + "}") + "\n"}, 12, "  \"h\": \"\nabc\",}\n"},
      {"nor what closes it right after it, in a JSON line of the program's",
       {"  \"" + plain("k") + "\": \"" + plain("abcd") + "\",\n"}, 12, "  \"k\": \"\n  abcd\",\n"},
      {"no room for the indentation in a window this narrow", {rows("abcdefg") + "\n"}, 3,
       "abc\ndef\ng\n"},
      {"the program's own value still breaks at the edge", {"  id: " + whole("abcdef,") + "\n"}, 12,
       "  id: abcdef\n,\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(fitted(c.writes, c.width), c.sent) << c.what;
}

// On the console's window a value (the program's own, or a peer's of plain form: a hash a node
// returned) that goes on from a full row is written with no line end inside it: the terminal
// wraps the full row itself, so that a selection copies the value as one line. Everything else still breaks with a line feed, and each break is counted
// as the row it makes.
TEST(RowFit, LeavesAValuesFullRowsToTheTerminalsWrap) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t width;
    std::string sent;
    std::size_t rows_broken;
  };
  const Case cases[] = {
      {"a key over three rows is one run", "Key: " + whole("abcdefghijklmnopq") + "\n", 8,
       "Key: abcdefghijklmnopq\n", 2},
      {"its blanks go on in the run", "P: " + whole("/a b/c d e") + "\n", 6, "P: /a b/c d e\n", 2},
      {"a value that begins on a full row begins the next one", "abcdefgh" + whole("xy") + "\n", 8,
       "abcdefgh\nxy\n", 1},
      {"a wide character the last column cannot take is wrapped too", "abcdef" + whole("x" + kWide) + "\n", 8,
       "abcdefx" + kWide + "\n", 1},
      {"what follows a value that ends at the edge breaks with a line feed", whole("abcdefgh") + " ij\n", 8,
       "abcdefgh\nij\n", 1},
      {"what a question writes right after a value that ends at the edge goes on in its run",
       "Q [" + whole("abcde") + "]: ", 8, "Q [abcde]: ", 1},
      {"so does a value's closing mark over three rows", "Q [" + whole("abcdefghijklm") + "]?\n", 8,
       "Q [abcdefghijklm]?\n", 2},
      {"a no-break space after a value at the edge is no closing mark: the rest begins the next row",
       whole("abcdefgh") + "\u00a0\u00a0|  ij\n", 8, "abcdefgh\n\u00a0\u00a0|  ij\n", 1},
      {"the program's words still break at blanks", "ab cdefg hij\n", 8, "ab cdefg\nhij\n", 1},
      {"a peer's value of plain form is one run too", "id: " + plain("abcdefghijkl") + "\n", 8,
       "id: abcdefghijkl\n", 1},
      {"and in a peer's text on rows of its own", "  " + rows("\"h\": \"" + plain("abcdefghij\"") + "}") + "\n", 10,
       "  \"h\": \"abcdefghij\"}\n", 1},
      {"whose own rows still break with a line feed", "  " + rows("abcdefghijkl") + "\n", 8,
       "  abcdef\n    ghij\n    kl\n", 2},
      {"a word of the program's own longer than a row is one run", "zubi1abcdefghijkl\n", 8,
       "zubi1abcdefghijkl\n", 2},
      {"after a label, from the next row's start", "K: abcdefghijklmno\n", 8, "K: \nabcdefghijklmno\n", 2},
      {"and from an indented row's indentation", "  K: abcdefghijklmno\n", 8,
       "  K: \n  abcdefghijklmno\n", 3},
      {"the words after it break at blanks again", "abcdefghij kl mnopq\n", 8, "abcdefghij kl \nmnopq\n", 2},
      {"a word after a peer's cell is no such run", "ab" + peer("cd") + "efghij\n", 8, "abcdefgh\nij\n", 1},
      {"a short one that does not fit the rest of its row begins the next with a line feed",
       "  Status            " + plain("active") + "\n", 22, "  Status            \nactive\n", 1},
      {"a long one still fills its label's row, then the terminal wraps it",
       "  Status            " + plain(std::string(30, 'a')) + "\n", 22, "  Status            " + std::string(30, 'a') + "\n", 2},
  };
  for (const auto& c : cases) {
    RowFit fit;
    fit.set_value_wrap({});
    std::string out = fit.fit(c.text, c.width);
    out += fit.release();
    EXPECT_EQ(out, c.sent) << c.what;
    EXPECT_EQ(fit.rows_broken(), c.rows_broken) << c.what;
  }
}

// A cell of a grid (a seed word and its number) is one run of its row: its blanks are no place
// to break, so it stands whole in a row or begins the next one, and a row holds three at most.
// Cells parted by blanks are laid out at whatever width they are written in, the same number in
// each row.
TEST(RowFit, KeepsACellWholeInItsRow) {
  auto cell = [](const std::string& text) {
    return std::string(mark_text(Mark::cell_open)) + text + std::string(mark_text(Mark::cell_close));
  };
  const std::string grid = cell(" 1. aa") + "  " + cell(" 2. bb") + "  " + cell(" 3. cc") + "  " + cell(" 4. dd") +
                           "  " + cell(" 5. ee") + "\n";
  struct Case {
    const char* what;
    std::string text;
    std::size_t width;
    std::string sent;
  };
  const Case cases[] = {
      {"a cell that does not fit begins the next row whole", "xx " + cell("a b c") + "\n", 6, "xx \na b c\n"},
      {"the same text unmarked breaks at its blanks", "xx a b c\n", 6, "xx a b\nc\n"},
      {"a cell longer than a row breaks where the row ends", cell("abcdefgh") + "\n", 5, "abcde\nfgh\n"},
      {"three cells a row where the window has room", grid, 60, " 1. aa   2. bb   3. cc  \n 4. dd   5. ee\n"},
      {"two a row where it has room for two", grid, 16, " 1. aa   2. bb  \n 3. cc   4. dd  \n 5. ee\n"},
      {"one a row in a narrow window", grid, 8, " 1. aa  \n 2. bb  \n 3. cc  \n 4. dd  \n 5. ee\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(fitted({c.text}, c.width), c.sent) << c.what;
}

TEST(RowFit, CutsAPeersWordsAtTheEdgeAndNeverLetsThemBeginARow) {
  struct Case {
    const char* what;
    std::vector<std::string> writes;
    std::size_t width;
    std::string sent;
  };
  const Case cases[] = {
      {"a peer's words that fit pass", {"id: " + peer("abc") + "\n"}, 8, "id: abc\n"},
      {"that fill the row exactly pass", {"ab" + peer("cde") + "\n"}, 5, "abcde\n"},
      {"past the edge they are cut and marked", {"id: " + peer("abcdefgh") + "\n"}, 8,
       "id: abc" + kMark + "\n"},
      {"padding does not carry them to a row of their own",
       {"id: " + peer("ab" + std::string(80, ' ') + "FORGED") + "\nnext"}, 8,
       "id: ab " + kMark + "\nnext"},
      {"with little room left, the last word of ours goes to the next row with them",
       {"status of the node: " + peer("running fine") + "\n"}, 20,
       "status of the \nnode: running fine\n"},
      {"a cell that fits keeps its place", {"status: node " + peer("abc") + "\n"}, 16,
       "status: node abc\n"},
      {"our words after a cut cell go on in the next row",
       {"n: " + peer("xxxxxxxxxx") + " then ours\n"}, 8, "n: xxxx" + kMark + "\nthen \nours\n"},
      {"a colour after the cut still comes", {kRed + "n: " + peer("abcdefgh") + kReset + "\n"}, 5,
       kRed + "n: a" + kMark + kReset + "\n"},
      {"a wide character past the edge", {"n: " + peer("a" + kWide + kWide) + "\n"}, 6,
       "n: a" + kMark + "\n"},
      {"their words never go on past a line end",
       {"a" + std::string(mark_text(Mark::peer_open)) + "bcdefgh\nijklmnop\n"}, 5, "abcd" + kMark + "\nijklm\nnop\n"},
      {"a word of ours as wide as the row, then a cell: its last character goes on with it",
       {"abcde" + peer("xyz") + "\n"}, 5, "abcd\nexyz\n"},
      {"the same with a cell longer than the next row's room",
       {"abcde" + peer("vwxyzvwxyz") + "\n"}, 5, "abcd\nevwx" + kMark + "\n"},
      {"an indented word that fills the row, then a cell",
       {"  abcdefgh" + peer("xyz") + "\n"}, 10, "  abcdefg\n  hxyz\n"},
      {"a last word too long to leave the cell its room, ending at the last column",
       {"a bcdefgh" + peer("xyz") + "\n"}, 9, "a \nbcdefghx" + kMark + "\n"},
      {"marks nest: only the outer ones count",
       {"n: " + peer("ab" + peer("cd") + "efgh") + "\n"}, 6, "n: ab" + kMark + "\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(fitted(c.writes, c.width), c.sent) << c.what;
}

TEST(RowFit, ARowIsHeldUntilItEndsSoItsLastWordCanStillMove) {
  RowFit fit;
  EXPECT_EQ(fit.fit("ab cd", 5), "");
  // The row runs over: what stands before its last word goes out, the word stays on.
  EXPECT_EQ(fit.fit("ef", 5), "ab \n");
  EXPECT_EQ(fit.fit("\n", 5), "cdef\n");
  EXPECT_EQ(fit.rows_broken(), 1u);
  // Once released the row is on the screen: more of it breaks where the row ended.
  EXPECT_EQ(fit.fit("abcde", 5), "");
  EXPECT_EQ(fit.release(), "abcde");
  EXPECT_EQ(fit.fit("xyz\nok", 5), "\nxyz\n");
  EXPECT_EQ(fit.release(), "ok");
  EXPECT_EQ(fit.rows_broken(), 2u);
}

// A hundred-kilobyte value of the program's own (a key shown for copying) is shown whole, from a
// row of its own on; the same from a peer stays one row.
TEST(RowFit, AHundredKilobyteValue) {
  const std::string value(100 * 1024, 'v');
  const std::string own = fitted({"  key: " + value + "\n  next row\n"}, 80);
  std::vector<std::string> rows;
  for (std::size_t at = 0; at < own.size();) {
    const std::size_t end = own.find('\n', at);
    rows.push_back(own.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows.front(), "  key: ");
  EXPECT_EQ(rows.back(), "  next row");
  // Its first row is indented like the row it began on; it goes on at the rows' start, one run
  // with no blank put in.
  std::string joined;
  for (std::size_t i = 1; i + 1 < rows.size(); ++i) {
    ASSERT_LE(rows[i].size(), 80u);
    ASSERT_TRUE(rows[i].starts_with(i == 1 ? "  v" : "v"));
    joined += rows[i].substr(i == 1 ? 2 : 0);
  }
  EXPECT_TRUE(joined == value) << "the value's rows do not join into the value";
  const std::string peers = fitted({"  status: " + peer(value) + "\n  next row\n"}, 80);
  EXPECT_EQ(peers, "  status: " + std::string(69, 'v') + kMark + "\n  next row\n");
}

}  // namespace
}  // namespace zub
