// GPIO pins, the two start-up pin lists and the run LED on the simulated
// GPIO controller, whose trace shows what reached the pins.
#include "loader/devices/gpio.h"

#include "sim/board/devices/periph.h"
#include "tests/platform/platform_fixture.h"

namespace {

using sim::GpioAccess;

class GpioTest : public PlatformTest {
 protected:
  sim::GpioModel &gpio() { return sim::gpio_model(); }
  // The trace as "op controller pin value" texts.
  Lines trace() {
    Lines out;
    for (const GpioAccess &a : gpio().trace) {
      out.push_back(std::string(1, a.op) + " " + std::to_string(a.controller) + " " + std::to_string(a.pin) + " " +
                    std::to_string(a.value));
    }
    return out;
  }
};

TEST_F(GpioTest, SetOutputWritesTheLevelWhateverTheDirectionAnswered) {
  struct Case {
    const char *name;
    int direction_code;  // 0: works
    bool direction_missing;
    Lines lines;
    Lines trace;
  };
  const Case cases[] = {
      {"works", 0, false, {}, {"d 1 5 1", "w 1 5 1"}},
      {"positive code", 3, false, {"[ERROR] fail to set gpio5 direc.[3]\r\n"}, {"w 1 5 1"}},
      {"negative code",
       -2,
       false,
       {"[ERROR] fail to set gpio5 direc.[-2]\r\n", "[ERROR] failed to set gpio5 direct.\r\n"},
       {"w 1 5 1"}},
      {"missing", 0, true, {"[ERROR] failed to set gpio5 direct.\r\n"}, {"w 1 5 1"}},
  };
  for (const Case &c : cases) {
    board().restore_all();
    board().clear_failures();
    board().clear_captures();
    gpio().trace.clear();
    if (c.direction_code != 0) board().fail(BS_GROUP_GPIO, BS_GPIO_SET_DIRECTION, c.direction_code);
    if (c.direction_missing) board().remove_op(BS_GROUP_GPIO, BS_GPIO_SET_DIRECTION);
    gpio_set_output(1, 5, 1);
    EXPECT_EQ(log(), c.lines) << c.name;
    EXPECT_EQ(trace(), c.trace) << c.name;
  }
}

TEST_F(GpioTest, WriteFailures) {
  board().fail(BS_GROUP_GPIO, BS_GPIO_WRITE, 7, 0, 1);
  gpio_write(0, 33, 1);
  gpio_write(0, 300, 1);  // no such pin on the controller
  board().remove_group(BS_GROUP_GPIO);
  gpio_write(0, 33, 1);
  EXPECT_EQ(log(), (Lines{"[ERROR] fail to set gpio33 out.[7]\r\n", "[ERROR] fail to set gpio300 out.[-1]\r\n",
                          "[ERROR] gpio write func is null\r\n"}));
}

TEST_F(GpioTest, UnusedPinsGoLowAsOutputsInListOrder) {
  board().pcf().arrays["unusedgpio"] = {2, 9, 0, 4};
  EXPECT_EQ(unused_gpio_init(), 0);
  EXPECT_EQ(trace(), (Lines{"d 2 9 1", "w 2 9 0", "d 0 4 1", "w 0 4 0"}));
  EXPECT_TRUE(log().empty());
}

TEST_F(GpioTest, OddListsTouchNoPin) {
  board().pcf().arrays["unusedgpio"] = {2, 9, 0};
  board().pcf().arrays["iomux_gpio"] = {1};
  EXPECT_EQ(unused_gpio_init(), -1);
  EXPECT_EQ(iomux_gpio_init(), -1);
  EXPECT_TRUE(gpio().trace.empty());
  EXPECT_EQ(log(), (Lines{"[ERROR] Unused gpio config not in pairs, num(3)\r\n",
                          "[ERROR] iomux gpio config not in pairs, num(1)\r\n"}));
}

TEST_F(GpioTest, AbsentListsAreNothingToDo) {
  EXPECT_EQ(unused_gpio_init(), 0);
  EXPECT_EQ(iomux_gpio_init(), 0);
  EXPECT_TRUE(gpio().trace.empty());
  EXPECT_TRUE(log().empty());
}

TEST_F(GpioTest, ListLongerThanTheRoomIsCutAtTheRoom) {
  // 258 numbers: only the first 256 (128 pairs) are read.
  std::vector<uint64_t> list;
  for (uint64_t i = 0; i < 129; ++i) list.insert(list.end(), {0, i});
  board().pcf().arrays["iomux_gpio"] = list;
  EXPECT_EQ(iomux_gpio_init(), 0);
  EXPECT_EQ(gpio().trace.size(), 128u);
  EXPECT_EQ(board().calls(BS_GROUP_PCF, BS_PCF_GET_ARRAY).at(0).args.at(2), 256u);
}

TEST_F(GpioTest, IomuxPinsGetTheirFunctionAndFailuresStayPerPin) {
  board().pcf().arrays["iomux_gpio"] = {3, 1, 3, 2, 3, 3};
  board().fail(BS_GROUP_GPIO, BS_GPIO_SET_PINTOGPIO, 4, 1, 1);
  EXPECT_EQ(iomux_gpio_init(), 0);
  EXPECT_EQ(trace(), (Lines{"f 3 1 1", "f 3 3 1"}));
  EXPECT_EQ(log(), (Lines{"[ERROR] fail to set pin to gpio2.[4]\r\n"}));

  board().clear_captures();
  board().remove_op(BS_GROUP_GPIO, BS_GPIO_SET_PINTOGPIO);
  EXPECT_EQ(iomux_gpio_init(), 0);
  EXPECT_EQ(log(), Lines(3, "[ERROR] set pintogpio func is null.\r\n"));
}

TEST_F(GpioTest, RunLedBlinksThroughFiredNotifications) {
  board().pcf().arrays["runled_gpio"] = {0, 17};
  runled_init();
  EXPECT_TRUE(log().empty());
  ASSERT_EQ(board().events().size(), 1u);
  sim::SimEvent &event = board().events().front();
  EXPECT_TRUE(event.armed);
  EXPECT_EQ(event.period_100ns, 1250000u);
  EXPECT_EQ(event.context, nullptr);
  EXPECT_EQ((gpio().pins[{0, 17}].direction), 1u);
  board().fire_event(&event);
  board().fire_event(&event);
  board().advance_time(3 * 125000);  // three periods, three toggles
  EXPECT_EQ(gpio().writes_to(0, 17), (std::vector<uint32_t>{1, 0, 1, 0, 1, 0}));
  EXPECT_EQ((gpio().pins[{0, 17}].level), 0u);

  // A failing write inside the notification logs from there; the level still alternates.
  board().fail(BS_GROUP_GPIO, BS_GPIO_WRITE, 5, 0, 1);
  board().fire_event(&event);
  board().fire_event(&event);
  EXPECT_EQ(log(), (Lines{"[ERROR] fail to set gpio17 out.[5]\r\n"}));
  EXPECT_EQ(gpio().writes_to(0, 17).back(), 0u);
}

TEST_F(GpioTest, RunLedConfigAndTimerFailures) {
  struct Case {
    const char *name;
    std::vector<uint64_t> pins;
    void (*shape)(sim::SimBoard &);
    Lines lines;
    size_t writes;
    bool armed;
  };
  const Case cases[] = {
      {"one number", {17}, [](sim::SimBoard &) {}, {"[ERROR] Get config run led gpio failed.\n\r"}, 0, false},
      {"create fails",
       {0, 17},
       [](sim::SimBoard &b) { b.fail(BS_GROUP_TIMER, BS_TIMER_CREATE_EVENT, 0x1a); },
       {"[ERROR] CreatEvent runled blink timer fail.[1a]\n\r"},
       1,
       false},
      {"set fails",
       {0, 17},
       [](sim::SimBoard &b) { b.fail(BS_GROUP_TIMER, BS_TIMER_SET_TIMER, 0x2b); },
       {"[ERROR] SetTimer runled blink fail.[2b]\n\r"},
       1,
       false},
      {"no timer group", {0, 17}, [](sim::SimBoard &b) { b.remove_group(BS_GROUP_TIMER); }, {}, 1, false},
  };
  for (const Case &c : cases) {
    board().restore_all();
    board().clear_failures();
    board().clear_captures();
    board().events().clear();
    gpio().trace.clear();
    board().pcf().arrays["runled_gpio"] = c.pins;
    c.shape(board());
    runled_init();
    EXPECT_EQ(log(), c.lines) << c.name;
    EXPECT_EQ(gpio().writes_to(0, 17).size(), c.writes) << c.name;
    bool armed = false;
    for (const auto &e : board().events()) armed = armed || e.armed;
    EXPECT_EQ(armed, c.armed) << c.name;
  }
}

TEST_F(GpioTest, RunLedArmsANullEventWhenCreateIsMissing) {
  board().pcf().arrays["runled_gpio"] = {0, 17};
  board().remove_op(BS_GROUP_TIMER, BS_TIMER_CREATE_EVENT);
  board().fail(BS_GROUP_TIMER, BS_TIMER_SET_TIMER, 0, 0, 0);  // record only
  runled_init();
  auto set = board().calls(BS_GROUP_TIMER, BS_TIMER_SET_TIMER);
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set[0].args, (std::vector<uint64_t>{0, 1250000}));
  // The simulated timer refuses a null event.
  EXPECT_EQ(log(), (Lines{"[ERROR] SetTimer runled blink fail.[ffffffff]\n\r"}));
}

}  // namespace
