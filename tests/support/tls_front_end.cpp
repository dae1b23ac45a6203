#include "support/tls_front_end.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <openssl/bio.h>
#include <openssl/pem.h>

#include "support/ports.hpp"

namespace zub::test {
namespace {

constexpr const char* kSocatBinary = "/usr/bin/socat";

std::string private_key_pem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (bio == nullptr ||
      PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    BIO_free(bio);
    throw std::runtime_error("TLS front end: cannot write the key");
  }
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return pem;
}

}  // namespace

bool TlsFrontEnd::available() { return ::access(kSocatBinary, X_OK) == 0; }

TlsFrontEnd::TlsFrontEnd(const TestCertificate& cert, int backend_port, std::string listen_host)
    : host_(std::move(listen_host)), backend_port_(backend_port) {
  if (!available()) throw std::runtime_error("socat is not installed (apt-get install socat)");
  dir_.write("cert.pem", cert.pem());
  dir_.write("key.pem", private_key_pem(cert.key()));
  for (int attempt = 0; attempt < 5; ++attempt)
    if (try_start(free_port(host_))) return;
  throw std::runtime_error("socat did not start: " + log());
}

TlsFrontEnd::~TlsFrontEnd() { stop(); }

bool TlsFrontEnd::try_start(int port) {
  if (port <= 0) return false;
  const std::string log_path = (dir_ / "socat.log").string();
  // Peers are not asked for certificates (verify=0): the front end only terminates TLS.
  const std::string listen = "OPENSSL-LISTEN:" + std::to_string(port) + ",bind=" + host_ +
                             ",reuseaddr,fork,verify=0,cert=" + (dir_ / "cert.pem").string() +
                             ",key=" + (dir_ / "key.pem").string();
  const std::string target = "TCP:127.0.0.1:" + std::to_string(backend_port_);
  std::ofstream(log_path, std::ios::trunc).close();
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // A group of its own, so that stop() also ends the children socat forks per connection.
    ::setpgid(0, 0);
    int out = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    ::execl(kSocatBinary, kSocatBinary, "-d", "-d", listen.c_str(), target.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::setpgid(pid, pid);  // also here, so the group exists before stop() can run
  pid_ = pid;
  port_ = port;
  // socat says "listening on" once the socket is bound; a probe connection would cost a failed
  // handshake in the log.
  for (int i = 0; i < 100; ++i) {
    if (log().find("listening on") != std::string::npos) return true;
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  stop();
  return false;
}

void TlsFrontEnd::stop() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::string TlsFrontEnd::log() const {
  std::ifstream in(dir_ / "socat.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace zub::test
