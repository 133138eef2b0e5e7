// Timer events: created and armed by the application, fired by the test
// (fire_event) or by virtual time passing (advance_time).
#include "sim/board/models.h"

namespace sim {
namespace {

// Compares addresses without dereferencing the handle, so a null or foreign one gives nullptr.
SimEvent *find_event(SimBoard &b, EfiEvent event) {
  for (auto &e : b.events()) {
    if (&e == event) return &e;
  }
  return nullptr;
}

int timer_create_event(EfiEvent *event, EfiEventNotifyFn notify, void *context) {
  SimBoard &b = board();
  if (auto f = b.enter(BS_GROUP_TIMER, BS_TIMER_CREATE_EVENT,
                       {arg(event), arg(reinterpret_cast<void *>(notify)), arg(context)}))
    return *f;
  if (event == nullptr) return -1;
  // The handle is the element's own address, so the container must not move its elements as it
  // grows.
  b.events().push_back(SimEvent{notify, context, 0, false, false, 0});
  *event = &b.events().back();
  return 0;
}

int timer_set_timer(EfiEvent event, uint64_t period_100ns) {
  SimBoard &b = board();
  if (auto f = b.enter(BS_GROUP_TIMER, BS_TIMER_SET_TIMER, {arg(event), period_100ns})) return *f;
  SimEvent *e = find_event(b, event);
  if (e == nullptr || e->closed) return -1;
  e->period_100ns = period_100ns;
  e->armed = period_100ns != 0;
  return 0;
}

int timer_close_event(EfiEvent event) {
  SimBoard &b = board();
  if (auto f = b.enter(BS_GROUP_TIMER, BS_TIMER_CLOSE_EVENT, {arg(event)})) return *f;
  SimEvent *e = find_event(b, event);
  if (e == nullptr || e->closed) return -1;
  // The entry stays in the list, so the index loop in advance_time is not disturbed; setting or
  // closing it again gives -1.
  e->closed = true;
  e->armed = false;
  return 0;
}

}  // namespace

void SimBoard::fire_event(EfiEvent event) {
  SimEvent *e = find_event(*this, event);
  // armed is not asked for here: a direct call fires an event that has no timer set.
  if (e == nullptr || e->closed || e->notify == nullptr) return;
  e->fired++;
  e->notify(event, e->context);
}

void SimBoard::advance_time(uint64_t us) {
  uint64_t start = clock_.now_us;
  clock_.now_us += us;
  // Periodic events fire once for every period boundary crossed.
  // By index: a notification may create events.
  for (size_t i = 0; i < events_.size(); ++i) {
    SimEvent &e = events_[i];
    if (!e.armed || e.closed || e.period_100ns == 0) continue;
    // From 100 ns units to whole microseconds, at least 1 so that the division below never meets
    // zero: 25 gives 2, 5 gives 1.
    uint64_t period_us = e.period_100ns / 10 == 0 ? 1 : e.period_100ns / 10;
    // Boundaries are multiples of the period from time 0, not from arming: going from 95 to 105
    // with a period of 20 gives 5 - 4 = 1 tick.
    uint64_t ticks = clock_.now_us / period_us - start / period_us;
    // armed is read again before each tick, as a notification may disarm or close its own event.
    for (uint64_t t = 0; t < ticks && e.armed; ++t) fire_event(&e);
  }
}

void fill_timer(SimBoard::GroupOps &ops) {
  ops[BS_TIMER_SET_TIMER] = op_ptr<BsTimerSetTimerFn>(timer_set_timer);
  ops[BS_TIMER_CREATE_EVENT] = op_ptr<BsTimerCreateEventFn>(timer_create_event);
  ops[BS_TIMER_CLOSE_EVENT] = op_ptr<BsTimerCloseEventFn>(timer_close_event);
}

}  // namespace sim
