#include "platform/MemoryFloor.h"

#include <cstdio>

#include "platform/Prompt.h"

const char* const kOutOfMemoryNotice =
    "There was not enough memory for what was asked, and it was stopped.\n"
    "The mask has been kept as it is: you can go on working, or save it (File > Save Mask data).";

namespace {

bool g_toldThisAction = false;  // since the last t_beginUserAction
int g_noticesUp = 0;            // notices being shown (their boxes run nested event loops)

}  // namespace

void t_beginUserAction() { g_toldThisAction = false; }

bool t_tellOutOfMemory(const char* where) {
  const bool tell = !g_toldThisAction && g_noticesUp == 0;
  std::fprintf(stderr, "Kestrin: out of memory in %s (%s)\n", where ? where : "a handler",
               tell ? "told" : "already told in this action");
  if (!tell) return false;
  g_toldThisAction = true;
  ++g_noticesUp;
  try {
    t_warn(kOutOfMemoryNotice);
  } catch (...) {
    std::fprintf(stderr, "%s\n", kOutOfMemoryNotice);
  }
  --g_noticesUp;
  return true;
}
