/*
 * Tests the cookie store behind InternetSetCookieA, InternetGetCookieExA, CookieHeaderFor and
 * StoreSetCookie, each case against a fresh data directory chosen through XDG_DATA_HOME.
 * Persistent cookies go to a cookies.sqlite file with its -wal and -shm companions, which a helper
 * program run through RunChild or ChildProcess also reads and writes as a second process. Session
 * cookies are seen only by the process that set them. The cases cover read order, HttpOnly and
 * Secure, domain and path attributes, deletion by expiry, the read-buffer contract, eviction, file
 * modes and concurrent writers. Every test relies on SetUp having set the environment before its
 * first store call.
 */
#include "platform/cookie_store.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/cookie_jar.h"
#include "tests/support/child_process.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// A far-future expiry: appending it makes a cookie persistent, so it is written to the file and
// seen by child processes.
constexpr const char* kFuture = "expires=Sun, 8-Aug-2088 8:0:0 GMT";

// Sets an environment variable for the life of the object, then restores the old value.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  // old_ is empty when the variable was unset before, so the destructor unsets it rather than
  // setting it to an empty string.
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; every use here passes a string
  // literal.
  const char* name_;
  std::optional<std::string> old_;
};

using kvtest::ChildProcess;
using kvtest::ChildResult;

// Runs the helper program given by KV_COOKIE_HELPER with args; the tests check the out and
// exit_code of its result.
ChildResult RunChild(const std::vector<std::string>& args) {
  return kvtest::RunProgram(KV_COOKIE_HELPER, args);
}

// With an empty name, data carries 'name=value' itself; otherwise data is the value followed by
// attributes. Returns true when the store accepted the write.
bool Set(const std::string& url, const std::string& name, const std::string& data) {
  return InternetSetCookieA(url.c_str(), name.c_str(), data.c_str()) != kFalse;
}

// The cookies the store answers for `url` (HttpOnly ones included unless `flags` is 0);
// nothing when the read fails.
std::optional<std::string> Get(const std::string& url, const char* name = "",
                               DWORD flags = INTERNET_COOKIE_HTTPONLY) {
  // 1 << 20 bytes, far larger than any result here, so the insufficient-buffer path is not taken.
  // On success size is the text length without the terminating zero.
  std::vector<char> buffer(1 << 20);
  DWORD size = static_cast<DWORD>(buffer.size());
  // Any failure, including 'no cookies', becomes nullopt, so a test cannot tell an empty jar from
  // a refused read here.
  if (!InternetGetCookieExA(url.c_str(), name, buffer.data(), &size, flags, nullptr)) {
    return std::nullopt;
  }
  return std::string(buffer.data(), size);
}

// Every test gets a data directory of its own, not yet created: the store must make it.
class CookieStoreTest : public ::testing::Test {
 protected:
  // mkdtemp fills in the XXXXXX in place and creates root_. data_home_ beneath it is left
  // uncreated, so tests can check that the store makes it.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kv-cookies-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    data_home_ = root_ + "/data";
    // The store path follows XDG_DATA_HOME, so this must be set before any store call in the test.
    env_.emplace("XDG_DATA_HOME", data_home_);
  }
  void TearDown() override {
    // The variable is restored before the directory is removed. Removal errors are ignored, so a
    // failed test still cleans up what it can.
    env_.reset();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  std::string root_;
  std::string data_home_;
  std::optional<ScopedEnv> env_;
};

