#pragma once

// How long a test waits for the local backend: a page or session loading, and a longer round trip.
inline constexpr int kLoadWaitMs = 20000;
inline constexpr int kBackendWaitMs = 30000;
