// CSV fields as the programs write them and read them back: a field is quoted
// only when it holds a comma, a quote or a line end, a quote inside doubled.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"

namespace trainer {

// The field as written: text itself, or text quoted with its quotes doubled.
std::string CsvField(std::string_view text);

// Takes the record at the start of rest off it: fields separated by commas, up
// to a line end (LF, or CR LF) outside quotes, or the end of rest. A field that
// starts with a quote runs to the closing quote and may hold commas, line ends
// and doubled quotes ("" is one quote); any other field is taken as it is.
// lineEnds counts the LFs taken, those inside quoted fields included. A failure
// (a quoted field not closed, or followed by something other than a comma or
// the record's end) says what is wrong; rest is then unchanged.
// Precondition: rest is not empty.
Status TakeCsvRecord(std::string_view& rest, std::vector<std::string>& fields, int& lineEnds);

}  // namespace trainer
