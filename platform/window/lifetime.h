// Ending the window system: the layer's main calls this after wWinMain returns.
#pragma once

namespace win {

// Destroys what windows remain (without messages, as at process exit) and closes the
// display connection. The window system starts again on the next CreateWindowExA.
void ShutdownWindowSystem();

}  // namespace win
