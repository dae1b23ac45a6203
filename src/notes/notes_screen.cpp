// The notes screen: show, add, edit and delete. Every action loads the whole text again and saves
// the whole text; a failure is shown, and a note that could not be saved is kept for another try.

#include <functional>

#include "app/console.hpp"
#include "app/lang.hpp"
#include "app/menu.hpp"
#include "app/palette.hpp"
#include "app/prompt.hpp"
#include "app/shell.hpp"
#include "app/text.hpp"
#include "codec/text.hpp"
#include "notes/notes.hpp"
#include "profile/screens/shell_services.hpp"

namespace zub::notes {
namespace notes_screen_detail {

using app::Text;
namespace color = app::color;

// Each Text below holds the English wording first and the Russian second; calling it with
// `english` picks one.
constexpr Text kTitle{"ZUB — NOTES", "ZUB — ЗАМЕТКИ"};
constexpr Text kAddTitle{"ZUB — ADD NOTE", "ZUB — ДОБАВИТЬ ЗАМЕТКУ"};
constexpr Text kEditTitle{"ZUB — EDIT NOTE", "ZUB — ИЗМЕНИТЬ ЗАМЕТКУ"};
constexpr Text kDeleteTitle{"ZUB — DELETE NOTE", "ZUB — УДАЛИТЬ ЗАМЕТКУ"};
constexpr Text kEmpty{"notes are empty", "заметок нет"};
constexpr Text kAddHint{"Enter text. New lines — Enter. Dot . on empty line — save.",
                        "Введите текст. Новые строки — Enter. Точка . на пустой строке — сохранить."};
constexpr Text kEditHint{
    "Enter new text. New lines — Enter. Dot . on empty line — save.",
    "Введите новый текст. Новые строки — Enter. Точка . на пустой строке — сохранить."};
constexpr Text kCurrent{"Current text:", "Текущий текст:"};
constexpr Text kError{"error", "ошибка"};
constexpr Text kEmptyNote{"empty note", "пустая заметка"};
constexpr Text kAdded{"note added", "заметка добавлена"};
constexpr Text kEdited{"note edited", "заметка изменена"};
constexpr Text kDeleted{"note deleted", "заметка удалена"};
// Filled in at run time, because the wording depends on the language. Both versions need exactly
// the one placeholder: fmt throws if a format string asks for an argument that was not passed.
constexpr Text kDeleteQuestion{"Delete {}?", "Удалить {}?"};
constexpr Text kDeleteYes{"Yes, delete", "Да, удалить"};
constexpr Text kDeleteNo{"No, keep it", "Нет, оставить"};
constexpr Text kCancelledEmpty{"cancelled (empty text)", "отменено (пустой текст)"};
constexpr Text kNumberPrompt{"Note number: ", "Номер заметки: "};
constexpr Text kInvalidNumber{"invalid number", "неверный номер"};
constexpr Text kBack{"Back", "Назад"};
constexpr Text kNotSaved{"the note was not saved. Enter — try again, Esc — discard it",
                         "заметка не сохранена. Enter — повторить, Esc — отказаться"};


void notes_clear_screen() { app::clear_screen(); }

// Holds the last message in view, since the next header clears the screen. The flush comes first
// so that the text is visible before the wait begins. Enter and Esc both continue.
void notes_pause() {
  app::out("\n" + app::paint(color::kWhite, "[Enter]") + "\n");
  app::flush_quietly();
  (void)app::wait_enter_or_esc();
}

// Wipes whatever was printed before, so a message meant to be read needs notes_pause ahead of the
// next header.
void header(bool english, Text title) {
  notes_clear_screen();
  app::out(app::paint(color::kGreen, title(english)) + "\n");
  app::out(app::paint(color::kWhite, app::rule_of("-", 40)) + "\n");
}

// For failures that end an action. save_with_retry prints its errors itself, because it goes on to
// ask a question instead of pausing.
void show_error(bool english, const Error& error) {
  app::out(app::paint(color::kRed, std::string(kError(english)) + ": " +
                                       app::error_text(error)) +
           "\n");
  notes_pause();
}

// Gathers lines until one holds only a dot, which is not stored: "a", "", "." returns "a\n\n". If
// the prompt fails or is cancelled, the lines typed so far are dropped and the error goes to the
// caller.
Result<std::string> notes_read_lines() {
  std::string collected;
  for (;;) {
    std::string line = ZUB_TRY(app::prompt_line(""));
    // Compared after trimming, so a dot with blanks around it ends the input too.
    if (codec::trim(line) == ".") return collected;
    collected += line;
    collected += '\n';
  }
}

// Saves `text`; on failure shows why and offers to try again with the same text.
bool save_with_retry(const profile::MainProfile& profile, bool english,
                     const std::function<Result<std::string>()>& make_text) {
  for (;;) {
    // Built anew on every round, so an action whose text depends on the stored notes reads them
    // again for each try.
    auto text = make_text();
    // A failure to build the text and a failure to save it end up in one Status, and so get the
    // same message and the same offer to retry.
    Status saved = text ? notes_save(profile, *text) : Status(std::unexpected(text.error()));
    if (saved) return true;
    app::out(app::paint(color::kRed, std::string(kError(english)) + ": " +
                                         app::error_text(saved.error())) +
             "\n");
    app::out(app::paint(color::kGold, kNotSaved(english)) + "\n");
    // Whatever is typed here means another try; only a failed or cancelled prompt gives up. The
    // callers then return without a further message, as the error has already been shown.
    auto again = app::prompt_line("> ");
    if (!again) return false;
  }
}

// The note's first line, at most 48 characters: how the list shows it.
std::string first_line(const NoteEntry& entry) {
  std::string_view body = entry.body;
  std::string first(body.substr(0, body.find('\n')));
  // Cut by code points, not bytes, so a multi-byte character is never split: a line of 60 Cyrillic
  // letters is 120 bytes and keeps its first 48 letters, 96 bytes. A line that cannot be decoded
  // is left whole.
  auto points = codec::utf8_code_points(first);
  if (points && points->size() > 48) first = codec::to_utf8(std::u32string_view(*points).substr(0, 48));
  return first;
}

// Has three outcomes: an error if the prompt fails, an empty optional if nothing was chosen, or a
// zero-based index into `entries`. Callers must test both layers before using the index.
Result<std::optional<std::size_t>> notes_pick_number(const std::vector<NoteEntry>& entries,
                                                     bool english, Text title) {
  header(english, title);
  if (entries.empty()) {
    app::out(app::paint(color::kGold, kEmpty(english)) + "\n");
    notes_pause();
    return std::optional<std::size_t>();
  }
  // Numbers are shown from 1; notes_number_index turns the answer back into an index from 0.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    app::out(app::paint(color::kGreen, fmt::format("{:>3}", i + 1)) + "  " +
             app::paint(color::kGold, entries[i].heading) + "  " + first_line(entries[i]) + "\n");
  }
  app::out(app::paint(color::kWhite, app::rule_of("-", 40)) + "\n");
  app::out(app::paint(color::kGreen, "ESC < ") + app::paint(color::kGold, kBack(english)) + "\n");
  std::string answer = ZUB_TRY(app::prompt_line(kNumberPrompt(english)));
  std::string_view trimmed = codec::trim(answer);
  // A blank answer goes back at once, without the invalid number message and its pause.
  if (trimmed.empty()) return std::optional<std::size_t>();
  if (auto index = notes_number_index(trimmed, entries.size())) return std::optional(*index);
  app::out(app::paint(color::kRed, kInvalidNumber(english)) + "\n");
  notes_pause();
  return std::optional<std::size_t>();
}

