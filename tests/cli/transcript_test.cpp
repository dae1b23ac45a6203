// Runs every transcript under cases/ against the built zub_cli, each in a sandbox of its own.
//
// A transcript is a list of steps, one per line, carried out in order ("#" starts a comment):
//   env: NAME=value          set a variable for the later runs     unset: NAME
//   file: PATH TEXT          write a file (folders created; a PATH in '...' keeps its blanks)
//   input: TEXT              standard input of the next run (+ "\n")
//   server: METHOD PATH STATUS BODY   a loopback server reply (the server starts on first use)
//   server-stall: METHOD PATH         a reply that never comes while the test runs
//   run: WORDS               run zub_cli and wait; the checks below look at this run
//   run-stdout: TARGET WORDS as run, standard output going to the file TARGET (/dev/full, say)
//                            or, for "closed", closed; the stdout checks then see nothing
//   start: WORDS             start zub_cli in the background       wait-requests: N
//   signal: INT|TERM|HUP     signal the background run and wait for it; checks look at it
//   finish:                  wait for the background run
//   binary: copy             later runs use a copy of zub_cli (with its manifest) in ${ROOT}/bin
//   binary: drop-manifest    remove the copy's signed manifest
//   binary: change-byte      change one byte of the copy (in a section the loader never maps)
// Checks of the last run:
//   exit: N                  stdout: LINE / stderr: LINE (all lines together, exactly)
//   stdout-has: TEXT         stderr-has: TEXT    stdout-lacks: TEXT   stderr-lacks: TEXT
//   stdout-empty             stderr-empty        stderr-lines: N      stdout-lines: N
//   stdout-json: /POINTER JSON      stderr-json: /POINTER JSON   (the stream is one JSON document)
//   exists: PATH             missing: PATH
// Checks of the server:
//   requests: N              request: METHOD PATH (the latest such request is then "current")
//   request-header: NAME VALUE       request-body: TEXT        request-lacks-header: NAME
//   requests-lack: TEXT      no request the server saw holds TEXT (target, headers, body)
// Words are split at blanks; '...' keeps blanks inside one word. Placeholders in every value:
// ${SERVER} (the server's base URL), ${PORT} (its port), ${DATA}, ${HOME}, ${XDG}, ${ROOT}, and
// ${CR}, ${LF} for a carriage return and a line feed inside a word, ${U+HEX} for the character of
// that code point (${U+9} a tab, ${U+A0} a no-break space: what a reader of the file cannot see),
// ${X+HEX} for the byte of that value alone (${X+FF}: no character, as a file name may hold).

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/http_server.hpp"
#include "support/process.hpp"
#include "support/text_lines.hpp"