TEST_F(CookieStoreTest, ReadsLongerPathsFirstThenOlderAcrossFileAndSession) {
  const std::string url = "http://shop.example.com/a/b/page";
  // Persistent and session cookies mixed: the order must not depend on where a cookie is kept.
  ASSERT_TRUE(Set(url, "", std::string("root=1; path=/; ") + kFuture));
  ASSERT_TRUE(Set(url, "", "ab=2; path=/a/b"));
  ASSERT_TRUE(Set(url, "", std::string("a=3; path=/a; ") + kFuture));
  ASSERT_TRUE(Set(url, "", "root2=4; path=/"));
  ASSERT_TRUE(Set(url, "ab2", std::string("\xc4\xe3\xba\xc3; path=/a/b; ") + kFuture));

  // Longer paths come first, then creation order among equal paths, whether a cookie lives in the
  // file or the session jar. '/ab' gets only the '/' cookies because '/a' does not path-match it.
  EXPECT_EQ(Get("http://shop.example.com/a/b/c"),
            "ab=2; ab2=\xc4\xe3\xba\xc3; a=3; root=1; root2=4");
  EXPECT_EQ(Get("http://shop.example.com/a/x"), "a=3; root=1; root2=4");
  EXPECT_EQ(Get("http://shop.example.com/ab"), "root=1; root2=4");
  EXPECT_EQ(Get("http://shop.example.com/a/b/c", "a"), "a=3");

  // A replaced cookie keeps its place, even when it moves from the file to the session jar.
  ASSERT_TRUE(Set(url, "root", "9; path=/"));
  EXPECT_EQ(Get("http://shop.example.com/"), "root=9; root2=4");
  // root lost its expiry when replaced, so it left the file. The child, reading only the file,
  // therefore sees ab2 and a but not root.
  EXPECT_EQ(RunChild({"get", "http://shop.example.com/a/b/c"}).out, "ab2=\xc4\xe3\xba\xc3; a=3");
}

TEST_F(CookieStoreTest, HttpOnlyHiddenFromPlainReadsButSentWithRequests) {
  const std::string url = "http://example.com/";
  ASSERT_TRUE(Set(url, "", std::string("h=1; HttpOnly; ") + kFuture));
  // A plain read (flags 0) that finds only HttpOnly cookies fails with ERROR_NO_MORE_ITEMS rather
  // than returning an empty string.
  EXPECT_EQ(Get(url, "", 0), std::nullopt);
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);

  ASSERT_TRUE(Set(url, "p", "2"));
  char buffer[64];
  DWORD size = sizeof buffer;
  // InternetGetCookieA reads like flags 0, so h is left out.
  ASSERT_TRUE(InternetGetCookieA(url.c_str(), "", buffer, &size));
  EXPECT_EQ(std::string(buffer, size), "p=2");
  EXPECT_EQ(Get(url, "", 0), "p=2");
  EXPECT_EQ(Get(url, "", INTERNET_COOKIE_HTTPONLY), "h=1; p=2");
  // The request header includes HttpOnly cookies.
  EXPECT_EQ(CookieHeaderFor(url), "h=1; p=2");

  // The caller acts for the user: it may delete an HttpOnly cookie.
  ASSERT_TRUE(Set(url, "h", "delete; expires=Fri, 1-Jan-1999 1:1:1 GMT; path=/"));
  EXPECT_EQ(Get(url), "p=2");
}

TEST_F(CookieStoreTest, SecureCookiesOnlyOverHttps) {
  ASSERT_TRUE(Set("https://bank.example.com/", "", "s=1; Secure"));
  ASSERT_TRUE(Set("https://bank.example.com/", "", std::string("n=2; ") + kFuture));
  // s is Secure, so only https reads and headers include it. The scheme is matched without regard
  // to case, as the HTTPS URL shows.
  EXPECT_EQ(Get("http://bank.example.com/"), "n=2");
  EXPECT_EQ(Get("https://bank.example.com/"), "s=1; n=2");
  EXPECT_EQ(CookieHeaderFor("http://bank.example.com/x"), "n=2");
  EXPECT_EQ(CookieHeaderFor("HTTPS://bank.example.com/x"), "s=1; n=2");

  // Plain http may not plant a secure cookie.
  EXPECT_FALSE(Set("http://bank.example.com/", "", "t=1; secure"));
  // The refused write sets ERROR_INVALID_PARAMETER and stores nothing, not even for an https
  // reader.
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Get("https://bank.example.com/", "t"), std::nullopt);
}

