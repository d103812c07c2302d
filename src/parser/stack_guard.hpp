// The lowest stack address the parser may reach on the calling thread, so that deeply nested
// input is refused before the thread's stack runs out.
#pragma once

#include <cstdint>

namespace querywarden {

// The address below which the current thread's stack should not grow during a parse: the
// stack's low end plus a reserve for the frames that finish the parse. 0 when the platform does
// not tell where the stack ends (then only the nesting-level bound applies).
std::uintptr_t parser_stack_floor();

// The current stack position, comparable with parser_stack_floor().
inline std::uintptr_t current_stack_position() {
  return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
}

}  // namespace querywarden
