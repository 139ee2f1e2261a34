// Which stored overlaps can belong with a stored look-up table. The trainer
// writes a round's table (LUT file) and its overlap (EvaluatedValue.dat) from
// the same histograms, each value rounded to six decimals; this range tells
// whether a table and an overlap line can come from the same round.
#pragma once

#include "model/lookup_table.h"

namespace trainer {

struct OverlapRange {
  double low;
  double high;
};

// Every six-decimal overlap that a round with this six-decimal table can have
// written lies in the range. Precondition: all values of `stored` in 0 ... 1.
OverlapRange StoredOverlapRange(const LookupTable& stored);

}  // namespace trainer
