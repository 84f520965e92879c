#pragma once

#include "backup/copyrow.h"

#include <cstddef>

namespace exam::ValueForm {

// Appends a date-time text as "yyyy-MM-dd HH:mm:ss.zzz", the form the engines store and
// compare: a fraction of seconds is padded or cut to three digits, a "T" between date and
// time becomes a space. A text of another shape is appended as it is.
void appendDateTime(CopyRow &row, const char *text, size_t size);

} // namespace exam::ValueForm
