// Entry of the serial, relay, IR and IO bridge.

#include "main.h"

int main() { return QuillonMain(); }