// Each action: a cancel ends it quietly; any other failure is shown.
void action_show(const profile::MainProfile& profile, bool english) {
  // Prints the stored text as it is rather than the parsed entries, so lines ahead of the first
  // heading show here although the numbered list has no entry for them.
  header(english, kTitle);
  auto text = notes_load(profile);
  if (!text) return show_error(english, text.error());
  if (!codec::trim(*text).empty())
    app::out(*text + "\n");
  else
    app::out(app::paint(color::kGold, kEmpty(english)) + "\n");
  notes_pause();
}

// Appends a block to the stored text without parsing it, so the existing notes are not
// reformatted.
void action_add(const profile::MainProfile& profile, bool english) {
  header(english, kAddTitle);
  app::out(app::paint(color::kWhite, kAddHint(english)) + "\n\n");
  app::flush_quietly();
  auto input = notes_read_lines();
  if (!input) {
    if (!app::is_cancelled_error(input.error())) show_error(english, input.error());
    return;
  }
  // Takes off the newline that notes_read_lines puts after the last line, along with blank lines
  // around the note.
  const std::string body(codec::trim(*input));
  if (body.empty()) {
    app::out(app::paint(color::kRed, std::string(kError(english)) + ": " +
                                         std::string(kEmptyNote(english))) + "\n");
    return notes_pause();
  }
  // Built once, outside the retry function, so the heading keeps the time of the first attempt
  // however often the save is repeated.
  const std::string block = note_block(notes_now_heading(), body);
  if (!save_with_retry(profile, english, [&]() -> Result<std::string> {
        // Loaded at saving time, not before typing began, so the block joins the notes as they are
        // now. On a failed load ZUB_TRY returns from the lambda, not from action_add, and
        // save_with_retry reports it.
        return ZUB_TRY(notes_load(profile)) + block;
      }))
    return;
  app::out(app::paint(color::kGreen, kAdded(english)) + "\n");
  notes_pause();
}

