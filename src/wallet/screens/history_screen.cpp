/*
 * Pages through an address's transactions. Each turn of the loop clears the screen, fetches the
 * page at `offset`, writes it and offers only the moves that exist; an answer changes `offset` and
 * the next turn fetches again. A change of window size redraws the page already held, without a
 * new request. The screen ends on a failed fetch, on a history with nowhere to move, or when the
 * user goes back.
 */
#include "app/console.hpp"
#include "app/menu.hpp"
#include "app/palette.hpp"
#include "codec/text.hpp"
#include "wallet/history.hpp"
#include "wallet/screens/prompts.hpp"
#include "wallet/screens/zub_screens.hpp"
#include "wallet/texts.hpp"

namespace zub::wallet::screens {

namespace color = app::color;

namespace {
constexpr Text kHistoryAddress{"Address: ", "Адрес: "};
constexpr Text kHistoryUnavailable{"History unavailable: ", "История недоступна: "};
constexpr Text kHistoryCounts{"Transactions: {} · page {} · limit={} offset={}",
                              "Операции: {} · страница {} · limit={} offset={}"};
constexpr Text kHistoryEmpty{"No transactions.", "Операций нет."};
constexpr Text kHistoryPrevious{"Previous", "Назад"};
constexpr Text kHistoryNext{"Next", "Дальше"};
}  // namespace

Status wallet_history_screen(std::string_view base, std::string_view address,
                             std::string_view title) {
  // A blank address is refused before the screen is cleared or the node is asked.
  if (codec::is_blank(address)) return fail("address is required");
  const bool english = english_now();
  std::uint64_t offset = 0;
  for (;;) {
    app::clear_screen();
    wallet_line(color::kGrey, title);
    app::out(wallet_box_rule() + "\n");
    wallet_line(color::kGrey, std::string(kHistoryAddress(english)) + app::value_rows(address));

    auto page = wallet_history_fetch(base, address, offset);
    if (!page) {
      wallet_line(color::kRed, std::string(kHistoryUnavailable(english)) + page.error().message());
      app::flush_quietly();
      wait_enter_continue();
      // The failure has been shown, so the screen ends with success.
      return {};
    }
    // The page's rows are formatted for the window's width: at another width the whole screen is
    // drawn anew (redraw), not the rows of the old width laid out again.
    auto write_page = [&] {
      // The page number comes from the offset asked for (40 / 20 + 1 = 3), while count, limit and
      // offset are printed as the node reported them.
      wallet_line(color::kGrey, fmt::format(fmt::runtime(kHistoryCounts(english)),
                                            page->count, offset / kHistoryPageSize + 1, page->limit,
                                            page->offset));
      app::out(wallet_box_rule() + "\n");
      if (page->txs.empty()) wallet_line(color::kGold, kHistoryEmpty(english));
      for (const WalletHistoryTx& tx : page->txs)
        wallet_line(color::kGrey, wallet_history_row_text(address, tx, app::window_columns(), english));
      app::out(wallet_box_rule() + "\n");
    };
    auto redraw = [&] {
      app::clear_screen();
      wallet_line(color::kGrey, title);
      app::out(wallet_box_rule() + "\n");
      wallet_line(color::kGrey, std::string(kHistoryAddress(english)) + app::value_rows(address));
      write_page();
    };
    write_page();

    const std::uint64_t shown = page->txs.size();
    const bool has_previous = offset > 0;
    // With 45 transactions, offset 20 and 20 shown give 40 < 45, so there is a next page; offset
    // 40 and 5 shown give 45, so there is none. The second test catches a sum that wrapped around.
    const bool has_next = shown + offset < page->count && shown + offset >= offset;
    std::vector<app::MenuItem> rows;
    if (has_previous) rows.push_back({"1", std::string(kHistoryPrevious(english)), "previous page"});
    // The keys stay fixed: on the first page "2" still means next, although it is the only row.
    if (has_next) rows.push_back({"2", std::string(kHistoryNext(english)), "next page"});
    if (rows.empty()) {
      app::flush_quietly();
      wait_enter_continue(redraw);
      return {};
    }
    app::menu_render(rows, app::back_mode(english), false, 0);
    const std::string answer(codec::trim(ZUB_TRY(app::menu_select(rows, "back", [&] {
      redraw();
      app::menu_render(rows, app::back_mode(english), false, 0);
    }))));
    if (answer == "back" || answer == "esc") return {};
    if (answer == "1" && has_previous) {
      // An offset below one page goes to 0, as the unsigned subtraction would wrap around.
      offset = offset < kHistoryPageSize ? 0 : offset - kHistoryPageSize;
    } else if (answer == "2" && has_next) {
      // Near the top of the range the offset stops at the maximum instead of wrapping back to
      // early pages.
      offset = offset > UINT64_MAX - kHistoryPageSize ? UINT64_MAX : offset + kHistoryPageSize;
    }
  }
}

}  // namespace zub::wallet::screens
