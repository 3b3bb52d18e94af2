// The floor under user actions: one notice an action, however many of its events run out of
// memory, none while a notice is up, and the held input let go at every failure.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/MemoryFloor.h"
#include "platform/ScriptedPrompts.h"

namespace {

// Scripted prompts whose message box "runs an event loop": whatever is queued runs while it is up.
class PromptsWithLoop : public TScriptedPrompts {
 public:
  std::function<void()> duringBox;
  PromptAnswer message(const std::string& text, const std::string& caption, PromptButtons buttons,
                       PromptIcon icon) override {
    const PromptAnswer a = TScriptedPrompts::message(text, caption, buttons, icon);
    if (auto f = std::move(duringBox)) f();
    return a;
  }
};

void runsOut() { throw std::bad_alloc(); }

}  // namespace

TEST(MemoryFloor, TellsOnceAnActionAndNeverWhileANoticeIsUp) {
  PromptsWithLoop p;
  TScriptedPrompts::Scope scope(p);
  int letGo = 0;
  auto event = [&](void (*handler)()) { return t_memoryFloor("test", handler, [&] { ++letGo; }); };

  // A press that runs out, then a burst of moves that run out too: one notice; every failure
  // lets the held input go.
  t_beginUserAction();
  EXPECT_FALSE(event(runsOut));
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(event(runsOut));
  EXPECT_EQ(p.texts(), std::vector<std::string>{kOutOfMemoryNotice});
  EXPECT_EQ(letGo, 21);

  // A handler that does not run out is left alone.
  EXPECT_TRUE(event([] {}));
  EXPECT_EQ(letGo, 21);

  // The next action is told again; an action that begins and runs out while its notice is up
  // (an event the box's loop delivers) is not.
  p.duringBox = [&] {
    t_beginUserAction();
    EXPECT_FALSE(event(runsOut));
  };
  t_beginUserAction();
  EXPECT_FALSE(event(runsOut));
  EXPECT_EQ(p.texts().size(), 2u);
  EXPECT_EQ(letGo, 23);

  // A command (floor without held input) after that is told.
  t_beginUserAction();
  EXPECT_FALSE(t_memoryFloor("command", runsOut));
  EXPECT_EQ(p.texts().size(), 3u);
}

// A command that cannot keep the notice's promise tells its own words instead, under the same
// once-an-action rule.  The box may fail for want of memory itself (the notice then goes to
// standard error and nothing is thrown); anything else thrown while it is up goes on to the
// caller, and the next action is told again.
TEST(MemoryFloor, OwnWordsAreToldOnceAndOnlyTheBoxsOwnFailureStaysInside) {
  PromptsWithLoop p;
  TScriptedPrompts::Scope scope(p);
  const std::string lost = "The volume that was open is lost.";
  t_beginUserAction();
  EXPECT_TRUE(t_tellOutOfMemory("a load", lost));
  EXPECT_FALSE(t_memoryFloor("the rest of the command", runsOut));
  EXPECT_FALSE(t_tellOutOfMemory("a load", lost));
  EXPECT_EQ(p.texts(), std::vector<std::string>{lost});

  p.duringBox = [] { throw std::bad_alloc(); };
  t_beginUserAction();
  EXPECT_TRUE(t_tellOutOfMemory("a load", lost));

  p.duringBox = [] { throw std::logic_error("a handler run by the box failed"); };
  t_beginUserAction();
  EXPECT_THROW(t_memoryFloor("command", runsOut), std::logic_error);
  t_beginUserAction();
  EXPECT_FALSE(t_memoryFloor("command", runsOut));
  EXPECT_EQ(p.texts().size(), 4u);
  EXPECT_EQ(p.texts().back(), kOutOfMemoryNotice);
}
