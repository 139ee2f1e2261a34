// The trainer's console texts, besides its lines of every round
// (driver/round_lines.h). The Japanese texts are CP932 (Shift_JIS) bytes,
// written as escapes so that the source stays plain ASCII; the comment on each
// gives its meaning.
#pragma once

namespace trainer {

// "preparing memory : row / rows"
inline constexpr char kPreparingMemory[] =
    "\x83\x81\x83\x82\x83\x8a\x8f\x80\x94\xf5\x92\x86 : %7d / %d\r";
// "memory ready"
inline constexpr char kMemoryReady[] = "\n\x83\x81\x83\x82\x83\x8a\x8f\x80\x94\xf5\x8fI\x97\xb9\n";
inline constexpr char kSeparator[] = "-------------------------------------------\n";
// "extracting features : sample / samples"
inline constexpr char kExtractingFeatures[] =
    "\x93\xc1\x92\xa5\x97\xca\x92\x8a\x8fo\x92\x86 : %7d / %d\r";
// "image data cannot be read!!"
inline constexpr char kImageUnreadable[] =
    "\x89\xe6\x91\x9c\x83"
    "f\x81[\x83^\x82\xaa\x93\xc7\x82\xdd\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x81I\x81I\n";
// "feature extraction finished"
inline constexpr char kExtractionDone[] = "\n\x93\xc1\x92\xa5\x92\x8a\x8fo\x8fI\x97\xb9\n";
// Before the failed file's line: its LUT file, or one of its model files.
inline constexpr char kLutOpenFailed[] = "Can Not File Open\n";
inline constexpr char kModelOpenFailed[] = "Can not LUT open error.\n";
// After the working directory's absolute path: another trainer is running there.
inline constexpr char kWorkDirInUse[] = ": working directory in use by another trainer\n";

}  // namespace trainer
