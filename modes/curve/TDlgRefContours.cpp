/*
 * Builds the contour-refinement panel: view toggles, editing tool check boxes, a smoothing-rate
 * slider and buttons that call the StateRefContours singleton and then redraw. Every checkable
 * control is stored in m_checks under its Check value, so isChecked and setChecked reach controls
 * by that value and ignore values outside 0..kCheckCount-1. Click handlers keep groups of controls
 * exclusive through setChecked, which blocks signals so that unchecking a partner does not run the
 * partner's handler. updateControls shows the panel and puts every control back to its default.
 */
#include "modes/curve/TDlgRefContours.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "modes/curve/StateRefContours.h"
#include "platform/Prompt.h"
#include "ui/panel_button.h"
#include "view/redraw.h"

namespace {
// Fetches the refinement state singleton each time a handler runs, not once at construction.
StateRefContours& mode() { return *StateRefContours::getInst(); }
}  // namespace

TDlgRefContours::TDlgRefContours() : TModePanel(QStringLiteral("Refinement Contours")) {
  setObjectName(QStringLiteral("TDlgRefContours"));
  auto* top = new QVBoxLayout(this);

  // What the main view shows: push-like check boxes.
  auto* vis = new QGroupBox(QStringLiteral("Visualization"), this);
  auto* vg = new QGridLayout(vis);
  vg->addWidget(new QLabel(QStringLiteral("Surface"), vis), 0, 0);
  struct Toggle {
    Check c;
    const char* caption;
    int row, col;
  };
  // Row 0, column 0 holds the "Surface" label, so the toggles fill columns 1 to 4 of two rows.
  const Toggle toggles[] = {{Normal, "Normal(1)", 0, 1},  {Image, "Image(2)", 0, 2},   {Def, "Def(3)", 0, 3},
                            {Edges, "Edges(4)", 0, 4},    {VolInit, "Vol Init(5)", 1, 1}, {VolRef, "Vol Ref(6)", 1, 2},
                            {Fibers, "Fibers(7)", 1, 3}, {ForeHL, "ForeHL(8)", 1, 4}};
  for (const Toggle& t : toggles) {
    auto* b = new QPushButton(QString::fromLatin1(t.caption), vis);
    b->setCheckable(true);
    // setCheckable makes these push buttons keep an on/off state, so m_checks can hold them next
    // to the real check boxes and the same isChecked/setChecked calls work on both.
    m_checks[t.c] = b;
    vg->addWidget(b, t.row, t.col);
  }
  top->addWidget(vis);

  auto* edit = new QGroupBox(QStringLiteral("Contour Editing"), this);
  auto* eg = new QVBoxLayout(edit);
  auto* row = new QHBoxLayout();
  auto* store = new QPushButton(QStringLiteral("Store this fiber(f)"), edit);
  auto* cancelFiber = new QPushButton(QStringLiteral("Cacel this fiber"), edit);
  row->addWidget(store);
  row->addWidget(cancelFiber);
  eg->addLayout(row);
  // Captures edit by reference, so it may only be used while the constructor runs.
  auto addCheck = [&](Check c, const char* caption, QHBoxLayout* into) {
    auto* b = new QCheckBox(QString::fromUtf8(caption), edit);
    m_checks[c] = b;
    into->addWidget(b);
  };
  auto* tools = new QHBoxLayout();
  // The doubled ampersand shows as one.
  addCheck(GrabDrag, "Grab&&Drag", tools);
  addCheck(OverDraw, "Over Drawing", tools);
  eg->addLayout(tools);
  auto* rub = new QHBoxLayout();
  addCheck(RubSmooth, "Rub Smoothing", rub);
  addCheck(RubSnakes, "Rub Snakes", rub);
  eg->addLayout(rub);
  auto* rate = new QHBoxLayout();
  rate->addWidget(new QLabel(QStringLiteral("Smoothing Rate"), edit));
  m_slider = new QSlider(Qt::Horizontal, edit);
  m_slider->setObjectName(QStringLiteral("rateSlider"));
  // The same range and default are set again in updateControls; smoothingRate returns whatever
  // value the slider holds.
  m_slider->setRange(1, 20);
  m_slider->setValue(8);
  rate->addWidget(m_slider);
  eg->addLayout(rate);
  auto* roi = new QHBoxLayout();
  roi->addWidget(new QLabel(QStringLiteral("ROI mesh size"), edit));
  addCheck(RoiSmall, "small", roi);
  addCheck(RoiMiddle, "middle", roi);
  addCheck(RoiLarge, "large", roi);
  eg->addLayout(roi);
  top->addWidget(edit);

  auto* postCut = new QPushButton(QStringLiteral("PostRun Graph Cut"), this);
  auto* eraseAll = new QPushButton(QStringLiteral("Erase All Fiber (d)"), this);
  auto* eraseMode = new QPushButton(QStringLiteral("Erase Trgt Fiber Mode"), this);
  // Erase mode is the only plain button kept in m_checks. The other buttons stay local here and
  // can be found later only through button(caption).
  eraseMode->setCheckable(true);
  m_checks[EraseMode] = eraseMode;
  top->addWidget(postCut);
  auto* erase = new QHBoxLayout();
  erase->addWidget(eraseAll);
  erase->addWidget(eraseMode);
  top->addLayout(erase);
  auto* end = new QHBoxLayout();
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  auto* finish = new QPushButton(QStringLiteral("Finish"), this);
  end->addWidget(cancel);
  end->addWidget(finish);
  top->addLayout(end);

  // The surface and volume views exclude each other; edges, fibers and the highlight only redraw.
  const Check views[] = {Normal, Image, Def, VolInit, VolRef};
  // Each handler captures its own c and a copy of views. Checking one view unchecks the other four
  // without running their handlers. Unchecking a view leaves no view selected. Both cases redraw.
  // Example: with Normal on, clicking Image leaves only Image checked.
  for (Check c : views)
    t_onClicked(m_checks[c], this, [this, c, views] {
      if (m_checks[c]->isChecked())
        for (Check o : views)
          if (o != c) setChecked(o, false);
      t_redrawAll();
    });
  // These toggles are independent of each other and of the views; a click only redraws.
  for (Check c : {Edges, Fibers, ForeHL}) t_onClicked(m_checks[c], this, [] { t_redrawAll(); });
  // checkOnly forces the clicked box back on. Clicking a box of a pair that is already checked
  // therefore leaves it checked, and the only way to turn it off is to pick its partner.
  t_onClicked(m_checks[RubSmooth], this, [this] { checkOnly(RubSmooth, {RubSnakes}); });
  t_onClicked(m_checks[RubSnakes], this, [this] { checkOnly(RubSnakes, {RubSmooth}); });
  t_onClicked(m_checks[GrabDrag], this, [this] { checkOnly(GrabDrag, {OverDraw}); });
  t_onClicked(m_checks[OverDraw], this, [this] { checkOnly(OverDraw, {GrabDrag}); });
  t_onClicked(m_checks[RoiSmall], this, [this] { checkOnly(RoiSmall, {RoiMiddle, RoiLarge}); });
  t_onClicked(m_checks[RoiMiddle], this, [this] { checkOnly(RoiMiddle, {RoiSmall, RoiLarge}); });
  t_onClicked(m_checks[RoiLarge], this, [this] { checkOnly(RoiLarge, {RoiSmall, RoiMiddle}); });
  t_onClicked(finish, this, [] {
    mode().finishEditing();
    t_redrawAll();
  });
  t_onClicked(postCut, this, [] {
    mode().postRunGraphCut();
    t_redrawAll();
  });
  t_onClicked(store, this, [] {
    mode().storeFiber();
    t_redrawAll();
  });
  t_onClicked(eraseAll, this, [] {
    // Only a Yes answer erases; No and Cancel skip the erase, but the redraw runs in every case.
    if (t_askYesNoCancel(StateRefContours::kEraseAllKeyQuestion) == PromptAnswer::Yes) mode().eraseAllFibers();
    t_redrawAll();
  });
  t_onClicked(cancel, this, [] { t_info("todo"); });
}

