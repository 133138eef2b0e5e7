#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "sim/board/models.h"
#include "sim/board/devices/periph.h"

namespace sim {
namespace {
SimBoard *g_board = nullptr;
constexpr uint64_t kDefaultNorSize = 16u << 20;
constexpr uint64_t kDefaultNandSize = 1u << 20;
constexpr EfiGuid kBoardServicesGuid = BS_VENDOR_GUID_INIT;
}  // namespace

SimBoard &board() {
  if (g_board == nullptr) {
    std::fprintf(stderr, "sim: a board service was called with no SimBoard alive\n");
    std::abort();
  }
  return *g_board;
}

SimBoard *SimBoard::current() {
  return g_board;
}

SimBoard::SimBoard() {
  nor_.image.resize(kDefaultNorSize);
  nand_.image.resize(kDefaultNandSize);
  reset_periph_models();
  restore_all();
  uefi_.add_config_entry(kBoardServicesGuid, &vendor_);
  g_board = this;
  publish_protocols();
}

SimBoard::~SimBoard() {
  // The board's heap goes with the board, blocks the application kept included.
  for (auto &block : heap_.blocks) std::free(const_cast<void *>(block.first));
  heap_.blocks.clear();
  (void)map_ddr({});
  tpm_.power_cycle();
  // A board constructed later has already taken over as the current one, and destroying the older
  // board must not unset it.
  if (g_board == this) g_board = nullptr;
}

void SimBoard::publish() {
  // Groups without a single operation stay null too.
  for (uint32_t g = 0; g < BS_GROUP_COUNT; ++g) vendor_.groups[g] = nullptr;
  // Only groups with a model are visited, so a group that exists through set_op alone is
  // unpublished here. The pointers lead to the tables inside ops_, so a later change to an entry
  // shows without publishing again.
  for (uint32_t i = 0; i < kGroupModelCount; ++i) {
    uint32_t g = kGroupModels[i].group;
    if (present_[g]) vendor_.groups[g] = ops_[g].data();
  }
}

void SimBoard::restore_all() {
  // Undoes removals and replacements only; planned failures and recorded calls stay as they are.
  for (auto &ops : ops_) ops.fill(nullptr);
  present_.fill(false);
  for (uint32_t i = 0; i < kGroupModelCount; ++i) {
    kGroupModels[i].fill(ops_[kGroupModels[i].group]);
    present_[kGroupModels[i].group] = true;
  }
  publish();
}

void SimBoard::remove_group(uint32_t group) {
  if (group >= BS_GROUP_COUNT) return;
  // The entries in ops_ are kept, so a later set_op on this group publishes it again with its
  // earlier operations.
  present_[group] = false;
  vendor_.groups[group] = nullptr;
}

void SimBoard::remove_op(uint32_t group, uint32_t op) {
  if (group >= BS_GROUP_COUNT || op >= BS_GROUP_MAX_OPS) return;
  // The group stays published even when its last operation goes; callers then find a null entry
  // instead of a null group.
  ops_[group][op] = nullptr;
}

void SimBoard::set_op(uint32_t group, uint32_t op, void *fn) {
  if (group >= BS_GROUP_COUNT || op >= BS_GROUP_MAX_OPS) return;
  ops_[group][op] = fn;
  present_[group] = true;
  vendor_.groups[group] = ops_[group].data();
}

bool SimBoard::has_op(uint32_t group, uint32_t op) const {
  if (group >= BS_GROUP_COUNT || op >= BS_GROUP_MAX_OPS) return false;
  return vendor_.groups[group] != nullptr && ops_[group][op] != nullptr;
}

void SimBoard::fail(uint32_t group, uint32_t op, int code, uint64_t skip, uint64_t times) {
  failures_[{group, op}] = {Failure{code, skip, times}};
}

void SimBoard::add_failure(uint32_t group, uint32_t op, int code, uint64_t skip, uint64_t times) {
  failures_[{group, op}].push_back(Failure{code, skip, times});
}

void SimBoard::clear_failures() {
  failures_.clear();
}

int64_t SimBoard::stub_result(uint32_t group, uint32_t op) const {
  auto it = stub_results_.find({group, op});
  return it == stub_results_.end() ? 0 : it->second;
}

std::optional<int> SimBoard::enter(uint32_t group, uint32_t op, std::initializer_list<uint64_t> args,
                                   std::string text) {
  if (record_calls) {
    if (calls_.size() < call_record_cap)
      calls_.push_back(CallRecord{group, op, std::vector<uint64_t>(args), std::move(text)});
    else
      count_unrecorded(group, op);
  }
  if (failures_.empty()) return std::nullopt;
  auto it = failures_.find({group, op});
  if (it == failures_.end()) return std::nullopt;
  std::vector<Failure> &rules = it->second;
  while (rules.size() > 1 && rules.front().skip == 0 && rules.front().times == 0) rules.erase(rules.begin());
  if (rules.empty()) return std::nullopt;
  Failure &f = rules.front();
  if (f.skip > 0) {
    --f.skip;
    return std::nullopt;
  }
  if (f.times == 0) return std::nullopt;
  --f.times;
  return f.code;
}

void SimBoard::count_unrecorded(uint32_t group, uint32_t op) {
  ++unrecorded_[{group, op}];
  ++calls_not_recorded_;
}

void SimBoard::record_call(CallRecord call) {
  if (calls_.size() < call_record_cap)
    calls_.push_back(std::move(call));
  else
    count_unrecorded(call.group, call.op);
}

void SimBoard::clear_calls() {
  calls_.clear();
  unrecorded_.clear();
  calls_not_recorded_ = 0;
}

void SimBoard::set_unrecorded_calls(std::map<std::pair<uint32_t, uint32_t>, uint64_t> counts) {
  calls_not_recorded_ = 0;
  for (const auto &entry : counts) calls_not_recorded_ += entry.second;
  unrecorded_ = std::move(counts);
}

std::vector<CallRecord> SimBoard::calls(uint32_t group, uint32_t op) const {
  std::vector<CallRecord> out;
  for (const auto &c : calls_) {
    if (c.group == group && c.op == op) out.push_back(c);
  }
  return out;
}

uint64_t SimBoard::call_count(uint32_t group, uint32_t op) const {
  uint64_t n = 0;
  for (const auto &c : calls_) n += (c.group == group && c.op == op) ? 1 : 0;
  const auto it = unrecorded_.find({group, op});
  return it == unrecorded_.end() ? n : n + it->second;
}

std::vector<std::string> SimBoard::log_texts() const {
  std::vector<std::string> out;
  out.reserve(log_.size());
  for (const auto &l : log_) out.push_back(l.text);
  return out;
}

void SimBoard::end_run(RunEnd end, uint32_t reset_type) {
  if (run_jump_ == nullptr) {
    std::fprintf(stderr, "sim: %s outside sim_run: a board would not return here\n", run_end_name(end));
    std::abort();
  }
  // The outcome has to be stored before the jump, which does not return here.
  run_outcome_->end = end;
  run_outcome_->reset_type = reset_type;
  siglongjmp(*static_cast<sigjmp_buf *>(run_jump_), 1);
}

}  // namespace sim
