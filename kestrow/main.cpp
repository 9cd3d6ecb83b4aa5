#include "kestrow.h"

int main() { return kestrow::KestrowMain(); }
