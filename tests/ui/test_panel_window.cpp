// Panels under one application after another in one process, as a test program that repeats its
// cases makes them: every application's panels are laid out again when one changes its size or is
// hidden, also after an earlier application ended with such a layout still to come.  A panel
// button whose work runs out of memory is told once and the panel goes on.
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/MemoryFloor.h"
#include "platform/ScriptedPrompts.h"
#include "ui/panel_button.h"
#include "ui/panel_window.h"

namespace {

int g_argc = 1;
char g_arg0[] = "test_panel_window";
char* g_argv[] = {g_arg0, nullptr};

// Processes events until done() holds (false after ms milliseconds).
template <class F>
bool within(F done, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

}  // namespace

TEST(PanelWindow, EachApplicationInTurnLaysItsPanelsOutAgainWhenOneResizesOrHides) {
  int layouts = 0;
  t_setPanelPlacer([&layouts](QWidget*) { ++layouts; });
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    QApplication app(g_argc, g_argv);
    // (Objects of the round before are gone: their memory is there to be taken again.)
    std::vector<std::unique_ptr<QObject>> churn;
    for (int i = 0; i < 64; ++i) churn.emplace_back(new QObject());
    QWidget panel;
    t_makeToolPanel(&panel);
    panel.resize(200, 120);
    panel.show();
    ASSERT_TRUE(within([&] { return panel.isVisible(); }));
    QApplication::processEvents();

    // Its contents grew: the column is laid out again, once the events of the change are through.
    layouts = 0;
    panel.resize(260, 180);
    EXPECT_TRUE(within([&] { return layouts > 0; })) << "a resized panel laid nothing out";
    // Hidden: the others close up.
    layouts = 0;
    panel.hide();
    EXPECT_TRUE(within([&] { return layouts > 0; })) << "a hidden panel laid nothing out";

    // The application ends right after a change, before the layout it asked for.
    panel.show();
    ASSERT_TRUE(within([&] { return panel.isVisible(); }));
    QApplication::processEvents();
    panel.hide();
  }
  t_setPanelPlacer(nullptr);
}

TEST(PanelWindow, AButtonWhoseWorkRunsOutOfMemoryIsToldOnceAndThePanelGoesOn) {
  TScriptedPrompts prompts;
  TScriptedPrompts::Scope scope(prompts);
  QApplication app(g_argc, g_argv);
  QWidget panel;
  auto* failing = new QPushButton("Finish", &panel);
  auto* working = new QPushButton("Store", &panel);
  auto* toggle = new QPushButton("Edit", &panel);
  toggle->setCheckable(true);
  int worked = 0, checked = -1;
  t_onClicked(failing, &panel, [] { throw std::bad_alloc(); });
  t_onClicked(working, &panel, [&] { ++worked; });
  t_onClicked(toggle, &panel, [&](bool on) { checked = on; });
  failing->click();
  EXPECT_EQ(prompts.texts(), std::vector<std::string>{kOutOfMemoryNotice});
  working->click();
  toggle->click();
  EXPECT_EQ(worked, 1);
  EXPECT_EQ(checked, 1);
  // Each click is an action of its own: the next failure is told again.
  failing->click();
  EXPECT_EQ(prompts.texts().size(), 2u);
}
