// Takes arbitrary bytes as a date serial, as date parts and as a cookie text, and checks the
// promises of DateTime, CookieExpiryText and the item split of SetCookieText (no store writes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "web/cookie_store.h"
#include "web/text.h"

namespace {

// Parts in their ranges, and a text that the same parts give back.
void CheckDate(web::DateTime when) {
  const int year = when.Year(), month = when.Month(), day = when.Day();
  const int hour = when.Hour(), minute = when.Minute(), second = when.Second();
  CHECK(year >= 100 && year <= 9999);
  CHECK(month >= 1 && month <= 12);
  CHECK(day >= 1 && day <= 31);
  CHECK(when.DayOfWeek() >= 1 && when.DayOfWeek() <= 7);
  CHECK(hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59);
  // Nothing lies beyond 9999-12-31 00:00:00.
  CHECK(year < 9999 || month < 12 || day < 31 || (hour == 0 && minute == 0 && second == 0));

  const web::Text text = web::CookieExpiryText(when);
  CHECK(text.size() >= 24 && text.size() <= 29);
  CHECK(text.compare(text.size() - 4, 4, " GMT") == 0);

  const web::DateTime made = web::DateTime::FromParts(year, month, day, hour, minute, second);
  CHECK(made.Serial() >= web::DateTime::kMin && made.Serial() <= web::DateTime::kMax);
  CHECK(web::CookieExpiryText(made) == text);
  CHECK(made.DayOfWeek() == when.DayOfWeek());
}

std::int32_t ReadInt(const std::uint8_t* data) {
  std::int32_t value;
  std::memcpy(&value, data, sizeof value);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first 8 bytes are a serial (any double: NaN, infinities, out of range).
  if (size >= 8) {
    double serial;
    std::memcpy(&serial, data, sizeof serial);
    const web::DateTime when(serial);
    const double kept = when.Serial();
    CHECK(std::memcmp(&serial, &kept, sizeof serial) == 0);
    CheckDate(when);
  }
  // The next 24 bytes are six parts, any int.
  if (size >= 32) {
    const web::DateTime made =
        web::DateTime::FromParts(ReadInt(data + 8), ReadInt(data + 12), ReadInt(data + 16),
                                 ReadInt(data + 20), ReadInt(data + 24), ReadInt(data + 28));
    CHECK(made.Serial() >= web::DateTime::kMin && made.Serial() <= web::DateTime::kMax);
    CheckDate(made);
  }

  // The whole input is also a cookie text.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<web::CookieItem> items = web::CookieTextItems(text);
  CHECK(items.size() <= web::SplitText(text, ";").size());
  for (const web::CookieItem& item : items) {
    CHECK(!item.name.empty() && web::TrimBlanks(item.name) == item.name);
    CHECK(web::TrimBlanks(item.value) == item.value);
    CHECK(item.name.find_first_of(";=") == std::string_view::npos);
    CHECK(item.value.find(';') == std::string_view::npos);
    // The value follows the item's last "=", so it holds one only as its last byte.
    const std::size_t equals = item.value.find('=');
    CHECK(equals == std::string_view::npos || equals + 1 == item.value.size());
  }
  return 0;
}
