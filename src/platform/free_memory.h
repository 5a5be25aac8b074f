#pragma once

namespace quillet::platform {

// Gives the memory that the allocator holds free back to the operating system. Freed blocks
// stay with the allocator while anything still in use lies above them, so memory of many
// connections that have gone would otherwise stay in the process for good. Takes a few
// milliseconds with a large heap: call it at a quiet moment, not per request.
void ReturnFreeMemory();

} // namespace quillet::platform
