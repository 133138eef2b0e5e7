// Device-tree operations: libfdt's own, recorded and failable like every
// other operation.
#include <libfdt.h>

#include "sim/board/models.h"

namespace sim {
namespace {

// A value from enter is returned in place of libfdt's answer, and the buffer is then left
// untouched.
int fdt_open_into_op(const void *tree, void *buf, int bufsize) {
  SimBoard &b = board();
  if (auto f = b.enter(BS_GROUP_FDT, BS_FDT_FDT_OPEN_INTO, {arg(tree), arg(buf), static_cast<uint64_t>(bufsize)}))
    return *f;
  return fdt_open_into(tree, buf, bufsize);
}

// A start of -1 searches from the beginning of the tree and is recorded sign-extended, as
// 0xFFFFFFFFFFFFFFFF. Passing back a returned offset continues with the nodes after it.
int fdt_node_offset_by_prop_value_op(const void *fdt, int start, const char *prop, const void *value, int len) {
  SimBoard &b = board();
  if (auto f = b.enter(BS_GROUP_FDT, BS_FDT_FDT_NODE_OFFSET_BY_PROP_VALUE,
                       {arg(fdt), static_cast<uint64_t>(start), arg(value), static_cast<uint64_t>(len)},
                       prop == nullptr ? "" : prop))
    return *f;
  return fdt_node_offset_by_prop_value(fdt, start, prop, value, len);
}

// A pointer result cannot carry the forced code, so any forced failure becomes null. libfdt is not
// called then, and *len keeps what the caller had in it.
const void *fdt_getprop_op(const void *fdt, int node, const char *name, int *len) {
  SimBoard &b = board();
  if (b.enter(BS_GROUP_FDT, BS_FDT_FDT_GETPROP, {arg(fdt), static_cast<uint64_t>(node)}, name == nullptr ? "" : name))
    return nullptr;
  return fdt_getprop(fdt, node, name, len);
}

// The tree needs spare room for a property that grows, which fdt_open_into with a larger bufsize
// provides. A change of size shifts what follows, so node offsets found earlier may no longer
// hold.
int fdt_setprop_op(void *fdt, int node, const char *name, const void *value, int len) {
  SimBoard &b = board();
  if (auto f = b.enter(BS_GROUP_FDT, BS_FDT_FDT_SETPROP,
                       {arg(fdt), static_cast<uint64_t>(node), arg(value), static_cast<uint64_t>(len)},
                       name == nullptr ? "" : name))
    return *f;
  return fdt_setprop(fdt, node, name, value, len);
}

const char *fdt_strerror_op(int err) {
  SimBoard &b = board();
  if (b.enter(BS_GROUP_FDT, BS_FDT_FDT_STRERROR, {static_cast<uint64_t>(err)})) return nullptr;
  return fdt_strerror(err);
}

}  // namespace

void fill_fdt(SimBoard::GroupOps &ops) {
  ops[BS_FDT_FDT_OPEN_INTO] = op_ptr<BsFdtFdtOpenIntoFn>(fdt_open_into_op);
  ops[BS_FDT_FDT_NODE_OFFSET_BY_PROP_VALUE] = op_ptr<BsFdtFdtNodeOffsetByPropValueFn>(fdt_node_offset_by_prop_value_op);
  ops[BS_FDT_FDT_GETPROP] = op_ptr<BsFdtFdtGetpropFn>(fdt_getprop_op);
  ops[BS_FDT_FDT_SETPROP] = op_ptr<BsFdtFdtSetpropFn>(fdt_setprop_op);
  ops[BS_FDT_FDT_STRERROR] = op_ptr<BsFdtFdtStrerrorFn>(fdt_strerror_op);
}

}  // namespace sim
