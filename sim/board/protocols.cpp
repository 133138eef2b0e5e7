// The firmware's UEFI protocols the loader locates: DDR isolation hand-over
// and the firmware image hashes. Each records what it was given.
#include <cstring>

#include "sim/board/models.h"

namespace sim {
namespace {

constexpr EfiGuid kDdrIsolateInfoGuid = {0x06EA1E8Cu, 0x30A2u, 0x4C15u, {0x9D, 0x3A, 0xAE, 0xE8, 0x62, 0x90, 0x1A, 0x32}};
constexpr EfiGuid kEsbcHashGuid = {0xB5E12E59u, 0x4D8Cu, 0x44E9u, {0xAC, 0x86, 0x4F, 0xF4, 0x95, 0xAA, 0xFB, 0x90}};
// Upper limit on what get_hash writes, however large a length the caller passes.
constexpr uint32_t kHashBufLen = 256;

// save_isolate_info(u32 count, const {u64 base, u64 size} *ranges): no interface pointer.
int save_isolate_info(uint32_t count, const uint64_t *ranges) {
  SimBoard &b = board();
  auto &model = b.ddr_isolate_protocol();
  std::vector<DdrIsolateProtocolModel::Range> saved;
  // Ranges arrive as a flat run of pairs: entry i has its base at 2 * i and its size at 2 * i + 1,
  // so a count of 2 reads four values. A null pointer is recorded as an empty save, and the
  // configured result is returned either way.
  for (uint32_t i = 0; i < count && ranges != nullptr; ++i) saved.push_back({ranges[2 * i], ranges[2 * i + 1]});
  model.saves.push_back(std::move(saved));
  return model.result;
}

struct DdrIsolateInterface {
  int (*save)(uint32_t, const uint64_t *);
};
const DdrIsolateInterface kDdrIsolateInterface = {save_isolate_info};

// Declared early because get_hash takes a pointer to the struct, whose instance in turn is
// initialised with get_hash.
struct EsbcHashInterface;
EfiStatus get_hash(EsbcHashInterface *self, uint32_t index, char *buf, uint32_t *len);
struct EsbcHashInterface {
  EfiStatus (*get)(EsbcHashInterface *, uint32_t, char *, uint32_t *);
};
EsbcHashInterface g_esbc_hash_interface = {get_hash};

EfiStatus get_hash(EsbcHashInterface *self, uint32_t index, char *buf, uint32_t *len) {
  auto &model = board().esbc_hash_protocol();
  // Noted before the arguments are checked, so refused requests are recorded too.
  model.asked.push_back(index);
  if (self != &g_esbc_hash_interface || index > 1 || buf == nullptr || len == nullptr) return EFI_INVALID_PARAMETER;
  // A configured failure returns before buf and *len are touched.
  if (model.status[index] != 0) return model.status[index];
  const std::string &text = model.texts[index];
  // A text longer than the room is cut without an error. The terminator is written only if a byte
  // is left: 64 characters with *len 65 get one, with *len 64 they do not. *len then becomes 64 in
  // both cases, not counting the terminator.
  const uint32_t room = *len < kHashBufLen ? *len : kHashBufLen;
  const size_t n = text.size() < room ? text.size() : room;
  std::memcpy(buf, text.data(), n);
  if (n < room) buf[n] = '\0';
  *len = static_cast<uint32_t>(n);
  return EFI_SUCCESS;
}

}  // namespace

// Brings the UEFI protocol list in line with the installed flags, so it has to be called again
// after a flag changes.
void SimBoard::publish_protocols() {
  if (ddr_isolate_protocol_.installed) {
    uefi_.install_protocol(kDdrIsolateInfoGuid, const_cast<DdrIsolateInterface *>(&kDdrIsolateInterface));
  } else {
    uefi_.remove_protocol(kDdrIsolateInfoGuid);
  }
  if (esbc_hash_protocol_.installed) {
    uefi_.install_protocol(kEsbcHashGuid, &g_esbc_hash_interface);
  } else {
    uefi_.remove_protocol(kEsbcHashGuid);
  }
}

}  // namespace sim
