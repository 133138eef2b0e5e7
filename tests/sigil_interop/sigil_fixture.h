// Shared pieces of the interop tests: the heap and log stand-ins checked
// around every test, and Sigil's records compared with OpenSSL's names.
#ifndef TESSARIN_TESTS_SIGIL_INTEROP_SIGIL_FIXTURE_H
#define TESSARIN_TESTS_SIGIL_INTEROP_SIGIL_FIXTURE_H

#include <gtest/gtest.h>

#include "sigil/asn1/records.h"
#include "tests/sigil_host/host_platform.h"
#include "tests/sigil_host/openssl_fields.h"
#include "tests/sigil_host/pki_fixtures.h"

namespace interop {

// Every test must give back every block it took from the heap.
class HeapGuard {
 protected:
  void start() {
    sigil_host::heap_reset();
    sigil_host::log_clear();
    outstanding_ = sigil_host::heap_outstanding();
  }
  void check() const { EXPECT_EQ(sigil_host::heap_outstanding(), outstanding_) << "blocks leaked"; }
  uint64_t outstanding_ = 0;
};

class SigilHeapTest : public ::testing::Test, protected HeapGuard {
 protected:
  void SetUp() override { start(); }
  void TearDown() override { check(); }
};

template <typename P>
class SigilHeapParamTest : public ::testing::TestWithParam<P>, protected HeapGuard {
 protected:
  void SetUp() override { start(); }
  void TearDown() override { check(); }
};

// A test name from a fixture path: "cms/sig-attr.p7.pem" -> "sig_attr_p7_pem".
std::string fixture_test_name(const std::string &path);

// The name as Sigil decoded it, in OpenSSL's shape.
inline Name name_of(const SigilName &name) {
  Name out;
  for (uint32_t i = 0; i < name.count; ++i) {
    out.emplace_back();
    for (uint32_t j = 0; j < name.rdn[i].count; ++j)
      out.back().push_back({view_bytes(name.rdn[i].attr[j].type), view_bytes(name.rdn[i].attr[j].value)});
  }
  return out;
}

inline bool operator==(const NameAttr &a, const NameAttr &b) {
  return a.type == b.type && a.value == b.value;
}

// The time as Sigil reads it, or INT64_MIN when it refuses it.
int64_t sigil_seconds(const SigilAsnOcts &time);

// Sigil's algorithm identifier against OpenSSL's.
void expect_alg_equal(const SigilAlgId &sigil, const X509_ALGOR *ossl);

// The view lies inside [base, base + len).
::testing::AssertionResult view_inside(const SigilAsnOcts &view, const uint8_t *base, size_t len);

}  // namespace interop

#endif
