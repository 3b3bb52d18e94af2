#pragma once
// Buttons of the panels under the floor for running out of memory: a click is a user action of
// its own, and a std::bad_alloc that gets out of what the button does is told once and goes no
// further (an exception must not cross Qt's event loop).  What the work changed before it ran out
// is the work's business (allocate first, then change); the floor keeps the window alive and the
// mask as it is.
#include <QAbstractButton>
#include <QObject>

#include <type_traits>
#include <utility>

#include "platform/MemoryFloor.h"

// Connects button's clicks to work (called with the checked state when it takes it).
template <class Work>
QMetaObject::Connection t_onClicked(QAbstractButton* button, QObject* context, Work work) {
  return QObject::connect(button, &QAbstractButton::clicked, context, [work = std::move(work)](bool checked) mutable {
    t_userActionUnderFloor("panel button", [&] {
      if constexpr (std::is_invocable_v<Work&, bool>)
        work(checked);
      else
        work();
    });
  });
}
