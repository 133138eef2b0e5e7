// The firmware's UEFI protocols the loader locates: DDR isolation hand-over
// and the firmware image hashes. Each records what it was given.
#include <cstring>

#include "loader/boot/prepare/handoff/handoff.h"
#include "loader/boot/prepare/memory/mem_map.h"
#include "sim/board/models.h"

namespace sim {
namespace {

constexpr EfiGuid kDdrIsolateInfoGuid = DDR_ISOLATE_INFO_PROTOCOL_GUID_INIT;
constexpr EfiGuid kEsbcHashGuid = ESBC_HASH_PROTOCOL_GUID_INIT;
constexpr uint32_t kHashBufLen = 256;

// save_isolate_info(u32 count, const DdrRange *ranges): no interface pointer.
int save_isolate_info(uint32_t count, const ::DdrRange *ranges) {
  SimBoard &b = board();
  auto &model = b.ddr_isolate_protocol();
  std::vector<DdrIsolateProtocolModel::Range> saved;
  // A null ranges pointer is recorded as an empty list whatever count says, so saves still gains
  // one entry per call.
  for (uint32_t i = 0; i < count && ranges != nullptr; ++i) saved.push_back({ranges[i].base, ranges[i].size});
  model.saves.push_back(std::move(saved));
  return model.result;
}

const DdrIsolateInfoProtocol kDdrIsolateInterface = {save_isolate_info};

// Declared ahead because the interface object needs the function's address and the function
// compares self with that object.
EfiStatus get_hash(EsbcHashProtocol *self, uint32_t index, char *buf, uint32_t *len);
EsbcHashProtocol g_esbc_hash_interface = {get_hash};

EfiStatus get_hash(EsbcHashProtocol *self, uint32_t index, char *buf, uint32_t *len) {
  auto &model = board().esbc_hash_protocol();
  model.asked.push_back(index);
  // The index was recorded before this check, so refused requests appear in asked too. The bound
  // on index also protects the two-element arrays read below.
  if (self != &g_esbc_hash_interface || index > 1 || buf == nullptr || len == nullptr) return EFI_INVALID_PARAMETER;
  if (model.status[index] != 0) return model.status[index];
  const std::string &text = model.texts[index];
  const uint32_t room = *len < kHashBufLen ? *len : kHashBufLen;
  const size_t n = text.size() < room ? text.size() : room;
  std::memcpy(buf, text.data(), n);
  // The NUL is written only if room is left and is not counted in *len. A 40-character text with
  // *len 256 gives 40 bytes, a NUL and *len 40; with *len 16 it gives 16 bytes and no NUL.
  if (n < room) buf[n] = '\0';
  *len = static_cast<uint32_t>(n);
  return EFI_SUCCESS;
}

}  // namespace

// Brings the published protocols in line with the installed flags; a flag changed later takes
// effect only when this runs again.
void SimBoard::publish_protocols() {
  if (ddr_isolate_protocol_.installed) {
    uefi_.install_protocol(kDdrIsolateInfoGuid, const_cast<DdrIsolateInfoProtocol *>(&kDdrIsolateInterface));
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
