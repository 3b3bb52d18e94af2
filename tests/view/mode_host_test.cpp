// The main view's host hands a worker's completion to the interface thread, where it runs under
// the memory floor as an action of its own: a completion that runs out of memory is told once and
// the event loop goes on with the next one; the user action it came in the middle of keeps its
// own count of notices.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/MemoryFloor.h"
#include "platform/ScriptedPrompts.h"
#include "view/ViewModeHost.h"

TEST(ModeHostCompletions, ACompletionThatRunsOutIsToldOnceAndTheNextOnesRun) {
  int argc = 1;
  char arg0[] = "mode_host_test";
  char* argv[] = {arg0, nullptr};
  QCoreApplication app(argc, argv);
  TScriptedPrompts prompts;
  TScriptedPrompts::Scope scope(prompts);
  TViewModeHost host;

  // A user action whose failure has been told when the completions arrive.
  t_beginUserAction();
  ASSERT_TRUE(t_tellOutOfMemory("the user's action"));
  int ran = 0;
  std::thread worker([&] {
    host.postToInterface([&] {
      ++ran;
      throw std::bad_alloc();
    });
    host.postToInterface([&] { ++ran; });
    host.postToInterface([&] {
      ++ran;
      throw std::bad_alloc();
    });
  });
  worker.join();
  QElapsedTimer clock;
  clock.start();
  while (ran < 3 && clock.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(ran, 3);
  // One notice for the action, one for each completion that ran out.
  EXPECT_EQ(prompts.texts(), std::vector<std::string>(3, kOutOfMemoryNotice));
  // The action goes on with its notice already given.
  EXPECT_FALSE(t_tellOutOfMemory("the user's action again"));
  EXPECT_EQ(prompts.texts().size(), 3u);
}