// Searches every descendant push button and returns the first whose text equals caption exactly,
// or null when none matches.
QPushButton* TDlgRefContours::button(const QString& caption) const {
  for (QPushButton* b : findChildren<QPushButton*>())
    if (b->text() == caption) return b;
  return nullptr;
}

void TDlgRefContours::checkOnly(Check on, std::initializer_list<Check> off) {
  setChecked(on, true);
  for (Check c : off) setChecked(c, false);
}

// A value outside the Check range reads as unchecked rather than indexing past m_checks.
bool TDlgRefContours::isChecked(Check c) const { return c >= 0 && c < kCheckCount && m_checks[c]->isChecked(); }

void TDlgRefContours::setChecked(Check c, bool on) {
  if (c < 0 || c >= kCheckCount) return;
  // The blocker stops the button's signals until the end of the scope, so connected handlers do
  // not react to this programmatic change.
  const QSignalBlocker block(m_checks[c]);
  m_checks[c]->setChecked(on);
}

int TDlgRefContours::smoothingRate() const { return m_slider->value(); }

void TDlgRefContours::updateControls() {
  showPanel();
  // Unchecks everything, then checks one default from each exclusive group (view, ROI size, tool,
  // rub method) plus Fibers and ForeHL. The slider is reset with its signals blocked.
  for (int c = 0; c < kCheckCount; ++c) setChecked(Check(c), false);
  for (Check c : {Normal, Fibers, ForeHL, RoiSmall, GrabDrag, RubSmooth}) setChecked(c, true);
  const QSignalBlocker block(m_slider);
  m_slider->setRange(1, 20);
  m_slider->setValue(8);
}
