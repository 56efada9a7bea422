// A count of the layer's live objects (devices, resources, views, states, effects), so that
// a test or a debugging session can prove that everything created was released.
#pragma once

namespace platform {

void NoteObjectCreated();
void NoteObjectDestroyed();
long LiveObjectCount();

}  // namespace platform
