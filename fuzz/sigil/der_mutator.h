// A mutation that keeps a DER element well formed: the element is read into
// a tree of TLVs, one node is changed (its value bytes, a child dropped,
// doubled or swapped, its tag, or its length written long or indefinite),
// and every enclosing length is written again. Most of a signature's bytes
// are signed, so a byte-level mutation nearly always ends in a refusal at
// the first parse error; this one reaches the checks behind the parse.
#ifndef TESSARIN_FUZZ_SIGIL_DER_MUTATOR_H
#define TESSARIN_FUZZ_SIGIL_DER_MUTATOR_H

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace sigil_fuzz {

using Bytes = std::vector<uint8_t>;

// Mutates bytes in place, at most max_size bytes long: size in, size out.
using ByteMutator = size_t (*)(uint8_t *data, size_t size, size_t max_size);

// The element at the start of der (definite lengths, as far as they go) with
// one node changed, followed by the bytes after it unchanged; empty when der
// does not start with an element that can be read.
Bytes mutate_der(const Bytes &der, std::minstd_rand &random, ByteMutator bytes);

// A CMS ContentInfo of signed data without its crls field (the signature
// does not cover it), then the bytes after it; empty when der is not one or
// carries no CRLs.
Bytes without_crls(const Bytes &der);

// der with the outer signature algorithm of every signed object in it (a
// certificate or CRL: TBS, algorithm, BIT STRING) replaced by the one its
// TBS names, then the bytes after it; empty when nothing changed.
Bytes with_tbs_algorithms(const Bytes &der);

}  // namespace sigil_fuzz

#endif
