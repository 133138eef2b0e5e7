// GPIO controllers: pin levels, directions and functions, with a trace.
#include "sim/board/models.h"
#include "sim/board/devices/periph.h"

namespace sim {
namespace {

constexpr int kNoSuchPin = -1;

GpioPin *pin_of(uint32_t controller, uint64_t pin) {
  GpioModel &m = gpio_model();
  if (controller >= m.controllers || pin >= m.pins_per_controller) return nullptr;
  return &m.pins[{controller, pin}];
}

void trace(char op, uint32_t controller, uint64_t pin, uint32_t value) {
  gpio_model().trace.push_back({op, controller, pin, value, board().clock().now_us});
}

// One operation on one pin: recorded, failed on request, applied, traced.
int pin_op(uint32_t op, char code, uint32_t controller, uint64_t pin, uint32_t value,
           void (*apply)(GpioPin &, uint32_t)) {
  if (auto f = board().enter(BS_GROUP_GPIO, op, {controller, pin, value})) return *f;
  GpioPin *p = pin_of(controller, pin);
  if (p == nullptr) return kNoSuchPin;
  apply(*p, value);
  trace(code, controller, pin, value);
  return 0;
}

int gpio_write(uint32_t controller, uint64_t pin, uint32_t level) {
  return pin_op(BS_GPIO_WRITE, 'w', controller, pin, level, [](GpioPin &p, uint32_t v) { p.level = v != 0 ? 1 : 0; });
}

int gpio_set_direction(uint32_t controller, uint64_t pin, uint32_t direction) {
  return pin_op(BS_GPIO_SET_DIRECTION, 'd', controller, pin, direction,
                [](GpioPin &p, uint32_t v) { p.direction = v; });
}

int gpio_set_pintogpio(uint32_t controller, uint64_t pin, uint32_t flag) {
  return pin_op(BS_GPIO_SET_PINTOGPIO, 'f', controller, pin, flag,
                [](GpioPin &p, uint32_t) { p.gpio_function = true; });
}

}  // namespace

std::vector<uint32_t> GpioModel::writes_to(uint32_t controller, uint64_t pin) const {
  std::vector<uint32_t> out;
  for (const GpioAccess &a : trace) {
    if (a.op == 'w' && a.controller == controller && a.pin == pin) out.push_back(a.value);
  }
  return out;
}

void fill_gpio(SimBoard::GroupOps &ops) {
  ops[BS_GPIO_WRITE] = op_ptr<BsGpioWriteFn>(gpio_write);
  ops[BS_GPIO_SET_DIRECTION] = op_ptr<BsGpioSetDirectionFn>(gpio_set_direction);
  ops[BS_GPIO_SET_PINTOGPIO] = op_ptr<BsGpioSetPintogpioFn>(gpio_set_pintogpio);
}

}  // namespace sim