namespace zub::test {
namespace {

namespace fs = std::filesystem;

// How long a background run or the requests it makes may take before they count as hung: a limit
// only catches a hang, and a loaded machine may take many times a run's usual second.
constexpr std::chrono::seconds kHangLimit(120);

std::vector<fs::path> case_files() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(ZUB_CLI_CASES_DIR))
    if (entry.path().extension() == ".txt") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::string utf8_of(char32_t c) {
  const auto byte = [](char32_t b) { return static_cast<char>(b); };
  if (c < 0x80) return std::string(1, byte(c));
  if (c < 0x800) return {byte(0xC0 | (c >> 6)), byte(0x80 | (c & 0x3F))};
  if (c < 0x10000)
    return {byte(0xE0 | (c >> 12)), byte(0x80 | ((c >> 6) & 0x3F)), byte(0x80 | (c & 0x3F))};
  return {byte(0xF0 | (c >> 18)), byte(0x80 | ((c >> 12) & 0x3F)), byte(0x80 | ((c >> 6) & 0x3F)),
          byte(0x80 | (c & 0x3F))};
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class Transcript {
 public:
  explicit Transcript(fs::path file) : file_(std::move(file)) {}

  void run() {
    std::ifstream in(file_);
    ASSERT_TRUE(in) << file_;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
      ++number;
      if (line.empty() || line.front() == '#') continue;
      std::size_t colon = line.find(':');
      std::string key = line.substr(0, colon);
      std::string value;
      if (colon != std::string::npos) {
        value = line.substr(colon + 1);
        if (!value.empty() && value.front() == ' ') value.erase(0, 1);
      }
      SCOPED_TRACE(fmt_line(number, line));
      step(key, expand(value));
      if (testing::Test::HasFatalFailure()) return;
    }
    check_streams();
  }

 private:
  static std::string fmt_line(int number, const std::string& line) {
    return std::to_string(number) + ": " + line;
  }

  std::string expand(std::string text) {
    if (text.find("${SERVER}") != std::string::npos || text.find("${PORT}") != std::string::npos)
      server();
    const std::string base = server_ ? server_->base_url() : "";
    const std::pair<std::string, std::string> vars[] = {
        {"${SERVER}", base},
        {"${PORT}", base.substr(base.rfind(':') + 1)},
        {"${CR}", "\r"},
        {"${LF}", "\n"},
        {"${DATA}", box_.data_dir().string()},
        {"${HOME}", box_.home().string()},
        {"${XDG}", box_.xdg_data_home().string()},
        {"${ROOT}", box_.root().string()},
    };
    for (const auto& [name, value] : vars) {
      for (std::size_t at; (at = text.find(name)) != std::string::npos;)
        text.replace(at, name.size(), value);
    }
    for (std::size_t at; (at = text.find("${U+")) != std::string::npos;) {
      const std::size_t end = text.find('}', at);
      const auto code = static_cast<char32_t>(std::stoul(text.substr(at + 4, end - at - 4), nullptr, 16));
      text.replace(at, end + 1 - at, utf8_of(code));
    }
    for (std::size_t at; (at = text.find("${X+")) != std::string::npos;) {
      const std::size_t end = text.find('}', at);
      const auto byte = static_cast<char>(std::stoul(text.substr(at + 4, end - at - 4), nullptr, 16));
      text.replace(at, end + 1 - at, std::string(1, byte));
    }
    return text;
  }

  TestServer& server() {
    if (!server_) server_ = TestServer::http();
    return *server_;
  }

  void step(const std::string& key, const std::string& value) {
    if (key == "env") {
      std::size_t eq = value.find('=');
      box_.env()[value.substr(0, eq)] = eq == std::string::npos ? "" : value.substr(eq + 1);
    } else if (key == "unset") {
      box_.env().erase(value);
    } else if (key == "file") {
      const bool quoted = value.starts_with('\'');
      const std::size_t path_end = quoted ? value.find('\'', 1) : value.find(' ');
      fs::path path = quoted ? value.substr(1, path_end - 1) : value.substr(0, path_end);
      const std::size_t space = quoted ? value.find(' ', path_end) : path_end;
      fs::create_directories(path.parent_path());
      std::ofstream(path) << (space == std::string::npos ? "" : value.substr(space + 1));
    } else if (key == "input") {
      input_ = value + "\n";
    } else if (key == "server") {
      auto w = zub::test::shell_words(value);
      ASSERT_GE(w.size(), 3u);
      std::string body;
      for (std::size_t i = 3; i < w.size(); ++i) body += (i > 3 ? " " : "") + w[i];
      server().reply(w[0], w[1], std::stoi(w[2]), body);
    } else if (key == "server-stall") {
      auto w = zub::test::shell_words(value);
      ASSERT_EQ(w.size(), 2u);
      TestServer* s = &server();
      s->on(w[0], w[1], [s](const httplib::Request&, httplib::Response& res) {
        s->wait_or_stop(std::chrono::seconds(60));
        res.status = 503;
      });
    } else if (key == "binary") {
      binary_step(value);
    } else if (key == "run") {
      check_streams();
      last_ = box_.run(program(), zub::test::shell_words(value), input_);
      input_.clear();
      ASSERT_FALSE(last_.timed_out) << "zub_cli did not finish";
    } else if (key == "run-stdout") {
      check_streams();
      std::vector<std::string> words = zub::test::shell_words(value);
      ASSERT_FALSE(words.empty()) << "run-stdout: TARGET WORDS";
      const std::string target = words.front();
      // The shell gives the run its standard output and then becomes zub_cli.
      words.front() = program().string();
      words.insert(words.begin(), target == "closed" ? R"(exec "$0" "$@" >&-)" : R"(exec "$0" "$@" >")" + target + "\"");
      words.insert(words.begin(), "-c");
      last_ = box_.run("/bin/sh", words, input_);
      input_.clear();
      ASSERT_FALSE(last_.timed_out) << "zub_cli did not finish";
    } else if (key == "start") {
      check_streams();
      background_.emplace(box_.start(program(), zub::test::shell_words(value), input_));
      input_.clear();
    } else if (key == "wait-requests") {
      std::size_t want = std::stoul(value);
      auto deadline = std::chrono::steady_clock::now() + kHangLimit;
      while (server().request_count() < want && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ASSERT_GE(server().request_count(), want) << "the server did not see the requests";
    } else if (key == "signal" || key == "finish") {
      check_streams();
      ASSERT_TRUE(background_.has_value()) << "no background run";
      if (key == "signal") {
        int number = value == "INT" ? SIGINT : value == "TERM" ? SIGTERM : SIGHUP;
        background_->send_signal(number);
      }
      last_ = background_->wait(kHangLimit);
      background_.reset();
      ASSERT_FALSE(last_.timed_out) << "the background run did not end";
    } else if (key == "exit") {
      EXPECT_EQ(last_.exit_code, std::stoi(value)) << streams();
    } else if (key == "stdout") {
      want_out_.push_back(value);
    } else if (key == "stderr") {
      want_err_.push_back(value);
    } else if (key == "stdout-has") {
      EXPECT_NE(last_.out.find(value), std::string::npos) << streams();
    } else if (key == "stderr-has") {
      EXPECT_NE(last_.err.find(value), std::string::npos) << streams();
    } else if (key == "stdout-lacks") {
      EXPECT_EQ(last_.out.find(value), std::string::npos) << streams();
    } else if (key == "stderr-lacks") {
      EXPECT_EQ(last_.err.find(value), std::string::npos) << streams();
    } else if (key == "stdout-empty") {
      EXPECT_EQ(last_.out, "") << streams();
    } else if (key == "stderr-empty") {
      EXPECT_EQ(last_.err, "") << streams();
    } else if (key == "stdout-lines") {
      EXPECT_EQ(lines_of(last_.out).size(), std::stoul(value)) << streams();
    } else if (key == "stderr-lines") {
      EXPECT_EQ(lines_of(last_.err).size(), std::stoul(value)) << streams();
    } else if (key == "stdout-json" || key == "stderr-json") {
      check_json(key == "stdout-json" ? last_.out : last_.err, value);
    } else if (key == "exists") {
      EXPECT_TRUE(fs::exists(value)) << value;
    } else if (key == "missing") {
      EXPECT_FALSE(fs::exists(value)) << value;
    } else if (key == "requests") {
      EXPECT_EQ(server().request_count(), std::stoul(value));
    } else if (key == "requests-lack") {
      for (const RecordedRequest& r : server().requests()) {
        std::string seen = r.method + " " + r.target + "\n" + r.body;
        for (const auto& [name, header] : r.headers) seen += "\n" + name + ": " + header;
        EXPECT_EQ(seen.find(value), std::string::npos) << seen;
      }
    } else if (key == "request") {
      auto w = zub::test::shell_words(value);
      ASSERT_EQ(w.size(), 2u);
      current_request_.reset();
      for (const RecordedRequest& r : server().requests())
        if (r.method == w[0] && r.path == w[1]) current_request_ = r;
      ASSERT_TRUE(current_request_.has_value()) << "no request " << value;
    } else if (key == "request-header") {
      ASSERT_TRUE(current_request_.has_value());
      std::size_t space = value.find(' ');
      EXPECT_EQ(current_request_->header(value.substr(0, space)), value.substr(space + 1));
    } else if (key == "request-lacks-header") {
      ASSERT_TRUE(current_request_.has_value());
      EXPECT_FALSE(current_request_->header(value).has_value());
    } else if (key == "request-body") {
      ASSERT_TRUE(current_request_.has_value());
      EXPECT_EQ(current_request_->body, value);
    } else {
      FAIL() << "unknown step '" << key << "'";
    }
  }

  fs::path program() const { return copy_ ? *copy_ : zub_cli_binary(); }

  void binary_step(const std::string& what) {
    if (what == "copy") {
      const fs::path dir = box_.root() / "bin";
      fs::create_directories(dir);
      copy_ = dir / "zub_cli";
      fs::copy_file(zub_cli_binary(), *copy_, fs::copy_options::overwrite_existing);
      fs::copy_file(zub_cli_binary().string() + ".manifest.json",
                    copy_->string() + ".manifest.json", fs::copy_options::overwrite_existing);
      fs::permissions(*copy_, fs::perms::owner_all);
      return;
    }
    ASSERT_TRUE(copy_.has_value()) << "binary: copy comes first";
    if (what == "drop-manifest") {
      ASSERT_TRUE(fs::remove(copy_->string() + ".manifest.json"));
    } else if (what == "change-byte") {
      // The compiler's identification note: kept in the file, never mapped or run.
      std::stringstream content;
      content << std::ifstream(*copy_, std::ios::binary).rdbuf();
      std::string bytes = content.str();
      std::size_t at = bytes.rfind("GCC: (");
      if (at == std::string::npos) at = bytes.rfind("clang version");
      ASSERT_NE(at, std::string::npos) << "no compiler note in zub_cli";
      std::fstream file(*copy_, std::ios::binary | std::ios::in | std::ios::out);
      file.seekp(static_cast<std::streamoff>(at + 1));
      file.put(static_cast<char>(bytes[at + 1] ^ 0x20));
      ASSERT_TRUE(file.good()) << "cannot change " << *copy_;
    } else {
      FAIL() << "unknown binary step '" << what << "'";
    }
  }

  void check_json(const std::string& text, const std::string& spec) {
    std::size_t space = spec.find(' ');
    ASSERT_NE(space, std::string::npos) << spec;
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << "not one JSON document:\n" << text;
    nlohmann::json want = nlohmann::json::parse(spec.substr(space + 1), nullptr, false);
    ASSERT_FALSE(want.is_discarded()) << spec;
    nlohmann::json::json_pointer pointer(spec.substr(0, space));
    ASSERT_TRUE(doc.contains(pointer)) << spec << "\n" << text;
    EXPECT_EQ(doc.at(pointer), want) << spec;
  }

  // Whole-stream checks: the collected stdout:/stderr: lines against the last run.
  void check_streams() {
    auto join = [](const std::vector<std::string>& lines) {
      std::string text;
      for (const std::string& l : lines) text += l + "\n";
      return text;
    };
    if (!want_out_.empty()) {
      EXPECT_EQ(last_.out, join(want_out_));
    }
    if (!want_err_.empty()) {
      EXPECT_EQ(last_.err, join(want_err_));
    }
    want_out_.clear();
    want_err_.clear();
  }

  std::string streams() const {
    return "exit " + std::to_string(last_.exit_code) + "\n--- stdout\n" + last_.out +
           "--- stderr\n" + last_.err;
  }

  fs::path file_;
  CliSandbox box_;
  std::unique_ptr<TestServer> server_;
  std::optional<RunningProcess> background_;
  ProcessResult last_;
  std::string input_;
  std::vector<std::string> want_out_, want_err_;
  std::optional<RecordedRequest> current_request_;
  std::optional<fs::path> copy_;  // the copy of zub_cli later runs use, after "binary: copy"
};

class CliTranscript : public testing::TestWithParam<fs::path> {};

TEST_P(CliTranscript, Runs) { Transcript(GetParam()).run(); }

INSTANTIATE_TEST_SUITE_P(Cases, CliTranscript, testing::ValuesIn(case_files()),
                         [](const testing::TestParamInfo<fs::path>& info) {
                           std::string name = info.param.stem().string();
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
}  // namespace zub::test
