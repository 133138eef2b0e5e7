// Register files of the three PHY chips: the clause 22 registers (control
// with its self-clearing reset and restart bits, the status register with
// the scripted link and auto-negotiation bits, the identifier) and each
// chip's way of reaching more registers: RTL8211 pages in register 31 for
// registers 16-30, 88E1512 pages in register 22 for all others, YT8521
// extended registers through 30 (address) and 31 (data), with the UTP or
// fiber space chosen by bit 1 of extended register 0xA000.
#include "sim/board/devices/periph.h"

namespace sim {
namespace {

constexpr uint32_t kControl = 0;
constexpr uint32_t kStatus = 1;
constexpr uint32_t kId1 = 2;
constexpr uint32_t kId2 = 3;
constexpr uint32_t kAdvertise = 4;
constexpr uint16_t kControlReset = 0x8000;
constexpr uint16_t kControlRestartAn = 0x0200;
constexpr uint16_t kStatusAnComplete = 0x0020;
constexpr uint16_t kStatusAnAbility = 0x0008;
constexpr uint16_t kStatusLink = 0x0004;
// 10/100 full and half duplex, extended status, extended capability.
constexpr uint16_t kStatusFixed = 0x7901;

constexpr uint32_t kRtlPage = 31;
constexpr uint32_t kMvlPage = 22;
constexpr uint32_t kMvlCopperStatus = 17;
constexpr uint16_t kMvlCopperLink = 0x0400;
constexpr uint16_t kMvlResolved = 0x0800;
constexpr uint32_t kMvlGeneralPage = 18;
constexpr uint32_t kMvlGeneralControl = 20;
constexpr uint32_t kYtExtAddr = 30;
constexpr uint32_t kYtExtData = 31;
constexpr uint16_t kYtSpaceReg = 0xA000;
constexpr uint16_t kYtFiberSpace = 0x0002;

}  // namespace

PhyModel PhyModel::make(PhyChip chip) {
  PhyModel m;
  m.chip = chip;
  m.poke(0, kControl, 0x1140);  // auto-negotiation on, full duplex, 1000 Mb/s
  m.poke(0, kAdvertise, 0x01E1);
  switch (chip) {
    case PhyChip::kRtl8211:
      m.poke(0, kId1, 0x001C);
      m.poke(0, kId2, 0xC916);
      break;
    case PhyChip::kYt8521:
      m.poke(0, kId1, 0x0000);
      m.poke(0, kId2, 0x011A);
      m.poke(0, 20, 0x0020);  // auto downgrade on
      m.ext[10] = 0x0400;
      m.ext[kYtSpaceReg] = 0;
      break;
    case PhyChip::kMvl1512:
      m.poke(0, kId1, 0x0141);
      m.poke(0, kId2, 0x0DD1);
      m.poke(kMvlGeneralPage, kMvlGeneralControl, 0x0006);
      break;
  }
  return m;
}

uint32_t PhyModel::bank_for(uint32_t reg) const {
  switch (chip) {
    case PhyChip::kRtl8211:
      return (reg >= 16 && reg <= 30) ? peek(0, kRtlPage) : 0;
    case PhyChip::kMvl1512:
      return reg == kMvlPage ? 0 : (peek(0, kMvlPage) & 0xFF);
    case PhyChip::kYt8521: {
      if (reg == kYtExtAddr || reg == kYtExtData) return 0;
      auto it = ext.find(kYtSpaceReg);
      return (it != ext.end() && (it->second & kYtFiberSpace)) ? 1 : 0;
    }
  }
  return 0;
}

uint16_t PhyModel::peek(uint32_t bank, uint32_t reg) const {
  auto it = regs.find((bank << 8) | reg);
  return it == regs.end() ? 0 : it->second;
}

uint16_t PhyModel::read(uint32_t reg) {
  if (chip == PhyChip::kYt8521 && reg == kYtExtData) return ext[peek(0, kYtExtAddr)];
  const uint32_t bank = bank_for(reg);
  const bool copper = bank == 0;
  const bool status = copper && (reg == kStatus || (chip == PhyChip::kMvl1512 && reg == kMvlCopperStatus));
  if (status) {
    const uint64_t n = status_reads++;
    const bool link = link_after_reads && n >= *link_after_reads;
    const bool an = an_complete_after_reads && n >= *an_complete_after_reads;
    if (reg == kStatus) {
      return static_cast<uint16_t>(kStatusFixed | (an_ability ? kStatusAnAbility : 0) | (link ? kStatusLink : 0) |
                                   (an ? kStatusAnComplete : 0));
    }
    return static_cast<uint16_t>((link ? kMvlCopperLink : 0) | (an ? kMvlResolved : 0));
  }
  uint16_t v = peek(bank, reg);
  if (copper && reg == kControl && (v & kControlReset)) {
    if (!reset_left) return v;  // never clears
    if (*reset_left > 0) {
      --*reset_left;
      return v;
    }
    v &= static_cast<uint16_t>(~kControlReset);
    poke(0, kControl, v);
  }
  return v;
}

void PhyModel::write(uint32_t reg, uint16_t value) {
  if (chip == PhyChip::kYt8521 && reg == kYtExtData) {
    ext[peek(0, kYtExtAddr)] = value;
    return;
  }
  const uint32_t bank = bank_for(reg);
  if (bank == 0 && (reg == kStatus || reg == kId1 || reg == kId2)) return;  // read-only
  if (bank == 0 && reg == kControl) {
    value &= static_cast<uint16_t>(~kControlRestartAn);
    if (value & kControlReset) {
      resets++;
      reset_left = reset_reads;
    }
  }
  if (chip == PhyChip::kMvl1512 && bank == kMvlGeneralPage && reg == kMvlGeneralControl) {
    value &= static_cast<uint16_t>(~kControlReset);  // mode reset, done at once
  }
  poke(bank, reg, value);
}

PhyModel *MdioModel::phy(uint32_t bus, uint32_t addr) {
  auto it = phys.find({bus, addr});
  return it == phys.end() ? nullptr : &it->second;
}

}  // namespace sim