void action_edit(const profile::MainProfile& profile, bool english) {
  auto text = notes_load(profile);
  // The header is drawn here only for the failure; otherwise notes_pick_number draws it. The comma
  // keeps the order: clear the screen first, then print the error.
  if (!text) return header(english, kEditTitle), show_error(english, text.error());
  auto entries = notes_parse(*text);
  auto pick = notes_pick_number(entries, english, kEditTitle);
  // The first test guards the second: `pick` may hold an error, and a successful one may still
  // hold no index.
  if (!pick || !*pick) return;
  // A reference into `entries`, so the changes below are part of what notes_join writes. The
  // vector must not grow or be reordered while it is in use.
  NoteEntry& entry = entries[**pick];
  header(english, kEditTitle);
  app::out(app::paint(color::kWhite, kCurrent(english)) + "\n" + entry.body + "\n");
  app::out(app::paint(color::kWhite, kEditHint(english)) + "\n\n");
  app::flush_quietly();
  auto input = notes_read_lines();
  if (!input) {
    if (!app::is_cancelled_error(input.error())) show_error(english, input.error());
    return;
  }
  const std::string body(codec::trim(*input));
  // An empty text does not erase the note: the action ends before `entry` is changed or anything
  // is saved.
  if (body.empty()) {
    app::out(app::paint(color::kGold, kCancelledEmpty(english)) + "\n");
    return notes_pause();
  }
  entry.body = body;
  // The heading is the time of the last change, so an edit replaces it; the note keeps its place
  // in the list.
  entry.heading = notes_now_heading();
  // Retries join the same in-memory list again, the one read when the action began.
  if (!save_with_retry(profile, english, [&]() -> Result<std::string> { return notes_join(entries); }))
    return;
  app::out(app::paint(color::kGreen, kEdited(english)) + "\n");
  notes_pause();
}

void action_delete(const profile::MainProfile& profile, bool english) {
  auto text = notes_load(profile);
  if (!text) return header(english, kDeleteTitle), show_error(english, text.error());
  auto entries = notes_parse(*text);
  auto pick = notes_pick_number(entries, english, kDeleteTitle);
  if (!pick || !*pick) return;
  const NoteEntry& chosen = entries[**pick];
  const std::string first = first_line(chosen);
  // A note without a first line is named by its heading. Control characters are filtered out
  // before the name goes into the question.
  const std::string name = codec::filter_control_chars(first.empty() ? chosen.heading : first);
  // The note's first line whole as a value, under the screen's title: however many rows it takes,
  // it is in view with the answers.
  const std::string question = fmt::format(fmt::runtime(kDeleteQuestion(english)), app::value_rows(name));
  auto confirmed =
      app::confirm_one_or_two({kDeleteTitle(english), question}, kDeleteYes(english), kDeleteNo(english));
  // A failed or cancelled question counts as No.
  if (!confirmed || !*confirmed) return;
  // `chosen` refers to the element erased here and must not be used afterwards; the name shown in
  // the question was copied out earlier.
  entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(**pick));
  if (!save_with_retry(profile, english, [&]() -> Result<std::string> { return notes_join(entries); }))
    return;
  app::out(app::paint(color::kGreen, kDeleted(english)) + "\n");
  notes_pause();
}

}  // namespace notes_screen_detail

// Runs until a back answer returns success or the menu prompt fails. The actions return nothing
// and show their own errors, so a failed action leads back to the menu instead of ending it.
Status notes_menu(const profile::MainProfile& profile) {
  using namespace notes_screen_detail;
  for (;;) {
    // Asked on every round, so a changed language setting shows at the next redraw.
    const bool english = app::ui_is_english();
    header(english, kTitle);
    const std::vector<app::MenuItem> items = {
        {"1", english ? "Show notes" : "Показать заметки",
         english ? "view local notes" : "просмотр локальных заметок"},
        {"2", english ? "Add note" : "Добавить заметку", english ? "append to the end" : "дописать в конец"},
        {"3", english ? "Edit note" : "Изменить заметку",
         english ? "pick and edit" : "выбрать и отредактировать"},
        {"4", english ? "Delete note" : "Удалить заметку", english ? "pick and delete" : "выбрать и удалить"},
    };
    app::menu_render(items, app::back_mode(english), false, 0);
    std::string answer = ZUB_TRY(app::menu_select(items, "back"));
    std::string_view a = codec::trim(answer);
    // An answer that matches no branch just redraws the menu.
    if (a == "1") action_show(profile, english);
    else if (a == "2") action_add(profile, english);
    else if (a == "3") action_edit(profile, english);
    else if (a == "4") action_delete(profile, english);
    else if (a == "q" || a == "esc" || a == "back" || a == "quit") return {};
  }
}

}  // namespace zub::notes

namespace zub::notes {

// Only stores the handler; the profile is looked up each time the section is opened, not at
// installation. With no open profile, or a failed lookup, the caller gets an error and no menu is
// drawn.
void install_notes_section(app::ShellPlugins& plugins) {
  plugins.notes = [](app::SectionContext& context) -> Status {
    if (!context.main_profile) return fail("no profile is open");
    const profile::MainProfile* record =
        ZUB_TRY(profile::screens::shell_profile_record(*context.main_profile));
    return notes_menu(*record);
  };
}

}  // namespace zub::notes
