// Device-tree operations: Debian's libfdt, built for this machine.
extern "C" {
#include <libfdt.h>
}

#include "target/qemu-board/board.h"

void qb_fill_fdt(void **fdt) {
  fdt[BS_FDT_FDT_OPEN_INTO] = qb_op<BsFdtFdtOpenIntoFn>(fdt_open_into);
  fdt[BS_FDT_FDT_NODE_OFFSET_BY_PROP_VALUE] = qb_op<BsFdtFdtNodeOffsetByPropValueFn>(fdt_node_offset_by_prop_value);
  fdt[BS_FDT_FDT_GETPROP] = qb_op<BsFdtFdtGetpropFn>(fdt_getprop);
  fdt[BS_FDT_FDT_SETPROP] = qb_op<BsFdtFdtSetpropFn>(fdt_setprop);
  fdt[BS_FDT_FDT_STRERROR] = qb_op<BsFdtFdtStrerrorFn>(fdt_strerror);
}