TEST_F(CookieStoreTest, DomainAttributeRules) {
  struct Case {
    const char* set_url;
    const char* data;
    bool accepted;
    const char* seen_at;  // a URL that sees the cookie when it was accepted
    const char* not_seen_at;
  };
  const Case kCases[] = {
      {"http://www.example.com/", "c1=1; domain=.example.com", true, "http://other.example.com/",
       "http://example.org/"},
      {"http://www.example.com/", "c2=1; domain=EXAMPLE.com", true, "http://example.com/",
       "http://badexample.com/"},
      {"http://www.example.com/", "c3=1", true, "http://www.example.com/",
       "http://a.www.example.com/"},
      {"http://www.example.com/", "c4=1; domain=.com", false, nullptr, nullptr},
      {"http://www.example.co.uk/", "c5=1; domain=co.uk", false, nullptr, nullptr},
      {"http://www.example.com/", "c6=1; domain=example.org", false, nullptr, nullptr},
      {"http://www.example.com/", "c7=1; domain=a.www.example.com", false, nullptr, nullptr},
      // A domain equal to the host is accepted, even when the host is a public suffix.
      {"http://localhost:8080/", "c8=1; domain=.localhost", true, "http://localhost/",
       "http://a.localhost/"},
      {"http://127.0.0.1:8080/", "c9=1; domain=127.0.0.1", true, "http://127.0.0.1/",
       "http://10.0.0.1/"},
      // An IP host takes no domain attribute but itself.
      {"http://127.0.0.1:8080/", "c10=1; domain=.0.1", false, nullptr, nullptr},
      {"http://127.0.0.1:8080/", "c11=1; domain=0.0.1", false, nullptr, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.set_url) + " " + c.data);
    // The cookie name is the text before the first '=', such as 'c1'.
    std::string name = std::string(c.data).substr(0, std::string(c.data).find('='));
    EXPECT_EQ(Set(c.set_url, "", c.data), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
      // A refused cookie must be absent even at the URL that tried to set it.
      EXPECT_EQ(Get(c.set_url, name.c_str()), std::nullopt);
      continue;
    }
    EXPECT_EQ(Get(c.seen_at, name.c_str()), name + "=1");
    EXPECT_EQ(Get(c.not_seen_at, name.c_str()), std::nullopt);
  }
}

TEST_F(CookieStoreTest, TheTwoWritesOfTheWebLayer) {
  // The web layer writes each cookie twice: host-only, then with "; domain=." and the host's
  // last two labels. Each host must end up with exactly one cookie.
  const std::string first = std::string("1; ") + kFuture + "; path=/";
  struct Case {
    const char* host;
    const char* main_domain;
    bool second_accepted;
    const char* read;
  };
  const Case kCases[] = {
      {"127.0.0.1", "0.1", false, "k=1"},
      {"localhost", "localhost", true, "k=1"},
      // A host-only cookie and a domain cookie of one name are two cookies.
      {"www.example.com", "example.com", true, "k=1; k=1"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.host);
    std::string url = std::string("http://") + c.host;
    // first carries the future expiry and path '/', so both writes are persistent and share a
    // path.
    ASSERT_TRUE(Set(url, "k", first));
    EXPECT_EQ(Set(url, "k", first + "; domain=." + c.main_domain), c.second_accepted);
    EXPECT_EQ(Get(url + "/"), c.read);
  }
}

TEST_F(CookieStoreTest, ExpiryInThePastDeletes) {
  const std::string url = "http://example.com/";
  ASSERT_TRUE(Set(url, "a", std::string("1; path=/; ") + kFuture));
  ASSERT_TRUE(Set(url, "b", "2; path=/"));
  ASSERT_TRUE(Set(url, "c", "3; path=/; max-age=3600"));
  // a is persistent, b is a session cookie, and c is persistent through Max-Age.
  ASSERT_EQ(Get(url), "a=1; b=2; c=3");

  struct Case {
    const char* name;
    const char* data;
    const char* left;
  };
  const Case kCases[] = {
      // The deletion the web layer sends, for a persistent cookie.
      {"a", "delete; expires=Fri, 1-Jan-1999 1:1:1 GMT; path=/", "b=2; c=3"},
      // Max-Age wins over Expires; it deletes a session cookie too.
      {"", "b=x; path=/; max-age=0; expires=Sun, 8-Aug-2088 8:0:0 GMT", "c=3"},
      // Another path names another cookie: nothing goes.
      {"c", "; path=/other; expires=Fri, 1-Jan-1999 1:1:1 GMT", "c=3"},
      // Deleting what is not there succeeds.
      {"zz", "; path=/; max-age=-1", "c=3"},
  };
  // Rows run in order, and each expects the jar as the row before left it.
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.data);
    EXPECT_TRUE(Set(url, c.name, c.data));
    EXPECT_EQ(Get(url), c.left);
  }
  // The deletion reached the file: another process sees the same.
  EXPECT_EQ(RunChild({"get", url}).out, "c=3");
}

