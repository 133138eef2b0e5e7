// Room for a large byte buffer (a handed-over kernel, tens of MiB) that
// the host backs with huge pages where it allows: filling it then takes a
// page fault per 2 MiB instead of per 4 KiB.
#ifndef TESSARIN_SIM_BOARD_LARGE_BYTES_H
#define TESSARIN_SIM_BOARD_LARGE_BYTES_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

// An empty vector whose capacity is at least n bytes, none of them touched.
std::vector<uint8_t> reserve_large_bytes(size_t n);

}  // namespace sim

#endif
