// The manager's registration rules against a recording service; no display needed.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "hotkey/hotkey_manager.h"

namespace vok::hotkey {
namespace {

// Shared record the recording service writes into: each call as text, the latest press callback,
// and a switch that makes grab fail. It lives in the fixture, so it outlives the service that the
// manager owns and destroys.
struct Grabs {
  std::vector<std::string> calls;
  std::function<void()> onPress;
  bool refuse = false;
};

class RecordingService : public HotkeyService {
 public:
  explicit RecordingService(Grabs& grabs) : grabs_(grabs) {}
  bool grab(std::uint16_t keyCode, std::uint32_t modifiers, std::function<void()> onPress) override {
    grabs_.calls.push_back("grab " + std::to_string(keyCode) + " " + std::to_string(modifiers));
    if (grabs_.refuse) return false;
    grabs_.onPress = std::move(onPress);
    return true;
  }
  void ungrab() override {
    grabs_.calls.push_back("ungrab");
    grabs_.onPress = nullptr;
  }

 private:
  Grabs& grabs_;
};

class HotkeyManagerTest : public ::testing::Test {
 protected:
  HotkeyManager& make() {
    // The second argument is how the manager posts work. Here it only queues the work, so nothing
    // runs until runQueue, which stands for a later pass of the main loop.
    manager_ = std::make_unique<HotkeyManager>(std::make_unique<RecordingService>(grabs_),
                                               [this](std::function<void()> work) { queue_.push_back(std::move(work)); });
    return *manager_;
  }
  void runQueue() {
    while (!queue_.empty()) {
      // The work is moved out and popped before it runs, so work that posts more work only
      // lengthens the queue.
      auto work = std::move(queue_.front());
      queue_.pop_front();
      work();
    }
  }

  Grabs grabs_;
  std::deque<std::function<void()>> queue_;
  std::unique_ptr<HotkeyManager> manager_;
};

TEST_F(HotkeyManagerTest, ReRegisteringReleasesTheOldCombinationFirst) {
  auto& manager = make();
  EXPECT_FALSE(manager.registered());
  manager.keyCode = 40;
  // This value appears in the call log in decimal, as 786432.
  manager.modifiers = 0xC0000;
  manager.registerHotkey();
  manager.keyCode = 37;
  manager.registerHotkey();
  EXPECT_TRUE(manager.registered());
  manager.unregisterHotkey();
  // The second unregister adds nothing: the expected log ends with a single ungrab.
  manager.unregisterHotkey();
  // Re-registering ungrabs before grabbing the new key, and the modifiers carry over from the
  // first registration.
  EXPECT_EQ(grabs_.calls, (std::vector<std::string>{"grab 40 786432", "ungrab", "grab 37 786432", "ungrab"}));
}

TEST_F(HotkeyManagerTest, KeyCodeZeroRegistersNothingAndDropsTheOldOne) {
  auto& manager = make();
  manager.keyCode = 40;
  manager.registerHotkey();
  manager.keyCode = 0;
  // With keyCode 0 these new modifiers are never grabbed; only the old combination is released.
  manager.modifiers = 0x100000;
  manager.registerHotkey();
  EXPECT_FALSE(manager.registered());
  EXPECT_EQ(grabs_.calls, (std::vector<std::string>{"grab 40 0", "ungrab"}));
}

TEST_F(HotkeyManagerTest, APressTriggersOnALaterPassOfTheMainLoop) {
  auto& manager = make();
  int triggered = 0;
  manager.onTrigger = [&] { ++triggered; };
  manager.keyCode = 40;
  manager.registerHotkey();
  grabs_.onPress();
  // The press only posts work; the trigger runs once the queue does.
  EXPECT_EQ(triggered, 0);
  runQueue();
  EXPECT_EQ(triggered, 1);
}

TEST_F(HotkeyManagerTest, PressesWithoutTriggerOrAfterTheManagerIsGoneDoNothing) {
  auto& manager = make();
  manager.keyCode = 40;
  manager.registerHotkey();
  grabs_.onPress();
  runQueue();  // no onTrigger set
  int triggered = 0;
  manager.onTrigger = [&] { ++triggered; };
  grabs_.onPress();
  // The manager is destroyed with a press still queued. The queued work must then skip onTrigger,
  // and destruction releases the grab.
  manager_.reset();
  runQueue();
  EXPECT_EQ(triggered, 0);
  EXPECT_EQ(grabs_.calls.back(), "ungrab");
}

TEST_F(HotkeyManagerTest, ARefusedCombinationStaysRegisteredWithoutEffect) {
  grabs_.refuse = true;
  auto& manager = make();
  manager.keyCode = 40;
  manager.registerHotkey();
  // registered() follows the request, not the grab: it stays true though grab returned false, and
  // unregistering still ungrabs.
  EXPECT_TRUE(manager.registered());
  manager.unregisterHotkey();
  EXPECT_EQ(grabs_.calls, (std::vector<std::string>{"grab 40 0", "ungrab"}));
}

TEST(HotkeyManagerNoServiceTest, WorksWithoutAService) {
  // A null service and a post function that discards work are both accepted, and registration is
  // still tracked.
  HotkeyManager manager(nullptr, [](std::function<void()>) {});
  manager.keyCode = 40;
  manager.registerHotkey();
  EXPECT_TRUE(manager.registered());
  manager.unregisterHotkey();
  EXPECT_FALSE(manager.registered());
}

}  // namespace
}  // namespace vok::hotkey
