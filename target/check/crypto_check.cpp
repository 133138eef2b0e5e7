// The libcrypto calls the product makes, run on the board's C runtime: each
// digest against hashlib's, each signature kind once genuine (accepted) and
// once with one byte changed (refused), so a runtime stub that pretended
// success could not pass. Then the CRCs folded by PMULL against the tables
// on this architecture. The heap is the firmware's pool, handed to the C
// runtime through a BoardServices table of one group.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "bounded/bounded.h"
#include "loader/storage/crc.h"
#include "loader/storage/crc_fold.h"
#include "loader/storage/crc_table.h"
#include "platform/board_services.h"
#include "platform/platform.h"
#include "target/efi/efi_runtime.h"
#include "uefi/uefi.h"

#include "crypto_check_fixture.h"

namespace {

// Runs a table of checks as a UEFI program, prints one result line for each and turns the number
// of failures into the returned status. efi_main stores the system table and publishes the pool
// functions first, because the heap and the printing depend on them, then runs the constructors,
// the checks and the exit handlers. The digest and signature checks share the fixture's message,
// and the signature checks go through genuine_and_forged. The CRC check fills its own buffer from
// a fixed-seed generator. A failed check does not stop the ones after it.
constexpr uint32_t kEfiLoaderData = 2;
typedef EfiStatus (*AllocatePoolFn)(uint32_t type, uint64_t size, void **buffer);
typedef EfiStatus (*FreePoolFn)(void *buffer);

EfiSystemTable *g_st = nullptr;
// Static storage starts both tables at null, so groups and operations that efi_main does not fill
// stay null.
void *g_sys_ops[BS_GROUP_MAX_OPS];
void *g_groups[BS_GROUP_COUNT];

// Turns the firmware's status into the malloc convention: null on failure, whatever the call left
// in block.
void *pool_malloc(uint64_t size) {
  void *block = nullptr;
  AllocatePoolFn allocate = reinterpret_cast<AllocatePoolFn>(g_st->boot_services->allocate_pool);
  return allocate(kEfiLoaderData, size, &block) == EFI_SUCCESS ? block : nullptr;
}

void pool_free(void *block) {
  (void)reinterpret_cast<FreePoolFn>(g_st->boot_services->free_pool)(block);
}

// Widens the text to the 16-bit characters the console takes. One slot is kept for the terminator,
// so text beyond 159 characters is cut.
void print(const char *text) {
  EfiChar16 line[160];
  size_t n = 0;
  for (; text[n] != '\0' && n + 1 < sizeof(line) / sizeof(line[0]); ++n) line[n] = static_cast<EfiChar16>(text[n]);
  line[n] = 0;
  (void)g_st->con_out->output_string(g_st->con_out, line);
}

bool same(const unsigned char *a, const unsigned char *b, size_t n) {
  return CRYPTO_memcmp(a, b, n) == 0;
}

// Hashes the message, resets the context and hashes it again, so state left behind by the reset
// would show up as a wrong digest. out must have room for EVP_MAX_MD_SIZE bytes. A failing step
// ends the chain, and the free below accepts a null context.
bool digest(const EVP_MD *md, unsigned char *out, unsigned int *out_len) {
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, md, nullptr) == 1 &&
            EVP_DigestUpdate(ctx, kMessage, sizeof(kMessage)) == 1 && EVP_MD_CTX_reset(ctx) == 1 &&
            EVP_DigestInit_ex(ctx, md, nullptr) == 1 && EVP_DigestUpdate(ctx, kMessage, sizeof(kMessage)) == 1 &&
            EVP_DigestFinal_ex(ctx, out, out_len) == 1;
  EVP_MD_CTX_free(ctx);
  return ok;
}

bool digest_matches(const EVP_MD *md, const unsigned char *expected, size_t len) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int out_len = 0;
  // The length is compared before the bytes, so a digest of another size fails without a
  // comparison of unrelated data.
  return digest(md, out, &out_len) && out_len == len && same(out, expected, len);
}

