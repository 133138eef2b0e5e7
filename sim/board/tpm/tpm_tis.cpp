// TIS register model: SPI transactions, localities, the command FIFO.
#include "sim/board/tpm/tpm_tis.h"

#include "sim/board/tpm/tpm_engine.h"

namespace sim {
namespace {

// Models the TPM's register interface one SPI byte at a time. transfer() gathers a four-byte
// header, plays the wait states and passes one data byte to reg_read or reg_write, until cs_up()
// starts the next transaction. FIFO writes collect a command, the go bit runs it through go(), and
// FIFO reads then drain the response. Real commands reach the shared engine through execute(),
// which powers it on with this model's nv_state when needed.
constexpr uint32_t kRegBase = 0xD40000;
constexpr uint32_t kLocalities = 5;
constexpr uint32_t kRegAccess = 0x00;
constexpr uint32_t kRegSts = 0x18;
constexpr uint32_t kRegFifo = 0x24;
constexpr uint32_t kRegDidVid = 0xF00;

constexpr uint8_t kAccessValid = 0x80;
constexpr uint8_t kAccessActive = 0x20;
constexpr uint8_t kAccessRequest = 0x02;
constexpr uint8_t kAccessEstablishment = 0x01;
constexpr uint8_t kStsValid = 0x80;
constexpr uint8_t kStsCommandReady = 0x40;
constexpr uint8_t kStsGo = 0x20;
constexpr uint8_t kStsDataAvail = 0x10;

constexpr uint8_t kAck = 0x01;
constexpr uint8_t kNoDevice = 0xFF;

// What a TPM 2.0 answers a command whose tag is not a TPM 2.0 tag: a TPM 1.2
// shaped response (TPM_TAG_RSP_COMMAND) with TPM_RC_BAD_TAG.
const std::vector<uint8_t> kBadTagResponse = {0x00, 0xC4, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x1E};

// 0x8001 marks a command without sessions and 0x8002 one with sessions.
bool tpm2_tag(const std::vector<uint8_t> &cmd) {
  return cmd.size() >= 2 && cmd[0] == 0x80 && (cmd[1] == 0x01 || cmd[1] == 0x02);
}

}  // namespace

std::vector<std::vector<uint8_t>> TpmTisModel::commands() const {
  std::vector<std::vector<uint8_t>> out;
  for (const auto &e : exchanges) out.push_back(e.command);
  return out;
}

bool TpmTisModel::powered() const {
  // Compares addresses, not contents: this turns false as soon as another model takes over the
  // engine.
  return tpm_engine_nv() == &nv_state;
}

void TpmTisModel::power_cycle() {
  // The check keeps this from switching off a TPM that belongs to another model.
  if (powered()) tpm_engine_power_off();
  phase = Phase::kHeader;
  header_len = 0;
  locality0_active = false;
  state = State::kIdle;
  command.clear();
  response.clear();
  response_pos = 0;
}

std::vector<uint8_t> TpmTisModel::execute(const std::vector<uint8_t> &cmd) {
  // Powering on here switches off any other model's TPM, which loses its PCR values but keeps its
  // NV state.
  if (!powered()) tpm_engine_power_on(&nv_state);
  return tpm_engine_process(cmd);
}

std::optional<TpmDigest> TpmTisModel::pcr_sha256(uint32_t pcr) {
  std::vector<uint8_t> cmd = {0x80, 0x01, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x01, 0x7E,
                              0x00, 0x00, 0x00, 0x01, 0x00, 0x0B, 0x03, 0x00, 0x00, 0x00};
  if (pcr >= 24) return std::nullopt;
  // The selection is a bitmap of three bytes, hence the limit of 24. PCR 17 sets byte 17 + 2 = 19
  // to 1 << 1 = 0x02.
  cmd[17 + pcr / 8] = static_cast<uint8_t>(1u << (pcr % 8));
  std::vector<uint8_t> rsp = execute(cmd);
  // Header, update counter, the echoed selection, digest count 1, size 32.
  if (rsp.size() < 62 || rsp[6] || rsp[7] || rsp[8] || rsp[9] || rsp[27] != 1 || rsp[28] != 0 || rsp[29] != 32)
    return std::nullopt;
  TpmDigest d{};
  // The digest starts at 30: header 10, update counter 4, selection 10, digest count 4 and size 2.
  std::copy(rsp.begin() + 30, rsp.begin() + 62, d.begin());
  return d;
}

void TpmTisModel::cs_up() {
  phase = Phase::kHeader;
  header_len = 0;
}

// Full duplex: each byte sent yields one received. The phase outlives the call, so header and data
// may arrive in separate calls. Bytes of rx past tx_len are left unwritten.
void TpmTisModel::transfer(const uint8_t *tx, uint32_t tx_len, uint8_t *rx, uint32_t rx_len) {
  for (uint32_t i = 0; i < tx_len; i++) {
    uint8_t in = tx[i];
    uint8_t out = kNoDevice;
    switch (phase) {
      case Phase::kHeader:
        header[header_len++] = in;
        out = 0x00;
        if (header_len == 4) {
          if (wait_states == 0) {
            out = kAck;
            phase = Phase::kData;
          } else {
            // With wait_states 2, the last header byte and the next byte answer 0x00, and the one
            // after that answers with the acknowledgement.
            wait_left = wait_states - 1;
            phase = Phase::kWait;
          }
        }
        break;
      case Phase::kWait:
        if (wait_left > 0) {
          wait_left--;
          out = 0x00;
        } else {
          out = kAck;
          phase = Phase::kData;
        }
        break;
      case Phase::kData:
        out = data_byte(in);
        // One data byte per transaction; further bytes read 0xFF and reach no register.
        phase = Phase::kDone;
        break;
      case Phase::kDone:
        break;
    }
    if (i < rx_len) rx[i] = out;
  }
}

uint8_t TpmTisModel::data_byte(uint8_t tx) {
  const uint32_t addr = (uint32_t{header[1]} << 16) | (uint32_t{header[2]} << 8) | header[3];
  // The top bit of the first header byte marks a read; its other bits are ignored.
  if ((header[0] & 0x80) != 0) return reg_read(addr);
  reg_write(addr, tx);
  return 0x00;
}

uint8_t TpmTisModel::reg_read(uint32_t addr) {
  if (addr < kRegBase || addr >= kRegBase + kLocalities * 0x1000) return kNoDevice;
  // Each locality spans 4 KiB, so 0xD41000 is locality 1, offset 0.
  const uint32_t locality = (addr - kRegBase) >> 12;
  const uint32_t offset = addr & 0xFFF;
  if (offset == kRegAccess) {
    if (busy_locality && *busy_locality == locality && busy_reads > 0) {
      busy_reads--;
      return busy_value;
    }
    uint8_t v = kAccessValid | kAccessEstablishment;
    if (locality == 0 && locality0_active) v |= kAccessActive;
    return v;
  }
  if (locality != 0) return kNoDevice;
  if (offset >= kRegDidVid && offset < kRegDidVid + 4) return did_vid[offset - kRegDidVid];
  // The other registers answer only the active locality.
  if (!locality0_active) return kNoDevice;
  if (offset == kRegSts) {
    uint8_t v = kStsValid;
    if (state == State::kReady && !never_ready) v |= kStsCommandReady;
    if (state == State::kCompletion && response_pos < response.size()) v |= kStsDataAvail;
    return v;
  }
  if (offset == kRegFifo) {
    // Reading consumes the byte, and the data-available bit drops after the last one.
    if (state == State::kCompletion && response_pos < response.size()) return response[response_pos++];
    return kNoDevice;
  }
  return kNoDevice;
}

void TpmTisModel::reg_write(uint32_t addr, uint8_t value) {
  if (addr < kRegBase || addr >= kRegBase + kLocalities * 0x1000) return;
  const uint32_t locality = (addr - kRegBase) >> 12;
  const uint32_t offset = addr & 0xFFF;
  if (offset == kRegAccess) {
    if (locality != 0) return;
    // Release is handled before request, so a value with both bits leaves locality 0 active.
    if ((value & kAccessActive) != 0) locality0_active = false;
    if ((value & kAccessRequest) != 0) locality0_active = true;
    return;
  }
  if (locality != 0 || !locality0_active) return;
  if (offset == kRegSts) {
    // Works from every state, so it also abandons a half-sent command or an unread response.
    if ((value & kStsCommandReady) != 0 && !never_ready) {
      state = State::kReady;
      command.clear();
      response.clear();
      response_pos = 0;
    }
    // Ignored until at least one FIFO byte has arrived. The command runs to completion inside this
    // write, so the next status read already shows the response.
    if ((value & kStsGo) != 0 && state == State::kReception) go();
    return;
  }
  if (offset == kRegFifo && (state == State::kReady || state == State::kReception)) {
    command.push_back(value);
    state = State::kReception;
  }
}

void TpmTisModel::go() {
  std::optional<std::vector<uint8_t>> scripted;
  // The script is asked first; when it returns nothing, the command takes the normal route.
  if (script) scripted = script(command);
  if (scripted) {
    response = *scripted;
  } else if (!tpm2_tag(command)) {
    response = kBadTagResponse;
  } else {
    response = execute(command);
  }
  if (response_size && response_size_times > 0 && response.size() >= 6) {
    response_size_times--;
    const uint32_t claim = *response_size;
    // Overwrites only the big-endian size field at bytes 2 to 5: a claim of 0x1000 becomes 00 00
    // 10 00, while the number of bytes served stays the same.
    for (int i = 0; i < 4; i++) response[2 + i] = static_cast<uint8_t>(claim >> (24 - 8 * i));
  }
  exchanges.push_back({command, response});
  response_pos = 0;
  state = State::kCompletion;
}

}  // namespace sim
