// Drives InternetSetCookieA with arbitrary URL, name and cookie data (separated by NUL bytes in
// the input) against a real store in a temporary data directory, then reads the URL back: a
// write never crashes, and what a read answers is one clean header value.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdlib.h>
#include <string>
#include <string_view>
#include <unistd.h>

#include "fuzz/fuzz_check.h"
#include "platform/cookie_parser.h"
#include "platform/cookie_rules.h"
#include "platform/cookie_store.h"

namespace {

std::string& DataHome() {
  static std::string path;
  return path;
}

void RemoveDataHome() {
  std::error_code ignored;
  std::filesystem::remove_all(DataHome(), ignored);
}

// Splits off the text up to the next NUL byte.
std::string NextPart(std::string_view& input) {
  std::size_t nul = input.find('\0');
  std::string part(input.substr(0, nul));
  input = nul == std::string_view::npos ? std::string_view{} : input.substr(nul + 1);
  return part;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (std::filesystem::temp_directory_path() / "kv-cookie-fuzz-XXXXXX").string();
  if (!mkdtemp(pattern.data())) abort();
  DataHome() = pattern;
  setenv("XDG_DATA_HOME", pattern.c_str(), 1);
  atexit(RemoveDataHome);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string url = NextPart(input);
  std::string name = NextPart(input);
  std::string cookie_data(input);  // a NUL inside ends the text, as it would for the caller

  auto parsed = platform::ParseCookieData(name, cookie_data);
  if (parsed) CHECK(!parsed->name.empty() && parsed->name.find_first_of("=;") == std::string::npos);

  bool stored = platform::InternetSetCookieA(url.c_str(), name.c_str(), cookie_data.c_str());
  CHECK(!stored || platform::ParseCookieUrl(url.c_str()).has_value());

  char buffer[8192];
  platform::DWORD buffer_size = sizeof buffer;
  if (platform::InternetGetCookieExA(url.c_str(), nullptr, buffer, &buffer_size,
                                     platform::INTERNET_COOKIE_HTTPONLY, nullptr)) {
    CHECK(buffer_size < sizeof buffer && buffer[buffer_size] == '\0');
    for (platform::DWORD i = 0; i < buffer_size; ++i) {
      auto b = static_cast<unsigned char>(buffer[i]);
      CHECK(b >= 0x20 || b == '\t');
    }
  }
  return 0;
}
