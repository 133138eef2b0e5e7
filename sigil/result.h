// Every result code of the signature library. 0 is success; a failure has
// 0x88 in its top byte, a group in its second byte (0x00 memory, lists and
// encodings; 0x10 arguments; 0x20 verification; 0x30 DER) and a reason in the
// low half. A few operations return SIGIL_ERR_GENERIC instead.
#ifndef TESSARIN_SIGIL_RESULT_H
#define TESSARIN_SIGIL_RESULT_H

#include <stdint.h>

#define SIGIL_OK 0u

// Memory, lists and encodings.
#define SIGIL_ERR_NO_MEMORY 0x88000001u             // memory cannot be allocated
#define SIGIL_ERR_DIGEST_ATTR_TOO_LONG 0x88000002u  // message-digest attribute above 64 bytes
#define SIGIL_ERR_READ_PAST_END 0x88000201u         // a DER read went past the end of the data
#define SIGIL_ERR_INPUT_TOO_LONG 0x88000205u        // an input longer than 2,000,000 bytes
#define SIGIL_ERR_TIME_FORMAT 0x88000301u           // a time value of the wrong type or length
#define SIGIL_ERR_BASE64 0x88000302u                // Base64 text that is not valid
#define SIGIL_ERR_ATTR_TEXT_CUT 0x880004ffu         // attribute text cut to fit (logged only)
#define SIGIL_ERR_LIST_FULL 0x88000501u             // a list that already holds 16 items

// Arguments.
#define SIGIL_ERR_NO_CONTEXT 0x88100000u  // no context
#define SIGIL_ERR_PARAM 0x88100001u       // a required argument is NULL, or a length is 0
#define SIGIL_ERR_SIZE_WORD 0x88100002u   // a size word with the wrong value

// Verification: certificates and paths.
#define SIGIL_ERR_CERT_REVOKED 0x88200002u
#define SIGIL_ERR_CERT_CONFLICT 0x88200003u  // same signature value, different content
#define SIGIL_ERR_NO_PATH 0x88200004u        // no path to a trusted root, or issuer not stored
#define SIGIL_ERR_USAGE 0x88200007u          // key usage or extended key usage forbids the use
#define SIGIL_ERR_CERT_VERIFY 0x88200009u    // a certificate's signature or path does not verify
#define SIGIL_ERR_NO_CRL 0x88200012u
#define SIGIL_ERR_NOT_YET_VALID 0x88200013u
#define SIGIL_ERR_EXPIRED 0x88200014u
#define SIGIL_ERR_TS_HASH_ALG 0x88200016u  // timestamp imprint with an unsupported hash
#define SIGIL_ERR_PATH_TOO_DEEP 0x88200018u
// CRLs.
#define SIGIL_ERR_CRL_DECODE 0x88200102u        // a CRL stream cannot be decoded or holds no CRL
#define SIGIL_ERR_CRL_EXPIRED 0x88200103u       // an expired CRL was met (logged only)
#define SIGIL_ERR_CRL_ISSUER 0x88200104u        // no candidate CRL's issuer path verifies
#define SIGIL_ERR_CRL_INFO_EMPTY 0x88200105u    // a CRL-information list to compare is empty
#define SIGIL_ERR_CRL_INFO_INVALID 0x88200106u  // a CRL-information record is not valid
#define SIGIL_ERR_CRL_COUNT 0x88200108u         // a CRL stream holds no CRL or more than 16
#define SIGIL_ERR_CRL_DUP_ISSUER 0x88200109u    // two records of one list share an issuer
#define SIGIL_ERR_CRL_NOT_COVERED 0x88200110u   // two lists do not cover each other
// Signature size.
#define SIGIL_ERR_SIG_TOO_LONG 0x88200201u  // a signature value longer than 516 bytes
// CMS signed data.
#define SIGIL_ERR_SIGNER_CERT 0x88200301u      // the signer's certificate is not stored
#define SIGIL_ERR_DIGEST_CONFLICT 0x88200303u  // two signers, one hash, different digests
#define SIGIL_ERR_INPUT_FORMAT 0x88200305u     // input too short, PEM armour unknown or incomplete
#define SIGIL_ERR_DIGEST_ALG 0x88200306u       // a signer's digest algorithm is not supported
#define SIGIL_ERR_NO_HANDLE 0x88200307u        // no verification handle to feed
#define SIGIL_ERR_CMS_DECODE 0x88200308u       // the signature is not CMS signed data
#define SIGIL_ERR_SIG_VERIFY 0x88200309u       // signature, digest listing or content type fails
#define SIGIL_ERR_UNSUPPORTED_ALG 0x88200310u  // unsupported algorithm or parameters
#define SIGIL_ERR_SIGNED_DATA 0x88200312u      // signed data not well formed, attributes missing
#define SIGIL_ERR_PSS_MISMATCH 0x88200314u     // RSASSA-PSS parameters of signature and key disagree
#define SIGIL_ERR_UNKNOWN_CURVE 0x88200318u
// Timestamps.
#define SIGIL_ERR_TS_SIGNER_CERT 0x88200401u   // the timestamp signer's certificate is not stored
#define SIGIL_ERR_TS_IMPRINT 0x88200402u       // imprint does not match the signature value
#define SIGIL_ERR_TS_DIGEST 0x88200403u        // timestamp signer's digest does not match TSTInfo
#define SIGIL_ERR_TS_CONTENT_TYPE 0x88200406u  // the token's content type is not TSTInfo

