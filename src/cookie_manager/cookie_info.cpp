/*
 * Converts cookies between the engine's form and the saved form, in which a missing attribute is
 * an empty optional and the expiry is a text. Saving goes through cookie_info_from() and
 * format_cookie_expiry(), restoring through cookie_to_restore() and parse_cookie_expiry(), so the
 * formatter and the parser must keep to one layout. The date arithmetic works on whole days and
 * seconds in UTC and never asks for the system's time zone. The functions share no state and need
 * no order of calls.
 */
#include "cookie_manager/cookie_info.hpp"

#include <fmt/format.h>

#include <charconv>

namespace velk {

namespace {

constexpr std::int64_t seconds_per_day = 86400;

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar, and back
// (H. Hinnant's civil calendar algorithms).
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day)
{
    // Years are counted from March here, so January and February belong to the year before and a
    // leap day comes last in its year. 1970-01-01 gives year 1969, era 4, year_of_era 369,
    // day_of_year 306 and day_of_era 135080; 4 * 146097 + 135080 - 719468 is 0.
    year -= month <= 2;
    // Integer division truncates toward zero, so negative years are shifted to round down: year -1
    // gives era -1 and year_of_era 399, which keeps the unsigned value within 0 to 399.
    std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    auto year_of_era = static_cast<unsigned>(year - era * 400);
    unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

CivilDate civil_from_days(std::int64_t days)
{
    days += 719468;
    std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    auto day_of_era = static_cast<unsigned>(days - era * 146097);
    unsigned year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Months count from March as 0: day_of_year 306 gives mp 10, hence day 1 and month 1. The year
    // returned is one higher for January and February, which undoes the shift.
    unsigned mp = (5 * day_of_year + 2) / 153;
    unsigned day = day_of_year - (153 * mp + 2) / 5 + 1;
    unsigned month = mp < 10 ? mp + 3 : mp - 9;
    return { static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2), month, day };
}

std::string format_year(std::int64_t year)
{
    // At least four digits are written, the fewest parse_cookie_expiry() takes: -5 becomes "-0005"
    // and 12025 becomes "+12025".
    if (year < 0)
        return fmt::format("-{:04}", -year);
    if (year > 9999)
        return fmt::format("+{}", year);
    return fmt::format("{:04}", year);
}

// Reads an unsigned decimal number of `min` to `max` digits from the front of `text`.
std::optional<std::int64_t> take_number(std::string_view& text, std::size_t min, std::size_t max)
{
    // Digits past `max` stay in `text` and make the caller's next take() fail: "123-" read with a
    // maximum of 2 leaves "3-". With too few digits `text` is left as it was.
    std::size_t length = 0;
    while (length < text.size() && length < max && text[length] >= '0' && text[length] <= '9')
        ++length;
    if (length < min)
        return std::nullopt;
    std::int64_t value = 0;
    // Callers ask for 9 digits at most, which fit in 64 bits, so the conversion cannot overflow.
    std::from_chars(text.data(), text.data() + length, value);
    text.remove_prefix(length);
    return value;
}

// Moves `text` on only when it matches, so a caller can try "-" and then "+" at the same place.
bool take(std::string_view& text, std::string_view expected)
{
    if (!text.starts_with(expected))
        return false;
    text.remove_prefix(expected.size());
    return true;
}

bool is_ip_literal(std::string_view host)
{
    if (host.find(':') != std::string_view::npos)
        return true;
    return !host.empty() && host.find_first_not_of("0123456789.") == std::string_view::npos;
}

} // namespace

CookieInfo cookie_info_from(runtime::Cookie const& cookie)
{
    CookieInfo info;
    info.name = cookie.name;
    info.value = cookie.value;
    std::string_view domain = cookie.domain;
    if (domain.starts_with('.'))
        domain.remove_prefix(1);
    // A domain of just "." is empty by now and is saved as none.
    if (!domain.empty())
        info.domain = std::string(domain);
    if (!cookie.path.empty())
        info.path = cookie.path;
    info.expires = cookie.expires ? format_cookie_expiry(*cookie.expires) : std::string("Session");
    info.secure = cookie.secure;
    info.http_only = cookie.http_only;
    if (!cookie.same_site.empty())
        info.same_site = cookie.same_site;
    return info;
}

