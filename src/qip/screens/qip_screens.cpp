/*
 * Provides the interactive console screens for creating and checking an attestation, and plugs
 * them into the shell together with publishing and lookup. Each screen asks for its paths, trims
 * and converts the answers, calls the shared attestation code, prints the outcome and waits for
 * Enter. A failure returns at once as a status, without reaching that pause.
 */
#include "qip/screens/qip_screens.hpp"

#include <fmt/format.h>

#include "app/console.hpp"
#include "app/lang.hpp"
#include "app/prompt.hpp"
#include "app/text.hpp"
#include "codec/text.hpp"
#include "profile/screens/shell_services.hpp"
#include "qip/attest.hpp"
#include "qip/network.hpp"
#include "platform/paths.hpp"

namespace zub::qip::screens {

namespace qip_screen_texts {
// Each text is an English and Russian pair; calling it with the `english` flag picks one.
constexpr app::Text kFilePath{"File path: ", "Путь к файлу: "};
constexpr app::Text kQipPath{"QIP path: ", "Путь к .qip: "};
constexpr app::Text kOutput{"Output .qip", "Выходной .qip"};
constexpr app::Text kFileRequired{"file path is required", "путь к файлу обязателен"};
constexpr app::Text kQipRequired{"path to the .qip file is required", "путь к файлу .qip обязателен"};
constexpr app::Text kWritten{"QIP written", "QIP создан"};
}  // namespace qip_screen_texts

// Takes a profile that is already open, so no password is asked here.
Status qip_create_menu(const profile::MainProfile& profile) {
  namespace t = qip_screen_texts;
  const bool english = app::ui_is_english();
  std::string file_answer = ZUB_TRY(app::prompt_line(t::kFilePath(english)));
  std::string file = platform::typed_path(codec::trim(file_answer));
  if (file.empty()) return fail("{}", t::kFileRequired(english));
  // The file is read before the output is asked: a file that cannot be read is said first.
  const Bytes content = ZUB_TRY(qip_read_artifact(file));
  const std::string default_out = file + ".qip";
  std::string out_answer = ZUB_TRY(app::prompt_line(fmt::format("{} [{}]: ", t::kOutput(english), app::value_rows(default_out))));
  // `typed` is a view into out_answer, which has to stay alive until the output path is built.
  std::string_view typed = codec::trim(out_answer);
  // A blank answer accepts the name shown in brackets: for `a.txt` that is `a.txt.qip`.
  std::string output = typed.empty() ? default_out : platform::typed_path(typed);
  QipFile record = ZUB_TRY(qip_attest_content(profile, file, content, output, "file"));
  app::out(fmt::format("{}: {}\n", t::kWritten(english), app::value_rows(output)));
  app::out(fmt::format("artifact_hash: {}\n", app::value_rows(record.artifact_hash)));
  app::out(fmt::format("author_profile_id: {}\n", app::value_rows(record.author_profile_id)));
  // Flushed before the pause, so the result is on screen while the program waits for the key.
  app::flush_quietly();
  app::pause_press_enter();
  return {};
}

Status qip_verify_menu() {
  namespace t = qip_screen_texts;
  const bool english = app::ui_is_english();
  std::string file_answer = ZUB_TRY(app::prompt_line(t::kFilePath(english)));
  std::string file = platform::typed_path(codec::trim(file_answer));
  if (file.empty()) return fail("{}", t::kFileRequired(english));
  std::string qip_answer = ZUB_TRY(app::prompt_line(t::kQipPath(english)));
  std::string qip_path = platform::typed_path(codec::trim(qip_answer));
  if (qip_path.empty()) return fail("{}", t::kQipRequired(english));
  // An error here means the check could not be carried out. A completed check that did not pass is
  // shown below as INVALID and the screen still returns success, unlike the command-line `verify`,
  // which reports it as an error.
  QipVerification checked = ZUB_TRY(qip_check_file(file, qip_path));
  if (checked.valid)
    app::out("\x1b[38;2;120;220;140mVALID\x1b[0m\n" + qip_verification_lines(checked, english, &app::value_rows));
  else
    app::out(fmt::format("\x1b[38;2;220;190;120mINVALID / {}\x1b[0m\n", qip_failed_check_text(checked.failed, english)));
  app::flush_quietly();
  app::pause_press_enter();
  return {};
}

// The callbacks capture nothing, so they depend on no object from this call and can be kept by the
// shell.
void install_qip_section(app::ShellPlugins& plugins) {
  plugins.qip_create_menu = [](app::MainProfile& shell_profile) -> Status {
    // The shell hands over its own profile type; the signing record is looked up from it on every
    // call, and a failed lookup ends before the first prompt.
    const profile::MainProfile* record = ZUB_TRY(profile::screens::shell_profile_record(shell_profile));
    return qip_create_menu(*record);
  };
  plugins.qip_verify_menu = [] { return qip_verify_menu(); };
  plugins.qip_publish = [](std::string_view path, std::string_view api) -> Result<app::QipPublication> {
    QipFile record = ZUB_TRY(qip_publish(std::string(path), api));
    // The shell gets just the id and root; the rest of the node's answer is in the rewritten file.
    return app::QipPublication{record.zub_record.record_id, record.zub_record.qip_root};
  };
  plugins.qip_find_by_hash = [](std::string_view api, std::string_view hash) { return qip_find_by_hash(api, hash); };
}

}  // namespace zub::qip::screens