TEST_F(CookieStoreTest, ReadBufferContract) {
  const std::string url = "http://example.com/";
  char buffer[16];
  // The buffer is filled with 'Z', so any byte the store writes shows up in the comparisons.
  std::memset(buffer, 'Z', sizeof buffer);
  const std::string untouched(sizeof buffer, 'Z');

  DWORD size = sizeof buffer;
  // With no cookie the call fails and leaves both size and the buffer as they were.
  EXPECT_FALSE(InternetGetCookieA(url.c_str(), "", buffer, &size));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(size, sizeof buffer);
  EXPECT_EQ(std::string(buffer, sizeof buffer), untouched);

  ASSERT_TRUE(Set(url, "", "a=1"));
  ASSERT_TRUE(Set(url, "", "bb=22"));  // "a=1; bb=22": 10 bytes and the terminating zero
  // A size of 10 leaves no room for the zero. The call fails, writes nothing, and reports 11, the
  // size needed including the zero.
  size = 10;
  EXPECT_FALSE(InternetGetCookieExA(url.c_str(), "", buffer, &size, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(size, 11u);
  EXPECT_EQ(std::string(buffer, sizeof buffer), untouched);

  size = 0;
  // A null buffer asks for the size only: the call succeeds and reports 11.
  EXPECT_TRUE(InternetGetCookieA(url.c_str(), "", nullptr, &size));
  EXPECT_EQ(size, 11u);

  size = 11;
  // On success size drops to the length without the zero (10). Only 11 bytes are written, so the
  // last five stay 'Z'.
  ASSERT_TRUE(InternetGetCookieA(url.c_str(), "", buffer, &size));
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(std::string(buffer, sizeof buffer), std::string("a=1; bb=22\0ZZZZZ", 16));

  struct Bad {
    const char* url;
    DWORD* size;
    void* reserved;
  };
  int reserved = 0;
  // Each row breaks one rule: a null URL, a null size pointer, a non-http scheme, or a non-null
  // reserved pointer.
  const Bad kBad[] = {
      {nullptr, &size, nullptr},
      {url.c_str(), nullptr, nullptr},
      {"ftp://example.com/", &size, nullptr},
      {url.c_str(), &size, &reserved},
  };
  for (const Bad& b : kBad) {
    SCOPED_TRACE(b.url ? b.url : "(null)");
    size = sizeof buffer;
    EXPECT_FALSE(InternetGetCookieExA(b.url, "", buffer, b.size, 0, b.reserved));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

TEST_F(CookieStoreTest, RefusedWritesChangeNothing) {
  struct Case {
    const char* url;
    const char* name;
    const char* data;
  };
  const std::string oversized(4100, 'v');
  // Each row is refused: a null URL or data, a non-http or scheme-less URL, data with no '=' under
  // an empty name, '=' in the name, a line break in the value, or a 4100-byte value. The final
  // read checks that none of them left a cookie behind.
  const Case kCases[] = {
      {nullptr, "a", "1"},
      {"http://example.com/", "a", nullptr},
      {"ftp://example.com/", "a", "1"},
      {"example.com", "a", "1"},
      {"http://example.com/", "", "novalue"},
      {"http://example.com/", "a=b", "1"},
      {"http://example.com/", "a", "1\r\nX-Injected: 1"},
      {"http://example.com/", "a", oversized.c_str()},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.data ? std::string(c.data).substr(0, 20) : "(null)");
    EXPECT_FALSE(InternetSetCookieA(c.url, c.name, c.data));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  EXPECT_EQ(Get("http://example.com/"), std::nullopt);
}

TEST_F(CookieStoreTest, PerDomainLimitEvictsTheOldest) {
  // The limit counts the registrable domain, so subdomains cannot multiply it.
  ASSERT_TRUE(Set("http://other.org/", "", std::string("keep=1; ") + kFuture));
  // Names c0, c1, ... go to h0, h1, h2 in turn, so all three subdomains draw on the one limit for
  // example.com.
  for (int i = 0; i < kMaxCookiesPerDomain; ++i) {
    std::string url = "http://h" + std::to_string(i % 3) + ".example.com/";
    ASSERT_TRUE(Set(url, "c" + std::to_string(i), std::string("1; ") + kFuture)) << i;
  }
  auto count = [] {
    std::size_t n = 0;
    for (int h = 0; h < 3; ++h) {
      auto text = Get("http://h" + std::to_string(h) + ".example.com/");
      // Each cookie adds one '=', so counting '=' counts cookies; this relies on no value here
      // containing '='.
      if (text) n += static_cast<std::size_t>(std::count(text->begin(), text->end(), '='));
    }
    return n;
  };
  ASSERT_EQ(count(), static_cast<std::size_t>(kMaxCookiesPerDomain));

  // Replacing a cookie adds none, so nothing is evicted.
  ASSERT_TRUE(Set("http://h1.example.com/", "c1", std::string("2; ") + kFuture));
  EXPECT_EQ(Get("http://h0.example.com/", "c0"), "c0=1");

  // One more (a session cookie, counted with the file's) evicts the oldest, c0.
  ASSERT_TRUE(Set("http://h2.example.com/", "new", "1"));
  EXPECT_EQ(count(), static_cast<std::size_t>(kMaxCookiesPerDomain));
  EXPECT_EQ(Get("http://h0.example.com/", "c0"), std::nullopt);
  // Only c0 goes. The replaced c1 and the cookie of another registrable domain remain.
  EXPECT_EQ(Get("http://h1.example.com/", "c1"), "c1=2");
  EXPECT_EQ(Get("http://h2.example.com/", "new"), "new=1");
  EXPECT_EQ(Get("http://other.org/"), "keep=1");
}

TEST_F(CookieStoreTest, FileAndDirectoryArePrivate) {
  // Reads, session cookies and deletions leave no trace on disk; a persistent cookie makes the
  // file.
  EXPECT_EQ(Get("http://example.com/"), std::nullopt);
  ASSERT_TRUE(Set("http://example.com/", "", "s=1"));
  ASSERT_TRUE(Set("http://example.com/", "", "d=1; max-age=0"));
  // None of the three calls above creates data_home_.
  EXPECT_FALSE(fs::exists(data_home_));

  mode_t old_umask = umask(0);  // the modes must not come from the caller's umask
  ASSERT_TRUE(Set("http://example.com/", "", std::string("a=1; ") + kFuture));
  umask(old_umask);

  auto mode = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    // The mask keeps permission bits plus setuid, setgid and sticky, so a stray special bit also
    // fails the check.
    return st.st_mode & 07777;
  };
  const std::string dir = data_home_ + "/kestrovane";
  EXPECT_EQ(CookieStorePath(), dir + "/cookies.sqlite");
  // Even with umask 0, the store-made data home and its subdirectory are 0700, and the database
  // and its -wal and -shm files are 0600.
  EXPECT_EQ(mode(data_home_), 0700u);
  EXPECT_EQ(mode(dir), 0700u);
  EXPECT_EQ(mode(dir + "/cookies.sqlite"), 0600u);
  EXPECT_EQ(mode(dir + "/cookies.sqlite-wal"), 0600u);
  EXPECT_EQ(mode(dir + "/cookies.sqlite-shm"), 0600u);

  // A directory and file left open by someone else are closed up.
  const std::string other = root_ + "/other";
  // The explicit chmod and fchmod make the loose modes exact whatever the umask.
  ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((other + "/kestrovane").c_str(), 0777), 0);
  ASSERT_EQ(chmod((other + "/kestrovane").c_str(), 0777), 0);
  int fd = open((other + "/kestrovane/cookies.sqlite").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fchmod(fd, 0644), 0);
  close(fd);
  // This second ScopedEnv is destroyed before the fixture's env_, so TearDown's restore still runs
  // last.
  ScopedEnv moved("XDG_DATA_HOME", other);
  ASSERT_TRUE(Set("http://example.com/", "", std::string("b=1; ") + kFuture));
  EXPECT_EQ(mode(other), 0755u);  // the data home itself is the user's own business
  EXPECT_EQ(mode(other + "/kestrovane"), 0700u);
  EXPECT_EQ(mode(other + "/kestrovane/cookies.sqlite"), 0600u);
}

TEST_F(CookieStoreTest, PersistentCookiesOutliveTheProcessSessionCookiesDoNot) {
  const std::string url = "http://example.com/";
  ASSERT_TRUE(Set(url, "", std::string("p=1; ") + kFuture));
  ASSERT_TRUE(Set(url, "", "s=2"));
  ASSERT_TRUE(Set(url, "", std::string("h=3; HttpOnly; ") + kFuture));

  // Another process sees the persistent cookies only.
  EXPECT_EQ(RunChild({"get", url}).out, "p=1; h=3");

  // What another process keeps comes back here; its session cookies die with it.
  ASSERT_EQ(RunChild({"set", url, "c", "4; max-age=3600"}).exit_code, 0);
  ASSERT_EQ(RunChild({"set", url, "cs", "5"}).exit_code, 0);
  // c came from the child's file and sorts after s by creation; cs died with the child.
  EXPECT_EQ(Get(url), "p=1; s=2; h=3; c=4");
  ChildResult next = RunChild({"get", url});
  EXPECT_EQ(next.exit_code, 0);
  EXPECT_EQ(next.out, "p=1; h=3; c=4");
}

TEST_F(CookieStoreTest, EightProcessesWritingAtOnceLoseNothing) {
  constexpr int kProcesses = 8;
  constexpr int kPerProcess = 500;
  std::vector<std::unique_ptr<ChildProcess>> children;
  for (int p = 0; p < kProcesses; ++p) {
    // The expected strings below assume each child sets cookie ci to tag-i on host h(i mod
    // 50)-tag.example.
    children.push_back(std::make_unique<ChildProcess>(
        KV_COOKIE_HELPER, std::vector<std::string>{"write-many", "p" + std::to_string(p),
                                                   std::to_string(kPerProcess)}));
  }
  for (auto& child : children) EXPECT_EQ(child->Wait().exit_code, 0);

  int found = 0;
  for (int p = 0; p < kProcesses; ++p) {
    std::string tag = "p" + std::to_string(p);
    for (int h = 0; h < 50; ++h) {
      std::string expected;
      // Host h gets i = h, h+50, ..., so 500 / 50 = 10 cookies each, read back in creation order.
      for (int i = h; i < kPerProcess; i += 50) {
        if (!expected.empty()) expected += "; ";
        expected += "c" + std::to_string(i) + "=" + tag + "-" + std::to_string(i);
      }
      auto text = Get("http://h" + std::to_string(h) + "-" + tag + ".example/");
      EXPECT_EQ(text, expected) << tag << " host " << h;
      // found grows only for hosts whose whole line matched, ten cookies at a time, so a single
      // lost write shows in the total.
      if (text == expected) found += kPerProcess / 50;
    }
  }
  EXPECT_EQ(found, kProcesses * kPerProcess);
}

TEST_F(CookieStoreTest, ThreadsOfOneProcessShareTheStore) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 100;
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      std::string url = "http://www.example" + std::to_string(t) + ".com/";
      for (int i = 0; i < kPerThread; ++i) {
        // Even cookies go to the file, odd ones stay in the session jar.
        std::string data = std::to_string(i) + (i % 2 ? "" : "; max-age=3600");
        // Each write is followed by a header read on the same URL, so file and session-jar work
        // interleave across threads. A refused write or an empty header counts as a failure for
        // that thread.
        if (!Set(url, "c" + std::to_string(i), data) || CookieHeaderFor(url).empty()) {
          ++failures[static_cast<std::size_t>(t)];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(failures[static_cast<std::size_t>(t)], 0);
    auto text = Get("http://www.example" + std::to_string(t) + ".com/");
    ASSERT_TRUE(text.has_value());
    // All 100 cookies, half persistent and half session, must be readable.
    EXPECT_EQ(std::count(text->begin(), text->end(), '='), kPerThread);
  }
}

TEST_F(CookieStoreTest, EachDataHomeIsItsOwnStore) {
  const std::string url = "http://example.com/";
  ASSERT_TRUE(Set(url, "", std::string("pa=1; ") + kFuture));
  ASSERT_TRUE(Set(url, "", "sa=1"));
  {
    ScopedEnv moved("XDG_DATA_HOME", root_ + "/b");
    // Under another data home neither pa from the file nor sa from the session jar is visible:
    // session cookies are tied to the data home too.
    EXPECT_EQ(Get(url), std::nullopt);
    ASSERT_TRUE(Set(url, "", std::string("pb=1; ") + kFuture));
    EXPECT_EQ(Get(url), "pb=1");
  }
  // Back under the first data home both of its cookies return, and pb does not.
  EXPECT_EQ(Get(url), "pa=1; sa=1");
}

TEST_F(CookieStoreTest, StorePathFollowsTheEnvironment) {
  ScopedEnv home("HOME", "/home/someone");
  struct Case {
    const char* xdg;  // nullptr: unset
    const char* path;
  };
  // Trailing slashes collapse. An unset or empty XDG_DATA_HOME falls back to $HOME/.local/share.
  const Case kCases[] = {
      {"/data/x", "/data/x/kestrovane/cookies.sqlite"},
      {"/data/x//", "/data/x/kestrovane/cookies.sqlite"},
      {nullptr, "/home/someone/.local/share/kestrovane/cookies.sqlite"},
      {"", "/home/someone/.local/share/kestrovane/cookies.sqlite"},
      // A relative XDG_DATA_HOME is invalid and ignored.
      {"relative/dir", "/home/someone/.local/share/kestrovane/cookies.sqlite"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.xdg ? c.xdg : "(unset)");
    if (c.xdg) {
      // There is no restore per row: the fixture's ScopedEnv puts XDG_DATA_HOME back at teardown.
      setenv("XDG_DATA_HOME", c.xdg, 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
    EXPECT_EQ(CookieStorePath(), c.path);
  }
}

TEST_F(CookieStoreTest, UnusableDataHomeKeepsSessionCookiesOnly) {
  const std::string file = root_ + "/file";
  int fd = open(file.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  close(fd);
  // A regular file stands where the data directory's parent should be, so the directory cannot be
  // created.
  ScopedEnv moved("XDG_DATA_HOME", file + "/data");

  EXPECT_FALSE(Set("http://example.com/", "", std::string("p=1; ") + kFuture));
  // Only persistent writes fail, with ERROR_ACCESS_DENIED; a session cookie still works.
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(Set("http://example.com/", "", "s=1"));
  EXPECT_EQ(Get("http://example.com/"), "s=1");
}

TEST_F(CookieStoreTest, SetCookieHeadersFromResponses) {
  const std::string url = "https://www.example.com/app/login";
  StoreSetCookie(url, "sid=abc; Path=/; Secure; HttpOnly");
  StoreSetCookie(url, "pref=1; Max-Age=600");  // default path /app
  // StoreSetCookie returns nothing: a header with no '=', a foreign domain or a bad URL is dropped
  // without a report.
  StoreSetCookie(url, "garbage");
  StoreSetCookie(url, "evil=1; Domain=example.org");
  StoreSetCookie("not a url", "x=1");
  // pref has the longer path, so it comes before sid. sid is Secure, so plain http leaves it out,
  // and HttpOnly does not hide it from request headers.
  EXPECT_EQ(CookieHeaderFor("https://www.example.com/app/x"), "pref=1; sid=abc");
  EXPECT_EQ(CookieHeaderFor("http://www.example.com/app/x"), "pref=1");
  EXPECT_EQ(CookieHeaderFor("https://www.example.com/other"), "sid=abc");
  // A non-http URL gets an empty header, not a failure.
  EXPECT_EQ(CookieHeaderFor("ftp://www.example.com/"), "");

  // An expiry in the past deletes sid.
  StoreSetCookie(url, "sid=; Path=/; Secure; Expires=Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(CookieHeaderFor("https://www.example.com/other"), "");
}

}  // namespace
}  // namespace platform
