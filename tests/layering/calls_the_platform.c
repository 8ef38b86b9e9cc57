/* A library that reads the environment: the platform-call check must refuse it. */
#include <stdlib.h>

const char* layering_probe(void) { return getenv("HOME"); }
