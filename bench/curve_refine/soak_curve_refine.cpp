// Contour refinement's labels under random sequences of edits: each seed makes three to eight edits
// (cut strokes, drags of a fiber out, in, and out and back, erases of a fiber) at step 1 or 2 on a
// region with thin parts, cavities, a rod or another region beside it; the edits run through the
// mode's own handlers, and after each one and on the mask "Finish" writes the region is held to
// the refinement's rule (tests/modes/refc_edit_sequences.h).  Prints how many sequences broke the
// rule and the seed of the first that did; the mode's tests run one such sequence again from its
// seed.
//
//   soak_curve_refine [first seed, 1] [sequences, 400] [-v: every sequence's line]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/modes/refc_edit_sequences.h"

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  bool verbose = false;
  long numbers[2] = {1, 400};
  int given = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-v") == 0) {
      verbose = true;
    } else if (given < 2) {
      numbers[given++] = std::atol(argv[i]);
    }
  }
  const long first = numbers[0], count = numbers[1];
  if (first < 1 || count < 1) {
    std::fprintf(stderr, "usage: soak_curve_refine [first seed >= 1] [sequences >= 1] [-v]\n");
    return 1;
  }
  // The mode's console lines go to stderr; only the figures here.
  const auto t0 = std::chrono::steady_clock::now();
  long broken = 0, edits = 0, changed = 0, erased = 0, checks = 0, folded = 0;
  long firstBroken = 0;
  std::string firstReport;
  for (long seed = first; seed < first + count; ++seed) {
    const TRefSequence s = t_refRandomSequence(static_cast<std::uint32_t>(seed));
    const TRefSequenceRun r = t_runRefSequence(s);
    edits += r.edits;
    changed += r.changed;
    erased += r.erased;
    checks += r.checks;
    folded += r.unsettled > 0;
    if (!r.ok()) {
      ++broken;
      if (!firstBroken) {
        firstBroken = seed;
        firstReport = t_refDescribe(s) + "\n  " + r.failure;
      }
    }
    if (verbose || !r.ok())
      std::printf("seed %ld: %s (%d edits, %d moved the surface, %d erases, %d voxels changed by Finish)%s%s\n", seed,
                  r.ok() ? "holds" : "BROKEN", r.edits, r.changed, r.erased, r.regionChanged, r.ok() ? "" : ": ",
                  r.failure.c_str());
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("seeds %ld to %ld: %ld sequences, %ld edits (%ld moved the surface, %ld erases), %ld checks, %.1f s\n",
              first, first + count - 1, count, edits, changed, erased, checks, seconds);
  std::printf("%ld of %ld sequences broke the rule (%ld passed the surface through itself somewhere, where the "
              "inside is not settled and voxels were not judged)\n",
              broken, count, folded);
  if (firstBroken) std::printf("first: %s\n", firstReport.c_str());
  return broken ? 2 : 0;
}
