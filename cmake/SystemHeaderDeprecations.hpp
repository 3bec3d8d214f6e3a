// Included ahead of every C++ source where the compiler reports, inside the
// standard library's own headers, their use of what they themselves mark
// deprecated: clang 18 and later with libstdc++ 12, whose stable_sort and
// inplace_merge call get_temporary_buffer. Those headers are read here first,
// with that one warning off for their own text only; a use of anything
// deprecated in our code is still reported where it is written.
#pragma once
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <algorithm>
#include <memory>
#pragma GCC diagnostic pop
