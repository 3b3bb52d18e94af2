#pragma once
// Controls of the panels under the floor for running out of memory: a click, a spin step, a
// slider move, a typed character or any other signal of a control is a user action of its own,
// and a std::bad_alloc that gets out of what the control does is told once and goes no further
// (an exception must not cross Qt's event loop).  What the work changed before it ran out is the
// work's business (allocate first, then change); the floor keeps the window alive and the mask as
// it is.  Every control that reaches mode, volume or view code is connected through t_onSignal
// (buttons through t_onClicked); event handlers of a panel's own (a key in a list, a click on a
// cell) run their work through t_userActionUnderFloor, the same way in.
#include <QAbstractButton>
#include <QObject>

#include <type_traits>
#include <utility>

#include "platform/MemoryFloor.h"

// Connects sender's signal to work, called with the signal's arguments when it takes them and
// without them otherwise.
template <class Sender, class Signal, class Work>
QMetaObject::Connection t_onSignal(const Sender* sender, Signal signal, const QObject* context, Work work) {
  return QObject::connect(sender, signal, context, [work = std::move(work)](auto... args) mutable {
    t_userActionUnderFloor("a panel control", [&] {
      if constexpr (std::is_invocable_v<Work&, decltype(args)...>)
        work(args...);
      else
        work();
    });
  });
}

// Connects button's clicks to work (called with the checked state when it takes it).
template <class Work>
QMetaObject::Connection t_onClicked(QAbstractButton* button, QObject* context, Work work) {
  return t_onSignal(button, &QAbstractButton::clicked, context, std::move(work));
}
