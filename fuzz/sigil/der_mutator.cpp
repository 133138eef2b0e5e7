#include "fuzz/sigil/der_mutator.h"

#include <memory>
#include <utility>

namespace sigil_fuzz {
namespace {

enum class LengthForm { kMinimal, kLong, kIndefinite };

struct Node {
  Bytes tag;
  bool constructed = false;
  Bytes value;  // primitive nodes, and constructed ones kept whole
  bool whole = false;
  std::vector<std::unique_ptr<Node>> children;
  LengthForm form = LengthForm::kMinimal;
};

constexpr int kMaxDepth = 24;

// One TLV at p[0..end); false when its header or length does not fit.
// Constructed nodes from depth `whole_from` on keep their content unread.
bool parse(const uint8_t *&p, const uint8_t *end, Node &node, int depth, int whole_from = kMaxDepth + 1) {
  if (depth > kMaxDepth || p >= end) return false;
  const uint8_t *start = p;
  if ((*p++ & 0x1F) == 0x1F) {
    while (p < end && (*p & 0x80)) p++;
    if (p++ >= end) return false;
  }
  node.tag.assign(start, p);
  node.constructed = (node.tag[0] & 0x20) != 0;
  if (p >= end) return false;
  size_t length = *p++;
  if (length == 0x80) {  // indefinite: children up to the end-of-contents octets
    if (!node.constructed) return false;
    node.form = LengthForm::kIndefinite;
    while (end - p < 2 || p[0] != 0 || p[1] != 0) {
      auto child = std::make_unique<Node>();
      if (!parse(p, end, *child, depth + 1, whole_from)) return false;
      node.children.push_back(std::move(child));
    }
    p += 2;
    return true;
  }
  if (length & 0x80) {
    const size_t octets = length & 0x7F;
    if (octets == 0 || octets > 4 || static_cast<size_t>(end - p) < octets) return false;
    length = 0;
    for (size_t i = 0; i < octets; i++) length = (length << 8) | *p++;
  }
  if (length > static_cast<size_t>(end - p)) return false;
  const uint8_t *value_end = p + length;
  node.whole = node.constructed && depth >= whole_from;
  if (node.constructed && !node.whole) {
    while (p < value_end) {
      auto child = std::make_unique<Node>();
      if (!parse(p, value_end, *child, depth + 1, whole_from)) return false;
      node.children.push_back(std::move(child));
    }
  } else {
    node.value.assign(p, value_end);
    p = value_end;
  }
  return true;
}

void put_length(Bytes &out, size_t length, LengthForm form) {
  if (length < 0x80 && form == LengthForm::kMinimal) {
    out.push_back(static_cast<uint8_t>(length));
    return;
  }
  int octets = 1;
  while (octets < 4 && (length >> (8 * octets)) != 0) octets++;
  if (form == LengthForm::kLong) octets++;  // one leading zero: valid BER, not DER
  out.push_back(static_cast<uint8_t>(0x80 | octets));
  for (int i = octets - 1; i >= 0; i--) out.push_back(i >= 4 ? 0 : static_cast<uint8_t>(length >> (8 * i)));
}

void serialize(const Node &node, Bytes &out) {
  out.insert(out.end(), node.tag.begin(), node.tag.end());
  Bytes inner;
  if (node.constructed && !node.whole) {
    for (const auto &c : node.children) serialize(*c, inner);
  } else {
    inner = node.value;
  }
  if (node.form == LengthForm::kIndefinite && node.constructed) {
    out.push_back(0x80);
    out.insert(out.end(), inner.begin(), inner.end());
    out.push_back(0);
    out.push_back(0);
    return;
  }
  put_length(out, inner.size(), node.form);
  out.insert(out.end(), inner.begin(), inner.end());
}

// The nodes by depth: a node is picked at a depth drawn first, so the few
// outer fields (sets of certificates and CRLs, the signer's unsigned parts)
// are picked as often as the many inside signed certificates.
void collect(Node &node, size_t depth, std::vector<std::vector<Node *>> &levels) {
  if (levels.size() <= depth) levels.resize(depth + 1);
  levels[depth].push_back(&node);
  for (auto &c : node.children) collect(*c, depth + 1, levels);
}

// One change to node; false when the kind picked does not apply to it.
bool change(Node &node, std::minstd_rand &random, ByteMutator bytes) {
  auto pick = [&random](size_t n) { return static_cast<size_t>(random() % n); };
  auto &kids = node.children;
  switch (pick(6)) {
    case 0: {  // the value bytes
      if (node.constructed) return false;
      if (node.value.empty()) {
        node.value.push_back(static_cast<uint8_t>(random()));
        return true;
      }
      Bytes v = node.value;
      const size_t room = v.size() * 2 + 16;
      v.resize(room);
      v.resize(bytes(v.data(), node.value.size(), room));
      node.value = std::move(v);
      return true;
    }
    case 1:  // a child dropped
      if (kids.empty()) return false;
      kids.erase(kids.begin() + static_cast<std::ptrdiff_t>(pick(kids.size())));
      return true;
    case 2: {  // a child doubled
      if (kids.empty()) return false;
      const size_t i = pick(kids.size());
      Bytes copy;
      serialize(*kids[i], copy);
      auto twin = std::make_unique<Node>();
      const uint8_t *p = copy.data();
      if (!parse(p, copy.data() + copy.size(), *twin, 0)) return false;
      kids.insert(kids.begin() + static_cast<std::ptrdiff_t>(i + 1), std::move(twin));
      return true;
    }
    case 3:  // two children swapped
      if (kids.size() < 2) return false;
      std::swap(kids[pick(kids.size())], kids[pick(kids.size())]);
      return true;
    case 4: {  // another one-byte tag of the same form: any class, number below 31
      const uint32_t cls = random() & 0xC0;
      const uint32_t number = random() % 0x1F;
      node.tag.assign(1, static_cast<uint8_t>(cls | (node.constructed ? 0x20 : 0) | number));
      return true;
    }
    default:  // the length written another way
      node.form = node.constructed && pick(2) == 0 ? LengthForm::kIndefinite : LengthForm::kLong;
      return true;
  }
}

}  // namespace

Bytes mutate_der(const Bytes &der, std::minstd_rand &random, ByteMutator bytes) {
  Node root;
  const uint8_t *p = der.data();
  const uint8_t *end = der.data() + der.size();
  if (!parse(p, end, root, 0)) return {};
  const Bytes rest(p, end);
  std::vector<std::vector<Node *>> levels;
  collect(root, 0, levels);
  for (int tries = 0; tries < 8; tries++) {
    const std::vector<Node *> &level = levels[random() % levels.size()];
    if (change(*level[random() % level.size()], random, bytes)) break;
  }
  Bytes out;
  serialize(root, out);
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

Bytes without_crls(const Bytes &der) {
  Node root;
  const uint8_t *p = der.data();
  const uint8_t *end = der.data() + der.size();
  // Only the signed data's own fields are read: what lies in them may be
  // anything the library passed over.
  if (!parse(p, end, root, 0, 3) || root.children.size() != 2 || root.children[1]->children.size() != 1) return {};
  auto &fields = root.children[1]->children[0]->children;
  const size_t before = fields.size();
  for (size_t i = 0; i < fields.size(); i++) {
    if (fields[i]->tag == Bytes{0xA1}) fields.erase(fields.begin() + static_cast<std::ptrdiff_t>(i));
  }
  if (fields.size() == before) return {};
  Bytes out;
  serialize(root, out);
  out.insert(out.end(), p, end);
  return out;
}

namespace {

// The TBS's own algorithm field: after the [0] version of a certificate,
// after the INTEGER version of a CRL, else first.
const Node *tbs_algorithm(const Node &tbs) {
  const auto &f = tbs.children;
  size_t at = 0;
  if (!f.empty() && f[0]->tag == Bytes{0xA0}) {
    at = 2;
  } else if (!f.empty() && f[0]->tag == Bytes{0x02}) {
    at = 1;
  }
  return at < f.size() && f[at]->tag == Bytes{0x30} ? f[at].get() : nullptr;
}

bool take_tbs_algorithms(Node &node) {
  bool changed = false;
  auto &c = node.children;
  if (node.tag == Bytes{0x30} && c.size() == 3 && c[0]->tag == Bytes{0x30} && c[1]->tag == Bytes{0x30} &&
      c[2]->tag == Bytes{0x03}) {
    const Node *inner = tbs_algorithm(*c[0]);
    if (inner != nullptr) {
      Bytes a, b;
      serialize(*inner, a);
      serialize(*c[1], b);
      const uint8_t *p = a.data();
      auto copy = std::make_unique<Node>();
      if (a != b && parse(p, a.data() + a.size(), *copy, 0)) {
        c[1] = std::move(copy);
        changed = true;
      }
    }
  }
  for (auto &child : c) changed = take_tbs_algorithms(*child) || changed;
  return changed;
}

}  // namespace

Bytes with_tbs_algorithms(const Bytes &der) {
  Node root;
  const uint8_t *p = der.data();
  const uint8_t *end = der.data() + der.size();
  if (!parse(p, end, root, 0) || !take_tbs_algorithms(root)) return {};
  Bytes out;
  serialize(root, out);
  out.insert(out.end(), p, end);
  return out;
}

}  // namespace sigil_fuzz
