/*
 * Builds the panel for slice-by-slice manual editing and forwards its Finish and Cancel clicks to
 * the StateSegFulManu instance. The panel has a title naming segmentation or the refined mask ID,
 * a Paint/Lasso tool pair that checkTool keeps mutually exclusive, and a Fix Other Region box. The
 * mode reads the tool and the box through isPaintChecked and isFixOtherChecked. resetControls
 * restores the start values and shows the panel; the constructor applies the same values without
 * showing it.
 */
#include "modes/region/TDlgSegFulManu.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "modes/region/StateSegFulManu.h"
#include "ui/panel_button.h"
#include "view/redraw.h"

TDlgSegFulManu::TDlgSegFulManu() : TModePanel(QStringLiteral("Slice By Slice Manipulation")) {
  setObjectName(QStringLiteral("TDlgSegFulManu"));
  auto* top = new QVBoxLayout(this);
  m_title = new QLabel(this);
  top->addWidget(m_title);

  auto* tool = new QGroupBox(QStringLiteral("Paint Tool"), this);
  auto* tl = new QVBoxLayout(tool);
  auto* radios = new QHBoxLayout();
  m_paint = new QCheckBox(QStringLiteral("Paint"), tool);
  m_lasso = new QCheckBox(QStringLiteral("Lasso"), tool);
  radios->addWidget(m_paint);
  radios->addWidget(m_lasso);
  tl->addLayout(radios);
  m_fixOther = new QCheckBox(QString::fromUtf8("Fix Other Region \n他領域を変化しない"), tool);
  tl->addWidget(m_fixOther);
  tl->addWidget(new QLabel(QStringLiteral("Shift+L-Drag Paint Region"), tool));
  tl->addWidget(new QLabel(QStringLiteral("Shift+R-Drag ERASE Region"), tool));
  top->addWidget(tool);

  auto* end = new QHBoxLayout();
  auto* finish = new QPushButton(QStringLiteral("Finish"), this);
  auto* cancel = new QPushButton(QStringLiteral("Cancel "), this);
  end->addWidget(finish);
  end->addWidget(cancel);
  top->addLayout(end);
  // No button becomes the dialog's default, so pressing Return in the panel does not click Finish
  // or Cancel.
  for (QPushButton* b : findChildren<QPushButton*>()) b->setAutoDefault(false);

  // Each tool box checks itself and unchecks the other.
  t_onClicked(m_paint, this, [this] { checkTool(true); });
  t_onClicked(m_lasso, this, [this] { checkTool(false); });
  t_onClicked(finish, this, [] { StateSegFulManu::getInst()->finishSegmentation(); });
  t_onClicked(cancel, this, [] { StateSegFulManu::getInst()->cancel(); });

  // Start values without showing the panel (panels are created hidden).
  setStartControls(false, 0);
}

// Paint and Lasso are plain check boxes, so they exclude each other only through this method.
// Clicking an already checked box first unchecks it, and this call then checks it again, so it
// stays checked.
void TDlgSegFulManu::checkTool(bool paint) {
  m_paint->setChecked(paint);
  m_lasso->setChecked(!paint);
}

void TDlgSegFulManu::resetControls(bool refinement, int targetId) {
  setStartControls(refinement, targetId);
  showPanel();
}

void TDlgSegFulManu::setStartControls(bool refinement, int targetId) {
  // The mask ID appears in the title only for refinement.
  m_title->setText(refinement ? QString::fromUtf8("Refinement (領域修正) Mask ID = %1").arg(targetId)
                              : QString::fromUtf8("Segmentation (領域分割)"));
  checkTool(true);
  m_fixOther->setChecked(true);
  m_fixOther->show();
}

bool TDlgSegFulManu::isPaintChecked() const { return m_paint->isChecked(); }
bool TDlgSegFulManu::isFixOtherChecked() const { return m_fixOther->isChecked(); }

// Returns the first push button whose text matches the caption exactly, or null if none does. The
// cancel caption has a trailing space, so "Cancel" without the space finds nothing.
QPushButton* TDlgSegFulManu::button(const QString& caption) const {
  for (QPushButton* b : findChildren<QPushButton*>())
    if (b->text() == caption) return b;
  return nullptr;
}
