#pragma once

namespace kestrow {

// The whole program: start-up, then the device watcher for the rest of the
// process life.
int KestrowMain();

}  // namespace kestrow
