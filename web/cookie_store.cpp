// The cookie store operations sit on three platform calls: InternetSetCookieA for writes and
// InternetGetCookieA/InternetGetCookieExA for reads. A read offers a text of 3000 blanks; a read
// that fails leaves the blanks, which the merge of the two reads removes, so it adds nothing.
//
// Date-times are split through whole seconds: the clamped serial becomes a signed count of
// seconds since 1899-12-30 00:00:00 (rounded to the nearest second), and the calendar parts come
// from that count in the proleptic Gregorian calendar.
#include "web/cookie_store.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/cookie_store.h"
#include "web/cookie_text.h"
#include "web/text.h"
#include "web/url.h"

namespace web {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// Days from 1970-01-01 to 1899-12-30.
constexpr std::int64_t kEpochToSerialDays = 25569;
constexpr DateTime kDeletionExpiry(36161.04237268519);  // 1999-01-01 01:01:01
constexpr DateTime kDefaultExpiry(68888.33333333333);   // 2088-08-08 08:00:00
constexpr platform::DWORD kReadSize = 3000;

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days since 1970-01-01 of a proleptic Gregorian date; month 1 to 12, any day.
std::int64_t DaysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day) {
  year -= month <= 2;
  const std::int64_t era = FloorDiv(year, 400);
  const std::int64_t year_of_era = year - era * 400;
  const std::int64_t shifted_month = month > 2 ? month - 3 : month + 9;
  const std::int64_t day_of_year = (153 * shifted_month + 2) / 5 + day - 1;
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

struct Civil {
  int year;
  int month;
  int day;
};

// The proleptic Gregorian date of a day count since 1970-01-01 (years 100 to 9999 here).
Civil CivilFromDays(std::int64_t days) {
  days += 719468;
  const std::int64_t era = FloorDiv(days, 146097);
  const std::int64_t day_of_era = days - era * 146097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
  const std::int64_t day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  const std::int64_t month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  const std::int64_t year = year_of_era + era * 400 + (month <= 2);
  return {static_cast<int>(year), static_cast<int>(month), static_cast<int>(day)};
}

// Seconds since 1899-12-30 00:00:00 of the clamped serial, rounded to the nearest second.
std::int64_t SerialSeconds(DateTime when) {
  const double clamped = when.Clamped();
  const double whole = std::trunc(clamped);
  const double time_of_day = std::fabs(clamped - whole);
  return static_cast<std::int64_t>(whole) * kSecondsPerDay +
         static_cast<std::int64_t>(std::llround(time_of_day * kSecondsPerDay));
}

struct Split {
  std::int64_t days;  // since 1899-12-30
  int seconds;        // of the day, 0 to 86399
};

Split SplitSeconds(DateTime when) {
  const std::int64_t seconds = SerialSeconds(when);
  const std::int64_t days = FloorDiv(seconds, kSecondsPerDay);
  return {days, static_cast<int>(seconds - days * kSecondsPerDay)};
}

// 1 = Sunday to 7 = Saturday of a day count since 1899-12-30, which was a Saturday.
int WeekDay(std::int64_t days) {
  const std::int64_t from_sunday = days + 6;
  return static_cast<int>(from_sunday - FloorDiv(from_sunday, 7) * 7) + 1;
}

Civil CivilOf(DateTime when) { return CivilFromDays(SplitSeconds(when).days - kEpochToSerialDays); }

std::string CString(std::string_view text) { return std::string(text); }

// A text filled by a read of 3000 bytes: up to its terminating zero, all of it without one.
void CutAtZero(Text& text) { text.resize(strnlen(text.data(), text.size())); }

// Deletes the first cookie that the host reads, then reads again; `items` deletions at most,
// where `items` is the number of items the first read held.
void ClearHostCookies(const Text& host) {
  Text cookies = GetCookies(host);
  const std::size_t items = SplitText(cookies, ";").size();
  for (std::size_t deletions = 0; deletions < items; ++deletions) {
    const int equals = FindText(cookies, "=");
    if (equals <= 1) return;
    SetCookie("http://" + host,
              std::string_view(cookies).substr(0, static_cast<std::size_t>(equals - 1)));
    cookies = GetCookies(host);
  }
}

}  // namespace