// DER decoding.
#define SIGIL_ERR_DER_NO_CODEC 0x88300000u    // a template without a codec
#define SIGIL_ERR_DER_TAG 0x88300001u         // unexpected or high-tag-number identifier
#define SIGIL_ERR_DER_RAW_TAG 0x88300003u     // raw element with another identifier than expected
#define SIGIL_ERR_DER_LENGTH 0x88300101u      // length indefinite, too many octets or too large
#define SIGIL_ERR_DER_PEEK 0x88300202u        // peek without a destination or a type
#define SIGIL_ERR_DER_SEQUENCE 0x88300401u    // a SEQUENCE that does not match its template
#define SIGIL_ERR_DER_BIT_STRING 0x88300501u  // a BIT STRING that cannot be read
#define SIGIL_ERR_DER_SMALL_INT 0x88300601u   // a small integer that cannot be read
#define SIGIL_ERR_DER_SEQ_OF 0x88300701u      // SEQUENCE OF, SET OF or extension list unreadable
#define SIGIL_ERR_DER_BOOLEAN 0x88300801u     // a BOOLEAN whose content is not one byte

// Empty certificate list for the store, unfinished digest, reader moved
// outside its buffer, hash algorithm that cannot be started.
#define SIGIL_ERR_GENERIC 0xFFFFFFFFu

// True when rc, a failure code, is a definite answer about the input: it
// does not decode, does not verify or is refused by a rule, and would be so
// on every try. False for every other code (no memory, a missing argument,
// a library or crypto failure, a code not listed): the call could not find
// out, and nothing may be concluded about the input from it.
[[nodiscard]] constexpr bool SigilResultIsVerdict(uint32_t rc) {
  const uint32_t group = rc & 0xFFFF0000u;
  if (group == 0x88200000u) {
    return true;
  }
  if (group == 0x88300000u) {
    // A template without a codec or a peek without a destination is the
    // library's own fault, not the input's.
    return rc != SIGIL_ERR_DER_NO_CODEC && rc != SIGIL_ERR_DER_PEEK;
  }
  return rc == SIGIL_ERR_DIGEST_ATTR_TOO_LONG || rc == SIGIL_ERR_READ_PAST_END || rc == SIGIL_ERR_INPUT_TOO_LONG ||
         rc == SIGIL_ERR_TIME_FORMAT || rc == SIGIL_ERR_BASE64 || rc == SIGIL_ERR_LIST_FULL;
}

#endif
