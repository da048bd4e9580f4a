// A second process for the cookie store operations: it acts on the store that XDG_DATA_HOME
// names, as another program of the same user would.
//   cookie_store_helper get HOST      prints GetCookies(HOST)
//   cookie_store_helper file DOMAIN   prints the persistent cookies the file keeps under DOMAIN,
//                                     sorted, one a line: "name=value expiry host|domain"
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cookie_db.h"
#include "platform/cookie_store.h"
#include "web/cookie_store.h"

namespace {

int PrintFile(std::string_view domain) {
  // A connection of its own; opened in the tests' process it would share that process's file
  // locks with the store's connection.
  std::unique_ptr<platform::CookieDb> db = platform::CookieDb::Open(platform::CookieStorePath());
  std::vector<platform::StoredCookie> cookies;
  if (db == nullptr || !db->CollectDomains({domain}, std::time(nullptr), cookies)) return 1;
  std::vector<std::string> lines;
  for (const platform::StoredCookie& c : cookies) {
    lines.push_back(c.name + "=" + c.value + " " + std::to_string(c.expiry) +
                    (c.host_only ? " host\n" : " domain\n"));
  }
  std::sort(lines.begin(), lines.end());
  for (const std::string& line : lines) std::fwrite(line.data(), 1, line.size(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "get") {
    const web::Text cookies = web::GetCookies(args[1]);
    std::fwrite(cookies.data(), 1, cookies.size(), stdout);
    return 0;
  }
  if (args.size() == 2 && args[0] == "file") return PrintFile(args[1]);
  std::fprintf(stderr, "usage: cookie_store_helper get HOST | file DOMAIN\n");
  return 2;
}