bool sha256_evp() {
  return digest_matches(EVP_sha256(), kMessageSHA256, sizeof(kMessageSHA256));
}
bool sha384_evp() {
  return digest_matches(EVP_sha384(), kMessageSHA384, sizeof(kMessageSHA384));
}
bool sha512_evp() {
  return digest_matches(EVP_sha512(), kMessageSHA512, sizeof(kMessageSHA512));
}

// Uses the low-level SHA-256 functions with the context on the stack, a path separate from the EVP
// contexts that digest allocates.
bool sha256_steps() {
  SHA256_CTX ctx;
  unsigned char out[SHA256_DIGEST_LENGTH];
  bool ok = SHA256_Init(&ctx) == 1 && SHA256_Update(&ctx, kMessage, sizeof(kMessage)) == 1 &&
            SHA256_Final(out, &ctx) == 1 && same(out, kMessageSHA256, sizeof(out));
  OPENSSL_cleanse(&ctx, sizeof(ctx));
  return ok;
}

// The loader's own digest of a buffer, as the boot's file checks use it.
bool loader_sha256_calc() {
  uint8_t out[SHA256_DIGEST_LENGTH];
  sha256_calc(kMessage, sizeof(kMessage), out);
  return same(out, kMessageSHA256, sizeof(out));
}

// Accepts null params as a failure, so a caller can pass on the result of an unsuccessful build
// without its own test. Returns null on failure; otherwise the caller owns the key.
EVP_PKEY *key_from_params(const char *type, const OSSL_PARAM *params) {
  EVP_PKEY *key = nullptr;
  EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr);
  if (ctx == nullptr || params == nullptr || EVP_PKEY_fromdata_init(ctx) != 1 ||
      EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, const_cast<OSSL_PARAM *>(params)) != 1) {
    key = nullptr;
  }
  EVP_PKEY_CTX_free(ctx);
  return key;
}

EVP_PKEY *rsa_key_from_params() {
  BIGNUM *n = BN_bin2bn(kRsaModulus, sizeof(kRsaModulus), nullptr);
  BIGNUM *e = BN_bin2bn(kRsaExponent, sizeof(kRsaExponent), nullptr);
  OSSL_PARAM_BLD *bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM *params = nullptr;
  // The builder keeps references to n and e until OSSL_PARAM_BLD_to_param copies their values, so
  // both numbers are freed only at the end. If a step fails, params stays null and key_from_params
  // returns null.
  if (n != nullptr && e != nullptr && bld != nullptr && OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n) == 1 &&
      OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e) == 1) {
    params = OSSL_PARAM_BLD_to_param(bld);
  }
  EVP_PKEY *key = key_from_params("RSA", params);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  BN_free(n);
  BN_free(e);
  return key;
}

EVP_PKEY *ec_key_from_params() {
  // These parameters point at the caller's data without copying it; the array needs to live just
  // until key_from_params returns, as the key takes its own copy. Length 0 makes the constructor
  // measure the group name itself, and the end entry terminates the list.
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char *>("P-256"), 0),
                         OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY,
                                                           const_cast<unsigned char *>(kEcPoint), sizeof(kEcPoint)),
                         OSSL_PARAM_construct_end()};
  return key_from_params("EC", params);
}

// 1 accepted, 0 refused, -1 the call failed; padding 0 for ECDSA.
int verify_digest(EVP_PKEY *key, int padding, const unsigned char *sig, size_t sig_len) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int md_len = 0;
  // A null key gives -1, which genuine_and_forged takes as neither accepted nor refused, so a key
  // that could not be built fails its check.
  if (key == nullptr || !digest(EVP_sha256(), md, &md_len)) return -1;
  EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(key, nullptr);
  int result = -1;
  bool ready = ctx != nullptr && EVP_PKEY_verify_init(ctx) == 1;
  // Padding can be set only after EVP_PKEY_verify_init has chosen the operation. ECDSA has no
  // padding and skips this.
  if (ready && padding != 0) ready = EVP_PKEY_CTX_set_rsa_padding(ctx, padding) == 1;
  // The verifier must use the parameters the signature was made with: a 32-byte salt, the length
  // of a SHA-256 digest, and SHA-256 in the mask function.
  if (ready && padding == RSA_PKCS1_PSS_PADDING) {
    ready = EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, 32) == 1 && EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha256()) == 1;
  }
  if (ready && EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256()) == 1) {
    // Results other than 1 count as refused, so a signature whose encoding cannot be parsed gives
    // 0 as well.
    result = EVP_PKEY_verify(ctx, sig, sig_len, md, md_len) == 1 ? 1 : 0;
  }
  EVP_PKEY_CTX_free(ctx);
  return result;
}

