#pragma once

// Readers of the seat's configuration files. Both are read whole when the
// seat starts (and again after a new kvm.txt was uploaded); the system
// never writes them.

// Reads kvm.txt into the seat tables and the configuration fields of
// `local_kvm`; `local_ip` must be set first. Without a seat (no file, no
// grid or no seats) the no-signal colour fills drawing frame 3; with one,
// the seat-list pictures are decoded into frames 5 to 8.
void GetAllFromConfig();

// Reads ast.txt: marks the sources whose input box has an extender input
// and the own screen when it has an extender output. Returns 1.
int GetAstInfo();
