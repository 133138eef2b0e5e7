// Writing a whole file from memory, as the outputs of a run are written.
#ifndef TESSARIN_SIM_BOARD_FILE_WRITE_H
#define TESSARIN_SIM_BOARD_FILE_WRITE_H

#include <cstddef>
#include <string>

namespace sim {

// Writes size bytes at data to path (created when missing). An earlier
// run's file is written over and then cut to size, not truncated first: the
// host then reuses its pages instead of freeing tens of MiB and taking them
// again. false with *error ("PATH: cannot write").
bool write_file_bytes(const std::string &path, const void *data, size_t size, std::string *error);

}  // namespace sim

#endif
