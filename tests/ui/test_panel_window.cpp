// Panels under one application after another in one process, as a test program that repeats its
// cases makes them: every application's panels are laid out again when one changes its size or is
// hidden, also after an earlier application ended with such a layout still to come.  A panel
// control of any kind (button, spin box, slider, check box, edit) whose work runs out of memory is
// told once and the panel goes on.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "platform/MemoryFloor.h"
#include "platform/ScriptedPrompts.h"
#include "ui/edit_sync.h"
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

TEST(PanelWindow, AControlWhoseWorkRunsOutOfMemoryIsToldOnceAndThePanelGoesOn) {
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

  // The other controls, used as a user does: a spin box and a slider stepped by their keys, a check
  // box clicked, an edit of an edit-and-spin pair typed into.  The work of each runs out of memory
  // once: told once, and the control works the next time.
  auto* spin = new QSpinBox(&panel);
  auto* slider = new QSlider(Qt::Horizontal, &panel);
  auto* box = new QCheckBox("Closed", &panel);
  auto* edit = new QLineEdit(&panel);
  auto* pairedSpin = new QSpinBox(&panel);
  spin->setRange(0, 10);
  slider->setRange(0, 10);
  pairedSpin->setRange(0, 100);
  bool runOut = false;
  int done = 0;
  auto work = [&] {
    if (runOut) {
      runOut = false;
      throw std::bad_alloc();
    }
    ++done;
  };
  t_onSignal(spin, &QSpinBox::valueChanged, &panel, [&](int) { work(); });
  t_onSignal(slider, &QSlider::valueChanged, &panel, work);
  t_onClicked(box, &panel, work);
  auto* pair = new TEditPair(edit, pairedSpin, 0);
  pair->onTyped = [&](bool) { work(); };
  panel.show();
  const std::pair<const char*, std::function<void()>> uses[] = {
      {"spin step", [&] { QTest::keyClick(spin, Qt::Key_Up); }},
      {"slider step", [&] { QTest::keyClick(slider, Qt::Key_Right); }},
      {"check box click", [&] { QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(6, box->height() / 2)); }},
      {"typed digit", [&] { QTest::keyClicks(edit, "4"); }},
  };
  for (const auto& use : uses) {
    SCOPED_TRACE(use.first);
    const std::size_t told = prompts.texts().size();
    const int before = done;
    runOut = true;
    use.second();
    EXPECT_FALSE(runOut);
    EXPECT_EQ(prompts.texts().size(), told + 1);
    EXPECT_EQ(done, before);
    use.second();
    EXPECT_EQ(prompts.texts().size(), told + 1);
    EXPECT_EQ(done, before + 1);
  }
  EXPECT_EQ(pairedSpin->value(), 44);
}
