#pragma once

// Heap copies released with delete[].
char* strDup(const char* str);
char* strDupSize(const char* str);
