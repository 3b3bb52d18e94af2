#pragma once
// The floor under every user action: where the main view hands an event to the current mode and
// where the main frame runs a command, a std::bad_alloc that got out of the handler is caught,
// told, and the program goes on with the mask as it is, so that the user can save it.  What the
// handler changed before it ran out is the handler's business (allocate first, then change); the
// floor only keeps the window alive.
//
// Told once: one user action gets at most one notice, however many of its events run out.  An
// action begins with a mouse button press or double click, a key press that is not a repeat, a
// dropped file, or a menu or tool-bar command (t_beginUserAction); the moves, wheel steps,
// releases and key repeats that follow belong to it.  So a mouse-move burst whose every event runs
// out shows one box, and so does a wheel spin.  Nothing is told while the notice of an earlier
// failure is still up (its box runs a nested event loop that may deliver more events).  Every
// failure, told or not, leaves a line on standard error.
//
// Interface thread only: workers hand their failures over through their own results.
#include <functional>
#include <new>
#include <string>

// A user action begins: its first failure will be told.
void t_beginUserAction();

// Tells the user that memory ran out and the mask is kept (or the note of t_handlerWrote), unless this action has been told so
// already or a notice is up.  `where` names the handler for the trace.  True when told.  Without
// memory for the box the notice goes to standard error; anything else thrown while the box is up
// (its event loop runs other handlers) goes on to the caller, after a line on standard error.
bool t_tellOutOfMemory(const char* where);
// The same for a command whose failure the notice above would not describe truly (a load that had
// to free the volume open before): `notice` is told instead, under the same rule, once an action.
bool t_tellOutOfMemory(const char* where, const std::string& notice);

// The text of the notice.
extern const char* const kOutOfMemoryNotice;

// The handler has written what the user keeps (a Finish has put its region into the mask), so the
// notice that the mask is kept as it is would not be true of it: a failure that gets out of the
// rest of the handler is told with `notice` instead (a text that lives as long as the program).
// Holds until the handler under the floor that runs it returns.
void t_handlerWrote(const char* notice);
// The note of the handler that runs (nullptr: none), swapped for `note`; the floor keeps each
// handler's note apart.
const char* t_swapHandlerNote(const char* note);

// A file reader that catches its own shortage of memory (it refuses the file instead of throwing)
// hands its words here.  While a TReaderShortage lives (a volume load, which has freed what was
// open to make room) the words are kept for it and true is returned: the load tells them once,
// with what the shortage cost.  Otherwise false: the reader shows its words as it shows any
// refusal.  Interface thread only.
bool t_keepReaderShortage(const std::string& words);

class TReaderShortage {
 public:
  TReaderShortage();
  ~TReaderShortage();
  TReaderShortage(const TReaderShortage&) = delete;
  TReaderShortage& operator=(const TReaderShortage&) = delete;
  // Whether a reader ran short, and its words (empty when there was no memory to keep them).
  bool ranShort() const { return m_ranShort; }
  const std::string& words() const { return m_words; }

 private:
  friend bool t_keepReaderShortage(const std::string& words);
  TReaderShortage* m_outer;
  bool m_ranShort = false;
  std::string m_words;
};

// Runs handler(); when a std::bad_alloc gets out of it, letGo() drops whatever input the caller
// tracks as held, and the failure is told as above.  The notice is shown after the exception is
// gone.  False when memory ran out.
template <class Handler, class LetGo>
bool t_memoryFloor(const char* where, Handler&& handler, LetGo&& letGo) {
  struct Note {
    const char* outer = t_swapHandlerNote(nullptr);
    ~Note() { t_swapHandlerNote(outer); }
  } note;
  bool ranOut = false;
  try {
    handler();
  } catch (const std::bad_alloc&) {
    ranOut = true;
  }
  if (!ranOut) return true;
  letGo();
  t_tellOutOfMemory(where);
  return false;
}

template <class Handler>
bool t_memoryFloor(const char* where, Handler&& handler) {
  return t_memoryFloor(where, static_cast<Handler&&>(handler), [] {});
}

// A worker's completion, run on the interface thread where its result is delivered: an action of
// its own under the floor, told once like a user action.  The user action it arrived in the
// middle of keeps its own count of notices.  False when memory ran out.
bool t_completionUnderFloor(const char* where, const std::function<void()>& completion);

// A user action of its own (a command, a button, a drop) run under the floor.
template <class Handler>
bool t_userActionUnderFloor(const char* where, Handler&& handler) {
  t_beginUserAction();
  return t_memoryFloor(where, static_cast<Handler&&>(handler));
}