std::optional<runtime::Cookie> cookie_to_restore(CookieInfo const& info, std::int64_t now)
{
    runtime::Cookie cookie;
    if (info.expires) {
        cookie.expires = parse_cookie_expiry(*info.expires);
        // An expiry equal to `now` counts as passed.
        if (cookie.expires && *cookie.expires <= now)
            return std::nullopt;
    }
    cookie.name = info.name;
    cookie.value = info.value;
    if (info.domain && !info.domain->empty())
        cookie.domain = is_ip_literal(*info.domain) ? *info.domain : "." + *info.domain;
    if (info.path)
        cookie.path = *info.path;
    cookie.secure = info.secure;
    cookie.http_only = info.http_only;
    // The comparison is exact, so a policy in other letter case is not known either.
    bool known = info.same_site && (*info.same_site == "Strict" || *info.same_site == "Lax" || *info.same_site == "None");
    cookie.same_site = known ? *info.same_site : "Lax";
    return cookie;
}

std::string format_cookie_expiry(std::int64_t unix_seconds)
{
    auto days = unix_seconds / seconds_per_day;
    auto seconds = unix_seconds % seconds_per_day;
    // Moments before 1970 leave a negative remainder, which is borrowed from the day before: -1
    // becomes day -1 and second 86399, that is 1969-12-31 23:59:59.
    if (seconds < 0) {
        seconds += seconds_per_day;
        --days;
    }
    auto date = civil_from_days(days);
    return fmt::format("DateTime({}-{:02}-{:02} {}:{:02}:{:02}.0 +00:00:00)", format_year(date.year), date.month,
        date.day, seconds / 3600, seconds / 60 % 60, seconds % 60);
}

std::optional<std::int64_t> parse_cookie_expiry(std::string_view text)
{
    if (!take(text, "DateTime("))
        return std::nullopt;
    std::int64_t sign = 1;
    if (take(text, "-"))
        sign = -1;
    else
        take(text, "+");
    auto year = take_number(text, 4, 9);
    if (!year || !take(text, "-"))
        return std::nullopt;
    auto month = take_number(text, 2, 2);
    if (!month || !take(text, "-"))
        return std::nullopt;
    auto day = take_number(text, 2, 2);
    if (!day || !take(text, " "))
        return std::nullopt;
    auto hour = take_number(text, 1, 2);
    if (!hour || !take(text, ":"))
        return std::nullopt;
    auto minute = take_number(text, 2, 2);
    if (!minute || !take(text, ":"))
        return std::nullopt;
    auto second = take_number(text, 2, 2);
    if (!second)
        return std::nullopt;
    // The fraction of the second does not change which whole second the cookie ends in.
    if (take(text, ".") && !take_number(text, 1, 9))
        return std::nullopt;
    if (!take(text, " "))
        return std::nullopt;
    std::int64_t offset_sign = 1;
    if (take(text, "-"))
        offset_sign = -1;
    else if (!take(text, "+"))
        return std::nullopt;
    auto offset_hours = take_number(text, 2, 2);
    std::optional<std::int64_t> offset_minutes, offset_seconds;
    if (offset_hours && take(text, ":"))
        offset_minutes = take_number(text, 2, 2);
    if (offset_minutes && take(text, ":"))
        offset_seconds = take_number(text, 2, 2);
    // A missing hour or minute leaves the later parts empty, so testing the seconds covers all
    // three. Nothing may follow the closing bracket.
    if (!offset_seconds || text != ")")
        return std::nullopt;
    // Second 60 admits a leap second; the sum below counts it as the first second of the next
    // minute.
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;

    auto days = days_from_civil(sign * *year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
    // The offset is how far the written time is ahead of UTC, so it is subtracted: 10:00:00
    // +02:00:00 is 08:00:00 in UTC.
    auto offset = offset_sign * (*offset_hours * 3600 + *offset_minutes * 60 + *offset_seconds);
    return days * seconds_per_day + *hour * 3600 + *minute * 60 + *second - offset;
}

} // namespace velk
