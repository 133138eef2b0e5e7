// The command-line item list, empty (linked to itself) at start.
#include "loader/boot/cmdline.h"

CmdlineItem g_cmdline_item_list = {{0}, {0}, &g_cmdline_item_list, &g_cmdline_item_list};