int compare_ints(const void *a, const void *b) {
  const int x = *static_cast<const int *>(a), y = *static_cast<const int *>(b);
  // Gives 1, 0 or -1 without subtracting the values, which could overflow: for 5 and 3 it is 1 - 0
  // = 1.
  return (x > y) - (x < y);
}

// The C runtime's own computations that libcrypto relies on, through the
// C library's names as libcrypto's code calls them.
bool c_runtime() {
  // consumed is how far the end pointer must move. "  -42x" takes two spaces, the sign and two
  // digits, 5 characters, and stops at x; "z" has no digits, so the pointer stays at the start.
  // With base 0 the prefix decides: "017" is octal, 8 + 7 = 15. The last two cases sit on the edge
  // of a 64-bit long: the positive number is one too large and clamps to LONG_MAX, while its
  // negative is exactly LONG_MIN and no error.
  struct NumberCase {
    const char *text;
    int base;
    long value;
    size_t consumed;
    bool range_error;
  } const numbers[] = {
      {"  -42x", 10, -42, 5, false},
      {"0x1f", 0, 31, 4, false},
      {"017", 0, 15, 3, false},
      {"32", 10, 32, 2, false},
      {"z", 10, 0, 0, false},
      {"9223372036854775808", 10, LONG_MAX, 19, true},
      {"-9223372036854775808", 10, LONG_MIN, 20, false},
  };
  bool ok = true;
  for (const NumberCase &c : numbers) {
    char *end = nullptr;
    // strtol leaves errno alone on success, so without this the ERANGE of the overflowing case
    // would carry over to the LONG_MIN case after it.
    errno = 0;
    const long v = strtol(c.text, &end, c.base);
    ok = ok && v == c.value && end == c.text + c.consumed && (errno == ERANGE) == c.range_error;
  }
  // strtoul accepts a minus sign and negates in unsigned arithmetic, so "-1" wraps to ULONG_MAX.
  ok = ok && strtoul("-1", nullptr, 10) == ULONG_MAX && strtoul("ff", nullptr, 16) == 255;
  int items[] = {5, 3, 9, 1, 3};
  qsort(items, 5, sizeof(items[0]), compare_ints);
  ok = ok && items[0] == 1 && items[1] == 3 && items[2] == 3 && items[3] == 5 && items[4] == 9;
  // As libcrypto's C code reads the tables (the <ctype.h> macros).
  const unsigned short *cls = *__ctype_b_loc();
  const int32_t *lower = *__ctype_tolower_loc();
  auto is = [cls](int c, int mask) { return (cls[c] & mask) != 0; };
  auto to_lower = [lower](int c) { return lower[c]; };
  // Index -1 is EOF, so the tables must be readable below their base pointer. 200 lies outside
  // ASCII and must come back unchanged.
  ok = ok && is('\t', _ISspace) && !is('a', _ISspace) && is('F', _ISxdigit) && !is('g', _ISxdigit) &&
       !is('_', _ISalnum) && is('_', _ISpunct) && is('7', _ISdigit) && !is('\n', _ISprint) && !is(-1, _ISprint) &&
       to_lower('Q') == 'q' && to_lower('q') == 'q' && to_lower(200) == 200 && to_lower(-1) == -1;
  // A writable array, because strtok puts terminators into it. Adjacent delimiters count as one,
  // so "a,,b c" yields "a" and then "b", with no empty token between them.
  char text[] = "a,,b c";
  const char *first = strtok(text, ", ");
  const char *second = strtok(nullptr, ", ");
  ok = ok && first != nullptr && strcmp(first, "a") == 0 && second != nullptr && strcmp(second, "b") == 0 &&
       strspn("aab", "a") == 2 && strcspn("abc", "c") == 2 && strstr("needle", "dl") != nullptr &&
       strrchr("a/b/c", '/') != nullptr && strrchr("a/b/c", '/')[1] == 'c';
  return ok;
}