DateTime DateTime::FromParts(int year, int month, int day, int hour, int minute, int second) {
  const std::int64_t months = std::int64_t{month} - 1;
  const std::int64_t whole_year = year + FloorDiv(months, 12);
  const std::int64_t month_of_year = months - FloorDiv(months, 12) * 12 + 1;
  const std::int64_t days =
      DaysFromCivil(whole_year, month_of_year, 1) + std::int64_t{day} - 1 + kEpochToSerialDays;
  std::int64_t seconds =
      days * kSecondsPerDay + std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second;
  constexpr std::int64_t kLow = static_cast<std::int64_t>(kMin) * kSecondsPerDay;
  constexpr std::int64_t kHigh = static_cast<std::int64_t>(kMax) * kSecondsPerDay;
  if (seconds < kLow) seconds = kLow;
  if (seconds > kHigh) seconds = kHigh;
  const std::int64_t whole_days = FloorDiv(seconds, kSecondsPerDay);
  const double time_of_day =
      static_cast<double>(seconds - whole_days * kSecondsPerDay) / kSecondsPerDay;
  // Before 1899-12-30 the time of day counts forward from the day, which the serial holds as
  // its whole part: 1899-12-29 06:00 is -1.25.
  const double serial = whole_days >= 0 ? static_cast<double>(whole_days) + time_of_day
                                        : static_cast<double>(whole_days) - time_of_day;
  return DateTime(serial);
}

double DateTime::Clamped() const {
  if (std::isnan(serial_)) return 0;
  if (serial_ < kMin) return kMin;
  if (serial_ > kMax) return kMax;
  return serial_;
}

int DateTime::Year() const { return CivilOf(*this).year; }
int DateTime::Month() const { return CivilOf(*this).month; }
int DateTime::Day() const { return CivilOf(*this).day; }

int DateTime::DayOfWeek() const { return WeekDay(SplitSeconds(*this).days); }

int DateTime::Hour() const { return SplitSeconds(*this).seconds / 3600; }
int DateTime::Minute() const { return SplitSeconds(*this).seconds / 60 % 60; }
int DateTime::Second() const { return SplitSeconds(*this).seconds % 60; }

Text CookieExpiryText(DateTime when) {
  static constexpr const char* kDays[] = {"Sun, ", "Mon, ", "Tue, ", "Wed, ",
                                          "Thu, ", "Fri, ", "Sat, "};
  static constexpr const char* kMonths[] = {"Jan-", "Feb-", "Mar-", "Apr-", "May-", "Jun-",
                                            "Jul-", "Aug-", "Sep-", "Oct-", "Nov-", "Dec-"};
  const Split split = SplitSeconds(when);
  const Civil civil = CivilFromDays(split.days - kEpochToSerialDays);
  Text text = kDays[WeekDay(split.days) - 1];
  text += std::to_string(civil.day);
  text += '-';
  text += kMonths[civil.month - 1];
  text += std::to_string(civil.year);
  text += ' ';
  text += std::to_string(split.seconds / 3600);
  text += ':';
  text += std::to_string(split.seconds / 60 % 60);
  text += ':';
  text += std::to_string(split.seconds % 60);
  text += " GMT";
  return text;
}

std::vector<CookieItem> CookieTextItems(std::string_view cookieText) {
  std::vector<CookieItem> items;
  for (const Text& item : SplitText(cookieText, ";")) {
    Text name = TrimBlanks(TextBefore(item, "="));
    if (name.empty()) continue;
    items.push_back({std::move(name), TrimBlanks(TextAfterLast(item, "="))});
  }
  return items;
}

void SetCookieText(std::string_view url, std::string_view cookieText,
                   std::optional<DateTime> expiry) {
  const DateTime when = expiry.value_or(kDefaultExpiry);
  for (CookieItem& item : CookieTextItems(cookieText)) {
    SetCookie(url, item.name, &item.value, when);
  }
}

bool SetCookie(std::string_view url, std::string_view name, Text* value, DateTime expiry) {
  const Text host = UrlHost(url);
  if (name.empty()) {
    ClearHostCookies(host);
    return true;
  }
  Text omitted;
  Text& data = value != nullptr ? *value : omitted;
  if (data.empty()) {
    data = "delete";
    expiry = kDeletionExpiry;
  }
  if (expiry.Clamped() != DateTime(0).Clamped()) {
    data += "; expires=";
    data += CookieExpiryText(expiry);
  }
  data += "; path=/";
  const std::string cookie_url = "http://" + host;
  const std::string cookie_name = CString(name);
  platform::InternetSetCookieA(cookie_url.c_str(), cookie_name.c_str(), data.c_str());
  data += "; domain=.";
  data += UrlHost(host, /*mainDomainOnly=*/true);
  return platform::InternetSetCookieA(cookie_url.c_str(), cookie_name.c_str(), data.c_str()) !=
         platform::kFalse;
}

Text GetCookies(std::string_view host, std::string_view name) {
  const std::string url = "http://" + CString(host);
  Text plain(kReadSize, ' ');
  Text with_http_only(kReadSize, ' ');
  platform::DWORD size = kReadSize;
  platform::InternetGetCookieA(url.c_str(), "", plain.data(), &size);
  size = kReadSize;
  platform::InternetGetCookieExA(url.c_str(), "", with_http_only.data(), &size,
                                 platform::INTERNET_COOKIE_HTTPONLY, nullptr);
  CutAtZero(plain);
  CutAtZero(with_http_only);
  MergeCookies(plain, with_http_only);
  if (name.empty()) return plain;
  return CookieValue(plain, name);
}

}  // namespace web
