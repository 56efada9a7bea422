#include "live_objects.h"

#include <atomic>

namespace platform {
namespace {
std::atomic<long> liveObjects{0};
}

void NoteObjectCreated() { liveObjects.fetch_add(1, std::memory_order_relaxed); }
void NoteObjectDestroyed() { liveObjects.fetch_sub(1, std::memory_order_relaxed); }
long LiveObjectCount() { return liveObjects.load(std::memory_order_relaxed); }

}  // namespace platform
