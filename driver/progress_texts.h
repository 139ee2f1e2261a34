// The texts of the console for a person (driver/progress_console.h), as UTF-8
// written as escapes so that the source stays plain ASCII; the comment on each
// gives its meaning. Those the trainer prints too are its texts, the same
// characters; docs/console.md lists them all.
#pragma once

namespace trainer {

// Lines before the run: the sample root; each class's count and where it comes
// from; the rounds and threads; the working directory.

// "training data: ROOT"
inline constexpr char kSampleRootLine[] =
    "\xe5\xad\xa6\xe7\xbf\x92\xe3\x83\x87\xe3\x83\xbc\xe3\x82\xbf: %s\n";
// "positives"
inline constexpr char kPositiveClass[] = "\xe6\xad\xa3\xe4\xbe\x8b";
// "negatives"
inline constexpr char kNegativeClass[] = "\xe8\xb2\xa0\xe4\xbe\x8b";
// "  CLASS N (all files in sequence in DIR)"
inline constexpr char kCountOfAll[] =
    "  %s %d \xe4\xbb\xb6 (%s "
    "\xe3\x81\xae\xe9\x80\xa3\xe7\x95\xaa\xe3\x81\xae\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83"
    "\xab\xe3\x81\x99\xe3\x81\xb9\xe3\x81\xa6)\n";
// "  CLASS N (the first of DIR)"
inline constexpr char kCountGiven[] =
    "  %s %d \xe4\xbb\xb6 (%s \xe3\x81\xae\xe5\x85\x88\xe9\xa0\xad\xe3\x81\x8b\xe3\x82\x89)\n";
// "rounds N, threads T"
inline constexpr char kRoundsAndThreads[] =
    "\xe3\x83\xa9\xe3\x82\xa6\xe3\x83\xb3\xe3\x83\x89\xe6\x95\xb0 %d, "
    "\xe3\x82\xb9\xe3\x83\xac\xe3\x83\x83\xe3\x83\x89\xe6\x95\xb0 %d\n";
// "output to: DIR"
inline constexpr char kWorkDirLine[] = "\xe5\x87\xba\xe5\x8a\x9b\xe5\x85\x88: %s\n";

// The trainer's progress texts (driver/console_texts.h), without its line ends.
// "preparing memory : row / rows"
inline constexpr char kPreparing[] =
    "\xe3\x83\xa1\xe3\x83\xa2\xe3\x83\xaa\xe6\xba\x96\xe5\x82\x99\xe4\xb8\xad : %7d / %d";
// "memory ready"
inline constexpr char kPrepared[] =
    "\xe3\x83\xa1\xe3\x83\xa2\xe3\x83\xaa\xe6\xba\x96\xe5\x82\x99\xe7\xb5\x82\xe4\xba\x86";
// "extracting features : sample / samples"
inline constexpr char kExtracting[] =
    "\xe7\x89\xb9\xe5\xbe\xb4\xe9\x87\x8f\xe6\x8a\xbd\xe5\x87\xba\xe4\xb8\xad : %7d / %d";
// "feature extraction finished"
inline constexpr char kExtracted[] =
    "\xe7\x89\xb9\xe5\xbe\xb4\xe6\x8a\xbd\xe5\x87\xba\xe7\xb5\x82\xe4\xba\x86";

// Added to a progress line on a terminal.
// ", N samples/s, TIME left"
inline constexpr char kSamplesPerSecond[] =
    ", %.0f \xe4\xbb\xb6/\xe7\xa7\x92, \xe6\xae\x8b\xe3\x82\x8a %s";
// "round n / N done, R rounds/s, TIME left"
inline constexpr char kRoundsPerSecond[] =
    "\xe3\x83\xa9\xe3\x82\xa6\xe3\x83\xb3\xe3\x83\x89 %d / %d \xe5\xae\x8c\xe4\xba\x86, %.2f "
    "\xe3\x83\xa9\xe3\x82\xa6\xe3\x83\xb3\xe3\x83\x89/\xe7\xa7\x92, \xe6\xae\x8b\xe3\x82\x8a %s";

// The line of every round, and the closing line.
// "round n / N: true positive rate TPR, false positive rate FPR"
inline constexpr char kRoundDone[] =
    "\xe3\x83\xa9\xe3\x82\xa6\xe3\x83\xb3\xe3\x83\x89 %d / %d: "
    "\xe7\x9c\x9f\xe9\x99\xbd\xe6\x80\xa7\xe7\x8e\x87 %f, "
    "\xe5\x81\xbd\xe9\x99\xbd\xe6\x80\xa7\xe7\x8e\x87 %f\n";
// "training finished: N rounds, TIME"
inline constexpr char kTrainingDone[] =
    "\xe5\xad\xa6\xe7\xbf\x92\xe7\xb5\x82\xe4\xba\x86: %d "
    "\xe3\x83\xa9\xe3\x82\xa6\xe3\x83\xb3\xe3\x83\x89, %s\n";

}  // namespace trainer
