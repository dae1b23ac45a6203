/*
 * Turns the records of kept transfer offers into notes for the user. name_left_transfer_offers
 * walks the records, skips those with another label, has each offer placed under its name and adds
 * at most one note for it: where it is, or why it cannot be looked at. The bundle's path is not
 * taken from the record but derived from the offer's own. left_offer_note gives only the opening
 * of a message, which a path completes.
 */
#include "secure_transfer/left_offers.hpp"

#include <optional>

#include <fmt/format.h>

#include "platform/paths.hpp"
#include "secure_fs/owner_files.hpp"
#include "secure_fs/ui_lang.hpp"
#include "secure_fs/unfinished.hpp"

namespace zub::secure_transfer {

namespace left_offers_detail {

// The first placeholder takes the offer's path, the second the kBundleBeside text or nothing. Both
// languages need the same placeholders in the same order, as the text is formatted through
// fmt::runtime, which checks nothing at compile time.
constexpr secure_fs::UiText kOfferLeft{
    "a transfer send was cut short once its offer was kept, and its temp key may have been shown: the offer "
    "stays, and 'zub_cli transfer list' lists it: {}{}; withdraw it with 'zub_cli transfer cancel <temp_key>', "
    "or, if no key was shown, remove both files",
    "отправка передачи прервана, когда её предложение уже было сохранено, и временный ключ мог быть показан: "
    "предложение остаётся, и 'zub_cli transfer list' показывает его: {}{}; отзовите его командой "
    "'zub_cli transfer cancel <temp_key>', а если ключ не был показан, удалите оба файла"};
constexpr secure_fs::UiText kBundleBeside{", its bundle {}", ", его пакет {}"};
constexpr secure_fs::UiText kOfferAway{
    "a transfer send was cut short once its offer was kept, and its temp key may have been shown: the offer, "
    "kept in {}, cannot be looked at now ({}); it is named at a start once it can be",
    "отправка передачи прервана, когда её предложение уже было сохранено, и временный ключ мог быть показан: "
    "предложение, сохранённое в {}, сейчас недоступно ({}); оно будет названо при запуске, когда станет "
    "доступно"};

// The bundle an offer's file name stands beside: "{hash}.json" and "{hash}.zubtx".
std::filesystem::path bundle_beside(const std::filesystem::path& offer) {
  std::filesystem::path bundle = offer;
  bundle.replace_extension("zubtx");
  return bundle;
}

}  // namespace left_offers_detail

std::string left_offer_note() {
  static constexpr secure_fs::UiText kInterrupted{
      "the transfer offer, whose temp key may have been shown, is kept: ",
      "предложение передачи, временный ключ которого мог быть показан, сохранено: "};
  return std::string(kInterrupted.now());
}

std::vector<std::string> name_left_transfer_offers() {
  namespace d = left_offers_detail;
  std::vector<std::string> notes;
  for (const secure_fs::LeftKeptFile& left : secure_fs::left_kept_files()) {
    if (left.label != kLeftOfferLabel) continue;
    std::optional<Error> unconfirmed;
    // Three outcomes: an error when the place cannot be looked at, an empty optional when the
    // offer is gone, a path when it is there. In the last case unconfirmed may be set as well, and
    // its text then ends the note.
    auto now_at = secure_fs::place_left_kept_file(left, {}, &unconfirmed);
    // Its record stays: the folder may come back, and the offer with it.
    if (!now_at) {
      notes.push_back(fmt::format(fmt::runtime(d::kOfferAway.now()), platform::path_text(left.target),
                                  now_at.error().render()));
      continue;
    }
    // Gone: withdrawn since, or removed by hand.
    if (!*now_at) continue;
    const std::filesystem::path bundle = d::bundle_beside(left.target);
    auto there = platform::lstat_if_present(bundle);
    // A failed look at the bundle counts like a missing one: the note then names the offer alone.
    const std::string beside = there && *there ? fmt::format(fmt::runtime(d::kBundleBeside.now()),
                                                            platform::path_text(bundle))
                                               : std::string();
    notes.push_back(fmt::format(fmt::runtime(d::kOfferLeft.now()), platform::path_text(**now_at), beside) +
                    (unconfirmed ? secure_fs::unconfirmed_suffix(*unconfirmed) : std::string()));
  }
  return notes;
}

}  // namespace zub::secure_transfer
