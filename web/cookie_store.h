// Reading and writing the per-user cookie store (platform/cookie_store.h) that requests without a
// cookie text use: write a cookie text or one cookie for a URL, delete one, clear a host, read a
// host's cookies with HttpOnly ones. Stateless; any thread (the store serialises its own use).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "web/types.h"

namespace web {

// An OLE Automation date: the whole part counts days since 1899-12-30 00:00:00, the fraction is
// the time of day. For a negative serial the whole part (towards zero) is the day and the
// fraction counts forward from that day's start: -1.25 is 1899-12-29 06:00:00, and -0.5 is
// 1899-12-30 12:00:00 like 0.5. A plain value; any thread.
class DateTime {
 public:
  // The range: 0100-01-01 00:00:00 to 9999-12-31 00:00:00.
  static constexpr double kMin = -657434;
  static constexpr double kMax = 2958465;

  // Holds `serial` as given; 0 means no date.
  constexpr DateTime(double serial = 0) : serial_(serial) {}

  // Returns the date-time of these parts, exact for parts in their ranges. A part outside its
  // range carries into the next larger one (month 13 is January of the next year, day 0 the last
  // day of the month before, second 60 the next minute); a result outside the range is clamped.
  static DateTime FromParts(int year, int month, int day, int hour, int minute, int second);

  // Returns the serial as given (not clamped).
  double Serial() const { return serial_; }
  // Returns the serial clamped into the range: above it kMax, below it kMin, NaN 0 (no date).
  // Two date-times compare by their clamped serials.
  double Clamped() const;

  // The parts of the clamped serial, rounded to the nearest second first (so a rounding may
  // carry into the minute, hour and day).
  int Year() const;
  int Month() const;      // 1 to 12
  int Day() const;        // day of the month, 1 to 31
  int DayOfWeek() const;  // 1 = Sunday to 7 = Saturday
  int Hour() const;       // 0 to 23
  int Minute() const;     // 0 to 59
  int Second() const;     // 0 to 59

 private:
  double serial_;
};

// Writes every item "name=value" of `cookieText` (split at ";") for `url` with SetCookie: the name
// is the trimmed text before the item's first "=", the value the trimmed text after its last "="
// (so 'a=b=c' writes a=c, and 'x=' deletes x). The expiry is 2088-08-08 08:00:00 when omitted,
// else as passed (0: session cookies). Items whose name comes out empty (no "=", a leading "=",
// a blank piece) are skipped, so a stray ";" never clears the host's cookies.
void SetCookieText(std::string_view url, std::string_view cookieText,
                   std::optional<DateTime> expiry = std::nullopt);

// Writes the cookie `name` for the lower-cased host of `url` (always as "http://" + host, port
// dropped), twice: with the data "value[; expires=...]; path=/" and again with
// "; domain=.<main domain>" added; returns whether the second write succeeded. An empty value
// deletes the cookie (data "delete", expiry 1999-01-01 01:01:01); an expiry of 0 writes no
// expires attribute. When `value` is given it receives the second write's data.
// An empty `name` clears the host's cookies, leaves `value` alone and returns true; the clearing
// deletes the first cookie the host reads, then reads again, at most as many times as the first
// read held items (a cookie the deletion cannot reach does not make it run forever).
// A numeric host such as 127.0.0.1 has the main domain '0.1', which the store refuses: the first
// write keeps the cookie and the result is false.
bool SetCookie(std::string_view url, std::string_view name = {}, Text* value = nullptr,
               DateTime expiry = DateTime(0));

// Returns the clamped `when` as an 'expires' attribute value: 'Sun, 8-Aug-2088 8:0:0 GMT' (plain
// numbers without leading zeros, the year in full, no time zone applied).
Text CookieExpiryText(DateTime when);

// Returns the cookies the store holds for "http://" + `host`, HttpOnly ones included, as one
// cookie text without blanks ("a=1; b=2"); with a non-empty `name` that cookie alone as
// "name=value", or "" when there is none. Each of the two reads takes at most 3000 bytes: a
// host whose cookies do not fit reads as having none.
Text GetCookies(std::string_view host, std::string_view name = {});

// One item of a cookie text as SetCookieText writes it.
struct CookieItem {
  Text name;
  Text value;
};

// Returns the items that SetCookieText writes for `cookieText`, in order, those with an empty
// name left out.
std::vector<CookieItem> CookieTextItems(std::string_view cookieText);

}  // namespace web
