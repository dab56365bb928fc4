#pragma once

namespace Platform {
// Gives the calling thread the lowest CPU and I/O priority the system has, so its work runs
// only when nothing else wants the processor or the disk. The setting stays with the thread
// for the rest of its life: meant for threads that do nothing else. False when the system
// refused either part.
bool useLowestPriority();
} // namespace Platform
