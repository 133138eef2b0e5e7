// ASN.1 times as signed 64-bit seconds since 1970-01-01 00:00:00 UTC.
#ifndef TESSARIN_SIGIL_ASN1_ASN_TIME_H
#define TESSARIN_SIGIL_ASN1_ASN_TIME_H

#include <stdint.h>

#include "sigil/asn1/types.h"

// Broken-down UTC time; the fields hold whatever the digits say.
struct SigilCalendarTime {
  uint16_t year;
  uint8_t month;
  uint8_t day;
  uint8_t hour;
  uint8_t minute;
  uint8_t second;
};

// UTCTime of exactly 13 characters (YY < 50: 20YY, else 19YY) or
// GeneralizedTime of exactly 15; anything else SIGIL_ERR_TIME_FORMAT.
// A view without data: SIGIL_ERR_PARAM. Digits and the 'Z' are not checked.
[[nodiscard]] uint32_t SigilConvertFromTime(const SigilAsnOcts *time, SigilCalendarTime *out);
// Days-from-civil count in seconds; years up to 1900 count as years after
// 1900 (1900 is 3800). Signed throughout, so dates before 1970 are negative.
int64_t InternalCalendarToSeconds(const SigilCalendarTime *time);
// Both steps. NULL view or out: SIGIL_ERR_PARAM.
[[nodiscard]] uint32_t InternalAsnTimeToSeconds(const SigilAsnOcts *time, int64_t *seconds);

#endif