// The genuine signature passes, the same with its middle byte changed fails.
template <typename Verify>
bool genuine_and_forged(const unsigned char *sig, size_t sig_len, Verify verify) {
  unsigned char forged[512];
  // Signatures longer than the buffer fail the check instead of being cut.
  if (sig_len > sizeof(forged) || memcpy_s(forged, sizeof(forged), sig, sig_len) != EOK) return false;
  // Flipping one bit guarantees a changed byte. A 256-byte signature is changed at index 128.
  forged[sig_len / 2] ^= 0x01;
  // The forged copy must give exactly 0: a verifier that returns -1 because it could not run does
  // not pass as a refusal.
  return verify(sig, sig_len) == 1 && verify(forged, sig_len) == 0;
}

// Takes over the key and frees it on both outcomes; a null key is harmless here, since
// EVP_PKEY_free ignores it.
bool signature_check(EVP_PKEY *key, int padding, const unsigned char *sig, size_t sig_len) {
  bool ok = genuine_and_forged(sig, sig_len,
                               [&](const unsigned char *s, size_t n) { return verify_digest(key, padding, s, n); });
  EVP_PKEY_free(key);
  return ok;
}

bool rsa_pkcs1() {
  return signature_check(rsa_key_from_params(), RSA_PKCS1_PADDING, kRsaPkcs1Signature, sizeof(kRsaPkcs1Signature));
}
bool rsa_pss() {
  return signature_check(rsa_key_from_params(), RSA_PKCS1_PSS_PADDING, kRsaPssSignature, sizeof(kRsaPssSignature));
}
bool ecdsa() {
  return signature_check(ec_key_from_params(), 0, kEcdsaSignature, sizeof(kEcdsaSignature));
}

// The key built from modulus and exponent on an RSA object, checked with
// EVP_VerifyFinal.
bool rsa_object_verify_final() {
  EVP_PKEY *key = EVP_PKEY_new();
  RSA *rsa = RSA_new();
  BIGNUM *n = BN_bin2bn(kRsaModulus, sizeof(kRsaModulus), nullptr);
  BIGNUM *e = BN_bin2bn(kRsaExponent, sizeof(kRsaExponent), nullptr);
  // RSA_set0_key stands last in the chain, so built is true exactly when n and e have passed to
  // rsa.
  bool built = key != nullptr && rsa != nullptr && n != nullptr && e != nullptr &&
               EVP_PKEY_set_type(key, EVP_PKEY_RSA) == 1 && RSA_set0_key(rsa, n, e, nullptr) == 1;
  if (built) {
    n = e = nullptr;  // owned by rsa now
    built = EVP_PKEY_assign(key, EVP_PKEY_RSA, rsa) == 1;
    if (built) rsa = nullptr;  // owned by key now
  }
  bool ok = built &&
            genuine_and_forged(kRsaPkcs1Signature, sizeof(kRsaPkcs1Signature), [&](const unsigned char *s, size_t len) {
              EVP_MD_CTX *ctx = EVP_MD_CTX_new();
              int r = -1;
              if (ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 &&
                  EVP_DigestUpdate(ctx, kMessage, sizeof(kMessage)) == 1) {
                // The raw result is handed back, so an error below 0 is not mistaken for a
                // refusal. No padding is set, as PKCS#1 v1.5 is the default for an RSA key.
                r = EVP_VerifyFinal(ctx, s, static_cast<unsigned int>(len), key);
              }
              EVP_MD_CTX_free(ctx);
              return r;
            });
  // Pointers whose ownership moved are null by now, so nothing is freed twice. After a full build
  // just the key is left, and freeing it releases rsa, n and e; after a partial one, each
  // remaining piece is freed here.
  BN_free(n);
  BN_free(e);
  RSA_free(rsa);
  EVP_PKEY_free(key);
  return ok;
}

