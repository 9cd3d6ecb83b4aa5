#include "kestrow_fixture.h"
