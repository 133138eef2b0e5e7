// Stand-in until the command line is composed: the kernel gets the line as
// it was.
#include "loader/boot/cmdline.h"

void bootargs_prepare(BootOsContext *ctx) { (void)ctx; }
