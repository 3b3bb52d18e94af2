// Contour refinement's labels under random sequences of edits: each seed makes three to ten edits
// (cut strokes of one to three arms, drags of a fiber out, in, and out and back, erases of a
// fiber, in the patterns that meet each other) at step 1, 2 or 3 on one of the test regions; the
// edits run through the mode's own handlers, and after each one and on the mask "Finish" writes
// the region is held to the refinement's rule (tests/modes/refc_edit_sequences.h).  Each sequence
// runs in a child process of its own, so that one that ends the program is counted and the soak
// goes on.  Prints how many sequences broke the rule, how many left voxels unjudged (where the
// surface passed through itself), how many ended the program, and the first seed of each; then how
// many erases added voxels more than a voxel outside the surface shown (each breaks the rule), and
// how many voxels drags added there (counted: a drag taken back may restore what it took).  The
// mode's tests run such a sequence again from its seed.
//
//   soak_curve_refine [first seed, 1] [sequences, 400] [-j children at once, 4] [-v: every sequence's line]
//                     [-c: the mode's console lines on standard error] [-n: list the sequences, run none]
//                     [-k edits: only the first edits of each sequence]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "tests/modes/refc_edit_sequences.h"

namespace {

// With -k: how many edits of each sequence run (0: all).
std::size_t g_keep = 0;

TRefSequence sequenceOf(long seed) {
  TRefSequence s = t_refRandomSequence(static_cast<std::uint32_t>(seed));
  if (g_keep > 0 && s.edits.size() > g_keep) s.edits.resize(g_keep);
  return s;
}

struct Child {
  long seed = 0;
  int fd = -1;
  std::string out;
};

// The child: runs the sequence and writes "ok|broken edits changed erased checks unsettled
// regionChanged dropped addingErases erasesAdded addingDrags dragsAdded farthest\nfailure" to fd.
[[noreturn]] void runChild(long seed, int fd, bool console) {
  // The mode's console lines go nowhere unless asked for: only the figures matter here.
  const int null = console ? -1 : open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, 2);
  const TRefSequenceRun r = t_runRefSequence(sequenceOf(seed));
  char line[300];
  const int n = std::snprintf(line, sizeof line, "%d %d %d %d %d %d %d %lld %d %d %d %d %.3f\n", r.ok() ? 1 : 0, r.edits,
                              r.changed, r.erased, r.checks, r.unsettled, r.regionChanged, r.dropped, r.addingErases,
                              r.erasesAdded, r.addingDrags, r.dragsAdded, r.farthest);
  std::string text(line, static_cast<std::size_t>(n));
  text += r.failure;
  for (std::size_t at = 0; at < text.size();) {
    const ssize_t w = write(fd, text.data() + at, text.size() - at);
    if (w <= 0) break;
    at += static_cast<std::size_t>(w);
  }
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  bool verbose = false, console = false, list = false;
  long numbers[2] = {1, 400};
  int given = 0, jobs = 4;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-v") == 0) {
      verbose = true;
    } else if (std::strcmp(argv[i], "-c") == 0) {
      console = true;
    } else if (std::strcmp(argv[i], "-n") == 0) {
      list = true;
    } else if (std::strcmp(argv[i], "-k") == 0 && i + 1 < argc) {
      g_keep = static_cast<std::size_t>(std::atol(argv[++i]));
    } else if (std::strcmp(argv[i], "-j") == 0 && i + 1 < argc) {
      jobs = std::atoi(argv[++i]);
    } else if (given < 2) {
      numbers[given++] = std::atol(argv[i]);
    }
  }
  const long first = numbers[0], count = numbers[1];
  if (first < 1 || count < 1 || jobs < 1) {
    std::fprintf(stderr, "usage: soak_curve_refine [first seed >= 1] [sequences >= 1] [-j children >= 1] [-v] [-c] [-n] [-k edits]\n");
    return 1;
  }
  if (list) {
    for (long seed = first; seed < first + count; ++seed)
      std::printf("%s\n", t_refDescribe(sequenceOf(seed)).c_str());
    return 0;
  }
  const auto t0 = std::chrono::steady_clock::now();
  long broken = 0, crashed = 0, leftOut = 0, edits = 0, changed = 0, erased = 0, checks = 0, unsettled = 0;
  long long dropped = 0;
  long addingErases = 0, erasesAdded = 0, addingDrags = 0, dragsAdded = 0, dragSequences = 0;
  double farthestErase = 0, farthestDrag = 0;
  long firstBroken = 0, firstCrashed = 0, firstLeftOut = 0, firstAddingDrag = 0;
  std::string firstReport;
  std::map<pid_t, Child> running;
  long next = first;
  auto finish = [&](pid_t pid, int status) {
    Child c = running[pid];
    running.erase(pid);
    char buf[4096];
    for (ssize_t r; (r = read(c.fd, buf, sizeof buf)) > 0;) c.out.append(buf, static_cast<std::size_t>(r));
    close(c.fd);
    const TRefSequence s = sequenceOf(c.seed);
    int ok = 0, e = 0, ch = 0, er = 0, ck = 0, un = 0, rc = 0, ae = 0, ea = 0, ad = 0, da = 0;
    long long dr = 0;
    double far = 0;
    const bool ended = !(WIFEXITED(status) && WEXITSTATUS(status) == 0) ||
                       std::sscanf(c.out.c_str(), "%d %d %d %d %d %d %d %lld %d %d %d %d %lf", &ok, &e, &ch, &er, &ck,
                                   &un, &rc, &dr, &ae, &ea, &ad, &da, &far) != 13;
    if (ended) {
      ++crashed;
      if (!firstCrashed || c.seed < firstCrashed) firstCrashed = c.seed;
      std::printf("seed %ld: ENDED THE PROGRAM (%s %d): %s\n", c.seed, WIFSIGNALED(status) ? "signal" : "status",
                  WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status), t_refDescribe(s).c_str());
      return;
    }
    const std::size_t nl = c.out.find('\n');
    const std::string failure = nl == std::string::npos ? std::string() : c.out.substr(nl + 1);
    edits += e, changed += ch, erased += er, checks += ck, unsettled += un, dropped += dr;
    addingErases += ae, erasesAdded += ea, addingDrags += ad, dragsAdded += da;
    if (ae > 0) farthestErase = std::max(farthestErase, far);
    if (ad > 0) {
      ++dragSequences;
      if (ae == 0) farthestDrag = std::max(farthestDrag, far);
      if (!firstAddingDrag || c.seed < firstAddingDrag) firstAddingDrag = c.seed;
    }
    if (un > 0) {
      ++leftOut;
      if (!firstLeftOut || c.seed < firstLeftOut) firstLeftOut = c.seed;
    }
    if (!ok) {
      ++broken;
      if (!firstBroken || c.seed < firstBroken) {
        firstBroken = c.seed;
        firstReport = t_refDescribe(s) + "\n  " + failure;
      }
    }
    if (verbose || !ok)
      std::printf("seed %ld: %s (%d edits, %d moved the surface, %d erases, %d voxels changed by Finish, %d unjudged)%s%s\n",
                  c.seed, ok ? "holds" : "BROKEN", e, ch, er, rc, un, ok ? "" : ": ", failure.c_str());
    if (!ok) std::printf("  %s\n", t_refDescribe(s).c_str());
  };
  while (next < first + count || !running.empty()) {
    while (next < first + count && static_cast<int>(running.size()) < jobs) {
      int fds[2];
      if (pipe(fds) != 0) {
        std::perror("pipe");
        return 1;
      }
      const pid_t pid = fork();
      if (pid < 0) {
        std::perror("fork");
        return 1;
      }
      if (pid == 0) {
        close(fds[0]);
        runChild(next, fds[1], console);
      }
      close(fds[1]);
      running[pid] = Child{next, fds[0], {}};
      ++next;
    }
    int status = 0;
    const pid_t pid = wait(&status);
    if (pid > 0 && running.count(pid)) finish(pid, status);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("seeds %ld to %ld: %ld sequences, %ld edits (%ld moved the surface, %ld erases, %lld voxels dropped), "
              "%ld checks, %.1f s\n",
              first, first + count - 1, count, edits, changed, erased, dropped, checks, seconds);
  std::printf("%ld broke the rule, %ld ended the program, %ld left voxels unjudged where the surface passes through "
              "itself (%ld voxels over all checks)\n",
              broken, crashed, leftOut, unsettled);
  std::printf("%ld erases added voxels more than a voxel outside the surface shown (%ld voxels, up to %.1f out); "
              "%ld drags in %ld sequences added %ld such voxels (up to %.1f out)\n",
              addingErases, erasesAdded, farthestErase, addingDrags, dragSequences, dragsAdded, farthestDrag);
  if (firstBroken) std::printf("first broken: %s\n", firstReport.c_str());
  if (firstCrashed) std::printf("first that ended the program: seed %ld\n", firstCrashed);
  if (firstLeftOut) std::printf("first with voxels unjudged: seed %ld\n", firstLeftOut);
  if (firstAddingDrag) std::printf("first whose drags added such voxels: seed %ld\n", firstAddingDrag);
  return broken || crashed ? 2 : 0;
}
