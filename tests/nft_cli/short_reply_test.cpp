// The real binary against a node that states a length, writes less in flushed 64 KiB pieces and
// closes: every download fails, says how much came of how much, and leaves no file and no
// folder behind.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/http_server.hpp"
#include "support/process.hpp"

namespace zub::nft_cli {
namespace {

namespace fs = std::filesystem;

std::string short_reply(std::size_t sent, std::size_t announced) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
         std::to_string(announced) + "\r\n\r\n" + std::string(sent, 'x');
}

TEST(NftShortReply, DownloadsFailAndSaveNothing) {
  struct Case {
    std::vector<std::string> words;  // before "--out"
    std::string path;                // what the command asks the node for
    std::size_t sent, announced;
    std::string prefix;              // the error line up to the URL
  };
  const std::vector<Case> cases = {
      {{"nft", "get", "1000000-0-cl=5000000"}, "/nft/1000000-0-cl%3D5000000/image", 1000000,
       5000000, "zub_cli NFT_ERROR: error reading response body from url ("},
      {{"nft", "get", "4999999-0-cl=5000000"}, "/nft/4999999-0-cl%3D5000000/image", 4999999,
       5000000, "zub_cli NFT_ERROR: error reading response body from url ("},
      {{"nft", "ephemeral", "get", "tok"}, "/nft/ephemeral/tok", 1000000, 5000000,
       "zub_cli NFT_ERROR: the node may already have spent the token on this request: "
       "error reading response body from url ("},
      {{"nft", "code", "source", "code1"}, "/nft/code/code1/source", 1000000, 5000000,
       "zub_cli NFT_ERROR: error reading response body from url ("},
  };
  test::CliSandbox box;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.at(1) + " " + c.words.at(2));
    test::RawHttpServer node(short_reply(c.sent, c.announced));
    node.write_in_pieces(65536);
    const fs::path folder = box.root() / "out";
    const fs::path target = folder / "x.bin";
    std::vector<std::string> words = c.words;
    for (const char* w : {"--out", "", "--api", ""}) words.emplace_back(w);
    words[words.size() - 3] = target.string();
    words.back() = node.url();

    auto r = box.run(test::zub_cli_binary(), words);
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.prefix + node.url() + c.path + "): the reply ended after " +
                         std::to_string(c.sent) + " of " + std::to_string(c.announced) +
                         " bytes\n");
    EXPECT_EQ(node.hits(), 1u);
    // The folder the run made for the file goes again with it.
    EXPECT_FALSE(fs::exists(folder)) << "left behind: " << folder;
  }
}

}  // namespace
}  // namespace zub::nft_cli