// The fixed seed gives the same data and lengths on each run, so a failure can be repeated. It
// must not be 0, since the shifts and XORs below would then return 0 for ever.
uint64_t g_rng = 0x9E3779B97F4A7C15ull;

uint64_t next_random() {
  g_rng ^= g_rng << 13;
  g_rng ^= g_rng >> 7;
  g_rng ^= g_rng << 17;
  return g_rng;
}

// The folded CRCs (and crc16_calc/crc32_calc, which pick them) against the
// tables on len bytes at p.
bool crc_same(const uint8_t *p, uint64_t len) {
  const uint16_t t16 = crc16_table_update(0, p, len);
  // The table routine works on the bare CRC register, so the all-ones start and the final
  // inversion are applied here to match crc32_calc.
  const uint32_t t32 = crc32_table_update(0xFFFFFFFFu, p, len) ^ 0xFFFFFFFFu;
  uint16_t c16 = 0;
  uint32_t c32 = 0;
  bool ok = crc32_calc(p, static_cast<uint32_t>(len), &c32) == 0 && c32 == t32;
  ok = ok && (len == 0 || (crc16_calc(p, static_cast<uint32_t>(len), &c16) == 0 && c16 == t16));
  // The fold functions are called directly only from their minimum length up; shorter inputs are
  // compared through the calc functions alone.
  if (len >= kCrcFoldMin) {
    ok = ok && crc16_fold(p, len, CrcFoldWidth::k128) == t16 && crc32_fold(p, len, CrcFoldWidth::k128) == t32;
  }
  return ok;
}

uint64_t ticks() {
  return __builtin_arm_rsr64("CNTVCT_EL0");
}

uint32_t ms_since(uint64_t t0) {
  const uint64_t freq = __builtin_arm_rsr64("CNTFRQ_EL0");
  // Multiplying before dividing keeps fractions of a second: 125,000,000 ticks at 62,500,000 Hz
  // give 2000 ms. A frequency of 0 yields 0 instead of a division by zero.
  return freq == 0 ? 0 : static_cast<uint32_t>((ticks() - t0) * 1000u / freq);
}

// Lengths around each step of the fold and random ones to 1 MiB at random
// alignments, then 64 MiB; the QEMU CPU has PMULL, so it must be found.
bool crc_fold_vs_tables() {
  if (crc_fold_width() != CrcFoldWidth::k128) return false;
  constexpr uint64_t kBig = 64u << 20;
  // The 64 spare bytes leave room for shifted starts: the run from buf + 13 over kBig - 1 bytes
  // ends 12 bytes past kBig.
  uint8_t *buf = static_cast<uint8_t *>(pool_malloc(kBig + 64));
  if (buf == nullptr) return false;
  // The size is a multiple of 8, so filling eight bytes per random number ends exactly at the end
  // of the buffer.
  for (uint64_t i = 0; i < kBig + 64; i += 8) {
    const uint64_t r = next_random();
    for (int b = 0; b < 8; ++b) buf[i + b] = static_cast<uint8_t>(r >> (8 * b));
  }
  bool ok = true;
  // len % 16 moves the start through 16 alignments as the length grows. After a first mismatch, ok
  // && skips the remaining comparisons.
  for (uint64_t len = 0; len <= 3 * kCrcFoldMin + 17; ++len) ok = ok && crc_same(buf + len % 16, len);
  // The + 1 in the modulus lets the length reach 1 MiB itself.
  for (int i = 0; i < 24; ++i) ok = ok && crc_same(buf + next_random() % 64, next_random() % ((1u << 20) + 1));
  ok = ok && crc_same(buf + 3, 1u << 20);
  ok = ok && crc_same(buf, kBig) && crc_same(buf + 13, kBig - 1);

  // Speed as it comes under the emulator (TCG timings say little).
  uint64_t t0 = ticks();
  const uint16_t folded = crc16_fold(buf, kBig, CrcFoldWidth::k128);
  const uint32_t fold_ms = ms_since(t0);
  t0 = ticks();
  const uint16_t table = crc16_table_update(0, buf, kBig);
  const uint32_t table_ms = ms_since(t0);
  char line[160];
  // The ratio is kept in hundredths to print without floating point: 300 ms against 40 ms gives
  // 750, shown as 7.50. A fold time of 0 ms gives ratio 0.
  const uint32_t ratio = fold_ms > 0 ? table_ms * 100u / fold_ms : 0;
  if (sprintf_s(line, sizeof(line), "crypto-check: CRC-16 on 64 MiB: PMULL %u ms, tables %u ms: %u.%02u times\r\n",
                fold_ms, table_ms, ratio / 100u, ratio % 100u) > 0) {
    print(line);
  }
  pool_free(buf);
  // The two timed results are compared as well, so the speed run is also a check.
  return ok && folded == table;
}

