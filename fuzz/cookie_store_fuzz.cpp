// Takes arbitrary bytes as a date serial, as date parts and as a cookie text, and checks the
// promises of DateTime, CookieExpiryText and the item split of SetCookieText (no store writes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "web/cookie_store.h"
#include "web/text.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// Parts in their ranges, and a text that the same parts give back.
void CheckDate(web::DateTime when) {
  const int year = when.Year(), month = when.Month(), day = when.Day();
  const int hour = when.Hour(), minute = when.Minute(), second = when.Second();
  Check(year >= 100 && year <= 9999);
  Check(month >= 1 && month <= 12);
  Check(day >= 1 && day <= 31);
  Check(when.DayOfWeek() >= 1 && when.DayOfWeek() <= 7);
  Check(hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59);
  // Nothing lies beyond 9999-12-31 00:00:00.
  Check(year < 9999 || month < 12 || day < 31 || (hour == 0 && minute == 0 && second == 0));

  const web::Text text = web::CookieExpiryText(when);
  Check(text.size() >= 24 && text.size() <= 29);
  Check(text.compare(text.size() - 4, 4, " GMT") == 0);

  const web::DateTime made = web::DateTime::FromParts(year, month, day, hour, minute, second);
  Check(made.Serial() >= web::DateTime::kMin && made.Serial() <= web::DateTime::kMax);
  Check(web::CookieExpiryText(made) == text);
  Check(made.DayOfWeek() == when.DayOfWeek());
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
    Check(std::memcmp(&serial, &kept, sizeof serial) == 0);
    CheckDate(when);
  }
  // The next 24 bytes are six parts, any int.
  if (size >= 32) {
    const web::DateTime made =
        web::DateTime::FromParts(ReadInt(data + 8), ReadInt(data + 12), ReadInt(data + 16),
                                 ReadInt(data + 20), ReadInt(data + 24), ReadInt(data + 28));
    Check(made.Serial() >= web::DateTime::kMin && made.Serial() <= web::DateTime::kMax);
    CheckDate(made);
  }

  // The whole input is also a cookie text.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<web::CookieItem> items = web::CookieTextItems(text);
  Check(items.size() <= web::SplitText(text, ";").size());
  for (const web::CookieItem& item : items) {
    Check(!item.name.empty() && web::TrimBlanks(item.name) == item.name);
    Check(web::TrimBlanks(item.value) == item.value);
    Check(item.name.find_first_of(";=") == std::string_view::npos);
    Check(item.value.find(';') == std::string_view::npos);
    // The value follows the item's last "=", so it holds one only as its last byte.
    const std::size_t equals = item.value.find('=');
    Check(equals == std::string_view::npos || equals + 1 == item.value.size());
  }
  return 0;
}
