#pragma once

// Delivers the calls still queued on the application object (resumptions of suspended work).
// Runs by itself while the application object is destroyed; call it after ending work of
// your own at that point.
void deliverQueuedCalls();
