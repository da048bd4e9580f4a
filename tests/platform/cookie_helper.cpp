// A second process for the cookie store tests: it acts on the store that XDG_DATA_HOME names,
// as another program of the same user would.
//   cookie_helper set URL NAME DATA      exit 0 when InternetSetCookieA succeeds
//   cookie_helper get URL                prints the cookies (HttpOnly included); exit 3 when none
//   cookie_helper write-many TAG COUNT   writes COUNT persistent cookies over 50 hosts
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/cookie_store.h"

namespace {

int Get(const char* url) {
  std::vector<char> buffer(1 << 20);
  platform::DWORD size = static_cast<platform::DWORD>(buffer.size());
  if (!platform::InternetGetCookieExA(url, "", buffer.data(), &size,
                                      platform::INTERNET_COOKIE_HTTPONLY, nullptr)) {
    return platform::GetLastError() == platform::ERROR_NO_MORE_ITEMS ? 3 : 1;
  }
  std::fwrite(buffer.data(), 1, size, stdout);
  return 0;
}

int WriteMany(const std::string& tag, int count) {
  for (int i = 0; i < count; ++i) {
    std::string url = "http://h" + std::to_string(i % 50) + "-" + tag + ".example/";
    std::string name = "c" + std::to_string(i);
    std::string data = tag + "-" + std::to_string(i) + "; max-age=3600; path=/";
    if (!platform::InternetSetCookieA(url.c_str(), name.c_str(), data.c_str())) {
      std::fprintf(stderr, "write %d failed: %u\n", i, platform::GetLastError());
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "set") {
    return platform::InternetSetCookieA(argv[2], argv[3], argv[4]) ? 0 : 1;
  }
  if (args.size() == 2 && args[0] == "get") return Get(argv[2]);
  if (args.size() == 3 && args[0] == "write-many") return WriteMany(args[1], std::atoi(argv[3]));
  std::fprintf(stderr, "usage: cookie_helper set|get|write-many ...\n");
  return 2;
}
