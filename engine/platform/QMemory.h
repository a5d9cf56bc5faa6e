#pragma once
#include <cstddef>

// Asks the system to back [block, block + bytes) with memory now, in one call, rather than page
// by page as each is first written: a sample's data is written whole right after it is
// allocated, and a fault per page (a trap into the kernel, dearer still in a virtual machine)
// costs a load about as much as the copy itself. Only the whole pages inside the range are
// touched; where the system cannot do it, nothing happens and the pages come as they are
// written. Loader thread.
void populateForWriting(void* block, std::size_t bytes) noexcept;
