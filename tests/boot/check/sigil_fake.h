// A scripted stand-in for the signature library's interface, linked in
// place of the library: it records what each context was given, and its
// verdicts and CRL descriptions come from the test.
#ifndef TESSARIN_TESTS_BOOT_SIGIL_FAKE_H
#define TESSARIN_TESTS_BOOT_SIGIL_FAKE_H

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sigil/sigil.h"

namespace sigil_fake {

using Bytes = std::vector<uint8_t>;

// What one context was given before its signature was judged.
struct Verification {
  std::vector<Bytes> crls;
  std::vector<Bytes> certs;
  Bytes signature;
  uint64_t content_len = 0;
  const uint8_t *content = nullptr;
};

// The verification calls a fault can be aimed at.
enum class Call { kAddCrl, kAddCert, kBegin, kUpdate, kFinal };

struct Script {
  // Codes the calls return (0: go on).
  uint32_t create = 0, add_crl = 0, add_cert = 0, begin = 0, update = 0, final_call = 0;
  // A code for one call, from what its context holds so far (a CRL being
  // added already counts); 0 goes on. Asked after the fixed codes above.
  std::function<uint32_t(Call, const Verification &)> fault;
  // The verdict of final, from what the context holds; default: 1.
  std::function<uint32_t(const Verification &)> verdict;
  // CRL runs the fake can describe, by content: their age (larger is newer).
  std::map<Bytes, int> crl_age;
  // SigilDecodeCrl's code for a run it does not know.
  uint32_t unknown_crl = SIGIL_ERR_CRL_DECODE;
  // SigilCrlCompare's code for two runs of different age (0: they compare).
  uint32_t compare_distinct = 0;
};

extern Script g_script;
// Every verification that reached final, in order.
extern std::vector<Verification> g_verified;
extern int g_live_contexts;

void reset();

}  // namespace sigil_fake

#endif
