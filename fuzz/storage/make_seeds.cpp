// Seeds for the environment and secure-log fuzzers, in their input layouts:
//   make_storage_seeds ENV_DIR SEC_LOG_DIR
// Environment copies come from the simulator's own encoder (the one that
// seals the sample board's environment); secure-log areas are what the
// loader itself writes on the simulated board after a few lines.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "loader/storage/sec_log.h"
#include "loader/storage/sec_log_ctx.h"
#include "platform/board_services.h"
#include "sim/board/sim_board.h"
#include "sim/cli/env_image.h"

namespace {

// The stream is closed before it is tested, so a failure that only shows when the buffered bytes
// are flushed still counts. A missing directory is not created: the open fails, and false is
// returned.
bool write_seed(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) std::fprintf(stderr, "make_storage_seeds: cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

void append(std::vector<uint8_t> &to, const std::vector<uint8_t> &bytes) {
  to.insert(to.end(), bytes.begin(), bytes.end());
}

// Control byte bits as fuzz_env.cpp reads them.
constexpr uint8_t kCrc = 1;
// The harness tests 8 << c for copy c, so the main copy's bit must stay directly below the back
// copy's.
constexpr uint8_t kSealMain = 8;
constexpr uint8_t kSealBack = 16;
constexpr uint8_t kDelete = 32;

// Each seed is the control byte, the entry text, a NUL, the main copy and the back copy. The first
// failure ends the run, leaving the seeds already written in place.
bool env_seeds(const std::string &dir) {
  const simcli::EnvEntries entries = {{"eth0.ethaddr", "02:54:53:52:00:01"},
                                      {"tsripaddr", "192.168.10.20"},
                                      {"tsrserverip", "192.168.10.2"},
                                      {"config_cmdline", "loglevel=7"},
                                      {"BOOT_OK0", "1"},
                                      {"early_reset_code", "0x0"}};
  struct Seed {
    const char *name;
    bool crc;
    uint8_t size_index;  // 1: 0x400, 2: 0x1000 bytes a copy
    uint8_t flags;
    const char *entry;
    bool corrupt_main;
  };
  const Seed seeds[] = {
      {"crc-both-good", true, 1, 0, "bootargs=console=ttyS0,115200", false},
      {"crc-main-bad", true, 1, 0, "BOOT_OK0=0", true},
      {"crc-sealed-delete", true, 2, kSealMain | kSealBack | kDelete, "tsripaddr", false},
      {"sha-both-good", false, 2, 0, "config_cmdline=quiet", false},
      {"sha-main-bad", false, 1, 0, "eth0.ethaddr=00:00:00:00:00:00", true},
      {"sha-sealed", false, 1, kSealMain | kSealBack, "early_reset_code=0x81200500", false},
  };
  // Must match kSizes in fuzz_env.cpp index for index; otherwise the harness would cut the two
  // copies at the wrong place.
  const uint64_t sizes[] = {0x100, 0x400, 0x1000, 0x2000};
  for (const Seed &s : seeds) {
    simcli::EnvLayout layout;
    layout.size = sizes[s.size_index];
    layout.crc_mode = s.crc;
    std::vector<uint8_t> copy;
    std::string error;
    if (!simcli::env_encode_copy(entries, layout, &copy, &error)) {
      std::fprintf(stderr, "make_storage_seeds: %s\n", error.c_str());
      return false;
    }
    // For crc-sealed-delete this gives 1 | (2 << 1) | 8 | 16 | 32 = 0x3D, from which the harness
    // takes back size index (0x3D >> 1) & 3 = 2, or 0x1000 bytes.
    std::vector<uint8_t> seed = {static_cast<uint8_t>((s.crc ? kCrc : 0) | (s.size_index << 1) | s.flags)};
    const std::string entry = s.entry;
    seed.insert(seed.end(), entry.begin(), entry.end());
    // Without this NUL the harness would read on into the main copy and take its first bytes as
    // part of the entry.
    seed.push_back(0);
    std::vector<uint8_t> main_copy = copy;
    // Flips one bit past the header after encoding, so the stored checksum no longer fits. The
    // seeds that use this leave the seal flags clear, as sealing would make the damaged copy valid
    // again.
    if (s.corrupt_main) main_copy[layout.header_size() + 1] ^= 0x20;
    append(seed, main_copy);
    append(seed, copy);
    if (!write_seed(dir + "/" + s.name, seed)) return false;
  }
  return true;
}

// Both areas are cut to the same length because the harness splits what follows the control byte
// at its middle: with 2 * kTaken bytes, the split falls exactly between them.
bool sec_log_seeds(const std::string &dir) {
  // These offsets matter only on this board; the harness places the areas at its own.
  constexpr uint64_t kArea[2] = {0x100000, 0x140000};
  // The headers and the first records: all the loader reads of an area.
  constexpr size_t kTaken = SEC_LOG_HEADER_SIZE + 4 * SEC_LOG_RECORD_SIZE;
  sim::SimBoard board;
  // The table, area addresses and clock are set before sec_log_init, since the loader code runs
  // against this simulated board.
  bs_table_set(board.table());
  board.pcf().arrays["sb_log_area_addr"] = {kArea[0], kArea[1]};
  board.clock().now_us = 42000000;
  if (sec_log_init() != 0) return false;
  for (const char *line : {"Load ospkg from nand ok\r\n", "Check ospkg ok\r\n", "Verify ospkg signature ok\r\n"}) {
    sec_log_add(0, "%s", line);
  }
  std::vector<uint8_t> areas[2];
  for (int a = 0; a < 2; a++) {
    const uint8_t *p = board.nor().image.bytes.data() + kArea[a];
    areas[a].assign(p, p + kTaken);
  }
  struct Seed {
    const char *name;
    uint8_t control;  // bit 0 NAND, as fuzz_sec_log.cpp reads it
    bool clear_request;
  };
  const Seed seeds[] = {{"nor-three-records", 0, false}, {"nand-three-records", 1, false}, {"nor-clear", 0, true}};
  for (const Seed &s : seeds) {
    std::vector<uint8_t> seed = {s.control};
    std::vector<uint8_t> first = areas[0];
    if (s.clear_request) {
      const uint32_t request = SEC_LOG_CLEAR_REQUEST;
      // Stored low byte first, in area 0 only; a request of 0x11223344 would become 44 33 22 11.
      for (int i = 0; i < 4; i++) first[SEC_LOG_CLEAR_OFFSET + i] = static_cast<uint8_t>(request >> (8 * i));
    }
    append(seed, first);
    append(seed, areas[1]);
    if (!write_seed(dir + "/" + s.name, seed)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_storage_seeds ENV_DIR SEC_LOG_DIR\n");
    return 2;
  }
  // The log seeds are attempted only once all environment seeds are written; a failure in either
  // gives exit code 1, apart from 2 for wrong usage.
  return env_seeds(argv[1]) && sec_log_seeds(argv[2]) ? 0 : 1;
}
