#include "tolvane.h"

int main() { return tolvane::TolvaneMain(); }