struct Check {
  const char *name;
  bool (*run)();
};

// Checks run in this order. The C runtime comes first, so a fault there is reported ahead of the
// libcrypto checks that rely on it.
const Check kChecks[] = {
    {"C runtime (strtol, strtoul, qsort, ctype, strings)", c_runtime},
    {"SHA-256 (EVP)", sha256_evp},
    {"SHA-384 (EVP)", sha384_evp},
    {"SHA-512 (EVP)", sha512_evp},
    {"SHA-256 (SHA256_Init/Update/Final)", sha256_steps},
    {"SHA-256 (the loader's sha256_calc)", loader_sha256_calc},
    {"RSA PKCS#1 v1.5 (EVP_PKEY_fromdata, EVP_PKEY_verify)", rsa_pkcs1},
    {"RSA-PSS (EVP_PKEY_fromdata, EVP_PKEY_verify)", rsa_pss},
    {"ECDSA P-256 (EVP_PKEY_fromdata, EVP_PKEY_verify)", ecdsa},
    {"RSA PKCS#1 v1.5 (RSA_set0_key, EVP_VerifyFinal)", rsa_object_verify_final},
    {"CRC-16 and CRC-32 by PMULL against the tables (to 1 MiB, 64 MiB)", crc_fold_vs_tables},
};

}  // namespace

extern "C" EfiStatus efi_main(EfiHandle image, EfiSystemTable *system_table) {
  (void)image;
  // Must come first: pool_malloc, pool_free and print all read g_st.
  g_st = system_table;
  g_sys_ops[BS_SYS_MALLOC] = reinterpret_cast<void *>(&pool_malloc);
  g_sys_ops[BS_SYS_FREE] = reinterpret_cast<void *>(&pool_free);
  g_groups[BS_GROUP_SYS] = g_sys_ops;
  // The table is set before the constructors run, so that heap requests they make can reach the
  // firmware's pool.
  bs_table_set(g_groups);

  efi_run_constructors();
  uint32_t failed = 0;
  char line[160];
  for (const Check &check : kChecks) {
    const bool ok = check.run();
    if (!ok) ++failed;
    if (sprintf_s(line, sizeof(line), "crypto-check: %s %s\r\n", check.name, ok ? "ok" : "FAILED") > 0) print(line);
  }
  efi_run_exit_handlers();  // libcrypto's clean-up, as at the end of a real run
  if (failed == 0) {
    print("crypto-check: all passed\r\n");
    return EFI_SUCCESS;
  }
  if (sprintf_s(line, sizeof(line), "crypto-check: %u failed\r\n", failed) > 0) print(line);
  return EFI_ERROR_BIT | 21;  // EFI_ABORTED
}
