/*
 * Turns the two ASN.1 time forms into calendar fields and those into seconds since 1970. The
 * string form fixes how many year digits are read, after which both share the same two-digit
 * fields. No calendar range is checked on the way.
 */
#include "sigil/asn1/asn_time.h"

#include "sigil/log.h"
#include "sigil/result.h"

#define UTC_TIME_CHARS 13u
#define GENERALIZED_TIME_CHARS 15u
#define UTC_CENTURY_PIVOT 50u

namespace {

uint8_t DigitPair(const uint8_t *p) {
  return static_cast<uint8_t>((p[0] - '0') * 10 + (p[1] - '0'));
}

}  // namespace

uint32_t SigilConvertFromTime(const SigilAsnOcts *time, SigilCalendarTime *out) {
  if (time == nullptr || time->data == nullptr || out == nullptr) {
    SIGIL_LOG_CODE(SIGIL_LOG_ERROR, "SigilConvertFromTime", SIGIL_ERR_PARAM);
    return SIGIL_ERR_PARAM;
  }
  const uint8_t *p = time->data;
  if (time->tag == SIGIL_TAG_UTC_TIME && time->length == UTC_TIME_CHARS) {
    const uint8_t yy = DigitPair(p);
    // For example, 49 gives 2049 and 50 gives 1950.
    out->year = static_cast<uint16_t>(yy < UTC_CENTURY_PIVOT ? 2000u + yy : 1900u + yy);
    p += 2;
  } else if (time->tag == SIGIL_TAG_GENERALIZED_TIME && time->length == GENERALIZED_TIME_CHARS) {
    out->year = static_cast<uint16_t>(DigitPair(p) * 100u + DigitPair(p + 2));
    p += 4;
  } else {
    return SIGIL_ERR_TIME_FORMAT;
  }
  out->month = DigitPair(p);
  out->day = DigitPair(p + 2);
  out->hour = DigitPair(p + 4);
  out->minute = DigitPair(p + 6);
  out->second = DigitPair(p + 8);
  return SIGIL_OK;
}

int64_t InternalCalendarToSeconds(const SigilCalendarTime *time) {
  // Signed throughout: days before 1970 are negative, not wrapped.
  int64_t y = time->year;
  if (y <= 1900) {
    y += 1900;
  }
  int64_t m = time->month;
  // January and February count as months 11 and 12 of the year before, so the leap day falls at
  // the year's end.
  if (m <= 2) {
    m += 10;
    y -= 1;
  } else {
    m -= 2;
  }
  // For 1970-01-01, y is 1969 and m is 11: 492 - 19 + 4 + 336 + 1 + 718685 - 719499 = 0.
  const int64_t days = y / 4 - y / 100 + y / 400 + (367 * m) / 12 + time->day + 365 * y - 719499;
  return ((days * 24 + time->hour) * 60 + time->minute) * 60 + time->second;
}

uint32_t InternalAsnTimeToSeconds(const SigilAsnOcts *time, int64_t *seconds) {
  if (time == nullptr || seconds == nullptr) {
    return SIGIL_ERR_PARAM;
  }
  SigilCalendarTime calendar = {};
  const uint32_t rc = SigilConvertFromTime(time, &calendar);
  if (rc != SIGIL_OK) {
    return rc;
  }
  *seconds = InternalCalendarToSeconds(&calendar);
  return SIGIL_OK;
}
