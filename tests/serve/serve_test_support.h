// What the website's suites share: a store in a fresh folder, a website on a free loopback port,
// and real pasted texts.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sample_lines.h"
#include "serve/website.h"
#include "store/receipt_store.h"
#include "temporary_folder.h"
#include "test_helpers.h"
#include "vendor_client.h"

namespace machinedata::serve::testing_support {

// The helpers every native suite shares (test_helpers.h, vendor_client.h).
using namespace machinedata::testing_support;

// The example machine after a processor and a Windows upgrade, on another IP address.
inline const std::string kOtherLine =
    "00-1A-2B-3C-4D-5E|0|4|586|6|10|1000|1|2|-817|192.168.1.11|192.168.1.1";

// The text a browser on a Western Windows sends for the line.
inline std::string PastedText(const std::string& line) {
  return ThroughCodePage(EncodedText(line), 1252);
}

inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The text in single quotes, for a shell command.
inline std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// A form body of the fields, each value %-escaped.
inline std::string FormBody(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body += "&";
    body += name + "=" + httplib::detail::encode_query_param(value);
  }
  return body;
}

// A vendor key that `pasteline licence keygen` made as NAME.pem and NAME.pub, loaded; null when
// it could not be made.
inline std::shared_ptr<SigningKey> MadeSigningKey(const std::string& name) {
  if (RunCommand(std::string(PASTELINE_PATH) + " licence keygen --out " + Quoted(name) +
                 " 2>/dev/null")
          .status != 0) {
    return nullptr;
  }
  auto key = std::make_shared<SigningKey>();
  bool others_can_read = true;
  if (LoadSigningKey(name + ".pem", *key, others_can_read) != KeyFileError::kNone) return nullptr;
  return key;
}

// A website that issues licences with a new vendor key NAME (MadeSigningKey), behind the vendor's
// password, with no limit on receipts; its licence key is null when none could be made.
inline WebsiteOptions IssuingOptions(const std::string& key_name,
                                     const std::string& vendor_password) {
  WebsiteOptions options;
  options.routes.licence.key = MadeSigningKey(key_name);
  options.routes.vendor_password = vendor_password;
  options.routes.max_receipts_per_minute = 0;
  return options;
}

// `pasteline licence check --json` of the licence against the line, with the public half of the
// key NAME.pem that MadeSigningKey made.
inline ToolRun CheckLicenceWithCommandLine(const std::string& key_name, const std::string& licence,
                                           const std::string& line) {
  return RunCommand(std::string(PASTELINE_PATH) + " licence check --json --public-key " +
                    Quoted(key_name + ".pub") + " --line " + Quoted(line) + " " + Quoted(licence));
}

// A plain TCP connection to the port on 127.0.0.1, for requests that a client library would not
// send; -1 when it cannot be made.
// A self-signed certificate for 127.0.0.1, made by openssl as cert.pem beside its key.pem in the
// folder; new_key is openssl's -newkey argument ("rsa:2048", "ec -pkeyopt ..."). Fails the test
// when it cannot be made.
inline void MakeTestCertificate(const std::string& folder, const std::string& new_key) {
  const std::string command = "openssl req -x509 -newkey " + new_key +
                              " -nodes -days 2 -subj /CN=127.0.0.1 "
                              "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
                              folder + "/key.pem' -out '" + folder + "/cert.pem' 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

inline int ConnectToLoopback(int port) {
  const int socket_fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(socket_fd);
    return -1;
  }
  return socket_fd;
}

// A website serving a store on a free loopback port, from its own thread.
class RunningWebsite {
 public:
  RunningWebsite(const std::string& store_path, WebsiteOptions options) {
    options.http.host = "127.0.0.1";
    options.http.port = 0;
    std::string error;
    store_ = ReceiptStore::Open(store_path, error);
    EXPECT_NE(store_, nullptr) << error;
    if (!store_) return;
    website_ = std::make_unique<Website>(std::move(options), *store_);
    bound_ = website_->Bind(error);
    EXPECT_TRUE(bound_) << error;
    if (bound_) serving_ = std::thread([this] { website_->Serve(); });
  }
  ~RunningWebsite() { Stop(); }

  void Stop() {
    if (bound_) website_->Stop();
    if (serving_.joinable()) serving_.join();
    bound_ = false;
  }
  int port() const { return website_ ? website_->port() : 0; }
  bool ok() const { return bound_; }
  ReceiptStore& store() { return *store_; }

  httplib::Client Client() const {
    httplib::Client client("127.0.0.1", port());
    client.set_read_timeout(10, 0);
    return client;
  }

 private:
  std::unique_ptr<ReceiptStore> store_;
  std::unique_ptr<Website> website_;
  bool bound_ = false;
  std::thread serving_;
};

}  // namespace machinedata::serve::testing_support
