#include "platform/MemoryFloor.h"

#include <cstdio>
#include <exception>
#include <new>

#include "platform/Prompt.h"

const char* const kOutOfMemoryNotice =
    "There was not enough memory for what was asked, and it was stopped.\n"
    "The mask has been kept as it is: you can go on working, or save it (File > Save Mask data).";

namespace {

bool g_toldThisAction = false;  // since the last t_beginUserAction
const char* g_handlerNote = nullptr;  // t_handlerWrote of the handler under the floor
int g_noticesUp = 0;            // notices being shown (their boxes run nested event loops)

}  // namespace

void t_beginUserAction() {
  g_toldThisAction = false;
  g_handlerNote = nullptr;
}

namespace {

// The notice's text stays a C string up to the box: making a std::string of it may itself fail.
bool tellOnce(const char* where, const char* notice) {
  const bool tell = !g_toldThisAction && g_noticesUp == 0;
  std::fprintf(stderr, "Kestrin: out of memory in %s (%s)\n", where ? where : "a handler",
               tell ? "told" : "already told in this action");
  if (!tell) return false;
  g_toldThisAction = true;
  // Counted while the box is up, whatever way it goes.
  struct Up {
    Up() { ++g_noticesUp; }
    ~Up() { --g_noticesUp; }
  } up;
  try {
    t_warn(notice);
  } catch (const std::bad_alloc&) {
    // No memory for the box itself: the notice goes where a line still fits.
    std::fprintf(stderr, "%s\n", notice);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Kestrin: while the out-of-memory notice was up: %s\n", e.what());
    throw;
  } catch (...) {
    std::fprintf(stderr, "Kestrin: while the out-of-memory notice was up: an exception of unknown kind\n");
    throw;
  }
  return true;
}

}  // namespace

namespace {
TReaderShortage* g_readerShortage = nullptr;  // the innermost one alive
}  // namespace

TReaderShortage::TReaderShortage() : m_outer(g_readerShortage) { g_readerShortage = this; }

TReaderShortage::~TReaderShortage() { g_readerShortage = m_outer; }

bool t_keepReaderShortage(const std::string& words) {
  TReaderShortage* s = g_readerShortage;
  std::fprintf(stderr, "Kestrin: a reader ran short of memory: %s\n", words.c_str());
  if (!s) return false;
  s->m_ranShort = true;
  try {
    s->m_words = words;
  } catch (const std::bad_alloc&) {
    s->m_words.clear();
  }
  return true;
}

void t_handlerWrote(const char* notice) { g_handlerNote = notice; }

const char* t_swapHandlerNote(const char* note) {
  const char* was = g_handlerNote;
  g_handlerNote = note;
  return was;
}

bool t_tellOutOfMemory(const char* where) {
  return tellOnce(where, g_handlerNote ? g_handlerNote : kOutOfMemoryNotice);
}

bool t_tellOutOfMemory(const char* where, const std::string& notice) { return tellOnce(where, notice.c_str()); }

bool t_completionUnderFloor(const char* where, const std::function<void()>& completion) {
  // The user's action goes on around the completion with the count it had.
  struct Around {
    bool told = g_toldThisAction;
    ~Around() { g_toldThisAction = told; }
  } around;
  g_toldThisAction = false;
  return t_memoryFloor(where, completion);
}
