// Fuzz invariants over Sigil's decoded records: every view lies inside one of
// the byte ranges the record may point into, every count within its array.
// A violation prints what broke and aborts, which the fuzzer reports.
#ifndef TESSARIN_FUZZ_SIGIL_VIEW_CHECK_H
#define TESSARIN_FUZZ_SIGIL_VIEW_CHECK_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sigil/asn1/records.h"

namespace sigil_fuzz {

class ViewCheck {
 public:
  // A range views may point into.
  void allow(const uint8_t *base, size_t len) { spans_.push_back({base, len}); }
  // Every block of a buffer list, with the sizes the heap stand-in knows.
  void allow_buffers(const SigilList &buffers);

  void view(const SigilAsnOcts &v, const char *what) const;
  void name(const SigilName &n) const;
  void alg(const SigilAlgId &a) const;
  void cert(const SigilCert &c) const;
  void crl(const SigilCrl &c) const;
  void signed_data(const SigilPkcs7Signed &p) const;
  void tst_info(const SigilTstInfo &t) const;

 private:
  struct Span {
    const uint8_t *base;
    size_t len;
  };
  std::vector<Span> spans_;
};

[[noreturn]] void fail(const char *what);
// The heap stand-in holds no block any more.
void expect_heap_empty();

}  // namespace sigil_fuzz

#endif
