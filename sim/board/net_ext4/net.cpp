// Network group: TFTP and FTP transfers through libcurl. Only loopback
// servers are reached; the server text must be a plain address.
#include <curl/curl.h>

#include <cstring>
#include <string>

#include "platform/phys_mem.h"
#include "sim/board/models.h"
#include "sim/board/net_ext4/net_ext4.h"
#include "sim/board/devices/periph.h"

namespace sim {
namespace {

// Destination of one transfer. got never exceeds room, which sink_write relies on when it
// subtracts them.
struct Sink {
  uint8_t *dst;
  uint64_t room;
  uint64_t got;
  bool too_large;
};

size_t sink_write(char *data, size_t size, size_t count, void *user) {
  Sink *s = static_cast<Sink *>(user);
  uint64_t n = (uint64_t)size * count;
  // Compared as a subtraction so that the sum cannot wrap. With room 1000 and got 900, a chunk of
  // 200 exceeds the remaining 100 and is refused whole, leaving the 900 bytes already written in
  // place.
  if (n > s->room - s->got) {
    s->too_large = true;
    return 0;  // aborts the transfer
  }
  std::memcpy(s->dst + s->got, data, n);
  s->got += n;
  return n;
}

// One octet as an address is written canonically: 0-255 in decimal, no
// leading zero, sign or space. libcurl's resolver reads "0127" as octal and
// "127.1" as 127.0.0.1, so anything else might leave the host.
bool canonical_octet(const std::string &s, unsigned *value) {
  // The limit of three digits also keeps std::stoul below from throwing on a huge number or on
  // text that is not a number.
  if (s.empty() || s.size() > 3 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  // A lone "0" passes; "00" and "01" do not.
  if (s.size() > 1 && s[0] == '0') return false;
  *value = static_cast<unsigned>(std::stoul(s));
  return *value < 256;
}

bool loopback_address(const char *server) {
  if (server == nullptr) return false;
  const std::string s = server;
  if (s == "localhost") return true;
  unsigned octets[4];
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    // The last octet runs to the end of the text, so in "127.0.0.1.5" it is "1.5", which the digit
    // check rejects.
    const size_t dot = i < 3 ? s.find('.', start) : s.size();
    if (dot == std::string::npos || !canonical_octet(s.substr(start, dot - start), &octets[i])) return false;
    start = dot + 1;
  }
  return octets[0] == 127;
}

// Escapes each path segment on its own so that the slashes stay separators: "a b/c" becomes
// "a%20b/c". Escaping the whole name at once would turn the slash into %2F.
std::string escaped_path(CURL *curl, const char *file_name) {
  std::string out;
  std::string name = file_name;
  size_t start = 0;
  while (true) {
    size_t slash = name.find('/', start);
    std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    char *e = curl_easy_escape(curl, part.c_str(), (int)part.size());
    out += e;
    curl_free(e);
    if (slash == std::string::npos) break;
    out += '/';
    start = slash + 1;
  }
  return out;
}

// Shared by both protocols. Arguments, server and destination are checked before libcurl is
// touched, and *size changes only on success, from the room available to the bytes received.
int fetch(const char *scheme, uint16_t port, const char *server, const char *user, const char *password,
          const char *file_name, uint64_t dest, uint32_t *size) {
  NetModel &m = net_model();
  if (size == nullptr || file_name == nullptr || file_name[0] == '\0' || !loopback_address(server)) {
    return kSimNetRefused;
  }
  // The full room stated in *size has to lie inside one DDR range, even if the file turns out
  // smaller; sink_write then needs no address checks of its own.
  uint8_t *dst = static_cast<uint8_t *>(phys_to_ptr(dest, *size));
  if (dst == nullptr) return kSimNetRefused;
  // Runs once per process through the static initialiser. A failure is remembered, so later
  // transfers are refused as well.
  static bool curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!curl_ready) return kSimNetRefused;
  CURL *curl = curl_easy_init();
  if (curl == nullptr) return kSimNetRefused;
  Sink sink{dst, *size, 0, false};
  std::string url =
      std::string(scheme) + "://" + server + ":" + std::to_string(port) + "/" + escaped_path(curl, file_name);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, sink_write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, m.timeout_ms);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, m.timeout_ms);
  // Keeps libcurl from using signals for its timeouts, which could disturb the process hosting the
  // simulator.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Limits the handle to the scheme the caller chose.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, scheme);
  // No option negotiation: libcurl takes a server's "tsize 0" for an error,
  // so an empty file would fail instead of arriving with size 0.
  if (std::strcmp(scheme, "tftp") == 0) curl_easy_setopt(curl, CURLOPT_TFTP_NO_OPTIONS, 1L);
  // TFTP passes a null user and so sets no credentials. For FTP, a user without a password logs in
  // with an empty one.
  if (user != nullptr) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, user);
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password != nullptr ? password : "");
  }
  CURLcode rc = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  // Stored before the result is mapped, so the precise libcurl code stays readable behind the
  // coarse return values. A call refused earlier leaves the previous code in place.
  m.last_curl_code = (int)rc;
  // Tested before rc because the short count from sink_write makes libcurl report a write error,
  // which would otherwise come back as kSimNetFailed.
  if (sink.too_large) return kSimNetTooLarge;
  if (rc != CURLE_OK) return kSimNetFailed;
  *size = (uint32_t)sink.got;
  return 0;
}

int ftp_get(const char *eth, const char *server, const char *user, const char *password, const char *file_name,
            uint64_t dest, uint32_t *size) {
  SimBoard &b = board();
  if (auto f = b.enter(BS_GROUP_NET, BS_NET_FTP_GET, {dest, arg(size)}, file_name ? file_name : "")) return *f;
  (void)eth;
  // Recorded before fetch checks anything, so refused and failed requests appear in the list too.
  net_model().transfers.push_back(std::string("ftp ") + (user ? user : "") + "@" + (server ? server : "") + " " +
                                  (file_name ? file_name : ""));
  return fetch("ftp", net_model().ftp_port, server, user, password, file_name, dest, size);
}

int tftp_get(const char *eth, const char *server, const char *file_name, uint64_t dest, uint32_t *size) {
  SimBoard &b = board();
  if (auto f = b.enter(BS_GROUP_NET, BS_NET_TFTP_GET, {dest, arg(size)}, file_name ? file_name : "")) return *f;
  (void)eth;
  net_model().transfers.push_back(std::string("tftp ") + (server ? server : "") + " " + (file_name ? file_name : ""));
  return fetch("tftp", net_model().tftp_port, server, nullptr, nullptr, file_name, dest, size);
}

}  // namespace

NetModel &net_model() {
  static NetModel model;
  return model;
}

void fill_net(SimBoard::GroupOps &ops) {
  ops[BS_NET_FTP_GET] = op_ptr<BsNetFtpGetFn>(ftp_get);
  ops[BS_NET_TFTP_GET] = op_ptr<BsNetTftpGetFn>(tftp_get);
  // This slot is served by the periphery models, not by libcurl.
  ops[BS_NET_GET_MAC_INTERFACE] = op_ptr<BsNetGetMacInterfaceFn>(sim_net_get_mac_interface);
}

}  // namespace sim
